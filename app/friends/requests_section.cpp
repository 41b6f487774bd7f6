/*
 * Shows the open friend requests as two headed lists in one scrolling column and lets the user
 * answer them. The state is the source of what is shown: its change signal runs refresh, which
 * matches rows to requests by direction and id, reuses, adds, moves or drops them, and refits the
 * height. A button press goes through RequestRow::answer to a detached task on the state. The
 * press itself does not alter the row; the outcome appears when the state signals again.
 */
#include "requests_section.h"

#include "avatars/avatar_image.h"
#include "friends/friend_glyphs.h"
#include "friends/friend_widgets.h"
#include "state/app_state.h"
#include "widgets/chat_icons.h"
#include "widgets/elided_label.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <df_core/async.h>

namespace df {
namespace {

// Takes the request by value so the coroutine's frame owns it: the row that asked may be deleted
// while the answer is under way. The state is held by reference and must outlive the task.
QCoro::Task<> answerTask(AppState &state, api::FriendRequest request, api::RequestDecision decision)
{
    co_await state.answerRequest(std::move(request), decision);
}

// The direction is part of the key because a row's buttons are fixed when it is built. An id of 7
// gives "in:7" or "out:7", so a request found in the other list gets a new row with the right
// buttons.
QString requestKey(const api::FriendRequest &request, bool incoming)
{
    return (incoming ? QStringLiteral("in:") : QStringLiteral("out:")) + request.id();
}

} // namespace

QString requestName(const api::Profile &person)
{
    if (const QString name = person.name(); !name.isEmpty())
        return name;
    // A missing address and an empty one are treated alike, and both fall through to the last
    // resort.
    if (const QString email = person.email().value_or(QString()); !email.isEmpty())
        return email;
    return QStringLiteral("Someone");
}

// The avatar reads _request, since the parameter has been moved from by then. Members are
// initialised in the order the class declares them, so _request must stay declared before _avatar.
RequestRow::RequestRow(AppState &state,
                       api::FriendRequest request,
                       bool incoming,
                       const FriendsStyle &style,
                       QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _request(std::move(request))
    , _incoming(incoming)
    , _avatar(new AvatarImage(_request.sender(), style.requestAvatar, this))
    , _name(new ElidedLabel(this))
    , _detail(pixelLabel(incoming ? QStringLiteral("wants to be friends")
                                  : QStringLiteral("request sent"),
                         style.smallPixels,
                         TextTone::muted,
                         this))
{
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, style.requestRowEnds, 0, style.requestRowEnds);
    line->setSpacing(style.spacing);
    _avatar->setFixedSize(style.requestAvatar, style.requestAvatar);
    line->addWidget(_avatar);
    QFont nameFont = _name->font();
    nameFont.setPixelSize(style.namePixels);
    nameFont.setWeight(QFont::DemiBold);
    _name->setFont(nameFont);
    _name->setText(requestName(_request.sender()));
    auto *lines = new QVBoxLayout;
    lines->setSpacing(0);
    lines->addWidget(_name);
    lines->addWidget(_detail);
    // The stretch gives the text all spare width, which keeps the buttons at the right edge.
    line->addLayout(lines, 1);

    const auto iconButton = [this, &style](const QIcon &icon, const QString &tip, bool filled) {
        auto *button = new QToolButton(this);
        button->setIcon(icon);
        button->setIconSize(QSize(style.answerIcon, style.answerIcon));
        const int side = ThemeShapes {}.roundButton;
        button->setFixedSize(side, side);
        button->setToolTip(tip);
        // The button has an icon and no text, so the tip also serves as its name for assistive
        // technology.
        button->setAccessibleName(tip);
        button->setCursor(Qt::PointingHandCursor);
        button->setProperty("variant",
                            filled ? QStringLiteral("answerFilled") : QStringLiteral("answer"));
        return button;
    };
    if (_incoming) {
        QToolButton *decline
            = iconButton(chatIcon(ChatGlyph::cross, style.colors.muted, style.answerIcon),
                         QStringLiteral("Decline"),
                         false);
        QToolButton *accept
            = iconButton(friendIcon(FriendGlyph::check, style.colors.onPlum, style.answerIcon),
                         QStringLiteral("Accept"),
                         true);
        connect(decline, &QToolButton::clicked, this, [this] {
            answer(api::RequestDecision::decline);
        });
        connect(
            accept, &QToolButton::clicked, this, [this] { answer(api::RequestDecision::accept); });
        // This order is both the left-to-right layout below and what buttons() promises.
        _buttons = { decline, accept };
    } else {
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setProperty("variant", QStringLiteral("text"));
        cancel->setAccessibleName(cancel->text());
        cancel->setCursor(Qt::PointingHandCursor);
        connect(
            cancel, &QPushButton::clicked, this, [this] { answer(api::RequestDecision::cancel); });
        _buttons = { cancel };
    }
    for (QAbstractButton *button : _buttons)
        line->addWidget(button);
    // A row built while the state is busy starts with its buttons disabled.
    setBusy(_state.busy());
}

// Updates the content only; direction and buttons stay as built. That holds because refresh passes
// a request whose key, direction included, matches this row's.
void RequestRow::setRequest(const api::FriendRequest &request)
{
    if (request == _request)
        return;
    _request = request;
    // The sender may be unchanged when another part of the request differs, and then the avatar is
    // left as it is.
    if (_avatar->profile() != _request.sender())
        _avatar->setProfile(_request.sender());
    _name->setText(requestName(_request.sender()));
}

void RequestRow::setBusy(bool busy)
{
    for (QAbstractButton *button : _buttons)
        button->setEnabled(!busy);
}

QString RequestRow::name() const
{
    return _name->text();
}

QString RequestRow::detail() const
{
    return _detail->text();
}

void RequestRow::answer(api::RequestDecision decision)
{
    // A second press while the first answer is under way would be refused anyway.
    if (_state.busy())
        return;
    detach(answerTask(_state, _request, decision), QStringLiteral("answering a friend request"));
}

bool RequestsSection::wanted(const AppState &state)
{
    return !state.incomingRequests().isEmpty() || !state.outgoingRequests().isEmpty();
}

// The members build on one another: _content needs _scroll, while _column and both headings need
// _content and the headings also read _style. Their order in the class must therefore be kept.
RequestsSection::RequestsSection(AppState &state, QWidget *parent, FriendsStyle style)
    : QWidget(parent)
    , _state(state)
    , _style(style)
    , _scroll(new QScrollArea(this))
    , _content(new QWidget(_scroll))
    , _column(new QVBoxLayout(_content))
    , _incomingHeading(sectionHeading(QStringLiteral("FRIEND REQUESTS"),
                                      _style.headingPixels,
                                      TextTone::accent,
                                      _style.headingSpacing,
                                      _content))
    , _outgoingHeading(sectionHeading(QStringLiteral("WAITING FOR AN ANSWER"),
                                      _style.headingPixels,
                                      TextTone::accent,
                                      _style.headingSpacing,
                                      _content))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_scroll);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so rows are laid out to fit it; with the
    // horizontal bar off, nothing wider could be scrolled to.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _content->setAutoFillBackground(false);
    _column->setContentsMargins(
        _style.sectionSide, _style.sectionEnds, _style.sectionSide, _style.sectionEnds);
    _column->setSpacing(0);
    _column->addWidget(_incomingHeading);
    _column->addWidget(_outgoingHeading);
    // Takes up spare height below the rows. It stays last because refresh inserts at indices
    // counted from the top, which come before it.
    _column->addStretch(1);
    _scroll->setWidget(_content);
    connect(&_state, &AppState::changed, this, &RequestsSection::refresh);
    refresh();
}

RequestsSection::~RequestsSection() = default;

// A widget not yet in the column has index -1 and is simply inserted. refresh calls this with
// rising indices, so a widget that moves comes from further down and those already placed do not
// shift.
void RequestsSection::place(QWidget *widget, int index)
{
    if (_column->indexOf(widget) == index)
        return;
    _column->removeWidget(widget);
    _column->insertWidget(index, widget);
}

// Rebuilds the order of the column from the state while keeping the widgets of requests that are
// still open, so an unchanged row is neither recreated nor moved.
void RequestsSection::refresh()
{
    const QList<api::FriendRequest> incoming = _state.incomingRequests();
    const QList<api::FriendRequest> outgoing = _state.outgoingRequests();
    const bool busy = _state.busy();

    // Starts with every current row; each match is taken out, so what remains after both lists has
    // no request any more.
    std::map<QString, RequestRow *> old;
    for (RequestRow *row : _rows)
        old.emplace(requestKey(row->request(), row->incoming()), row);
    std::vector<RequestRow *> next;
    // The next free index in the column, shared by headings and rows. Two incoming requests and
    // one outgoing give the first heading 0, its rows 1 and 2, the second heading 3 and its row 4.
    int at = 0;
    const auto list = [&](const QList<api::FriendRequest> &requests, bool isIncoming) {
        for (const api::FriendRequest &request : requests) {
            RequestRow *row = nullptr;
            if (const auto found = old.find(requestKey(request, isIncoming)); found != old.end()) {
                row = found->second;
                old.erase(found);
                row->setRequest(request);
            } else {
                row = new RequestRow(_state, request, isIncoming, _style, _content);
            }
            row->setBusy(busy);
            place(row, at++);
            // Qt leaves a child hidden when it is added to a parent that is already visible, so a
            // new row must be shown explicitly.
            row->show();
            next.push_back(row);
        }
    };

    // A heading without requests is hidden and gets no index. Wherever it stays in the column, a
    // hidden widget takes no room in the layout.
    _incomingHeading->setVisible(!incoming.isEmpty());
    if (!incoming.isEmpty())
        place(_incomingHeading, at++);
    list(incoming, true);
    _outgoingHeading->setVisible(!outgoing.isEmpty());
    // Space above the second heading only: alone, the section starts with it.
    const int gap = incoming.isEmpty() ? 0 : _style.headingGap;
    if (_outgoingHeading->contentsMargins().top() != gap)
        _outgoingHeading->setContentsMargins(0, gap, 0, 0);
    if (!outgoing.isEmpty())
        place(_outgoingHeading, at++);
    list(outgoing, false);

    for (const auto &[key, row] : old) {
        // The row is deleted only when control returns to the event loop, so it is hidden and
        // leaves the column now, before the height is measured.
        row->hide();
        _column->removeWidget(row);
        row->deleteLater(); // it may be the row whose button brought this change
    }
    // From here _rows no longer names the dropped rows, which must be so before the event loop
    // deletes them.
    _rows = std::move(next);
    fitHeight();
}

void RequestsSection::fitHeight()
{
    // As tall as the rows need, up to the limit; beyond it the list scrolls.
    const int wanted = std::min(_style.requestsHeight, _column->sizeHint().height());
    // A fixed height is an equal minimum and maximum, so both are compared; an unchanged height
    // then causes no new layout in the sidebar.
    if (minimumHeight() != wanted || maximumHeight() != wanted)
        setFixedHeight(wanted);
}

void RequestsSection::paintEvent(QPaintEvent *)
{
    QColor ground = _style.colors.paleRose;
    ground.setAlphaF(_style.requestsGroundOpacity);
    // The temporary painter ends with this statement, so painting is finished before the event
    // handler returns.
    QPainter(this).fillRect(rect(), ground);
}

} // namespace df
