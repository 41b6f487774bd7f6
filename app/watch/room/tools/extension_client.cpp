// df-extension-client: the browser extension as a script drives it. It connects to the app's
// browser bridge with the extension's origin, sends each line of standard input (one JSON
// object) as a message and prints each message the bridge sends as "heard {…}". It prints
// "connected PORT" once the bridge took it and "closed" when the bridge let go; the end of the
// input closes the connection and ends the program.
//
//   df-extension-client [--port 47811]   (without a port: the first of 47811 to 47815 that takes
//   it)

#include "command_input.h"
#include "watch/room/browser_bridge.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QWebSocket>

namespace {

using df::tools::printLine;
using namespace Qt::Literals::StringLiterals;

class ExtensionClient : public QObject
{
public:
    explicit ExtensionClient(QList<quint16> ports)
        : _ports(std::move(ports))
        , _socket(u"chrome-extension://"_s + df::BrowserBridge::extensionIds().first())
    {
        connect(&_socket, &QWebSocket::connected, this, [this] {
            _wasOpen = true;
            printLine(u"connected "_s + QString::number(_port));
        });
        connect(&_socket, &QWebSocket::textMessageReceived, this, [](const QString &text) {
            printLine(u"heard "_s + text);
        });
        connect(&_socket, &QWebSocket::disconnected, this, [this] {
            if (_wasOpen) {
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
        if (!line.isEmpty())
            _socket.sendTextMessage(line);
    }

    void end() { _socket.close(); }

private:
    QList<quint16> _ports;
    QWebSocket _socket;
    quint16 _port = 0;
    bool _wasOpen = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({ { u"port"_s, u"The bridge's port."_s, u"port"_s } });
    parser.process(app);
    QList<quint16> ports = df::BrowserBridge::defaultPorts();
    if (parser.isSet(u"port"_s))
        ports = { quint16(parser.value(u"port"_s).toUInt()) };
    ExtensionClient client(ports);
    df::tools::CommandInput input(
        &client, [&client](const QString &line) { client.say(line); }, [&client] { client.end(); });
    client.next();
    return app.exec();
}
