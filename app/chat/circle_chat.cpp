/*
 * Shows the chat of a circle of friends with the same conversation view, strips and tiles as a
 * chat with one friend. The constructor builds the widgets, and refresh() fills them from AppState
 * whenever it changes or setCircle() brings a new copy of the circle. A tapped chip sends its
 * gesture with the typed words, and the menu edits or leaves the circle, each through a detached
 * coroutine. _circle is this widget's own copy, so a change to the circle shows up only after
 * setCircle().
 */
#include "circle_chat.h"

#include "chat/chat_widgets.h"
#include "chat/conversation_view.h"
#include "chat/tile_grid.h"
#include "friends/circle_editor.h"
#include "friends/friend_widgets.h"
#include "state/app_state.h"
#include "widgets/character_limit.h"
#include "widgets/chat_icons.h"
#include "widgets/confirm_dialog.h"
#include "widgets/elided_label.h"
#include "widgets/menu_button.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <df_core/async.h>

namespace df {
namespace {

// Upper case, to be compared with ids put in upper case too; empty before the first snapshot.
QString ownId(const AppState &state)
{
    return state.snapshot() ? state.snapshot()->profile.id().toUpper() : QString();
}

QColor noticeGround(const ChatStyle &style)
{
    QColor ground = style.colors.lavender;
    ground.setAlphaF(style.noticeOpacity);
    return ground;
}

} // namespace

// Leaves the user out and keeps the circle's order. A member the state does not know still counts,
// as "someone": the user and one unknown member give "With someone".
QString circleMembersLine(const AppState &state, const api::FriendCircle &circle)
{
    const QString me = ownId(state);
    QStringList names;
    for (const QString &member : circle.members()) {
        if (member.toUpper() == me)
            continue;
        const std::optional<api::Profile> person = state.personById(member);
        names << (person ? state.displayName(*person) : QStringLiteral("someone"));
    }
    if (names.isEmpty())
        return QStringLiteral("Just you so far");
    return QStringLiteral("With ") + names.join(QStringLiteral(", "));
}

// The same lookup for one moment's sender, with a capital because the label stands alone above the
// text.
QString circleSenderLabel(const AppState &state, const api::CircleMoment &moment)
{
    if (moment.sender().toUpper() == ownId(state))
        return QStringLiteral("You");
    const std::optional<api::Profile> person = state.personById(moment.sender());
    return person ? state.displayName(*person) : QStringLiteral("Someone");
}

CircleChat::CircleChat(AppState &state,
                       api::FriendCircle circle,
                       QWidget *parent,
                       FriendsStyle style)
    : QWidget(parent)
    , _state(state)
    , _circle(std::move(circle))
    , _style(style)
    , _conversation(new ConversationView(this, _style.chat()))
    , _error(new Strip(_style.colors.paleRose, TextTone::error, _style.chat().stripPixels, this))
    , _notice(
          new Strip(noticeGround(_style.chat()), TextTone::plain, _style.chat().stripPixels, this))
    , _words(new QLineEdit(this))
    , _chips(new TileGrid(this, _style.chips()))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // buildHeader() also creates _name, _members and _edit, which refresh() uses without a check,
    // so it has to run before the refresh at the end.
    column->addWidget(buildHeader());
    column->addWidget(chatDivider(this));
    _conversation->setEmptyText(QStringLiteral("Nothing here yet. Say hello to everyone."));
    column->addWidget(_conversation, 1);
    column->addWidget(_error);
    column->addWidget(_notice);
    column->addWidget(chatDivider(this));

    _words->setPlaceholderText(QStringLiteral("Add your own words (optional)"));
    _words->setAccessibleName(QStringLiteral("Message"));
    limitCharacters(_words, _style.wordsLimit);
    auto *wordsRow = new QHBoxLayout;
    wordsRow->setContentsMargins(
        _style.chipMargin, _style.chipMargin * 3 / 4, _style.chipMargin, 0);
    wordsRow->addWidget(_words);
    column->addLayout(wordsRow);
    _chips->setFixedHeight(_style.chipArea);
    column->addWidget(_chips);

    // The tile's key is looked up among the circle's gestures of this moment; a key that has gone
    // sends nothing.
    connect(_chips, &TileGrid::tapped, this, [this](const QString &id) {
        for (const Gesture &gesture : _state.circleGestures()) {
            if (gesture.id == id) {
                // send() takes the gesture by value, so its coroutine owns a copy once the loop is
                // left.
                detach(send(gesture), QStringLiteral("sending to a circle"));
                return;
            }
        }
    });
    connect(&_state, &AppState::changed, this, &CircleChat::refresh);
    refresh();
}

CircleChat::~CircleChat() = default;

// Returns the header row and, on the way, sets the fields for the name, the members and the menu.
// The stretches above and below the two lines keep them in the middle of the row's height.
QWidget *CircleChat::buildHeader()
{
    const ChatStyle chat = _style.chat();
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(chat.spacing);
    row->addWidget(new CircleBadge(
        _style.headerBadge, _style.headerBadgeIcon, _style.colors.plum, _style.colors.lavender));
    auto *who = new QVBoxLayout;
    who->setSpacing(0);
    who->addStretch(1);
    _name = chatLabel(header, TextTone::plain, chat.namePixels, QFont::Bold);
    who->addWidget(_name);
    _members = new ElidedLabel(header);
    _members->setColor(_style.colors.muted);
    QFont small = _members->font();
    small.setPixelSize(chat.statusPixels);
    _members->setFont(small);
    who->addWidget(_members);
    who->addStretch(1);
    row->addLayout(who, 1);

    _more = new QToolButton(header);
    _more->setAutoRaise(true);
    _more->setCursor(Qt::PointingHandCursor);
    _more->setIconSize({ 20, 20 });
    _more->setIcon(chatIcon(ChatGlyph::dots, _style.colors.ink));
    _more->setToolTip(QStringLiteral("More"));
    _more->setAccessibleName(QStringLiteral("More"));
    // A child of the button, so it is deleted along with it.
    _menu = new QMenu(_more);
    _edit = _menu->addAction(QStringLiteral("Edit circle"));
    _exit = _menu->addAction(QStringLiteral("Exit circle"));
    opensMenu(_more, _menu);
    row->addWidget(_more);
    // One handler for the whole menu, which tells the entries apart by their pointers; a new entry
    // needs a branch here.
    connect(_menu, &QMenu::triggered, this, [this](QAction *entry) {
        if (entry == _edit)
            detach(editCircle(), QStringLiteral("editing a circle"));
        else if (entry == _exit)
            detach(exitCircle(), QStringLiteral("leaving a circle"));
    });
    return header;
}

// Replaces the copy as a whole; the refresh then brings the name, the members, the owner's entry
// and the moments up to it.
void CircleChat::setCircle(const api::FriendCircle &circle)
{
    _circle = circle;
    refresh();
}

// Rebuilds what is shown from _circle and the state, keeping nothing from the last pass. It does
// not touch _words, so a change of the state never disturbs what is being typed.
void CircleChat::refresh()
{
    const QString name = _circle.name();
    if (_name->text() != name)
        _name->setText(name);
    _members->setText(circleMembersLine(_state, _circle));
    // Only the owner gets the entry for editing; it is set each time because ownership can pass to
    // another member.
    _edit->setVisible(_circle.isOwner());

    const QString me = ownId(_state);
    std::vector<std::pair<QString, BubbleContent>> bubbles;
    for (const api::CircleMoment &moment : _state.circleConversation(_circle)) {
        // A circle's bubble uses the small top line for the sender instead of a spark. timeLine
        // and partner keep their defaults, so the bubble hides its time line and has no partner
        // colours.
        bubbles.emplace_back(moment.id(),
                             BubbleContent { .sparkLine = circleSenderLabel(_state, moment),
                                             .text = moment.text(),
                                             .own = moment.sender().toUpper() == me });
    }
    _conversation->setMoments(bubbles);

    _error->setText(_state.error());
    _notice->setText(_state.notice());

    // While a send is running the chips are disabled, which keeps a second tap from starting
    // another.
    const bool enabled = !_state.busy();
    QList<TileSpec> chips;
    for (const Gesture &gesture : _state.circleGestures())
        chips << TileSpec { .key = gesture.id,
                            .label = gesture.title,
                            .colour = _style.colors.ink,
                            .enabled = enabled };
    _chips->setTiles(chips);
}

// The words are read when the send starts and cleared only when it reports success, so a failed
// send leaves them to try again. No result from whileAlive counts as not sent and leaves _words
// untouched.
QCoro::Task<> CircleChat::send(Gesture gesture)
{
    const std::optional<bool> sent = co_await whileAlive(this, [this, &gesture] {
        return _state.sendToCircle(_circle, std::move(gesture), _words->text());
    });
    if (sent.value_or(false))
        _words->clear();
}

QCoro::Task<> CircleChat::editCircle()
{
    // The editor gets the present copy of the circle, and its answer is not used here. No member
    // is read after the await, unlike in send(), which goes on to _words.
    QCoro::Task<bool> editing = showCircleEditor(this, _state, _circle);
    co_await std::move(editing);
}

QCoro::Task<> CircleChat::exitCircle()
{
    const std::optional<bool> leave = co_await whileAlive(this, [this] {
        return confirmDialog(this,
                             QStringLiteral("Exit circle"),
                             QStringLiteral("Your friends can keep chatting. If you created it, "
                                            "another member becomes the owner."),
                             QStringLiteral("Exit this circle?"),
                             QStringLiteral("Stay"));
    });
    // Tests two things: no result from whileAlive, and a dialog that was not confirmed. Either way
    // the circle is kept.
    if (!leave || !*leave)
        co_return;
    // Reached only after the user has confirmed. The await is the last step, so nothing here uses
    // the widget once the circle has been left.
    QCoro::Task<> leaving = _state.leaveCircle(_circle);
    co_await std::move(leaving);
}

} // namespace df
