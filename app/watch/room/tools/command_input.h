#pragma once
// What the watch test programs share: a line printed and flushed at once, so a test reading the
// program sees it when it happens, a repeating print, and commands read from standard input a
// line at a time.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTextStream>
#include <df_core/clock.h>
#include <functional>
#include <memory>
#include <unistd.h>

namespace df::tools {

inline void printLine(const QString &line)
{
    QTextStream out(stdout);
    out << line << '\n';
    out.flush();
}

// Calls `tick` on `context` every `interval` of real time while the timer lives; no timer for an
// interval of zero or less.
inline std::unique_ptr<Timer>
repeatEvery(QObject *context, Millis interval, std::function<void()> tick)
{
    if (interval <= Millis(0))
        return nullptr;
    std::unique_ptr<Timer> timer = Clock::system().createTimer(context);
    timer->setRepeating(true);
    QObject::connect(timer.get(), &Timer::timeout, context, std::move(tick));
    timer->start(interval);
    return timer;
}

// Hands every line of standard input, trimmed, to `onLine`, and calls `onEnd` once the input
// ends; both run on `context`'s thread while it lives.
class CommandInput
{
public:
    CommandInput(QObject *context,
                 std::function<void(const QString &)> onLine,
                 std::function<void()> onEnd)
    {
        QObject::connect(&_input,
                         &QSocketNotifier::activated,
                         context,
                         [this, onLine = std::move(onLine), onEnd = std::move(onEnd)] {
                             char buffer[4096];
                             const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
                             if (got <= 0) {
                                 _input.setEnabled(false);
                                 onEnd();
                                 return;
                             }
                             _pending.append(buffer, got);
                             for (qsizetype end = _pending.indexOf('\n'); end >= 0;
                                  end = _pending.indexOf('\n')) {
                                 const QString line = QString::fromUtf8(_pending.left(end));
                                 _pending.remove(0, end + 1);
                                 onLine(line.trimmed());
                             }
                         });
    }
    CommandInput(const CommandInput &) = delete;
    CommandInput &operator=(const CommandInput &) = delete;

private:
    QSocketNotifier _input { STDIN_FILENO, QSocketNotifier::Read };
    QByteArray _pending;
};

} // namespace df::tools
