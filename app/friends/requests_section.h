#pragma once
// The open friend requests at the top of the sidebar: those sent to the user, to accept or
// decline, under "FRIEND REQUESTS", and those the user sent, to cancel, under "WAITING FOR AN
// ANSWER". Rows are kept while their request stays; every button waits while the state is busy.

#include "friends/friends_style.h"

#include <QWidget>
#include <df_api/relay_client.h>
#include <df_api/relay_models.h>
#include <map>
#include <vector>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace df {

class AppState;
class AvatarImage;
class ElidedLabel;

// The name a request shows: the person's name, else their e-mail address, else "Someone".
QString requestName(const api::Profile &person);

class RequestRow : public QWidget
{
    Q_OBJECT
public:
    RequestRow(AppState &state,
               api::FriendRequest request,
               bool incoming,
               const FriendsStyle &style,
               QWidget *parent = nullptr);

    void setRequest(const api::FriendRequest &request);
    void setBusy(bool busy);

    const api::FriendRequest &request() const { return _request; }
    bool incoming() const { return _incoming; }
    QString name() const;
    QString detail() const;
    // Left to right: "Decline" and "Accept", or "Cancel".
    QList<QAbstractButton *> buttons() const { return _buttons; }

private:
    void answer(api::RequestDecision decision);

    AppState &_state;
    api::FriendRequest _request;
    bool _incoming;
    AvatarImage *_avatar;
    ElidedLabel *_name;
    QLabel *_detail;
    QList<QAbstractButton *> _buttons;
};

class RequestsSection : public QWidget
{
    Q_OBJECT
public:
    explicit RequestsSection(AppState &state, QWidget *parent = nullptr, FriendsStyle style = {});
    ~RequestsSection() override;

    // Whether the sidebar shows the section: an incoming or an outgoing request is open.
    static bool wanted(const AppState &state);

    QLabel *incomingHeading() const { return _incomingHeading; }
    QLabel *outgoingHeading() const { return _outgoingHeading; }
    // Top to bottom: the incoming requests, then the outgoing ones.
    const std::vector<RequestRow *> &rows() const { return _rows; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    // Puts `widget` at `index` of the column unless it is there already.
    void place(QWidget *widget, int index);
    void fitHeight();

    AppState &_state;
    FriendsStyle _style;
    QScrollArea *_scroll;
    QWidget *_content;
    QVBoxLayout *_column;
    QLabel *_incomingHeading;
    QLabel *_outgoingHeading;
    std::vector<RequestRow *> _rows;
};

} // namespace df
