// The device settings kept under "device.settings": read once at start, every real change told
// and saved, a stored value nobody can read giving the defaults.

#include "desktop/device_prefs.h"
#include "frame/preferences.h"

#include <QTemporaryDir>
#include <df_testkit/testkit.h>

TEST(DevicePrefs, ChangesAreToldOnceSavedAndReadByTheNextStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.ini"));
    df::Preferences prefs(path);
    {
        // The inner block ends this object before the file is read again, so the values below can
        // come only from what was saved.
        df::DevicePrefs device(prefs);
        EXPECT_EQ(device.settings(), df::DeviceSettings());
        int changes = 0;
        QObject::connect(&device, &df::DevicePrefs::changed, [&] {
            ++changes;
            EXPECT_TRUE(device.settings().workMode()) << "in effect when told";
        });
        const df::DeviceSettings working
            = device.settings()
                  .copyWith({ .workMode = true })
                  .withSpot(QStringLiteral("ab"), { df::DockEdge::left, 0.25 });
        device.update(working);
        // The same settings again are no change, so the count stays at one.
        device.update(working);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(prefs.string(QStringLiteral("device.settings")),
                  QString::fromUtf8(working.toJson()));
    }
    df::Preferences again(path);
    df::DevicePrefs next(again);
    EXPECT_TRUE(next.settings().workMode());
    // The spot was stored for "ab" and is found under "AB": the case of an id does not matter.
    EXPECT_EQ(next.settings().spotOf(QStringLiteral("AB")),
              df::DockPlacement(df::DockEdge::left, 0.25));

    // Valid JSON, but with text where the sound setting expects something else. The result is the
    // full set of defaults, not an error.
    again.setString(QStringLiteral("device.settings"), QStringLiteral("{\"sound\": \"loud\"}"));
    EXPECT_EQ(df::DevicePrefs(again).settings(), df::DeviceSettings());
}
