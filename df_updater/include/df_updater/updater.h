#pragma once
// One per run: looks on the maker's site for a newer release of the program, keeps what it found
// as state the update screens read (a status line, the newer release, the release the prompt
// announces, the outcome of the last install), and installs that release.
//
// Everything runs on the UI event loop. `busy` guards checks and installs together: while one
// runs, another check or install returns at once and changes nothing. changed() follows every
// change of what the screens read.

#include "installer.h"
#include "release.h"
#include "update_site.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <df_core/clock.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace df {

class Updater : public QObject
{
    Q_OBJECT
public:
    // The whole manifest request, body included.
    static constexpr Millis kCheckLimit { 20'000 };
    // A manifest body of this many bytes or more is refused.
    static constexpr qint64 kManifestBytes = 16384;
    static constexpr int kCheckRedirects = 5;
    // To the archive's headers, and between its chunks.
    static constexpr Millis kDownloadIdle { 60'000 };
    // The largest archive accepted; one byte more ends the download.
    static constexpr qint64 kArchiveBytes = 64 * 1024 * 1024;

    // Stores a verified archive in a new folder of its own and gives the archive's path; a try
    // that fails afterwards removes that folder.
    using SaveDownload = std::function<QString(const QByteArray &bytes)>;

    struct Setup
    {
        // The running version x.y.z; anything else never sees a newer release.
        QString currentVersion;
        QString platform; // "linux", "windows"
        UpdateSite site;
        std::shared_ptr<Installer> installer;
        SaveDownload save = saveDownload;
        // The manager requests go through; none: the updater makes its own.
        QNetworkAccessManager *client = nullptr;
    };

    Updater(Setup setup, Clock &clock, QObject *parent = nullptr);
    ~Updater() override;

    const QString &currentVersion() const { return _setup.currentVersion; }
    const QString &platform() const { return _setup.platform; }
    const UpdateSite &site() const { return _setup.site; }
    // The manifest's address.
    QUrl feed() const { return _setup.site.feed(); }
    // The newer release the last successful check found; none when up to date.
    const std::optional<Release> &available() const { return _available; }
    // The release the update prompt shows; none: no prompt.
    const std::optional<Release> &prompt() const { return _prompt; }
    // The status line: the outcome of the last check or install; "" before the first.
    const QString &message() const { return _message; }
    // The outcome of the last install attempt from the prompt's point of view; none before one.
    const std::optional<QString> &promptMessage() const { return _promptMessage; }
    bool promptFailed() const { return _promptFailed; }
    bool busy() const { return _busy; }
    // The last version announced in this run.
    const std::optional<QString> &promptedVersion() const { return _promptedVersion; }

    // Looks for a newer release; with `announce` a version not announced before in this run
    // becomes the prompt. Never throws: every failure ends in the status line.
    QCoro::Task<> check(bool announce = false);
    // Takes a valid release as the outcome of a check. Does not notify.
    void consider(const Release &release, bool announce);
    // Clears the prompt and notifies.
    void dismissPrompt();
    // Downloads the available release, verifies it and hands it to the installer. Never throws:
    // every outcome ends in the status line and the prompt's message. Each try first removes the
    // temporary folders earlier ones left; a failed try removes its own.
    QCoro::Task<> install();

    // The SHA-256 digest as 64 lower-case hexadecimal digits.
    static QString sha256Hex(const QByteArray &bytes);

Q_SIGNALS:
    void changed();

private:
    QNetworkAccessManager &client();
    // The manifest's text, within the check's bounds; throws UpdateException for what the user
    // is told about, anything else for a failure on the way.
    QCoro::Task<QString> fetchManifest();
    // A check's work, and an install's; both throw what the user is told about as
    // UpdateException. `folder` is set to the try's temporary folder once the download is stored.
    QCoro::Task<> lookForRelease(bool announce);
    QCoro::Task<> installRelease(Release release, QString &folder);

    Setup _setup;
    Clock &_clock;
    QPointer<QNetworkAccessManager> _ownClient;
    std::optional<Release> _available;
    std::optional<Release> _prompt;
    QString _message;
    std::optional<QString> _promptMessage;
    bool _promptFailed = false;
    bool _busy = false;
    std::optional<QString> _promptedVersion;
};

} // namespace df
