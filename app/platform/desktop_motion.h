#pragma once
// The desktop's own wish for still screens, read through the desktop settings portal
// (org.freedesktop.portal.Settings on the session bus) at start and followed as it changes:
// GNOME's "enable-animations" (org.gnome.desktop.interface) turned off, or the portal's
// "reduced-motion" (org.freedesktop.appearance) asking for less. Without a portal, or until it
// answers, the desktop wishes nothing.

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

class QDBusConnection;
class QDBusMessage;
class QVariant;
Q_MOC_INCLUDE(<QDBusMessage>)

namespace df {

class DesktopMotion final : public QObject
{
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");

    explicit DesktopMotion(const QDBusConnection &bus, QObject *parent = nullptr);
    ~DesktopMotion() override;

    // A reader on the session bus of the desktop.
    static std::unique_ptr<DesktopMotion> onSessionBus();

    // Listens for changes, then asks for the settings once.
    void start();
    // Whether the desktop asks for still screens.
    bool still() const { return _animationsOff || _reducedMotion; }

Q_SIGNALS:
    // still() changed.
    void changed();

private Q_SLOTS:
    void settingChanged(const QDBusMessage &message);

private:
    // Reads one setting with ReadOne, or with the older Read where the portal lacks it.
    void ask(const QString &group, const QString &key, bool older = false);
    void take(const QString &group, const QString &key, const QVariant &value);

    std::unique_ptr<QDBusConnection> _bus;
    bool _animationsOff = false;
    bool _reducedMotion = false;
    // Settings a change was heard for: a first answer that comes after it is older.
    QSet<QString> _heard;
};

} // namespace df
