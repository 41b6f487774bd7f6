/*
 * Runs a ViewController against a small application library and checks loading, messaging, frame
 * callbacks and failed creation; a last test covers lookup in an AssetBundle. The library is also
 * loaded directly by the first test, which calls its exported functions to see what the controller
 * did to it. Views are never shown here, so frames are drawn off screen, and settle() gives queued
 * replies and callbacks their turn.
 */
#include "test_app_library.h"

#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QWidget>
#include <df_build/paths.h>
#include <df_engine/asset_bundle.h>
#include <df_engine/method_channel.h>
#include <df_engine/qt_view.h>
#include <df_engine/view_controller.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

using namespace df::engine;

namespace {

EngineProject projectWithLibrary(const std::filesystem::path &library)
{
    EngineProject project("data");
    project.appLibraryPath = library;
    return project;
}

} // namespace

TEST(ViewController, LoadsAndEntersTheApplicationLibrary)
{
    // Loads the same library the controller will load. Both loads must share one copy in the
    // process, or the counter and host read here would not be the ones the controller's entry call
    // changed.
    QLibrary probe(df::paths::engineTestApp());
    ASSERT_TRUE(probe.load()) << probe.errorString().toStdString();
    auto entries = reinterpret_cast<TestAppEntries>(probe.resolve("test_app_entries"));
    auto host = reinterpret_cast<TestAppHost>(probe.resolve("test_app_host"));
    ASSERT_TRUE(entries && host);
    // The counter lasts as long as the loaded library and other tests enter it too, so only the
    // difference is compared.
    const int before = entries();

    auto project = projectWithLibrary(df::paths::engineTestApp().toStdString());
    // An empty and a non-ASCII argument must come back unchanged and in order.
    project.entryArguments = { "a", "", "ü" };
    ViewController controller(320, 200, project);
    ASSERT_NE(controller.engine(), nullptr) << controller.failure();
    ASSERT_NE(controller.view(), nullptr);
    EXPECT_EQ(entries(), before + 1);
    EXPECT_EQ(host()->rootView(), viewWidget(controller));
    EXPECT_EQ(viewWidget(controller)->size(), QSize(320, 200));

    // The program and the application talk over the engine's messenger.
    std::optional<MethodReply> reply;
    // The name must match the channel the library registers when it is entered.
    MethodChannel channel(controller.engine()->messenger(), "test/app");
    channel.invokeMethod(
        "arguments", {}, std::make_unique<MethodResultFunctions>([&](auto r) { reply = r; }));
    df::testing::settle();
    EXPECT_EQ(reply, (MethodReply { MethodSuccess { EncodableList { "a", "", "ü" } } }));
}

TEST(ViewController, NextFrameCallbackRunsOnceAfterAFrameEvenWhileHidden)
{
    ViewController controller(
        200, 100, projectWithLibrary(df::paths::engineTestApp().toStdString()));
    ASSERT_NE(controller.engine(), nullptr);
    int calls = 0;
    controller.engine()->setNextFrameCallback([&] { ++calls; });
    // Gives a callback that wrongly runs without a frame the chance to show itself.
    df::testing::settle();
    EXPECT_EQ(calls, 0) << "no frame has been produced yet";
    controller.view()->forceRedraw();
    // The paint only queues the callback, so the event loop must turn before the count changes.
    df::testing::settle();
    EXPECT_EQ(calls, 1);
    controller.view()->forceRedraw();
    df::testing::settle();
    EXPECT_EQ(calls, 1) << "the callback is one-shot";
}

TEST(ViewController, CreationFailsWithoutAUsableLibrary)
{
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("app.so"));
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a library");
    // Closing writes out the buffered text, so the loader finds the file with its contents.
    f.close();

    // The first two fail while loading; the third loads but lacks the entry symbol, which is a
    // separate failure path.
    const std::vector<std::filesystem::path> libraries = {
        dir.filePath(QStringLiteral("missing.so")).toStdString(),
        garbage.toStdString(),
        // A real library without the application entry.
        df::paths::engineLibrary().toStdString(),
    };
    for (const auto &library : libraries) {
        ViewController controller(100, 100, projectWithLibrary(library));
        EXPECT_EQ(controller.engine(), nullptr) << library;
        EXPECT_FALSE(controller.failure().empty()) << library;
    }
}

TEST(AssetBundle, ReadsByKeyAndRefusesKeysThatLeaveTheFolder)
{
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString();
    std::filesystem::create_directories(root / "assets" / "shared");
    QFile f(QString::fromStdString((root / "assets" / "shared" / "catalogue.json").string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
    f.close();
    // Placed beside the bundle's folder, so the keys leading here name an existing file and cannot
    // fail merely because it is missing.
    QFile secret(QString::fromStdString((root / "secret.txt").string()));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("s");
    secret.close();

    // The bundle is given the assets folder itself, yet keys still begin with "assets/".
    AssetBundle bundle(root / "assets");
    EXPECT_EQ(bundle.load("assets/shared/catalogue.json"),
              (std::vector<std::uint8_t> { '{', '}' }));
    // Several keys would reach the real catalogue if they were tidied up first, such as those with
    // a doubled slash or a "." part; they must be refused as spelled. The last two name folders
    // rather than files.
    for (const char *key : { "assets/shared/missing.json",
                             "shared/catalogue.json",
                             "assets/../secret.txt",
                             "assets/shared/../../secret.txt",
                             "assets//shared/catalogue.json",
                             "assets/./shared/catalogue.json",
                             "assets/shared\\catalogue.json",
                             "/etc/passwd",
                             "assets/",
                             "assets/shared" }) {
        EXPECT_FALSE(bundle.load(key)) << key;
    }
}
