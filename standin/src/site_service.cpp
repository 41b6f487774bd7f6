/*
 * Serves a manifest and release archives from one folder. Both routes end in file(), which replies
 * with an open file rather than its contents. It joins the name to the folder unchecked, so names
 * taken from a request must pass plainName first. The route handlers hold this object's pointer,
 * so it must outlive their use.
 */
#include "site_service.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

// Larger than any archive a client takes, so tests can offer one just past the limit.
constexpr qint64 kMaxFileBytes = 128 * 1024 * 1024;

bool plainName(const QString &name)
{
    // The first character cannot be a dot, and slashes and percent signs never match:
    // "app-1.2.zip" passes, ".hidden" and "a/b" do not.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(u"[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}"_s));
    return pattern.match(name).hasMatch() && !name.contains(u".."_s);
}

} // namespace

SiteService::SiteService(QString folder)
    : _folder(std::move(folder))
{ }

void SiteService::addRoutes(Router &router)
{
    router.add("GET"_ba, kManifestPath.toString(), [this](const Request &) {
        return file(u"updates.json"_s, "application/json"_ba);
    });
    router.addPrefix(kReleasesPrefix.toString(), [this](const Request &request) {
        if (request.method != "GET")
            return messageReply(405, u"Method not allowed"_s);
        // The path as received: a percent-encoded name is no plain name.
        const QString name = request.path.mid(kReleasesPrefix.size());
        if (!plainName(name))
            return messageReply(404, u"Not found"_s);
        return file(name, "application/zip"_ba);
    });
}

Reply SiteService::file(const QString &name, const QByteArray &contentType) const
{
    if (_folder.isEmpty())
        return messageReply(404, u"Not found"_s);
    const QFileInfo info(_folder + u'/' + name);
    // isFile() follows links, so links need their own test.
    if (info.isSymLink() || !info.isFile() || info.size() > kMaxFileBytes)
        return messageReply(404, u"Not found"_s);
    auto source = std::make_shared<QFile>(info.filePath());
    if (!source->open(QIODevice::ReadOnly))
        return messageReply(404, u"Not found"_s);
    Reply reply { 200, contentType, {}, {}, {} };
    // Taken from the opened file, which the shared pointer keeps open while a reply holds it.
    reply.fileBytes = source->size();
    reply.file = std::move(source);
    return reply;
}

} // namespace df::standin
