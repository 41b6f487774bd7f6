#pragma once
// Real services for the alert tests, private to one test: a D-Bus bus of its own with a
// notification service that records what it is shown (the sound server is df_testkit's).

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <df_testkit/sound_server.h>
#include <memory>

namespace df::testing {

// A bus daemon for this test only; gone with the object.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    // Empty when the daemon did not start.
    QString address() const { return _address; }
    QString problem() const { return _problem; }
    // A new connection of this process to the bus, under a name of its own.
    QDBusConnection connect(const QString &name);

private:
    QTemporaryDir _dir;
    std::unique_ptr<QProcess> _daemon;
    QString _address;
    QString _problem;
    QStringList _names;
};

// What a notification service was asked to show.
struct ShownNotification
{
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
};

// org.freedesktop.Notifications as a desktop offers it, recording each notification.
class TestNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit TestNotifications(QStringList capabilities)
        : _capabilities(std::move(capabilities))
    { }

    // Takes the service's name on `bus`; false when that failed.
    bool serve(QDBusConnection bus);

    QList<ShownNotification> shown;
    int capabilityQuestions = 0;

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString &appName,
                uint replacesId,
                const QString &icon,
                const QString &summary,
                const QString &body,
                const QStringList &actions,
                const QVariantMap &hints,
                int timeout);

private:
    QStringList _capabilities;
    uint _lastId = 0;
};

} // namespace df::testing
