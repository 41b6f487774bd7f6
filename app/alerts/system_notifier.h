#pragma once
// System notifications through the desktop's notification service (org.freedesktop.Notifications
// on the bus it is given). The service is asked once, on the first notification, what it offers;
// when that fails, the run goes on without notifications.

#include "alerts/alerts.h"

#include <QObject>
#include <df_core/shared_result.h>
#include <memory>

class QDBusConnection;

namespace df {

class SystemNotifier final : public QObject, public Notifier
{
    Q_OBJECT
public:
    static inline const QString kAppName = QStringLiteral("Dovel Fennet");

    SystemNotifier(const QDBusConnection &bus, LogLine log, QObject *parent = nullptr);
    ~SystemNotifier() override;

    // A notifier on the session bus of the desktop.
    static std::unique_ptr<SystemNotifier> onSessionBus(LogLine log);

    // One notification: the title as its summary, the body as its text (escaped when the
    // service reads markup). Failures go to the log; nothing is thrown.
    QCoro::Task<> show(QString title, QString body) override;

    // The body as a service that reads markup shows it verbatim.
    static QString escapedBody(const QString &body);

private:
    // Whether the service reads markup in bodies; none when there is no service to use.
    using Service = std::optional<bool>;

    QCoro::Task<> setUp(std::shared_ptr<SharedResult<Service>> result);

    std::unique_ptr<QDBusConnection> _bus;
    LogLine _log;
    std::shared_ptr<SharedResult<Service>> _service;
};

} // namespace df
