/*
 * Looks for a newer release on the site and keeps what is shown about it: the available release,
 * the status message and the prompt. check holds the busy flag around lookForRelease, which
 * fetches the manifest, has it turned into a Release and passes that to consider. An
 * UpdateException carries text meant for the person, while other exceptions end in a general hint
 * about the connection. A failed check leaves the available release and the prompt as they were.
 */
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <df_api/bounded_reply.h>
#include <df_api/reply_text.h>
#include <df_core/async.h>
#include <df_core/operation_step.h>
#include <df_updater/update_exception.h>
#include <df_updater/updater.h>

namespace df {

using namespace Qt::StringLiterals;

Updater::Updater(Setup setup, Clock &clock, QObject *parent)
    : QObject(parent)
    , _setup(std::move(setup))
    , _clock(clock)
{ }

Updater::~Updater()
{
    // Only the client made by client() is deleted; one given in the setup is left alone.
    if (_ownClient)
        delete _ownClient.data();
}

QNetworkAccessManager &Updater::client()
{
    if (_setup.client)
        return *_setup.client;
    if (!_ownClient)
        _ownClient = api::makeNetworkManager();
    return *_ownClient;
}

QCoro::Task<> Updater::check(bool announce)
{
    if (_busy)
        co_return;
    // The updater can be destroyed while the check is suspended, so the hold asks this guarded
    // pointer whether it still exists.
    const QPointer<Updater> self(this);
    BusyHold hold { .busy = &_busy,
                    .announce = [this] { Q_EMIT changed(); },
                    .current = [self] { return !self.isNull(); } };
    QCoro::Task<std::optional<Tried<void>>> holding = holdingBusy<UpdateException, void>(
        std::move(hold),
        [this, announce] { return lookForRelease(announce); },
        Unexpected { u"Check your connection and try again."_s });
    const std::optional<Tried<void>> held = co_await std::move(holding);
    // An empty result returns before _message or the signal is used, as this object may be gone by
    // then.
    if (!held)
        co_return;
    if (held->failure)
        _message = u"Couldn\u2019t check for updates. "_s + *held->failure;
    Q_EMIT changed();
}

QCoro::Task<> Updater::lookForRelease(bool announce)
{
    const std::optional<QString> manifest
        = co_await whileAlive(this, [this] { return fetchManifest(); });
    if (!manifest)
        co_return;
    const std::optional<Release> release
        = Release::fromManifest(*manifest, _setup.platform, _setup.site);
    if (!release)
        throw UpdateException(u"The update information could not be verified."_s);
    consider(*release, announce);
}

QCoro::Task<QString> Updater::fetchManifest()
{
    QNetworkRequest request(feed());
    request.setRawHeader("Cache-Control", "no-cache");
    // Redirects stay on the site: the list names the release to trust.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(kCheckRedirects);
    const api::ReplyPtr reply(client().get(request));
    // The size limit is inclusive: a body of kManifestBytes - 1 passes and one byte more is
    // tooLarge. The time limit covers the whole reply, so a slow trickle runs into it too.
    QCoro::Task<api::ReplyEnd> finishing
        = api::finishWithin(reply.get(),
                            _clock,
                            { .limit = kCheckLimit,
                              .bound = api::Bound::wholeReply,
                              .maxBodyBytes = kManifestBytes - 1 });
    const api::ReplyEnd end = co_await std::move(finishing);
    const QString unavailable = u"Update information is unavailable. Try again later."_s;
    // Tested ahead of the transport check, so that a refused redirect is not reported as a
    // connection failure.
    if (end == api::ReplyEnd::tooLarge || reply->error() == QNetworkReply::InsecureRedirectError)
        throw UpdateException(unavailable);
    if (end != api::ReplyEnd::finished || api::failedInTransport(*reply))
        throw std::runtime_error("the manifest did not arrive");
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        throw UpdateException(unavailable);
    const QByteArray body = reply->readAll();
    const std::optional<QString> text = api::decodeReplyTextExactly(
        reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), body);
    if (!text)
        throw std::runtime_error("the manifest is not text in its encoding");
    co_return *text;
}

void Updater::consider(const Release &release, bool announce)
{
    // isNewer runs before any member changes, so its exception on an oversized version part keeps
    // the earlier state.
    if (Release::isNewer(release.version(), _setup.currentVersion)) {
        _available = release;
        _message = u"Version "_s + release.version() + u" is ready."_s;
        // _promptedVersion outlives the prompt, so a dismissed version is not announced again
        // while a different newer one is.
        if (announce && release.version() != _promptedVersion) {
            _promptedVersion = release.version();
            _prompt = release;
            _promptMessage.reset();
            _promptFailed = false;
        }
        return;
    }
    _available.reset();
    _prompt.reset();
    _message = u"You\u2019re up to date ("_s + _setup.currentVersion + u")."_s;
}

void Updater::dismissPrompt()
{
    _prompt.reset();
    Q_EMIT changed();
}

} // namespace df
