#include "avatars/address_pictures.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <df_api/bounded_reply.h>
#include <df_core/async.h>
#include <df_core/log.h>
#include <df_picture/picture_reader.h>

namespace df {

namespace {

PictureLimits addressLimits()
{
    PictureLimits limits;
    limits.maxBytes = AddressPictures::kMaxBytes;
    limits.maxSide = AddressPictures::kMaxSide;
    limits.maxPixels = qint64(AddressPictures::kMaxSide) * AddressPictures::kMaxSide;
    return limits;
}

} // namespace

// The downloads under way, so that going away aborts them.
struct AddressPictures::Download
{
    QPointer<QNetworkReply> reply;
};

AddressPictures::AddressPictures(QNetworkAccessManager &network, Clock &clock, QObject *parent)
    : QObject(parent)
    , _network(network)
    , _clock(clock)
{ }

AddressPictures::~AddressPictures()
{
    for (const auto &download : std::as_const(_downloads)) {
        if (download->reply)
            download->reply->abort();
    }
}

bool AddressPictures::isFetchable(const QString &address)
{
    if (!address.startsWith(QStringLiteral("https://")))
        return false;
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty();
}

AddressPictures::Status AddressPictures::request(const QString &address)
{
    if (const auto known = _status.constFind(address); known != _status.cend())
        return *known;
    if (!isFetchable(address)) {
        _status.insert(address, Status::failed);
        return Status::failed;
    }
    _status.insert(address, Status::loading);
    QNetworkRequest request { QUrl(address) };
    // Never from https down to plain http on a redirect.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    auto download = std::make_shared<Download>();
    download->reply = _network.get(request);
    _downloads.insert(address, download);
    detach(
        [](QPointer<AddressPictures> self, QString address, api::ReplyPtr reply, Clock &clock)
            -> QCoro::Task<> {
            const api::ReplyEnd end
                = co_await api::finishWithin(reply.get(),
                                             clock,
                                             { std::chrono::duration_cast<Millis>(kTimeout),
                                               api::Bound::wholeReply,
                                               kMaxBytes });
            if (!self)
                co_return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            bool complete = false;
            if (end == api::ReplyEnd::finished && reply->error() == QNetworkReply::NoError
                && status == 200) {
                const ReadPicture read = readPicture(reply->read(kMaxBytes + 1), addressLimits());
                if (!read.error) {
                    self->_pictures.insert(address, read.image);
                    complete = true;
                }
            }
            if (!complete)
                logLine(QStringLiteral("a profile picture did not load (status %1)").arg(status));
            self->finish(address, complete);
        }(this, address, api::ReplyPtr(download->reply.data()), _clock),
        QStringLiteral("a profile picture"));
    return Status::loading;
}

void AddressPictures::finish(const QString &address, bool complete)
{
    _downloads.remove(address);
    _status.insert(address, complete ? Status::loaded : Status::failed);
    Q_EMIT settled(address);
}

QImage AddressPictures::picture(const QString &address) const
{
    return _pictures.value(address);
}

AddressPictures &AddressPictures::defaults()
{
    static QPointer<AddressPictures> instance;
    if (!instance) {
        auto *network = new QNetworkAccessManager(QCoreApplication::instance());
        instance = new AddressPictures(*network, Clock::system(), network);
    }
    return *instance;
}

} // namespace df
