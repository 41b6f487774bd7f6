/*
 * Keeps two flags in step with the desktop's settings. Each setting is asked for once without
 * blocking, and a signal reports later changes; both paths end in take(), which strips the
 * variants, sets the matching flag and emits only when the combined wish flips. A key heard
 * through the signal is remembered, so a slower first answer can't overwrite the newer value.
 */
#include "desktop_motion.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <df_core/log.h>

namespace df {
namespace {

const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kEnableAnimations = QStringLiteral("enable-animations");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kReducedMotion = QStringLiteral("reduced-motion");

// The value inside however many variants hold it: Read wraps it twice, ReadOne and the change
// signal once.
QVariant unwrapped(QVariant value)
{
    // A Read answer holding a bool takes two passes. The bound stops the loop at four layers; a
    // value nested deeper stays a variant and take() then ignores it.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

QString keyOf(const QString &group, const QString &key)
{
    return group + QLatin1Char(' ') + key;
}

} // namespace

DesktopMotion::DesktopMotion(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , _bus(std::make_unique<QDBusConnection>(bus))
{ }

// Defined here because the header only declares QDBusConnection, and the unique_ptr needs the
// whole type to delete it.
DesktopMotion::~DesktopMotion() = default;

std::unique_ptr<DesktopMotion> DesktopMotion::onSessionBus()
{
    return std::make_unique<DesktopMotion>(QDBusConnection::sessionBus());
}

void DesktopMotion::start()
{
    // Without a bus both flags keep their false, and changed() is never emitted.
    if (!_bus->isConnected())
        return;
    // Subscribing comes before asking, so a change made between the two is not lost. SLOT finds
    // the method by its text, so renaming settingChanged or changing its parameter breaks this at
    // run time, not at compile time.
    _bus->connect(kService,
                  kPath,
                  kInterface,
                  QStringLiteral("SettingChanged"),
                  this,
                  SLOT(settingChanged(QDBusMessage)));
    ask(kGnomeInterface, kEnableAnimations);
    ask(kAppearance, kReducedMotion);
}

void DesktopMotion::ask(const QString &group, const QString &key, bool older)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, kInterface, older ? QStringLiteral("Read") : QStringLiteral("ReadOne"));
    call << group << key;
    // The watcher is a child of this object, so an answer arriving after its destruction runs
    // nothing.
    auto *watcher = new QDBusPendingCallWatcher(_bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group, key, older] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage) {
            if (!reply.arguments().isEmpty() && !_heard.contains(keyOf(group, key)))
                take(group, key, reply.arguments().constFirst());
            return;
        }
        // A portal older than ReadOne has only Read.
        if (!older
            && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            // Asked again with `older` set, the call can't come back here, so there is one retry
            // at most.
            ask(group, key, true);
            return;
        }
        // No portal, or a desktop without this setting: it wishes nothing.
        if (reply.errorName() != QLatin1String("org.freedesktop.portal.Error.NotFound")
            && reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
            logLine(QStringLiteral("The desktop's motion setting could not be read: ")
                    + reply.errorName());
    });
}

void DesktopMotion::settingChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 3)
        return;
    const QString group = arguments.at(0).toString();
    const QString key = arguments.at(1).toString();
    // Noted before the value is looked at: even a value take() rejects makes a pending first
    // answer stale.
    _heard.insert(keyOf(group, key));
    take(group, key, arguments.at(2));
}

void DesktopMotion::take(const QString &group, const QString &key, const QVariant &value)
{
    const QVariant plain = unwrapped(value);
    const bool before = still();
    // A value of an unexpected type falls through to the return and leaves the flag as it was.
    if (group == kGnomeInterface && key == kEnableAnimations
        && plain.metaType() == QMetaType::fromType<bool>())
        _animationsOff = !plain.toBool();
    else if (group == kAppearance && key == kReducedMotion
             && plain.metaType() == QMetaType::fromType<uint>())
        // 1 asks for less motion; anything else is no preference.
        _reducedMotion = plain.toUInt() == 1;
    else
        return;
    // With animations already off, reduced-motion going from 0 to 1 leaves still() true, so
    // nothing is emitted.
    if (still() != before)
        Q_EMIT changed();
}

} // namespace df
