#pragma once
// The friend views the home screen places: the open requests, and the circles (which do nothing
// yet).

#include <QWidget>
#include <df_api/relay_models.h>
#include <functional>
#include <map>
#include <qcoro/qcorotask.h>

class QLabel;
class QVBoxLayout;

namespace df {

class AppState;

// The open friend requests: incoming ones with Accept and Decline, outgoing ones with Cancel.
// Rows are kept while their request stays.
class RequestsSection : public QWidget
{
    Q_OBJECT
public:
    explicit RequestsSection(AppState &state, QWidget *parent = nullptr);
    ~RequestsSection() override;

    // Whether the sidebar shows the section: an incoming or an outgoing request is open.
    static bool wanted(const AppState &state);

private:
    void refresh();

    AppState &_state;
    QVBoxLayout *_rows;
    std::map<QString, QWidget *> _kept; // request id to its row
};

// The circles of the sidebar; `open` shows a circle's chat. Empty for now.
class CirclesSection : public QWidget
{
    Q_OBJECT
public:
    CirclesSection(AppState &state, std::function<void()> open, QWidget *parent = nullptr);

private:
    [[maybe_unused]] AppState &_state;
    [[maybe_unused]] std::function<void()> _open;
};

// A circle's conversation. Empty for now.
class CircleChat : public QWidget
{
    Q_OBJECT
public:
    CircleChat(AppState &state, api::FriendCircle circle, QWidget *parent = nullptr);

    void setCircle(const api::FriendCircle &circle);
    const api::FriendCircle &circle() const { return _circle; }

private:
    [[maybe_unused]] AppState &_state;
    api::FriendCircle _circle;
};

} // namespace df
