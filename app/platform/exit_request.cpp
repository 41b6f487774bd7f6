/*
 * Carries SIGTERM out of the signal handler: the handler writes a byte into one end of a socket
 * pair, and a notifier on the other end runs the stored hook on the event loop.
 */
#include "exit_request.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace df {
namespace {

// A signal handler may only write to a descriptor; the event loop reads the other end.
int signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

std::function<void()> &hook()
{
    static std::function<void()> onRequest;
    return onRequest;
}

} // namespace

void onExitRequest(std::function<void()> onRequest)
{
    hook() = std::move(onRequest);
    // An open pair means the rest is installed; only the hook changed.
    if (signalPipe[0] >= 0)
        return;
    // On failure SIGTERM keeps its previous effect.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier
        = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte;
        // Takes the byte out, or the notifier would fire again.
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[1], &byte, 1);
        if (hook())
            hook()();
    });
    // Installed last, once the handler has a descriptor to write to.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace df
