#pragma once
// The sparks planned for one friend, each with a way to take it back; without any, the last
// report of a planned spark that could not go out.

#include "widgets/chat_style.h"

#include <QList>
#include <QWidget>
#include <df_core/catalogue.h>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace df {

class ScheduledSends;
struct ScheduledSend;

class PlannedStrip : public QWidget
{
    Q_OBJECT
public:
    // `sends` and `catalogue` outlive the strip.
    PlannedStrip(ScheduledSends &sends,
                 const Catalogue &catalogue,
                 QString friendId,
                 QWidget *parent = nullptr,
                 ChatStyle style = {});
    ~PlannedStrip() override;

    void setFriend(QString friendId);

    // The chips' texts in order; empty while none shows.
    QStringList chipTexts() const;
    // The delete control of each chip, in the same order.
    QList<QToolButton *> removeButtons() const;
    QString noticeText() const;
    QPushButton *okButton() const { return _ok; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    ScheduledSends &_sends;
    const Catalogue &_catalogue;
    QString _friendId;
    ChatStyle _style;
    QList<ScheduledSend> _shown;
    bool _showsNotice = false;
    QHBoxLayout *_row;
    QLabel *_title;
    QLabel *_notice;
    QPushButton *_ok;
    QList<QWidget *> _chips;
};

} // namespace df
