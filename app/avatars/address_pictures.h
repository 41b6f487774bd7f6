#pragma once
// Pictures at the addresses people put in their profiles. Only https is fetched; each download
// is bounded in bytes and in time (the request is aborted at either bound), decoded once by the
// one picture reader, and the outcome is shared by every view that shows that address.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <df_core/clock.h>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace df {

class AddressPictures : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
    static constexpr int kMaxSide = 4096;
    static constexpr std::chrono::seconds kTimeout { 20 };

    enum class Status { loading, loaded, failed };

    AddressPictures(QNetworkAccessManager &network,
                    Clock &clock = Clock::system(),
                    QObject *parent = nullptr);
    ~AddressPictures() override;

    // Starts the one download of the address when none has begun. An address that is not https
    // fails at once, without a request.
    Status request(const QString &address);
    // The decoded picture; null while loading or after a failure.
    QImage picture(const QString &address) const;

    static bool isFetchable(const QString &address);

    // The app's instance (a network of its own on the system clock).
    static AddressPictures &defaults();

Q_SIGNALS:
    // The address's download ended, loaded or failed.
    void settled(const QString &address);

private:
    struct Download;
    void finish(const QString &address, bool complete);

    QNetworkAccessManager &_network;
    Clock &_clock;
    QHash<QString, Status> _status;
    QHash<QString, QImage> _pictures;
    QHash<QString, std::shared_ptr<Download>> _downloads;
};

} // namespace df
