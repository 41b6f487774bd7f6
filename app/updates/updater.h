#pragma once
// Updates of the program. For now no release is ever looked for or announced, until the updater
// arrives.

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

class Updater : public QObject
{
    Q_OBJECT
public:
    Updater(QString version, QString platform, QObject *parent = nullptr)
        : QObject(parent)
        , _version(std::move(version))
        , _platform(std::move(platform))
    { }

    const QString &version() const { return _version; }
    const QString &platform() const { return _platform; }
    // A release is being announced to the user.
    bool announced() const { return false; }
    // The version of the release the last check found newer than the running one; none while
    // the program is up to date.
    virtual std::optional<QString> available() const { return std::nullopt; }
    // Looks for a newer release; with `announce` the update prompt shows it.
    QCoro::Task<> check(bool announce)
    {
        Q_UNUSED(announce);
        co_return;
    }

Q_SIGNALS:
    void changed();

private:
    QString _version;
    QString _platform;
};

} // namespace df
