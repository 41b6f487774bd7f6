// The avatar studio with the real normaliser: the prompt follows the choices, a good picture
// shows in the preview, and bad picks after it (wrong kind, too small, too large, a huge sparse
// file, a huge declared size, a file gone or unreadable) show their sentence while the earlier
// picture stays ready to save; cancelling and leaving change nothing.

#include "picture_fixtures.h"
#include "studio/avatar_studio.h"
#include "widgets/wait_ring.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <df_build/paths.h>
#include <df_motion/kit/frame_clock.h>
#include <df_picture/avatar_normalizer.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>
#include <unistd.h>

namespace df {
namespace {

using testing::await;

// Gives back an empty array when the asset cannot be opened. SetUp asserts on that, so a missing
// asset fails the test before a studio is built.
QByteArray shippedSpec()
{
    QFile file(paths::avatarSpecAsset());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A red figure standing on plain white.
QByteArray figureOnWhite()
{
    // The head covers rows 60 to 119 and the body starts at row 120, so the two touch and form one
    // figure. White is left on every side: 60 rows above, 120 below.
    return testing::encoded(testing::picture(QSize(600, 600),
                                             Qt::white,
                                             { { QRect(250, 120, 100, 360), QColor(200, 40, 60) },
                                               { QRect(270, 60, 60, 60), QColor(240, 180, 150) } }),
                            "png");
}

// Each test gets a fresh studio built on the real specification. Its save callback only records
// what it was handed, so a test can tell picking a picture from saving one.
class AvatarStudioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        spec = shippedSpec();
        ASSERT_FALSE(spec.isEmpty());
        studio = std::make_unique<AvatarStudio>(
            spec,
            [this](AvatarStudio::Pictures pictures) -> QCoro::Task<std::optional<QString>> {
                saves.push_back(pictures);
                // No message means the save succeeded; the studio then reports itself as saved.
                co_return std::nullopt;
            },
            QImage(),
            frames);
        studio->resize(1000, 900);
        studio->show();
    }

    // Writes into the test's temporary folder, replacing a file of the same name. The QFile closes
    // as the function returns, so the bytes are on disk before the caller picks the path.
    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }

    // Picks the figure and checks it was taken.
    void pickGoodPicture()
    {
        await(studio->pickFile(file("figure.png", figureOnWhite())));
        // An ASSERT in a helper returns from that helper only; the calling test goes on with its
        // next line.
        ASSERT_FALSE(studio->error()) << studio->error()->toStdString();
        ASSERT_EQ(studio->pictures().size(), 1);
        // The expected bytes come from a separate normaliser run over the same input, so the
        // comparison holds only while normalising is deterministic.
        expectedMain = AvatarNormalizer(AvatarSpec::fromJson(spec)).normalize(figureOnWhite()).main;
        ASSERT_TRUE(expectedMain);
        ASSERT_EQ(studio->pictures().front().second, *expectedMain);
    }

    // The refusal shows in both places; the earlier picture stays ready; nothing runs.
    void expectRefused(const QString &message, const char *row)
    {
        // The same checks run for many rows, so the trace puts the row's name into each failure.
        SCOPED_TRACE(row);
        ASSERT_TRUE(studio->error());
        EXPECT_EQ(*studio->error(), message);
        EXPECT_EQ(studio->stepError()->text(), message);
        EXPECT_EQ(studio->previewError()->text(), message);
        // isHidden looks at the widget's own flag, so the result does not depend on whether its
        // parents are on screen.
        EXPECT_FALSE(studio->stepError()->isHidden());
        EXPECT_FALSE(studio->previewError()->isHidden());
        ASSERT_EQ(studio->pictures().size(), 1);
        EXPECT_EQ(studio->pictures().front().second, *expectedMain);
        EXPECT_TRUE(studio->useButton()->isEnabled());
        EXPECT_EQ(studio->uploadButton()->accessibleName(), "Upload a different picture");
        EXPECT_TRUE(studio->uploadButton()->isEnabled());
        EXPECT_FALSE(studio->working());
        EXPECT_TRUE(studio->spinner()->isHidden());
        EXPECT_EQ(studio->caption()->text(), "Looks good. Save it to use it as your character.");
        EXPECT_TRUE(saves.empty());
    }

    // Members are destroyed in reverse order, so the order here matters: the studio goes before
    // the saves its callback fills and before the frame clock, which in turn goes before the clock
    // it was given.
    testing::FakeClock clock;
    kit::FrameClock frames { clock };
    QTemporaryDir dir;
    QByteArray spec;
    std::vector<AvatarStudio::Pictures> saves;
    std::unique_ptr<AvatarStudio> studio;
    std::optional<QByteArray> expectedMain;
};

TEST_F(AvatarStudioTest, ThePromptFollowsTheChoices)
{
    const AvatarPrompt prompt(AvatarSpec::fromJson(spec));
    EXPECT_EQ(studio->styleId(), "sticker");
    // Until the description is edited, the prompt uses this example character. Clearing the box,
    // further down, gives a different, generic one.
    EXPECT_EQ(
        studio->promptLabel()->text(),
        prompt.build("a curly-haired girl in a yellow hoodie holding a coffee", "sticker", false));
    ASSERT_GE(studio->styleChips().size(), 2);
    EXPECT_TRUE(studio->styleChips().front()->isChecked());
    studio->styleChips()[1]->click();
    studio->referenceBox()->setChecked(true);
    // The stray spaces, the line break and the closing marks must all vanish: the result has to
    // equal the prompt for "a tiny dragon".
    studio->description()->setPlainText("  a tiny\n dragon!! ");
    const QString expected = prompt.build(
        "a tiny dragon", studio->styleChips()[1]->property("styleId").toString(), true);
    EXPECT_EQ(studio->promptLabel()->text(), expected);
    // Picking the second chip has to release the first; one style holds at a time.
    EXPECT_FALSE(studio->styleChips().front()->isChecked());
    studio->description()->clear();
    EXPECT_TRUE(studio->promptLabel()->text().contains("Character: a friendly, cute character."));

    studio->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), studio->prompt());
    // Its copy sign is drawn: no font the program installs has one.
    EXPECT_EQ(studio->copyButton()->text(), "Copy prompt");
    EXPECT_FALSE(studio->copyButton()->icon().isNull());
    // QPixmap::save does not create folders, so the path is made first. The picture is for looking
    // at; nothing is asserted on it.
    QDir().mkpath(df::paths::screenshots());
    studio->copyButton()->parentWidget()->grab().save(df::paths::screenshots()
                                                      + "/studio-copy-prompt.png");
}

TEST_F(AvatarStudioTest, AGoodPictureShowsAndSaves)
{
    EXPECT_FALSE(studio->useButton()->isEnabled());
    EXPECT_EQ(studio->uploadButton()->accessibleName(), "Upload your picture");
    EXPECT_EQ(studio->caption()->text(), "Your picture will appear here.");
    pickGoodPicture();
    EXPECT_TRUE(studio->useButton()->isEnabled());
    // Picking alone does not count as saving; the flag turns only after save() has run.
    EXPECT_FALSE(studio->saved());
    await(studio->save());
    ASSERT_EQ(saves.size(), 1u);
    ASSERT_EQ(saves.front().size(), 1);
    EXPECT_EQ(saves.front().front().first, "main");
    EXPECT_EQ(saves.front().front().second, *expectedMain);
    EXPECT_TRUE(studio->saved());
    EXPECT_FALSE(studio->savedNote()->isHidden());
    EXPECT_EQ(studio->useButton()->text(), "Use this avatar");
}

TEST_F(AvatarStudioTest, BadPicksKeepTheEarlierPicture)
{
    pickGoodPicture();
    const QString notAPicture = QStringLiteral(
        "That does not look like a picture. Please choose a PNG, JPG or WebP file.");
    const QString tooLarge
        = QStringLiteral("That file is too large. Please choose one under 20 MB.");
    const QString unreadable
        = QStringLiteral("That file could not be read. Please choose another one.");

    struct Row
    {
        const char *name;
        // A function rather than a path, so each file is made just before its own pick.
        std::function<QString()> make; // the path to pick
        QString message;
    };
    // All rows run against one studio, so each refusal must also replace the message of the row
    // before, and the first good picture has to survive every one of them.
    const std::vector<Row> rows = {
        { "text named .png",
          [&] {
              // 30 bytes eight times is 240, well above the 63 of the next row, so here the
              // content is on trial and not the length.
              return file("notes.png", QByteArray("just some words, nothing else\n").repeated(8));
          },
          notAPicture },
        { "63 bytes", [&] { return file("tiny.png", figureOnWhite().left(63)); }, notAPicture },
        { "one byte over 20 MiB",
          [&] { return file("big.png", QByteArray(AvatarNormalizer::kMaxBytes + 1, 'x')); },
          tooLarge },
        { "a 4 GiB sparse file, refused by its size",
          [&] {
              const QString path = dir.filePath("huge.png");
              QFile out(path);
              EXPECT_TRUE(out.open(QIODevice::WriteOnly));
              // The cast comes before the shift because 4 << 30 does not fit a 32-bit int. The
              // size is 4294967296, whose low 32 bits are all zero, so a size cut to 32 bits would
              // look like an empty file.
              EXPECT_TRUE(out.resize(qint64(4) << 30));
              return path;
          },
          tooLarge },
        { "a PNG declaring 40000 × 40000",
          [&] {
              // The header promises 1.6 billion pixels, about 6.4 GB at four bytes each, with only
              // 64 bytes of data behind it. The refusal has to name the pixel count, not a broken
              // file.
              return file("vast.png", testing::pngFile(QSize(40000, 40000), QByteArray(64, 0)));
          },
          avatarProblemMessage(AvatarProblem::tooManyPixels) },
        { "deleted after picking",
          [&] {
              const QString path = file("gone.png", figureOnWhite());
              QFile::remove(path);
              return path;
          },
          unreadable },
        { "a folder named like a picture",
          [&] {
              // The path exists but cannot be opened as a file, so a check for existence alone
              // would not catch it.
              QDir(dir.path()).mkdir("folder.png");
              return dir.filePath("folder.png");
          },
          unreadable },
    };
    for (const Row &row : rows) {
        await(studio->pickFile(row.make()));
        expectRefused(row.message, row.name);
    }
}

TEST_F(AvatarStudioTest, AFileWithoutReadPermission)
{
    // Permission bits do not stop root, so the file would open and nothing would be refused.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    pickGoodPicture();
    const QString path = file("locked.png", figureOnWhite());
    // This replaces the whole set of permissions, leaving the owner write access only.
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    await(studio->pickFile(path));
    expectRefused(QStringLiteral("That file could not be read. Please choose another one."),
                  "no read permission");
}

TEST_F(AvatarStudioTest, CancellingKeepsAnEarlierError)
{
    pickGoodPicture();
    await(studio->pickFile(file("notes.png", QByteArray(200, 'a'))));
    const std::optional<QString> error = studio->error();
    ASSERT_TRUE(error);

    // Started, not awaited: the task stays pending until the dialog is answered, and the test
    // itself has to answer it.
    auto picking = testing::start(studio->pick());
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(testing::waitUntil(
        [&] { return (dialog = studio->findChild<QFileDialog *>()) && dialog->isVisible(); },
        testing::kPatienceMs));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->nameFilters().join(' ').contains("*.webp"));
    dialog->reject();
    testing::finish(picking);
    // Cancelling neither clears the earlier message nor puts a new one in its place.
    EXPECT_EQ(studio->error(), error);
    EXPECT_EQ(studio->pictures().front().second, *expectedMain);
    EXPECT_FALSE(studio->working());
}

TEST_F(AvatarStudioTest, LeavingWhileTidyingAppliesNothing)
{
    const QString path = file("figure.png", figureOnWhite());
    auto tidying = testing::start(studio->pickFile(path));
    EXPECT_TRUE(studio->working());
    EXPECT_FALSE(studio->spinner()->isHidden());
    // Destroys the studio while its task is still under way. The task must then finish without
    // touching it, which is why the handle is kept outside the studio and run to its end below.
    studio.reset();
    testing::finish(tidying);
    EXPECT_FALSE(tidying->error);
    EXPECT_TRUE(saves.empty());
}

} // namespace
} // namespace df
