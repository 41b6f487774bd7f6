// Uploaded pictures: PNG only, bounded, visible to their owner and the owner's friends. A
// picture's version is the digest of its bytes, so a client fetches it again only when it
// changed. The pictures of a person form one set built around "main": putting "main" begins a
// new set and deleting it ends the set, so no pose outlives the picture it belongs to.

#include "relay_checks.h"
#include "relay_service.h"
#include "secrets.h"

#include <QRegularExpression>
#include <algorithm>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 kMaxPictureSide = 4096;
// Names per person; the app uses one.
constexpr std::size_t kMaxPictures = 8;
const QString kMain = u"main"_s;

QString pictureName(const QString &text)
{
    static const QRegularExpression form(u"^[a-z0-9_-]{1,32}$"_s);
    if (!form.match(text).hasMatch())
        refuse(400, "bad_name", u"A picture name has 1 to 32 lower-case letters, digits, - or _"_s);
    return text;
}

quint32 bigEndian(const QByteArray &bytes, qsizetype at)
{
    quint32 value = 0;
    for (qsizetype i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// The frame of a PNG file: the signature, a header chunk of sane size first and the end chunk
// last. The pixels are never decoded here; readers decode with their own limits.
bool looksLikePng(const QByteArray &bytes)
{
    static const QByteArray signature = QByteArray::fromHex("89504e470d0a1a0a");
    static const QByteArray end = QByteArray::fromHex("0000000049454e44ae426082");
    if (bytes.size() < 8 + 25 + 12 || !bytes.startsWith(signature) || !bytes.endsWith(end))
        return false;
    if (bigEndian(bytes, 8) != 13 || bytes.mid(12, 4) != "IHDR")
        return false;
    const quint32 width = bigEndian(bytes, 16);
    const quint32 height = bigEndian(bytes, 20);
    return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide;
}

} // namespace

Reply RelayService::avatarIndex(const Call &call)
{
    requireNoBody(call.request);
    Json index = Json::object();
    for (const QString &person : QStringList { call.userId } + _relay.friendsOf(call.userId)) {
        Json versions = Json::object();
        for (const auto &[name, sha] : _relay.pictureVersions(person))
            versions[name.toStdString()] = sha.toStdString();
        if (!versions.empty())
            index[person.toStdString()] = std::move(versions);
    }
    return Reply::json(200, index);
}

Reply RelayService::fetchAvatar(const Call &call)
{
    requireNoBody(call.request);
    const QString owner = call.params.value(0);
    if (!isLowerUuid(owner))
        refuse(400, "bad_id", u"The person's id must be in lower case in the path"_s);
    const QString name = pictureName(call.params.value(1));
    const QString ownerId = owner.toUpper();
    // Someone who is not a friend has no picture as far as the caller can tell.
    std::optional<Picture> picture;
    if (ownerId == call.userId || _relay.areFriends(call.userId, ownerId))
        picture = _relay.picture(ownerId, name);
    if (!picture)
        refuse(404, "not_found", u"No such picture."_s);
    return { 200, "image/png"_ba, picture->bytes, { { "Cache-Control"_ba, "no-store"_ba } } };
}

Reply RelayService::putAvatar(const Call &call)
{
    const QString name = pictureName(call.params.value(0));
    if (mediaType(call.request) != "image/png")
        refuse(415, "bad_media_type", u"Pictures are sent as image/png"_s);
    const QByteArray &bytes = call.request.body;
    if (bytes.size() > kMaxPictureBytes)
        throw HttpError(pictureTooLarge());
    if (!looksLikePng(bytes))
        refuse(400, "bad_picture", u"That file is not a PNG picture."_s);
    const auto versions = _relay.pictureVersions(call.userId);
    const bool replaces
        = std::any_of(versions.begin(), versions.end(), [&name](const auto &version) {
              return version.first == name;
          });
    if (name != kMain && !replaces && versions.size() >= kMaxPictures)
        refuse(409, "limit_reached", u"You have too many pictures. Delete one first."_s);
    const QString sha = QString::fromLatin1(sha256(bytes).toHex());
    if (name == kMain)
        _relay.startPictureSet(call.userId, name, { bytes, sha });
    else
        _relay.putPicture(call.userId, name, { bytes, sha });
    return Reply::json(200, { { "sha", sha.toStdString() } });
}

Reply RelayService::pictureTooLarge()
{
    return relayError(413, "too_large", u"That picture is too large. Pick one under 1 MB."_s);
}

Reply RelayService::deleteAvatar(const Call &call)
{
    requireNoBody(call.request);
    const QString name = pictureName(call.params.value(0));
    if (name == kMain)
        _relay.deletePictures(call.userId);
    else
        _relay.deletePicture(call.userId, name);
    return Reply::json(200, { { "deleted", true } });
}

} // namespace df::standin
