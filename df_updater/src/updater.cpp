#include <QNetworkAccessManager>
#include <df_api/bounded_reply.h>
#include <df_updater/updater.h>

namespace df {

Updater::Updater(Setup setup, Clock &clock)
    : _setup(std::move(setup))
    , _clock(clock)
{ }

Updater::~Updater()
{
    *_alive = false;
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
    Q_UNUSED(announce);
    co_return;
}

void Updater::consider(const Release &release, bool announce)
{
    Q_UNUSED(release);
    Q_UNUSED(announce);
}

void Updater::dismissPrompt()
{
    _prompt.reset();
    changed();
}

int Updater::addListener(Listener listener)
{
    const int id = _nextListener++;
    _listeners.emplace_back(id, std::move(listener));
    return id;
}

void Updater::removeListener(int id)
{
    std::erase_if(_listeners, [id](const auto &entry) { return entry.first == id; });
}

void Updater::changed()
{
    const auto listeners = _listeners;
    for (const auto &[id, listener] : listeners)
        listener();
}

} // namespace df
