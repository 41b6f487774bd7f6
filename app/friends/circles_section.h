#pragma once
// The circles in the sidebar: a heading with the button that makes a new circle, and one row per
// circle that opens its chat. Rows are kept while their circle stays; the open one is highlighted.

#include "friends/friends_style.h"

#include <QAbstractButton>
#include <QWidget>
#include <df_api/relay_models.h>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace df {

class AppState;
class ElidedLabel;

// "3 people": every member counts, the user too.
QString peopleCount(const api::FriendCircle &circle);

class CircleRow : public QAbstractButton
{
    Q_OBJECT
public:
    CircleRow(api::FriendCircle circle, const FriendsStyle &style, QWidget *parent = nullptr);

    void setCircle(const api::FriendCircle &circle, bool selected);
    const api::FriendCircle &circle() const { return _circle; }
    bool selected() const { return _selected; }
    QString name() const;
    QString count() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    api::FriendCircle _circle;
    FriendsStyle _style;
    bool _selected = false;
    ElidedLabel *_name;
    QLabel *_count;
};

class CirclesSection : public QWidget
{
    Q_OBJECT
public:
    // `open` shows the chats section, where the selected circle's chat is.
    CirclesSection(AppState &state,
                   std::function<void()> open,
                   QWidget *parent = nullptr,
                   FriendsStyle style = {});

    QToolButton *newButton() const { return _new; }
    QLabel *emptyHint() const { return _empty; }
    // Top to bottom, in the relay's order.
    const std::vector<CircleRow *> &rows() const { return _rows; }

private:
    void refresh();
    QCoro::Task<> makeCircle();

    AppState &_state;
    std::function<void()> _open;
    FriendsStyle _style;
    QToolButton *_new;
    QLabel *_empty;
    QScrollArea *_scroll;
    QVBoxLayout *_list;
    std::vector<CircleRow *> _rows;
};

} // namespace df
