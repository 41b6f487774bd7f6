/*
 * Sends notifications over D-Bus without blocking. The first show() starts setUp(), which asks the
 * service for its capabilities and puts the answer in a shared result; that call and later ones
 * wait on this result before sending. The notifier may be destroyed during any of these waits, so
 * each coroutine holds a QPointer to it and checks that before using members again.
 */
#include "system_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>
#include <df_core/async.h>
#include <qcoro/qcorodbuspendingreply.h>

namespace df {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

QString reason(const QDBusError &error)
{
    // Some D-Bus errors carry no message, and then the error name is logged instead.
    return error.message().isEmpty() ? error.name() : error.message();
}

} // namespace

SystemNotifier::SystemNotifier(const QDBusConnection &bus, LogLine log, QObject *parent)
    : QObject(parent)
    , _bus(std::make_unique<QDBusConnection>(bus))
    , _log(std::move(log))
{ }

SystemNotifier::~SystemNotifier() = default;

std::unique_ptr<SystemNotifier> SystemNotifier::onSessionBus(LogLine log)
{
    return std::make_unique<SystemNotifier>(QDBusConnection::sessionBus(), std::move(log));
}

QString SystemNotifier::escapedBody(const QString &body)
{
    QString escaped = body;
    // The ampersand must be replaced first. "<b>" becomes "&lt;b&gt;"; with this step last, the
    // ampersands just inserted would be escaped again, giving "&amp;lt;b&amp;gt;".
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    escaped.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    escaped.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return escaped;
}

QCoro::Task<> SystemNotifier::setUp(std::shared_ptr<SharedResult<Service>> result)
{
    const QPointer<SystemNotifier> self(this);
    QDBusError error;
    // Stays empty on failure. Once the service has answered it holds true or false, and false
    // still means that notifications can be shown, only with plain bodies.
    Service service;
    if (!_bus->isConnected()) {
        error = _bus->lastError();
    } else {
        using Capabilities = QDBusPendingReply<QStringList>;
        Capabilities reply(_bus->asyncCall(call(QStringLiteral("GetCapabilities"))));
        const Capabilities answered = co_await qCoro(reply).waitForFinished();
        if (answered.isError())
            error = answered.error();
        else
            service = answered.value().contains(QStringLiteral("body-markup"));
    }
    if (!service && self && _log)
        _log(QStringLiteral("Notifications are not available: ")
             + (error.isValid() ? reason(error) : QStringLiteral("no connection to the bus")));
    // Reached on failure too, with an empty value, because the waiting show() calls need an answer
    // to go on. It uses only the shared result, so it works after the notifier is gone.
    result->succeed(service);
}

QCoro::Task<> SystemNotifier::show(QString title, QString body)
{
    // Set up once, on the first notification; later ones wait for that same answer.
    if (!_service) {
        _service = std::make_shared<SharedResult<Service>>();
        detach(setUp(_service), QStringLiteral("Notifications set-up"));
    }
    const QPointer<SystemNotifier> self(this);
    // A copy of the pointer, so the result outlives the notifier if that is destroyed during the
    // wait.
    const std::shared_ptr<SharedResult<Service>> pending = _service;
    const Service service = co_await SharedResult<Service>::wait(pending);
    if (!self || !service)
        co_return;

    // D-Bus matches arguments by type and order, hence the explicit uint and int below. An expiry
    // of -1 leaves the duration to the service.
    QDBusMessage notify = call(QStringLiteral("Notify"));
    // No id to replace: a made-up one could replace another program's notification.
    notify << kAppName << uint(0) << QString() << title << (*service ? escapedBody(body) : body)
           << QStringList() << QVariantMap() << int(-1);
    using Id = QDBusPendingReply<uint>;
    Id reply(_bus->asyncCall(notify));
    const Id answered = co_await qCoro(reply).waitForFinished();
    if (answered.isError() && self && _log)
        _log(QStringLiteral("Could not show a notification: ") + reason(answered.error()));
}

} // namespace df
