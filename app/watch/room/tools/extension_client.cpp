// df-extension-client: the browser extension as a script drives it. It connects to the app's
// browser bridge with the extension's origin, proves it holds the key in the file given (the
// "key.json" of the extension's saved folder) once the app proved it holds it too, then sends
// each line of standard input (one JSON object) as a message and prints each message the bridge
// sends as "heard {…}". It prints "connected PORT" once the bridge took it and "closed" when the
// bridge let go; an app that cannot prove the key gets "refused PORT" and the next port is tried.
// The end of the input closes the connection and ends the program.
//
//   df-extension-client --key-file FOLDER/key.json [--port 47811]   (without a port: the first
//   of 47811 to 47815 that takes it)

#include "command_input.h"
#include "watch/room/browser_bridge.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QWebSocket>

namespace {

using df::Json;
using df::tools::printLine;
using namespace Qt::Literals::StringLiterals;

class ExtensionClient : public QObject
{
public:
    ExtensionClient(QList<quint16> ports, QByteArray key)
        : _ports(std::move(ports))
        , _key(std::move(key))
        , _socket(u"chrome-extension://"_s + df::BrowserBridge::extensionIds().first())
    {
        connect(&_socket, &QWebSocket::connected, this, [this] {
            _nonce = QByteArray(32, Qt::Uninitialized);
            QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(_nonce.data()), 8);
            send({ { "t", "hello" }, { "nonce", _nonce.toBase64().toStdString() } });
        });
        connect(&_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            if (_proved)
                printLine(u"heard "_s + text);
            else
                answer(text);
        });
        connect(&_socket, &QWebSocket::disconnected, this, [this] {
            if (_proved) {
                printLine(u"closed"_s);
                QCoreApplication::quit();
            } else {
                next();
            }
        });
    }

    void next()
    {
        if (_ports.isEmpty()) {
            printLine(u"failed: no bridge took the connection"_s);
            QCoreApplication::exit(1);
            return;
        }
        _port = _ports.takeFirst();
        _socket.open(QUrl(u"ws://127.0.0.1:%1/df-watch"_s.arg(_port)));
    }

    void say(const QString &line)
    {
        if (_proved && !line.isEmpty())
            _socket.sendTextMessage(line);
    }

    void end() { _socket.close(); }

private:
    void send(const Json &message)
    {
        _socket.sendTextMessage(QString::fromStdString(message.dump()));
    }

    // The app's hello: its proof must hold for our nonce and its, on this port.
    void answer(const QString &text)
    {
        QByteArray theirs;
        QByteArray proof;
        try {
            const Json hello = df::parseJson(text.toUtf8());
            theirs = QByteArray::fromBase64(
                QByteArray::fromStdString(hello.value("nonce", std::string())));
            proof = QByteArray::fromBase64(
                QByteArray::fromStdString(hello.value("proof", std::string())));
        } catch (const std::exception &) { }
        if (theirs.isEmpty() || proof != df::BrowserBridge::appProof(_key, _port, _nonce, theirs)) {
            printLine(u"refused "_s + QString::number(_port));
            _socket.abort();
            return;
        }
        send({ { "t", "proof" },
               { "proof",
                 df::BrowserBridge::extensionProof(_key, _port, theirs, _nonce)
                     .toBase64()
                     .toStdString() } });
        _proved = true;
        printLine(u"connected "_s + QString::number(_port));
    }

    QList<quint16> _ports;
    QByteArray _key;
    QWebSocket _socket;
    quint16 _port = 0;
    QByteArray _nonce;
    bool _proved = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        { { u"port"_s, u"The bridge's port."_s, u"port"_s },
          { u"key-file"_s, u"The key.json of the extension's folder."_s, u"file"_s } });
    parser.process(app);
    QList<quint16> ports = df::BrowserBridge::defaultPorts();
    if (parser.isSet(u"port"_s))
        ports = { quint16(parser.value(u"port"_s).toUInt()) };
    const std::optional<QByteArray> key = df::BrowserBridge::readKey(parser.value(u"key-file"_s));
    if (!key) {
        printLine(u"failed: no key in the file given with --key-file"_s);
        return 2;
    }
    ExtensionClient client(ports, *key);
    df::tools::CommandInput input(
        &client, [&client](const QString &line) { client.say(line); }, [&client] { client.end(); });
    client.next();
    return app.exec();
}
