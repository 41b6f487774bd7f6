// The browser extension's folder and guide: the bundle's listing under a prefix, the folder written
// into Downloads at its sub-paths (other files kept, a second save rewriting, a read-only folder
// failing), and the guide's save, copy, browser choice and connected states.

#include "tests/themed.h"
#include "watch/extension_setup.h"
#include "watch/room/browser_bridge.h"
#include "watch/room/tests/bridge_client.h"
#include "widgets/message_area.h"
#include "widgets/theme_colors.h"
#include "widgets/theme_theatre.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <df_build/paths.h>
#include <df_engine/asset_bundle.h>
#include <df_motion/kit/frame_clock.h>
#include <df_plugins/url_opener.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/processes.h>
#include <df_testkit/testkit.h>

namespace df {
namespace {

using namespace std::chrono_literals;

// Runs the folder saver and the setup guide against temporary folders, a small hand-made bundle
// and fake clocks. The fixture fills one set of sources that point back into its own members; a
// test alters those members, then hands the sources to a save or to a guide. Results are read from
// disk, from the guide's texts and from the addresses this opener has recorded. Tests of the last
// step start a bridge on a free port first, then connect an extension to it and wait on
// conditions, because the connection is made through the event loop.
class RecordingOpener : public UrlOpener
{
public:
    // Notes the address before it answers, so an attempt that is set to fail is recorded as well.
    bool open(const QUrl &address) override
    {
        opened << address;
        return works;
    }
    QList<QUrl> opened;
    bool works = true;
};

// Creates the parent folders first, since opening a file does not make them. Opening for writing
// truncates, so calling it again with the same path replaces the asset. A failed assertion leaves
// only this helper: the caller goes on, with the failure recorded.
void writeAsset(const QString &root, const QString &inside, const QByteArray &bytes)
{
    const QString path = root + QStringLiteral("/assets/") + inside;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened gives a marker text instead of empty bytes, so a comparison can
// tell a missing file from an empty one and prints which it was.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class ExtensionFolder : public ::testing::Test
{
protected:
    // The app's look, as the program has it.
    testing::Themed themed;

    ExtensionFolder()
    {
        writeAsset(bundleDir.path(), "extension/manifest.json", "{\"v\":1}");
        writeAsset(bundleDir.path(), "extension/js/content.js", "play()");
        writeAsset(bundleDir.path(), "extension/icons/big/icon.png", "PNG");
        // Lies beside the extension folder, not in it, so the listing test also shows that a
        // prefix leaves its neighbours out.
        writeAsset(bundleDir.path(), "shared/catalogue.json", "{}");
        sources.assets = &bundle;
        sources.urls = &opener;
        // Reads the member when called, not now, so a test can change or clear the Downloads path
        // later and copies of these sources follow too. The captured pointer ties the function to
        // the life of this fixture.
        sources.downloads = [this] { return downloads; };
        sources.documents = [this] { return documentsDir.path(); };
    }

    // Follows the current Downloads path, so the answer changes when a test points Downloads
    // elsewhere. With that path cleared it no longer names the place a save goes to.
    QString folder() const { return downloads + QStringLiteral("/Dovel Fennet Extension"); }

    QTemporaryDir bundleDir;
    QTemporaryDir downloadsDir;
    QTemporaryDir documentsDir;
    // Members are initialised in the order they are declared, so the temporary folder must stay
    // above this line.
    QString downloads = downloadsDir.path();
    // Built before the constructor's body writes the assets, so the tests count on files being
    // found when they are listed or read, not when the bundle is made. It also needs its folder
    // declared above it.
    engine::AssetBundle bundle { (bundleDir.path() + QStringLiteral("/assets")).toStdString() };
    testing::FakeClock frameTime;
    // Runs on the fake time declared just above, which must therefore be built first and destroyed
    // last.
    kit::FrameClock frames { frameTime };
    RecordingOpener opener;
    ExtensionSources sources;
};

TEST_F(ExtensionFolder, TheBundleListsItsFilesUnderAPrefixSorted)
{
    // Whole paths are compared, nested files included. The order is that of the full text: icons,
    // then js, then manifest.json, although the manifest lies higher in the tree.
    EXPECT_EQ(bundle.list("assets/extension/"),
              (std::vector<std::string> { "assets/extension/icons/big/icon.png",
                                          "assets/extension/js/content.js",
                                          "assets/extension/manifest.json" }));
    // Prefixes that must give nothing: one without its closing slash, one that steps up a folder,
    // an unknown folder, an absolute path, a doubled slash and an empty text.
    for (const char *prefix :
         { "assets/extension", "assets/../", "assets/nothing/", "/etc/", "assets//", "" })
        EXPECT_TRUE(bundle.list(prefix).empty()) << prefix;
}

TEST_F(ExtensionFolder, FilesLandAtTheirSubPathsOthersStayAndASecondSaveRewrites)
{
    // The folder exists before the first save and holds a file the bundle does not have, so the
    // save has to write into it without clearing it.
    QDir().mkpath(folder());
    QFile mine(folder() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
    // Closing flushes the text to disk before the save runs and before the file is read back.
    mine.close();

    EXPECT_EQ(testing::await(saveExtensionFolder(sources)), folder());
    EXPECT_EQ(readFile(folder() + "/manifest.json"), "{\"v\":1}");
    EXPECT_EQ(readFile(folder() + "/js/content.js"), "play()");
    EXPECT_EQ(readFile(folder() + "/icons/big/icon.png"), "PNG");
    EXPECT_EQ(readFile(folder() + "/notes.txt"), "mine");
    // Where a backslash is an ordinary character in names, a path joined with one would make a
    // single file called js\content.js in place of a file inside js.
    EXPECT_FALSE(QDir(folder()).entryList().join(' ').contains('\\'));
    EXPECT_FALSE(QFileInfo::exists(downloads + QStringLiteral("\\Dovel Fennet Extension")));

    // The asset changes between the two saves, so the new text can only come from a real rewrite
    // of a file that was already there.
    writeAsset(bundleDir.path(), "extension/js/content.js", "play(2)");
    testing::await(saveExtensionFolder(sources));
    EXPECT_EQ(readFile(folder() + "/js/content.js"), "play(2)");
    EXPECT_EQ(readFile(folder() + "/notes.txt"), "mine");
}

// The extension reads the bridge's key from its folder; nobody else on the computer may.
TEST_F(ExtensionFolder, TheBridgesKeyGoesInForThisUserAlone)
{
    // Given no ports and never started: the test needs only the key it holds.
    const BrowserBridge bridge(Clock::system(), {});
    // Borrows the local bridge by reference, so the sources may be asked for a key only while this
    // test's body is running.
    sources.key = [&bridge] { return bridge.key(); };
    testing::await(saveExtensionFolder(sources));
    const QString key = folder() + QStringLiteral("/") + BrowserBridge::kKeyFile;
    // Reads the key back from the written file, so the file's format and its contents are checked
    // together.
    EXPECT_EQ(BrowserBridge::keptKey(key), bridge.key());
    EXPECT_TRUE(testing::privateToItsOwner(key));

    // Opened up by hand, it is this user's alone again after the next save.
    ASSERT_TRUE(QFile::setPermissions(
        key, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    testing::await(saveExtensionFolder(sources));
    EXPECT_TRUE(testing::privateToItsOwner(key));
    EXPECT_EQ(BrowserBridge::keptKey(key), bridge.key());
}

TEST_F(ExtensionFolder, WithoutDownloadsItGoesToDocumentsAndABundleWithoutFilesGivesAnEmptyFolder)
{
    // An empty path stands for a computer without a Downloads folder and sends the save to
    // Documents. The sources copied below see it too, because their function reads this member
    // when called.
    downloads.clear();
    ExtensionSources bare = sources;
    // No bundle at all is not a failure: the folder is still made and its path returned, with
    // nothing inside.
    bare.assets = nullptr;
    const QString made = testing::await(saveExtensionFolder(bare));
    EXPECT_EQ(made, documentsDir.path() + QStringLiteral("/Dovel Fennet Extension"));
    EXPECT_TRUE(QDir(made).exists());
    EXPECT_TRUE(QDir(made).isEmpty());
}

TEST_F(ExtensionFolder, TheGuideSavesReportsAndKeepsTheFolderWhenOnlyOpeningFails)
{
    BrowserBridge bridge(Clock::system(), {});
    // Has no parent, so the test's scope owns it. Declared after the bridge it points to, it is
    // destroyed before it.
    ExtensionSetup setup(&bridge, frames, nullptr, sources);
    EXPECT_EQ(setup.stepTitle(1), "Save the extension");
    EXPECT_EQ(setup.stepDetail(1),
              "It goes in your Downloads, in a folder called “Dovel Fennet Extension”.");
    EXPECT_EQ(setup.saveButton()->text(), "Save it");

    setup.saveButton()->click();
    testing::settle();
    // The click gives no result of its own, so the test lets the event loop settle and checks that
    // the save has ended before it reads the texts.
    EXPECT_FALSE(setup.saving());
    EXPECT_EQ(setup.stepDetail(1), "Saved in " + folder());
    EXPECT_EQ(setup.saveButton()->text(), "Save again");
    EXPECT_TRUE(setup.saveButton()->isEnabled());
    // Stops the test here if nothing was opened, because the next line indexes the list.
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile(folder()));

    // No file manager: the folder is written, so it stays reported.
    opener.works = false;
    setup.saveButton()->click();
    testing::settle();
    EXPECT_EQ(setup.stepDetail(1), "Saved in " + folder());

    // A Downloads that cannot hold the folder (a file by that name): back to "Save it".
    QTemporaryDir other;
    downloads = other.path() + QStringLiteral("/not-a-folder");
    // An ordinary file takes the path that should be Downloads, so no folder can be made beneath
    // it.
    QFile blocker(downloads);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The first guide already reports a saved folder; a new one starts without any, so the texts
    // below show what a failed first save leaves behind.
    ExtensionSetup fresh(&bridge, frames, nullptr, sources);
    fresh.saveButton()->click();
    testing::settle();
    EXPECT_FALSE(fresh.savedIn());
    EXPECT_EQ(fresh.saveButton()->text(), "Save it");
    EXPECT_EQ(fresh.stepDetail(1),
              "It goes in your Downloads, in a folder called “Dovel Fennet Extension”.");
    EXPECT_TRUE(fresh.saveButton()->isEnabled());
}

TEST_F(ExtensionFolder, CopyFillsTheClipboardAndSaysSoForTwoSeconds)
{
    // Times only the message area. The guide's frames run on the fixture's own fake time, so
    // advancing this clock moves no animation.
    testing::FakeClock clock;
    QWidget window;
    // Shares the guide's window, and the guide's message is read from here. The window owns both
    // widgets, hence the plain pointers.
    auto *area = new MessageArea(&window, clock);
    BrowserBridge bridge(Clock::system(), {});
    auto *setup = new ExtensionSetup(&bridge, frames, &window, sources);
    window.show();
    EXPECT_EQ(setup->stepTitle(2), "Open chrome://extensions in your browser");
    EXPECT_EQ(setup->stepDetail(3), "It is the switch at the top right.");
    setup->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "chrome://extensions");
    EXPECT_EQ(area->current(), "Copied chrome://extensions");
    // The limit is checked from both sides: at 1999 ms the message still stands, and one more
    // millisecond makes 2000 and clears it.
    clock.advance(1999ms);
    EXPECT_EQ(area->current(), "Copied chrome://extensions");
    clock.advance(1ms);
    EXPECT_TRUE(area->current().isEmpty());

    // One choice changes the address in step 2, the place of the switch in step 3 and the text
    // that is copied.
    setup->chooseEdge(true);
    EXPECT_EQ(setup->stepTitle(2), "Open edge://extensions in your browser");
    EXPECT_EQ(setup->stepDetail(3), "It is on the left side of the page.");
    setup->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "edge://extensions");

    // "Add to Chrome" opens the store page outside.
    setup->chooseEdge(false);
    setup->addButton()->click();
    ASSERT_FALSE(opener.opened.isEmpty());
    EXPECT_TRUE(
        opener.opened.last().toString().startsWith("https://chromewebstore.google.com/detail/"));
}

// The browser choice shows which browser is chosen, one at a time, and the store button follows
// it: Edge gets its own store.
TEST_F(ExtensionFolder, OnlyTheChosenBrowserLooksChosenAndTheStoreButtonFollowsIt)
{
    testing::Themed themed;
    QWidget window;
    BrowserBridge bridge(Clock::system(), {});
    auto *setup = new ExtensionSetup(&bridge, frames, &window, sources);
    // A fixed size and a settled window give the segments their final layout before their pixels
    // are read.
    window.resize(520, 700);
    setup->setGeometry(window.rect());
    window.show();
    testing::settle();
    // A segment's fill: the colour most of its pixels have.
    auto fill = [](QAbstractButton *segment) {
        const QImage shot = segment->grab().toImage();
        QMap<QRgb, int> counts;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                ++counts[shot.pixel(x, y)];
        // Starts from a colour that counts as zero when it is absent, so the first colour found
        // replaces it. With 80 pixels of text colour and 900 of fill, the fill ends up here. On
        // equal counts the one met first stays.
        QRgb most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(most))
                most = it.key();
        return QColor(most);
    };
    const QList<QAbstractButton *> choices = setup->browserChoices();
    // Exactly two choices are required, because the loop finds the other one as 1 minus the chosen
    // index: 1 gives 0, and 0 gives 1.
    ASSERT_EQ(choices.size(), 2);
    ASSERT_EQ(choices[0]->text(), "Chrome, Brave, Arc");
    ASSERT_EQ(choices[1]->text(), "Edge");
    // Taken from Edge before anything is clicked, while Chrome is the guide's starting choice. In
    // each case the segment not chosen must have this same fill again.
    const QColor unchosenFill = fill(choices[1]);
    struct Case
    {
        const char *name;
        int chosen;
        QString add;
        QString store;
    };
    const QString folder = paths::screenshots();
    QDir().mkpath(folder);
    // Edge comes first: Chrome is chosen at the start, so each of the two clicks changes the
    // choice.
    for (const Case &c :
         { Case { "Edge",
                  1,
                  "🧩 Add to Edge",
                  "https://microsoftedge.microsoft.com/addons/detail/" },
           Case {
               "Chrome", 0, "🧩 Add to Chrome", "https://chromewebstore.google.com/detail/" } }) {
        SCOPED_TRACE(c.name);
        QTest::mouseClick(choices[c.chosen], Qt::LeftButton);
        testing::settle();
        EXPECT_TRUE(choices[c.chosen]->isChecked());
        EXPECT_FALSE(choices[1 - c.chosen]->isChecked());
        EXPECT_NE(fill(choices[c.chosen]), fill(choices[1 - c.chosen]))
            << "both look the same: " << fill(choices[c.chosen]).name().toStdString();
        EXPECT_EQ(fill(choices[1 - c.chosen]), unchosenFill);
        EXPECT_EQ(setup->addButton()->text(), c.add);
        setup->addButton()->click();
        ASSERT_FALSE(opener.opened.isEmpty());
        // The opener keeps the addresses of both cases, so only the last one belongs to this
        // click. Just its beginning is compared, which leaves the item's own id open.
        EXPECT_TRUE(opener.opened.last().toString().startsWith(c.store))
            << opener.opened.last().toString().toStdString();
        EXPECT_TRUE(window.grab().save(
            folder + QStringLiteral("/extension-setup-%1.png").arg(QLatin1String(c.name))));
    }
}

TEST_F(ExtensionFolder, TheLastStepTurnsGreenWhenTheExtensionConnects)
{
    const QList<quint16> ports = testing::freePorts(1);
    BrowserBridge bridge(Clock::system(), ports);
    ASSERT_TRUE(testing::await(bridge.start()));
    ExtensionSetup setup(&bridge, frames, nullptr, sources);
    EXPECT_FALSE(setup.stepDone(5));
    EXPECT_EQ(setup.stepTitle(5), "Waiting for your browser…");
    EXPECT_FALSE(setup.showsConnected());

    testing::FakeExtension extension;
    ASSERT_TRUE(extension.open(bridge));
    // Connecting needs the event loop to run, so the test waits on the bridge. The guide gets no
    // further wait: it must already show the connection when the bridge reports it.
    ASSERT_TRUE(testing::waitUntil([&] { return bridge.connected(); }, 10000));
    EXPECT_TRUE(setup.stepDone(5));
    EXPECT_EQ(setup.stepTitle(5), "Connected! 🎉");
    EXPECT_EQ(setup.stepDetail(5),
              "Open Netflix, Prime Video, JioHotstar or YouTube and start watching together on "
              "the Vezor.");
    EXPECT_TRUE(setup.showsConnected());
    // A connection completes the last step only; it says nothing about the four before it.
    for (int step = 1; step <= 4; ++step)
        EXPECT_FALSE(setup.stepDone(step)) << step;
}

// An extension that came but could not prove the key: the last step tells the person to save
// the folder again and reload it, with developer mode on, until the extension with the key comes.
TEST_F(ExtensionFolder, TheLastStepAsksToSaveAgainWhenAnExtensionCannotProveTheKey)
{
    // Each case returns its client as an untyped shared pointer, which still destroys the real
    // type correctly. That lets a fake extension and a separate process be kept in the same way.
    struct Case
    {
        const char *name;
        // Connects as such an extension, and holds on to what it needs until the case ends.
        std::function<std::shared_ptr<void>(quint16 port)> come;
    };
    const Case cases[] = {
        { "a folder saved before the key: it reports its film at once",
          [](quint16 port) {
              // It is given the port alone and not the bridge, so it has no key to prove itself
              // with.
              auto old = std::make_shared<testing::FakeExtension>();
              EXPECT_TRUE(old->open(port));
              old->say({ { "t", "status" },
                         { "url", "https://www.netflix.com/watch/81" },
                         { "ready", true } });
              return std::shared_ptr<void>(old);
          } },
        { "a folder whose key the app no longer holds: the scripted extension program",
          [this](quint16 port) {
              const QString keyFile = documentsDir.filePath(QStringLiteral("stale-key.json"));
              // The key has the full length but the wrong value, so it is not turned away merely
              // for its size. It is written to Documents, apart from any saved extension folder.
              BrowserBridge::writeKey(keyFile, QByteArray(BrowserBridge::kKeyBytes, 's'));
              auto client = std::make_shared<QProcess>();
              // The program's error output goes straight to the test's own, while its standard
              // output stays readable here.
              client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
              client->start(paths::extensionClient(),
                            { QStringLiteral("--port"),
                              QString::number(port),
                              QStringLiteral("--key-file"),
                              keyFile });
              // The bridge answers in this process: wait without blocking its loop.
              EXPECT_TRUE(testing::waitUntil(
                  [&] { return client->state() == QProcess::NotRunning; }, testing::kPatienceMs));
              // Read after the program has ended, so its whole output is there. The word shows
              // that it ended because it was turned away, not for some other reason.
              EXPECT_TRUE(client->readAllStandardOutput().contains("refused"));
              return std::shared_ptr<void>(client);
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own port, bridge and guide, so the warning raised by the first case
        // cannot pass for that of the second.
        const QList<quint16> ports = testing::freePorts(1);
        BrowserBridge bridge(Clock::system(), ports);
        ASSERT_TRUE(testing::await(bridge.start()));
        QWidget window;
        auto *setup = new ExtensionSetup(&bridge, frames, &window, sources);
        window.resize(520, 760);
        setup->setGeometry(window.rect());
        window.show();
        EXPECT_EQ(setup->stepTitle(5), "Waiting for your browser…");

        // Kept to the end of the case, so the client is not destroyed while the guide's reaction
        // is being checked.
        const std::shared_ptr<void> came = c.come(ports[0]);
        // Waits for the title to change at all and compares it afterwards, so a wrong title is
        // reported as a difference instead of as a timeout.
        ASSERT_TRUE(
            testing::waitUntil([&] { return setup->stepTitle(5) != "Waiting for your browser…"; },
                               testing::kPatienceMs));
        EXPECT_EQ(setup->stepTitle(5), "The extension in your browser is out of date");
        EXPECT_EQ(setup->stepDetail(5),
                  "Save it again in step 1, then click the reload arrow on Dovel Fennet in "
                  "chrome://extensions. Keep “Developer mode” on: without it the browser turns "
                  "the extension off.");
        EXPECT_FALSE(setup->stepDone(5));
        EXPECT_FALSE(setup->showsConnected());
        testing::settle();
        QDir().mkpath(paths::screenshots());
        // Both cases write the same file name, so the picture of the last one remains.
        EXPECT_TRUE(window.grab().save(paths::screenshots()
                                       + QStringLiteral("/extension-setup-out-of-date.png")));
        // Changing the browser while the warning stands rewrites the address inside it; the
        // warning itself stays.
        setup->chooseEdge(true);
        EXPECT_TRUE(setup->stepDetail(5).contains("in edge://extensions."));
        setup->chooseEdge(false);

        // Saved again and reloaded: the extension with the key comes, and goes.
        testing::FakeExtension extension;
        ASSERT_TRUE(extension.open(bridge));
        ASSERT_TRUE(testing::waitUntil([&] { return setup->stepDone(5); }, testing::kPatienceMs));
        EXPECT_EQ(setup->stepTitle(5), "Connected! 🎉");
        // After a proven connection has come and gone, the step returns to plain waiting and not
        // to the warning, so the connection has cleared it.
        extension.socket.close();
        ASSERT_TRUE(testing::waitUntil([&] { return !setup->stepDone(5); }, testing::kPatienceMs));
        EXPECT_EQ(setup->stepTitle(5), "Waiting for your browser…");
        EXPECT_EQ(setup->stepDetail(5), "Keep the browser open. This turns green by itself.");
    }
}

TEST_F(ExtensionFolder, TheScriptedExtensionProgramTalksToTheBridge)
{
    const QList<quint16> ports = testing::freePorts(1);
    BrowserBridge bridge(Clock::system(), ports);
    ASSERT_TRUE(testing::await(bridge.start()));
    ExtensionSetup setup(&bridge, frames, nullptr, sources);
    // Must be set before the save below, or the folder would have no key file to pass to the
    // program.
    sources.key = [&bridge] { return bridge.key(); };
    const QString saved = testing::await(saveExtensionFolder(sources));
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start(paths::extensionClient(),
                 { QStringLiteral("--port"),
                   QString::number(ports[0]),
                   QStringLiteral("--key-file"),
                   saved + QStringLiteral("/") + BrowserBridge::kKeyFile });
    ASSERT_TRUE(client.waitForStarted(testing::kPatienceMs));
    QByteArray said;
    // Output arrives in pieces that may split a line, so everything is gathered and searched as a
    // whole. Text heard earlier stays, so asking for it again succeeds at once.
    const auto hears = [&](const QByteArray &line) {
        return testing::waitUntil(
            [&] {
                said += client.readAllStandardOutput();
                return said.contains(line);
            },
            testing::kPatienceMs);
    };
    ASSERT_TRUE(hears("connected " + QByteArray::number(ports[0])));
    ASSERT_TRUE(testing::waitUntil([&] { return setup.stepDone(5); }, testing::kPatienceMs));
    // A line on the program's input reaches the bridge as a message from the extension. The line
    // break ends the message.
    client.write("{\"t\":\"blocked\"}\n");
    EXPECT_TRUE(testing::waitUntil([&] { return bridge.blocked(); }, testing::kPatienceMs));
    bridge.open(QStringLiteral("https://www.netflix.com/watch/7"));
    // The other direction: what the bridge sends is printed by the program. Only the beginning is
    // matched, which leaves the order and content of the remaining fields open.
    EXPECT_TRUE(hears("heard {\"t\":\"open\""));
    // The end of its input is what makes the program finish.
    client.closeWriteChannel();
    // This wait blocks the event loop, so the bridge notices the lost connection only during the
    // wait that follows.
    EXPECT_TRUE(client.waitForFinished(testing::kPatienceMs));
    EXPECT_TRUE(testing::waitUntil([&] { return !bridge.connected(); }, testing::kPatienceMs));
}

TEST_F(ExtensionFolder, WithoutABridgeOnlyTheTabletTextShows)
{
    ExtensionSetup setup(nullptr, frames, nullptr, sources);
    // Without a bridge there is no save button at all and the accessor gives null, so callers must
    // check before they use it.
    EXPECT_FALSE(setup.saveButton());
    const QList<QLabel *> labels = setup.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(),
              "Streaming sites work in Chrome or Edge on a Mac or Windows computer. On iPad, use "
              "“On a TV or phone” to start together.");
}

// The last step's circle turns green on the frame clock, in a straight line over 300 ms, as the
// extension connects; a one-off change, it plays even with reduced motion.
class ExtensionStepFade : public ExtensionFolder
{
};

TEST_F(ExtensionStepFade, TheConnectedStepTurnsGreenInAStraightLineEvenWithReducedMotion)
{
    // Set before the guide exists, so the whole fade runs under reduced motion.
    frames.setReducesMotion(true);
    const QList<quint16> ports = testing::freePorts(1);
    BrowserBridge bridge(Clock::system(), ports);
    ASSERT_TRUE(testing::await(bridge.start()));
    QWidget window;
    auto *setup = new ExtensionSetup(&bridge, frames, &window, sources);
    window.resize(520, 700);
    setup->setGeometry(window.rect());
    window.show();
    testing::settle();
    QWidget *step = nullptr;
    // Finds the step's widget through its title, which must happen before the connection changes
    // that text. The widget is then kept, so the later title does not matter.
    for (QLabel *label : setup->findChildren<QLabel *>())
        if (label->text() == setup->stepTitle(5))
            step = label->parentWidget();
    ASSERT_TRUE(step);
    // How far the circle has gone from lavender to green, read on its red, left of its figure.
    const double lavender = ThemeColors().lavender.red();
    const double green = theatreColors().stepDone.red();
    const auto greenShare = [&] {
        const QImage shot = step->grab().toImage();
        const QPoint spot(ExtensionSetupStyle().stepCircle / 5, shot.height() / 2);
        // The share is the distance covered over the whole distance. Were the two reds 200 and
        // 100, a pixel with 170 would give 30 / 100 = 0.3. The two colours must differ in red, or
        // this would divide by zero.
        return (lavender - QColor(shot.pixel(spot)).red()) / (lavender - green);
    };
    EXPECT_NEAR(greenShare(), 0, 0.01);

    testing::FakeExtension extension;
    ASSERT_TRUE(extension.open(bridge));
    ASSERT_TRUE(testing::waitUntil([&] { return setup->stepDone(5); }, 10000));
    EXPECT_NEAR(greenShare(), 0, 0.01) << "nothing moves before the first frame";
    // Real time passed while the extension connected, but the fake time stood still, so the fade
    // is measured from here.
    const Millis start = frameTime.elapsed();
    // The share is allowed to lag by one frame of about 17 ms. At 150 ms it must lie between 133 /
    // 300 - 0.01, about 0.43, and 150 / 300 + 0.01 = 0.51, which a curved easing could miss.
    for (const Millis at : { 60ms, 150ms, 250ms }) {
        // Advances only by what is still missing to the wanted moment: 60 ms, then 90, then 100.
        frameTime.advance(start + at - frameTime.elapsed());
        // The last frame fell within a frame's time before now.
        EXPECT_GE(greenShare(), (at - 17ms).count() / 300.0 - 0.01) << at.count();
        EXPECT_LE(greenShare(), at.count() / 300.0 + 0.01) << at.count();
    }
    // Brings the time to 320 ms, which is 20 ms past the end and so leaves room for one last
    // frame.
    frameTime.advance(70ms);
    EXPECT_NEAR(greenShare(), 1, 0.01);
    // Once the fade is over the frame clock must stop asking for ticks, so an idle guide causes no
    // further work.
    EXPECT_EQ(frameTime.activeTimers(), 0);
}

} // namespace
} // namespace df
