#include "keychain_leftover.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <qcoro/qcorodbuspendingreply.h>

namespace df::plugins {

QCoro::Task<bool> lockedEntryRemains(QString service, QString key)
{
    using Attributes = QMap<QString, QString>;
    using Found = QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>>;
    qDBusRegisterMetaType<Attributes>();
    QDBusMessage search
        = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                         QStringLiteral("/org/freedesktop/secrets"),
                                         QStringLiteral("org.freedesktop.Secret.Service"),
                                         QStringLiteral("SearchItems"));
    // The attributes qtkeychain files its entries under. The search reads no secret and never
    // asks the user to unlock anything.
    search << QVariant::fromValue(
        Attributes { { QStringLiteral("server"), service }, { QStringLiteral("user"), key } });
    const Found found
        = co_await qCoro(Found(QDBusConnection::sessionBus().asyncCall(search))).waitForFinished();
    // Without a Secret Service to ask (another keychain, no session bus) the delete stands.
    if (found.isError())
        co_return false;
    co_return !found.argumentAt<1>().isEmpty();
}

} // namespace df::plugins
