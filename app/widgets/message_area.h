#pragma once
// The transient bar at the bottom of the window: one message at a time, each for the default
// duration, after any message already showing.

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

    void show(const QString &text);
    QString current() const;
    int waiting() const { return int(_queue.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void next();
    void place();

    Clock &_clock;
    std::unique_ptr<Timer> _timer;
    QQueue<QString> _queue;
    QLabel *_label;
};

// Shows `text` in the message area nearest above `context`. Does nothing when there is none.
void say(QWidget *context, const QString &text);

} // namespace df
