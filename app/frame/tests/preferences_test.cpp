#include "frame/preferences.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <df_core/random_source.h>
#include <df_testkit/testkit.h>

namespace {

// Counts what it hands out, so a test sees whether an id was drawn at all.
class CountingRandom final : public df::RandomSource
{
public:
    void fill(std::span<std::byte> out) override
    {
        ++draws;
        df::RandomSource::system().fill(out);
    }
    int draws = 0;
};

} // namespace

TEST(InstallId, IsWrittenOnceAs32LowercaseHexDigitsAndReusedByTheNextRun)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.ini"));
    CountingRandom random;

    QString first;
    {
        df::Preferences prefs(path);
        first = df::installId(prefs, random);
    }
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first).hasMatch())
        << first.toStdString();
    EXPECT_EQ(random.draws, 1);

    // A new run reads the file the first one left.
    df::Preferences again(path);
    EXPECT_EQ(df::installId(again, random), first);
    EXPECT_EQ(random.draws, 1) << "nothing is drawn once an id is stored";
    df::Preferences elsewhere(dir.filePath(QStringLiteral("other.ini")));
    EXPECT_NE(df::installId(elsewhere, random), first) << "another installation, another id";
}

TEST(InstallId, AStoredValueIsUsedAsItIsWhateverItsForm)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.ini"));
    {
        df::Preferences prefs(path);
        prefs.setString(QStringLiteral("df.installId"), QStringLiteral("Not-Hex 42"));
    }
    CountingRandom random;
    df::Preferences prefs(path);
    EXPECT_EQ(df::installId(prefs, random), QStringLiteral("Not-Hex 42"));
    EXPECT_EQ(random.draws, 0);
}

TEST(Preferences, EveryWriteIsOnDiskAtOnce)
{
    // The program ends without running destructors, so no write may wait for one. The file is
    // read directly: settings objects of one process share what they cached.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.ini"));
    df::Preferences prefs(path);
    prefs.setFlag(QStringLiteral("df.welcomeHug"), true);
    prefs.setReal(QStringLiteral("df.lastMoment.ABC"), 1767225600.125);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_THAT(text.toStdString(), ::testing::HasSubstr("df.welcomeHug=true"));
    EXPECT_THAT(text.toStdString(), ::testing::HasSubstr("df.lastMoment.ABC=1767225600.125"));

    EXPECT_TRUE(prefs.flag(QStringLiteral("df.welcomeHug")));
    EXPECT_EQ(prefs.real(QStringLiteral("df.lastMoment.ABC")), 1767225600.125);
    EXPECT_FALSE(prefs.flag(QStringLiteral("df.introSeen")));
    EXPECT_EQ(prefs.real(QStringLiteral("df.lastMoment.XYZ")), std::nullopt);
}
