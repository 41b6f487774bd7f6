#pragma once
// Where this checkout and its build keep what the tests, tools and benchmarks read, run and
// write. Only one generated source holds these paths: a path compiled into any other source would
// make that source miss the compiler cache in a clone in another folder.

#include <QString>

namespace df::paths {

// Folders of the build.
QString bundle(); // the program that runs in place
QString bundleData(); // its data folder: the app library and the assets
QString screenshots(); // what tests write for a person to look at
QString contactSheets(); // drawings side by side

// Files of the source tree.
QString catalogueAsset();
QString avatarSpecAsset();
QString fennetAsset();
QString programAgent(); // reads a window's accessibility tree and drives it
QString appSources(); // the application library's folder
QString setupScript(); // installs the packages the program needs, its fonts among them

// Built programs and libraries the tests start or load.
QString standin();
QString watchPeer();
QString watchFriend();
QString extensionClient(); // the browser extension as a script drives it
QString floatProbe(); // the app's window floated on a real X display
QString sessionProbe();
QString realtimeProbe();
QString exitProbe();
QString fennetKeyProbe();
QString overlayProbe();
QString sceneFrame();
QString sceneFrameWriter();
QString engineLibrary();
QString engineTestApp();
QString threadLocalHolder(); // a module with a thread-local variable (sanitized builds only)
// The Windows program cross-built with MinGW (on the test engine) and the probe that reads it under
// Wine; the files are there only where MinGW is installed.
QString windowsProgram();
QString windowsProbe();
QString windowsPrefix(); // the Wine prefix the tests make once and reuse

} // namespace df::paths
