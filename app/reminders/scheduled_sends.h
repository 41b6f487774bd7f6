#pragma once
// Sparks the signed-in user planned to send later. For now this is only the interface the chat
// pane works against.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <df_api/relay_models.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

// One spark planned for later.
struct ScheduledSend
{
    QString id;
    QString friendId; // the friend's id as their profile gives it
    QString sparkId;
    QString text; // trimmed; may be empty
    QDateTime at; // local time it goes out

    bool operator==(const ScheduledSend &) const = default;
};

// The sparks the signed-in user planned to send later. The store that keeps and sends them comes
// with the reminders; the chat pane works against this interface.
class ScheduledSends : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Plans `sparkId` with `text` for `person` at `at`: nothing on success, else the message
    // that says why nothing was planned.
    virtual QCoro::Task<std::optional<QString>>
    add(api::Profile person, QString sparkId, QString text, QDateTime at) = 0;
    // The friend's planned sends (ids compared exactly), earliest first.
    virtual QList<ScheduledSend> forFriend(const QString &friendId) const = 0;
    virtual QCoro::Task<> remove(QString id) = 0;
    // The latest report about a planned send that could not go out, or nothing.
    virtual std::optional<QString> notice() const = 0;
    virtual void clearNotice() = 0;

Q_SIGNALS:
    // After every change of the plan or the notice.
    void changed();
};

} // namespace df
