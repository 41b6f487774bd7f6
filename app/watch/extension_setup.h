#pragma once
// Adding the browser extension: the guide shown on the Vezor page and in a dialog from the
// stream stage (save the extension's folder, open the browser's extensions page, turn on developer
// mode, load it, wait for it to connect), and the writing of that folder into Downloads.

#include <QDialog>
#include <QString>
#include <QWidget>
#include <df_core/clock.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace df {

namespace engine {
class AssetBundle;
}
class BrowserBridge;
class UrlOpener;
class WatchCenter;
namespace kit {
class FrameClock;
} // namespace kit

// Where the guide takes the extension's files from and what opens pages and folders. Set once
// by the program; without a bundle the saved folder is empty, without an opener nothing opens.
struct ExtensionSources
{
    const engine::AssetBundle *assets = nullptr;
    UrlOpener *urls = nullptr;
    // The user's Downloads folder, or empty when the platform has none.
    std::function<QString()> downloads;
    // The application's documents folder, taken when there is no Downloads folder.
    std::function<QString()> documents;
    // The key the app's bridge proves itself with, written into the folder for the extension;
    // without it the folder holds no key and the extension finds no app.
    std::function<QByteArray()> key;
};
void setExtensionSources(ExtensionSources sources);
const ExtensionSources &extensionSources();

inline const QString kExtensionFolderName = QStringLiteral("Dovel Fennet Extension");
inline const QString kExtensionAssets = QStringLiteral("assets/extension/");
// "Copied …" stays this long in the message bar.
inline constexpr Millis kCopiedShown { 2000 };

// Writes every asset under "assets/extension/" into "Dovel Fennet Extension" in Downloads, at its
// path below that prefix, replacing the same files and leaving others, and the bridge's key, for
// this user's eyes only; the folder's path. Throws the first failure of a file operation.
QCoro::Task<QString> saveExtensionFolder(ExtensionSources sources = extensionSources());

struct ExtensionSetupStyle
{
    int stepCircle = 24;
};

class ExtensionStep;

class ExtensionSetup : public QWidget
{
    Q_OBJECT
public:
    // `bridge` is none on tablets; it and `frames`, where the steps' ticks fade in, outlive the
    // view.
    ExtensionSetup(BrowserBridge *bridge,
                   kit::FrameClock &frames,
                   QWidget *parent = nullptr,
                   ExtensionSources sources = extensionSources(),
                   ExtensionSetupStyle style = {});
    ~ExtensionSetup() override;

    // The extension's page in the store of the browser chosen: the Chrome Web Store, or Edge's.
    static QString storePage(bool edge = false);
    // "chrome://extensions", or "edge://extensions" once Edge is chosen.
    QString extensionsPage() const;
    void chooseEdge(bool edge);
    const std::optional<QString> &savedIn() const { return _saved; }
    bool saving() const { return _saving; }
    QPushButton *saveButton() const;
    QPushButton *copyButton() const;
    QPushButton *addButton() const { return _add; }
    // The browser choice: "Chrome, Brave, Arc" and "Edge".
    QList<QAbstractButton *> browserChoices() const;
    // The texts of one step (1 to 5): title, detail, done.
    QString stepTitle(int number) const;
    QString stepDetail(int number) const;
    bool stepDone(int number) const;
    bool showsConnected() const;

private:
    void refresh();
    QCoro::Task<> save();
    void copy();

    BrowserBridge *const _bridge;
    const ExtensionSources _sources;
    std::optional<QString> _saved;
    bool _saving = false;
    bool _edge = false;
    QPushButton *_add = nullptr;
    QLabel *_connected = nullptr;
    QPushButton *_chrome = nullptr;
    QPushButton *_edgeChoice = nullptr;
    QList<ExtensionStep *> _steps;
};

// The dialog "Watch Netflix, Prime & more together" around the guide; completes when it closes.
QCoro::Task<> showExtensionSetup(QWidget *context, WatchCenter &center, kit::FrameClock &frames);

} // namespace df
