#pragma once
// The program's side of "dovelfennet/power" on Linux: the computer going to sleep (logind's
// PrepareForSleep) and power-profiles-daemon's power-saver profile, told to the application as
// "seen" and "lowPower". Without these services on the system bus nothing is sent and the
// application's start question is answered false.

#include <QObject>
#include <QString>
#include <df_engine/method_channel.h>
#include <memory>

class PowerWatch : public QObject
{
    Q_OBJECT
public:
    explicit PowerWatch(df::engine::BinaryMessenger &messenger, QObject *parent = nullptr);
    ~PowerWatch() override;

    bool lowPower() const { return _lowPower; }

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);
    void onProfileProperties(const QString &interface,
                             const QVariantMap &changed,
                             const QStringList &invalidated);

private:
    void readProfile();
    void setLowPower(bool lowPower);

    df::engine::MethodChannel _channel;
    QString _profilesService;
    bool _lowPower = false;
};
