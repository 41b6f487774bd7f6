/*
 * Runs a real Chromium against a small site on the loopback interface, so an extension can be
 * tested in the browser it is meant for. A film is encoded with GStreamer, served over HTTP or TLS
 * with range support, and played in a browser that is steered through DevTools commands or real X
 * input. Commands and answers share one web socket and are paired by number, so waiting for an
 * answer has to let Qt's events run. The constructors of the site and the browser put a failure
 * into `_error` and return early instead of throwing.
 */
#include "real_browser.h"

#include "watch/extension_setup.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <df_build/paths.h>
#include <df_engine/asset_bundle.h>
#include <df_testkit/await_task.h>
#include <df_testkit/processes.h>
#include <unistd.h>

namespace df::testing {

QString saveFromBundle(const QString &downloads, const QByteArray &key)
{
    // Static, so the assets are opened once per process and the pointer handed to `sources` stays
    // valid after this call.
    static const engine::AssetBundle bundle(
        (paths::bundleData() + QStringLiteral("/assets")).toStdString());
    ExtensionSources sources;
    sources.assets = &bundle;
    sources.downloads = [downloads] { return downloads; };
    sources.key = [key] { return key; };
    // Waits for the task to finish, so `sources`, a local, outlives the work that reads it.
    return await(saveExtensionFolder(sources));
}

// Picture and sound are cut to the same length by counting buffers. Video runs at 25 frames a
// second, and 1920 samples at 48000 a second also make 25 buffers a second. For 4 seconds that is
// 100 frames and 100 sound buffers, or 192000 samples.
QByteArray FilmSite::makeFilm(int seconds, QString *error)
{
    // Removed with the film inside it when the function returns, which is why the bytes are handed
    // back and not the path.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("film.webm"));
    // Vorbis, not Opus: Chromium's demuxer fails to seek in GStreamer's WebM with Opus.
    const QString pipeline
        = QStringLiteral("videotestsrc num-buffers=%1 pattern=smpte horizontal-speed=2 "
                         "! video/x-raw,width=320,height=180,framerate=25/1 "
                         "! vp8enc deadline=1 ! webmmux name=mux ! filesink location=%2 "
                         "audiotestsrc num-buffers=%3 samplesperbuffer=1920 volume=0.1 "
                         "! audio/x-raw,rate=48000 ! audioconvert ! vorbisenc ! mux.")
              .arg(seconds * 25)
              .arg(path)
              .arg(seconds * 25);
    // The pipeline is split at each space into arguments, no shell being involved, so neither an
    // element's settings nor the film's path may contain a space.
    const auto [code, output]
        = runTool(QProcessEnvironment::systemEnvironment(),
                  "gst-launch-1.0",
                  QStringList { QStringLiteral("-q") } + pipeline.split(QLatin1Char(' ')));
    QFile file(path);
    // An empty file counts as a failure too, even when the tool reports success.
    if (code != 0 || !file.open(QIODevice::ReadOnly) || file.size() == 0) {
        if (error)
            *error = QStringLiteral("gst-launch-1.0 made no film: ") + output;
        return {};
    }
    return file.readAll();
}

namespace {

// A key and a self-signed certificate for `host`, made with openssl; none when it could not.
std::optional<QSslConfiguration> certificateFor(const QString &host, QString *error)
{
    QTemporaryDir dir;
    // Key and certificate go into this one file: `-keyout` and `-out` below both name it. `-nodes`
    // leaves the key without a passphrase, so Qt can read it unattended. The host is named in
    // subjectAltName as well, because browsers match the host against that and not against the CN.
    const QString pem = dir.filePath(QStringLiteral("site.pem"));
    const auto [code, output] = runTool(QProcessEnvironment::systemEnvironment(),
                                        "openssl",
                                        { QStringLiteral("req"),
                                          QStringLiteral("-x509"),
                                          QStringLiteral("-newkey"),
                                          QStringLiteral("rsa:2048"),
                                          QStringLiteral("-nodes"),
                                          QStringLiteral("-days"),
                                          QStringLiteral("1"),
                                          QStringLiteral("-subj"),
                                          QStringLiteral("/CN=") + host,
                                          QStringLiteral("-addext"),
                                          QStringLiteral("subjectAltName=DNS:") + host,
                                          QStringLiteral("-keyout"),
                                          pem,
                                          QStringLiteral("-out"),
                                          pem });
    QFile file(pem);
    if (code != 0 || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("openssl made no certificate: ") + output;
        return std::nullopt;
    }
    // The same bytes are parsed twice: once for the private key, once for the certificate blocks.
    const QByteArray both = file.readAll();
    const QSslKey key(both, QSsl::Rsa);
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(both);
    if (key.isNull() || certificates.isEmpty()) {
        *error = QStringLiteral("openssl's certificate does not read");
        return std::nullopt;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificates.first());
    configuration.setPrivateKey(key);
    // On the server's side this means the browser is not asked for a certificate of its own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

} // namespace

// The files are in place before the server listens, so the first request already finds them. With
// an empty `tlsHost` the site speaks plain HTTP; otherwise it needs a certificate for that host,
// and a failure to get one returns before `_server` is set.
FilmSite::FilmSite(QByteArray film, const QString &tlsHost)
{
    _files.insert(QStringLiteral("/film.webm"), { "video/webm", std::move(film) });
    _files.insert(QStringLiteral("/film.html"),
                  { "text/html; charset=utf-8",
                    "<!doctype html><meta charset=utf-8><title>Browser Film</title>"
                    "<video id=film src=\"/film.webm\" width=640 height=360 controls></video>" });
    _files.insert(QStringLiteral("/nothing.html"),
                  { "text/html; charset=utf-8",
                    "<!doctype html><meta charset=utf-8><title>No film here</title>"
                    "<p>Nothing to watch.</p>" });
    if (tlsHost.isEmpty()) {
        _server = std::make_unique<QTcpServer>();
    } else {
        if (!QSslSocket::supportsSsl()) {
            _error = QStringLiteral("Qt has no TLS backend here");
            return;
        }
        const std::optional<QSslConfiguration> configuration = certificateFor(tlsHost, &_error);
        if (!configuration)
            return;
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(*configuration);
        // Held as a plain QTcpServer from here on, so listening, accepting and answering are the
        // same code with and without TLS.
        _server = std::move(server);
    }
    // Port 0 lets the system choose a free one, so several sites can run side by side; addresses
    // must therefore be built after this succeeds.
    if (!_server->listen(QHostAddress::LocalHost, 0)) {
        _error = QStringLiteral("the site cannot listen: ") + _server->errorString();
        return;
    }
    // A TLS connection is pending once its handshake is done.
    QObject::connect(_server.get(), &QTcpServer::pendingConnectionAvailable, _server.get(), [this] {
        // Takes all that is pending, so a further signal that finds nothing left does no harm: the
        // call then returns null and the loop ends.
        while (QTcpSocket *socket = _server->nextPendingConnection()) {
            _log << QStringLiteral("connection from %1").arg(socket->peerPort());
            // The socket frees itself once the connection closes; `answer` closes it after each
            // reply.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(
                socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        }
    });
}

// The path is compared exactly with the one in the request, without its query, so it needs the
// leading slash. A path that is already there gets the new page.
void FilmSite::addPage(const QString &path, const QByteArray &html)
{
    _files.insert(path, { "text/html; charset=utf-8", html });
}

// `path` is joined straight onto the port number and so has to start with a slash.
QString FilmSite::address(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

// Called whenever bytes arrive. The request is only peeked at until the blank line that ends its
// headers is there, so one that comes in pieces stays buffered and is read whole on a later call.
// The headers have to fit in the 64 KiB looked at.
void FilmSite::answer(QTcpSocket *socket)
{
    const QByteArray seen = socket->peek(64 * 1024);
    if (!seen.contains("\r\n\r\n"))
        return;
    // Drained now, so another readyRead does not find the same request and answer it twice.
    socket->readAll();
    // A request line has three parts: method, target and version. With any other number the target
    // stays empty.
    const QList<QByteArray> request = seen.left(seen.indexOf("\r\n")).split(' ');
    const QString target = request.size() == 3 ? QString::fromUtf8(request[1]) : QString();
    // Only the first question mark divides the target: "/film.html?a=1?b" gives the path
    // "/film.html" and the query "a=1?b".
    const QString path = target.section(QLatin1Char('?'), 0, 0);
    const QString query = target.section(QLatin1Char('?'), 1);
    _log << QStringLiteral("%1 asks %2").arg(socket->peerPort()).arg(target);
    // Kept with its query, so requests for the same file under different queries can be told
    // apart.
    _asked.insert(target);
    const auto file = _files.constFind(path);
    if (file == _files.constEnd()) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    QByteArray body = file->second;
    // The page's query is handed on to its film, so each query gives the video an address of its
    // own: "/film.html?a=1" plays "/film.webm?a%3D1". `body` is a copy, and the stored page keeps
    // its plain address.
    if (path == QLatin1String("/film.html") && !query.isEmpty())
        body.replace("/film.webm", "/film.webm?" + QUrl::toPercentEncoding(query));
    const qint64 size = body.size();
    qint64 from = 0;
    // Both ends are inclusive, as in a Range header, hence the + 1 wherever a length is made. An
    // empty file gives -1 here and so a length of 0.
    qint64 to = size - 1;
    // Header names may come in any case, so the search runs on a lowered copy; its offsets still
    // fit `seen`. The leading line break ties the match to the start of a header line.
    const qsizetype range = seen.toLower().indexOf("\r\nrange: bytes=");
    if (range >= 0) {
        // The text searched for is 15 bytes long, so this is where the first number begins.
        const qsizetype start = range + 15;
        const QByteArray spec = seen.mid(start, seen.indexOf("\r\n", start) - start);
        const QList<QByteArray> ends = spec.split('-');
        // In a film of 1000 bytes, "200-" gives 200 to 999 and a length of 800, "200-299" gives
        // 100 bytes, and "200-5000" is cut back to 999.
        from = std::clamp<qint64>(ends.value(0).toLongLong(), 0, size);
        if (ends.size() > 1 && !ends[1].trimmed().isEmpty())
            to = std::clamp<qint64>(ends[1].trimmed().toLongLong(), from, size - 1);
    }
    QByteArray head = range >= 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    head += "Content-Type: " + file->first + "\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
    head += "Content-Length: " + QByteArray::number(to - from + 1) + "\r\n";
    if (range >= 0) {
        head += "Content-Range: bytes " + QByteArray::number(from) + "-" + QByteArray::number(to)
            + "/" + QByteArray::number(size) + "\r\n";
    }
    socket->write(head + "\r\n");
    socket->write(body.mid(from, to - from + 1));
    // Qt sends what is still buffered before it closes, so the body is not cut off. Closing keeps
    // the promise of "Connection: close": one request for each connection.
    socket->disconnectFromHost();
}

// Looked up in PATH; an empty string means it is not installed.
QString Chromium::program()
{
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

// Comes up in three steps, each needing the one before: the process starts, it writes its DevTools
// port into the profile, and the socket connects to that port. `extensionFolder` must be ready
// beforehand, since its path goes on the command line, and `profile` also receives the browser's
// log.
Chromium::Chromium(const QString &extensionFolder, const QString &profile, ChromiumShows shows)
{
    const QString binary = program();
    if (binary.isEmpty()) {
        _error = QStringLiteral("chromium is not installed (scripts/setup installs it)");
        return;
    }
    // The browser writes its DevTools port here once it listens; one from a run before is stale.
    const QString portFile = QDir(profile).filePath(QStringLiteral("DevToolsActivePort"));
    QFile::remove(portFile);
    // No page but the loopback site's loads: a streaming service's address opens a tab that
    // goes nowhere, unless it is the one mapped to the loopback site.
    QString resolving = QStringLiteral("MAP * ~NOTFOUND, EXCLUDE 127.0.0.1");
    // Put in front because Chromium takes the first rule that matches, and the star matches every
    // host. Port 443 is the one an https address uses when it names none, so such a page lands on
    // the loopback site's own port.
    if (!shows.mappedHost.isEmpty())
        resolving.prepend(QStringLiteral("MAP %1:443 127.0.0.1:%2, ")
                              .arg(shows.mappedHost)
                              .arg(shows.mappedPort));
    // Debugging port 0 makes the browser choose a free port and write it to the file waited for
    // below. The two extension switches go together: one loads the folder, the other keeps other
    // extensions off.
    QStringList arguments {
        QStringLiteral("--user-data-dir=") + profile,
        QStringLiteral("--load-extension=") + extensionFolder,
        QStringLiteral("--disable-extensions-except=") + extensionFolder,
        QStringLiteral("--remote-debugging-address=127.0.0.1"),
        QStringLiteral("--remote-debugging-port=0"),
        QStringLiteral("--no-first-run"),
        QStringLiteral("--no-default-browser-check"),
        QStringLiteral("--disable-background-networking"),
        QStringLiteral("--host-resolver-rules=") + resolving,
        QStringLiteral("--disable-component-update"),
        QStringLiteral("--disable-gpu"),
        QStringLiteral("--disable-gpu-compositing"),
        QStringLiteral("--disable-accelerated-video-decode"),
        // No sound device: a page with a film now and then hung while the browser looked for one.
        QStringLiteral("--disable-audio-output"),
    };
    // The new headless mode is needed because the old one runs no extensions. On a display the
    // window gets a fixed place and size instead, so clicks can be aimed at it.
    if (shows.display.isEmpty()) {
        arguments.prepend(QStringLiteral("--headless=new"));
    } else {
        arguments << QStringLiteral("--window-position=0,0")
                  << QStringLiteral("--window-size=%1,%2")
                         .arg(shows.window.width())
                         .arg(shows.window.height());
    }
    // The mapped site's certificate is self-signed, and the browser would show a warning in place
    // of the page.
    if (!shows.mappedHost.isEmpty())
        arguments << QStringLiteral("--ignore-certificate-errors");
    arguments << shows.page;
    // Chromium refuses to run as root inside its sandbox.
    if (geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox"));
    _process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Nor a sound server started on its behalf.
    environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent"));
    if (!shows.display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), shows.display);
    _process->setProcessEnvironment(environment);
    _process->setProcessChannelMode(QProcess::MergedChannels);
    // Both output channels end up in this file, and its tail becomes the error text if no port
    // appears.
    _process->setStandardOutputFile(QDir(profile).filePath(QStringLiteral("chromium.log")));
    _process->start(binary, arguments);
    if (!_process->waitForStarted(kPatienceMs)) {
        _error = QStringLiteral("chromium did not start: ") + _process->errorString();
        return;
    }
    QStringList port;
    waitUntil(
        [&] {
            QFile file(portFile);
            if (file.open(QIODevice::ReadOnly))
                port = QString::fromUtf8(file.readAll())
                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            // The file holds the port on its first line and the socket's path on its second. It
            // can be seen half written, so one line is not enough yet. A browser that has exited
            // will write nothing more, which ends the wait early.
            return port.size() >= 2 || _process->state() == QProcess::NotRunning;
        },
        kPatienceMs);
    // The wait also ends when the browser dies, so the lines read decide here and not the wait's
    // result.
    if (port.size() < 2) {
        QFile log(QDir(profile).filePath(QStringLiteral("chromium.log")));
        log.open(QIODevice::ReadOnly);
        _error = QStringLiteral("chromium opened no DevTools port: ")
            + QString::fromUtf8(log.readAll().right(2000));
        return;
    }
    // Connected before the socket opens, so no message can slip by. Only messages with a whole
    // number as id are answers; events carry none and are dropped. Text that does not parse is
    // ignored, and the caller waiting for it runs into its time limit.
    QObject::connect(
        &_socket, &QWebSocket::textMessageReceived, &_socket, [this](const QString &text) {
            try {
                Json message = parseJson(text.toUtf8());
                if (message.contains("id") && message["id"].is_number_integer())
                    _answers.insert(message["id"].get<int>(), std::move(message));
            } catch (const JsonError &) { }
        });
    _socket.setMaxAllowedIncomingMessageSize(64 * 1024 * 1024);
    _socket.open(
        QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port[0].trimmed(), port[1].trimmed())));
    waitUntil([&] { return _socket.state() == QAbstractSocket::ConnectedState; }, kPatienceMs);
    if (!started())
        _error = QStringLiteral("the DevTools connection failed: ") + _socket.errorString();
}

Chromium::~Chromium()
{
    quit();
}

// Sends one command and waits for the answer with the same id, so answers may arrive in any order
// and between events. Nothing is returned when the connection is down or lost, the time runs out,
// or the browser answers with an error, which has no "result".
std::optional<Json> Chromium::call(const QString &method, Json params, const QString &session)
{
    if (!started())
        return std::nullopt;
    const int id = ++_next;
    Json message { { "id", id },
                   { "method", method.toStdString() },
                   { "params", std::move(params) } };
    // The session stands beside the method, not among its parameters; without one the command goes
    // to the browser itself.
    if (!session.isEmpty())
        message["sessionId"] = session.toStdString();
    _socket.sendTextMessage(QString::fromStdString(message.dump()));
    if (!waitUntil([&] { return _answers.contains(id) || !started(); }, kPatienceMs))
        return std::nullopt;
    // If the wait ended because the connection was lost, nothing is stored under the id; this then
    // yields an empty value, which fails the next check.
    const Json answer = _answers.take(id);
    if (!answer.contains("result"))
        return std::nullopt;
    return answer["result"];
}

// Two commands: one creates the tab, the other attaches to it, and both ids go into the result. If
// attaching fails, the tab stays open in the browser though nothing is returned.
std::optional<BrowserTab> Chromium::openTab(const QString &url)
{
    const std::optional<Json> made
        = call(QStringLiteral("Target.createTarget"), { { "url", url.toStdString() } });
    if (!made || !made->contains("targetId"))
        return std::nullopt;
    BrowserTab tab;
    tab.target = QString::fromStdString((*made)["targetId"].get<std::string>());
    // `flatten` lets the session share this one socket, its messages marked with the session's id,
    // instead of being wrapped inside other messages.
    const std::optional<Json> attached
        = call(QStringLiteral("Target.attachToTarget"),
               { { "targetId", tab.target.toStdString() }, { "flatten", true } });
    if (!attached || !attached->contains("sessionId"))
        return std::nullopt;
    tab.session = QString::fromStdString((*attached)["sessionId"].get<std::string>());
    return tab;
}

// The value comes back as a JSON copy and not as a handle to an object in the page, and a promise
// is waited for until it settles. An expression that gives undefined, one that gives null and a
// failed call all return null, so an expression should return something else where the difference
// matters.
Json Chromium::evaluate(const BrowserTab &tab, const QString &expression, bool gesture)
{
    const std::optional<Json> result = call(QStringLiteral("Runtime.evaluate"),
                                            { { "expression", expression.toStdString() },
                                              { "returnByValue", true },
                                              { "awaitPromise", true },
                                              { "userGesture", gesture } },
                                            tab.session);
    if (!result || !result->contains("result") || !(*result)["result"].contains("value"))
        return Json();
    return (*result)["result"]["value"];
}

// Attaches to a tab that is already open, such as the one the browser started with. Targets of
// other kinds, like service workers, are passed over. If the first page cannot be attached to, no
// other is tried.
std::optional<BrowserTab> Chromium::firstTab()
{
    const std::optional<Json> targets = call(QStringLiteral("Target.getTargets"));
    if (!targets || !targets->contains("targetInfos"))
        return std::nullopt;
    for (const Json &target : (*targets)["targetInfos"]) {
        if (target.value("type", std::string()) != "page")
            continue;
        BrowserTab tab;
        tab.target = QString::fromStdString(target.value("targetId", std::string()));
        const std::optional<Json> attached
            = call(QStringLiteral("Target.attachToTarget"),
                   { { "targetId", tab.target.toStdString() }, { "flatten", true } });
        if (!attached || !attached->contains("sessionId"))
            return std::nullopt;
        tab.session = QString::fromStdString((*attached)["sessionId"].get<std::string>());
        return tab;
    }
    return std::nullopt;
}

bool Chromium::show(const BrowserTab &tab)
{
    return call(QStringLiteral("Target.activateTarget"),
                { { "targetId", tab.target.toStdString() } })
        .has_value();
}

// Gives the screen position of the page's top left corner, for turning places in the page into
// places to click. The window's extra height is taken to lie wholly above the page: a window at
// (0, 0), 800 high outside and 713 inside, gives (0, 87).
std::optional<QPoint> Chromium::pageOrigin(const BrowserTab &tab)
{
    const Json origin
        = evaluate(tab, QStringLiteral("[screenX, screenY + outerHeight - innerHeight]"));
    if (!origin.is_array() || origin.size() != 2 || !origin[0].is_number()
        || !origin[1].is_number())
        return std::nullopt;
    return QPoint(origin[0].get<int>(), origin[1].get<int>());
}

bool Chromium::closeTab(const BrowserTab &tab)
{
    return call(QStringLiteral("Target.closeTarget"), { { "targetId", tab.target.toStdString() } })
        .has_value();
}

// An empty list can also mean that the browser did not answer.
QStringList Chromium::pages()
{
    QStringList urls;
    const std::optional<Json> targets = call(QStringLiteral("Target.getTargets"));
    if (!targets || !targets->contains("targetInfos"))
        return urls;
    for (const Json &target : (*targets)["targetInfos"]) {
        if (target.value("type", std::string()) == "page")
            urls << QString::fromStdString(target.value("url", std::string()));
    }
    return urls;
}

// Runs the expression in the first service worker listed and returns its value as JSON text, so a
// string keeps its quotes. An empty result means no worker was found or attached to; "null" means
// the expression gave no value.
QString Chromium::inWorker(const QString &expression)
{
    const std::optional<Json> targets = call(QStringLiteral("Target.getTargets"));
    if (!targets || !targets->contains("targetInfos"))
        return {};
    for (const Json &target : (*targets)["targetInfos"]) {
        if (target.value("type", std::string()) != "service_worker")
            continue;
        const std::optional<Json> attached = call(
            QStringLiteral("Target.attachToTarget"),
            { { "targetId", target.value("targetId", std::string()) }, { "flatten", true } });
        if (!attached || !attached->contains("sessionId"))
            return {};
        // `evaluate` reads only the session, so the target is left empty.
        BrowserTab worker { {},
                            QString::fromStdString((*attached)["sessionId"].get<std::string>()) };
        return QString::fromStdString(evaluate(worker, expression).dump());
    }
    return {};
}

// May be called again, or after a start that failed: without a running process it returns at once.
// Otherwise the browser is asked to close, over DevTools if connected and by a terminate signal if
// not, and killed when it outstays the time limit.
void Chromium::quit()
{
    if (!_process || _process->state() == QProcess::NotRunning)
        return;
    if (started()) {
        // The browser may close before it answers.
        const int id = ++_next;
        _socket.sendTextMessage(
            QString::fromStdString(Json { { "id", id }, { "method", "Browser.close" } }.dump()));
    } else {
        _process->terminate();
    }
    if (!waitUntil([this] { return _process->state() == QProcess::NotRunning; }, kPatienceMs)) {
        _process->kill();
        // Collects the killed process, so it is really gone before the profile is used or removed.
        _process->waitForFinished(kPatienceMs);
    }
    _socket.abort();
}

// DISPLAY is set for this one command, so the input goes to the hand's own display whatever
// display the test runs on. Each run replaces the error, and a success clears it.
bool XHand::run(const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), _display);
    const auto [code, output] = runTool(environment, "xdotool", arguments);
    _error = code == 0 ? QString() : QStringLiteral("xdotool failed: ") + output;
    return code == 0;
}

// One xdotool command does all the steps in order. `--sync` waits until the pointer has moved, and
// the pointer then rests there for 0.4 seconds before the left button clicks, so the page sees it
// arrive first.
bool XHand::press(QPoint at)
{
    return run({ QStringLiteral("mousemove"),
                 QStringLiteral("--sync"),
                 QString::number(at.x()),
                 QString::number(at.y()),
                 QStringLiteral("sleep"),
                 QStringLiteral("0.4"),
                 QStringLiteral("click"),
                 QStringLiteral("1") });
}

// The name is one xdotool knows, such as "space" or "Return"; the key goes to the window that has
// the focus.
bool XHand::key(const QString &name)
{
    return run({ QStringLiteral("key"), name });
}

// Chromium draws the button 24 px in from the left and 49 px up from the bottom, and the bar
// 23 px up from the bottom, 16 px in from each side.
NativeControls::NativeControls(QRect box)
    : toggle(box.left() + 24, box.top() + box.height() - 49)
    , barStart(box.left() + 16, box.top() + box.height() - 23)
    , barEnd(box.left() + box.width() - 16, box.top() + box.height() - 23)
{ }

QPoint NativeControls::bar(double share) const
{
    return QPoint(barStart.x() + int(std::lround((barEnd.x() - barStart.x()) * share)),
                  barStart.y());
}

} // namespace df::testing
