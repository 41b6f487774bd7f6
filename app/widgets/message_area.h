#pragma once
// The transient bar at the bottom of the window: one message at a time, each for its duration
// (the default unless told), after any message already showing.

#include <QQueue>
#include <QWidget>
#include <df_core/clock.h>
#include <memory>

class QLabel;

namespace df {

class MessageArea : public QWidget
{
    Q_OBJECT
public:
    static constexpr Millis kDuration { 4000 };

    // Lies over `host`'s bottom edge and follows its size.
    MessageArea(QWidget *host, Clock &clock);
    ~MessageArea() override;

    void show(const QString &text, Millis duration = kDuration);
    QString current() const;
    int waiting() const { return int(_queue.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void next();
    void place();

    Clock &_clock;
    std::unique_ptr<Timer> _timer;
    struct Message
    {
        QString text;
        Millis duration;
    };
    QQueue<Message> _queue;
    QLabel *_label;
};

// Shows `text` for `duration` in the message area nearest above `context`. Does nothing when
// there is none; answers whether there was one.
bool say(QWidget *context, const QString &text, Millis duration = MessageArea::kDuration);

} // namespace df
