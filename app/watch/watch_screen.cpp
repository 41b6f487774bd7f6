/*
 * Lays out the theatre of an open room: lights, top bar, stage, controls and seats in a column,
 * with the camera panel and the reactions floating above. The top bar rebuilds its texts and both
 * menus from the room, the centre and the app state on each change signal, and runs menu choices
 * through the centre's event queue. One-line labels keep their whole text as the accessible name
 * and show a version cut to their width. When the room is destroyed, the screen deletes its views
 * and from then on paints only its background.
 */
#include "watch/watch_screen.h"

#include "state/app_state.h"
#include "watch/room/watch_center.h"
#include "watch/room/watch_room.h"
#include "watch/theatre_controls.h"
#include "watch/theatre_decor.h"
#include "watch/theatre_seats.h"
#include "watch/theatre_stage.h"
#include "widgets/emoji_scope.h"
#include "widgets/emoji_text.h"
#include "widgets/laid_out_label.h"
#include "widgets/menu_button.h"
#include "widgets/theme_theatre.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>
#include <df_core/async.h>

namespace df {

namespace theatre {

// The icon is part of the button's text, so the accessible name is set to the label alone.
PillLabel::PillLabel(const QString &icon, const QString &label, bool danger, QWidget *parent)
    : QToolButton(parent)
{
    setText(icon + QStringLiteral("  ") + label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setProperty("variant", danger ? QStringLiteral("pillDanger") : QStringLiteral("pill"));
}

namespace {

// The banner's popcorn: a plain label whose emoji is laid out once, since a colour emoji's layout
// decodes its bitmap every time and the banner repaints with every frame of rising reactions.
class BannerEmoji final : public QLabel
{
public:
    BannerEmoji(const QString &emoji, QWidget *parent)
        : QLabel(emoji, parent)
        , _line(emoji)
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Where and in what pen the label draws its plain text, frameless and without indent.
        QPainter painter(this);
        painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
        const Qt::LayoutDirection direction
            = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        // Alignment is mirrored for right-to-left text, and the direction is forced, so the layout
        // does not pick another one than the label would.
        const int flags = int(QStyle::visualAlignment(direction, alignment()))
            | (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
        // A draw that reports failure asks for another paint, or the emoji could stay missing
        // until something else repaints the label.
        if (!_line.draw(EmojiScope::of(this), painter, QRectF(contentsRect()), flags))
            paintAgainLater(this);
    }

private:
    // Fixed at construction: a later setText() would change the label's text but not what is
    // painted.
    EmojiText _line;
};

QMenu *pillMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setProperty("variant", QStringLiteral("pillMenu"));
    return menu;
}

} // namespace

TopBar::TopBar(WatchCenter &center, AppState &state, WatchRoom &room, QWidget *parent)
    : QWidget(parent)
    , _center(center)
    , _state(state)
    , _room(room)
    , _line(new LaidOutLabel(QString(), this, false))
    , _error(new LaidOutLabel(QString(), this, false))
    , _invite(new PillLabel(QStringLiteral("👤+"), QStringLiteral("Invite"), false, this))
    , _leave(new PillLabel(QStringLiteral("⇥"), QStringLiteral("Leave"), true, this))
    , _inviteMenu(pillMenu(_invite))
    , _leaveMenu(pillMenu(_leave))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 2, 20, 2);
    row->setSpacing(10);
    QLabel *popcorn = new BannerEmoji(QStringLiteral("🍿"), this);
    QFont big = popcorn->font();
    big.setPixelSize(TheatreType().barEmoji);
    popcorn->setFont(big);
    row->addWidget(popcorn);
    auto *block = new QVBoxLayout;
    block->setSpacing(0);
    QLabel *title = new QLabel(QStringLiteral("Vezor"), this);
    title->setProperty("variant", QStringLiteral("barTitle"));
    _line->setProperty("variant", QStringLiteral("barLine"));
    // The Ignored policy keeps a long line from widening the row: the label takes the width it is
    // given, and its text is cut to that. The minimum matches the 40 pixels elideToWidth() assumes
    // at least.
    _line->setMinimumWidth(40);
    _line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    block->addWidget(title);
    block->addWidget(_line);
    row->addLayout(block, 1);
    row->addStretch();
    _error->setProperty("variant", QStringLiteral("barError"));
    _error->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(_error, 1);
    row->addSpacing(8);
    row->addWidget(_invite);
    row->addSpacing(6);
    row->addWidget(_leave);
    _invite->setToolTip(QStringLiteral("Invite a friend"));
    _leave->setToolTip(QStringLiteral("Leave"));
    opensMenu(_invite, _inviteMenu);
    opensMenu(_leave, _leaveMenu);
    // Elision depends on the width, so each resize of these two labels cuts their text anew in
    // eventFilter().
    _line->installEventFilter(this);
    _error->installEventFilter(this);
    // Three sources feed the bar: the room gives people, media and error, the centre says who is
    // host, and the app state holds the friends and their names.
    connect(&_room, &RoomReads::changed, this, &TopBar::refresh);
    connect(&_center, &WatchCenter::changed, this, &TopBar::refresh);
    connect(&_state, &AppState::changed, this, &TopBar::refresh);
    refresh();
}

// The uncut text, whatever the width; shownLine() gives what is on screen.
QString TopBar::line() const
{
    return _line->accessibleName();
}

QString TopBar::shownLine() const
{
    return _line->text();
}

namespace {

// A one-line label's whole text is its accessible name; it shows as much as its width holds.
void elideToWidth(QLabel *label)
{
    // Starts from the accessible name and not from text(), which may already be cut: a label that
    // grows gets its words back. Before the first layout the width may be tiny, so at least 40
    // pixels are assumed.
    label->setText(elidedEmojiText(EmojiScope::of(label),
                                   label->accessibleName(),
                                   label->font(),
                                   std::max(label->width(), 40)));
}

} // namespace

bool TopBar::eventFilter(QObject *watched, QEvent *event)
{
    // The labels' room is known only once the row is laid out, and changes with the window.
    if (event->type() == QEvent::Resize && (watched == _line || watched == _error))
        elideToWidth(static_cast<QLabel *>(watched));
    // The resize is only observed and passed on, so the label still handles it itself.
    return QWidget::eventFilter(watched, event);
}

QString TopBar::errorText() const
{
    // refresh() leaves the accessible name in place when an error ends, so a hidden label must be
    // read as no error.
    return _error->isHidden() ? QString() : _error->accessibleName();
}

QStringList TopBar::inviteNames() const
{
    // These are raw menu texts: a name with an ampersand comes back with it doubled.
    QStringList names;
    for (const QAction *action : _inviteMenu->actions())
        names << action->text();
    return names;
}

QStringList TopBar::leaveEntries() const
{
    QStringList entries;
    for (const QAction *action : _leaveMenu->actions())
        entries << action->text();
    return entries;
}

// Runs on every change signal, so it rebuilds from scratch and keeps nothing from the last run.
// Both menus' actions are replaced each time, and pointers to them must not be held across a
// refresh.
void TopBar::refresh()
{
    const QStringList people = _room.people();
    const QString line = seatsLine(int(people.size()), _room.media());
    _line->setAccessibleName(line);
    elideToWidth(_line);
    const std::optional<QString> &error = _room.error();
    _error->setVisible(error.has_value());
    if (error) {
        // Set before the call below, which reads the text to cut from the accessible name.
        _error->setAccessibleName(*error);
        elideToWidth(_error);
    }

    QList<api::Profile> friends;
    // Without a snapshot the list of friends stays empty.
    if (const std::optional<api::Snapshot> &snapshot = _state.snapshot())
        friends = snapshot->connections;
    const QList<api::Profile> candidates
        = inviteCandidates(friends, people, membersOf(&_center, _room));
    QMenu *invites = _inviteMenu;
    // Deletes the actions the menu owns, and their connections go with them, so entries and
    // handlers do not pile up.
    invites->clear();
    WatchCenter *centre = &_center;
    for (const api::Profile &person : candidates) {
        // Menu texts take '&' as a shortcut mark; a friend's name is shown as it is.
        QString name = _state.displayName(person);
        // replace() edits in place, hence the local copy of the name: "Tom & Ann" becomes "Tom &&
        // Ann" and is drawn with a single ampersand.
        QAction *action = invites->addAction(name.replace(QLatin1Char('&'), QStringLiteral("&&")));
        // The profile is captured by value, as the candidate list is gone by the time an entry is
        // chosen.
        connect(action, &QAction::triggered, this, [this, centre, person] {
            later([centre, person] {
                detach(centre->invite(person), QStringLiteral("watch: invite from the theatre"));
            });
        });
    }
    // With nobody left to invite, the button goes rather than open an empty menu.
    _invite->setVisible(!candidates.isEmpty());

    QMenu *leaving = _leaveMenu;
    leaving->clear();
    const bool host = _center.isHost(_room);
    connect(leaving->addAction(QStringLiteral("Leave the party")),
            &QAction::triggered,
            this,
            [this, centre] {
                later([centre] {
                    detach(centre->leave(false), QStringLiteral("watch: leave the party"));
                });
            });
    // Only the host gets the second entry; it calls leave(true), where the first calls
    // leave(false).
    if (host)
        connect(leaving->addAction(QStringLiteral("End it for everyone")),
                &QAction::triggered,
                this,
                [this, centre] {
                    later([centre] {
                        detach(centre->leave(true), QStringLiteral("watch: end the party"));
                    });
                });
}

// The step is queued on the centre, not on this bar, so it still runs if the bar is deleted first.
// Steps must therefore capture nothing of the bar, only the centre and copied values.
void TopBar::later(std::function<void()> step)
{
    // A menu's entry starts its work once the menu is done with the entry: the work changes the
    // centre, which rebuilds the menus (and may close the theatre) at once.
    QMetaObject::invokeMethod(&_center, std::move(step), Qt::QueuedConnection);
}

} // namespace theatre

WatchScreen::WatchScreen(WatchCenter &center,
                         AppState &state,
                         WatchRoom &room,
                         bool still,
                         kit::FrameClock &frames,
                         QWidget *parent)
    : QWidget(parent)
    , _room(room)
    , _lights(new FairyLights(still, frames, this))
    , _top(new theatre::TopBar(center, state, room, this))
    , _stage(new theatre::Stage({ room, state, center, still, frames }, this))
    , _controls(new theatre::Controls(room, center, frames, this))
    , _seats(new theatre::Seats({ room, state, center, still, frames }, this))
    , _cams(new FloatingCams(
          room, state, frames, this, [shared = &room](const QString &id) { shared->redial(id); }))
    , _reactions(new theatre::ReactionLayer(room, &center, still, frames, this))
{
    // paintEvent() fills the whole rectangle, which this attribute requires: Qt then skips
    // painting what lies beneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    _controls->setStill(still);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_lights);
    column->addWidget(_top);
    column->addWidget(_stage, 1);
    column->addWidget(_controls);
    column->addWidget(_seats);
    // These two are in no layout; resizeEvent() places them. Raised in this order, the reactions
    // lie over the camera panel, and both lie over the column.
    _cams->raise();
    _reactions->raise();
    // The views read the room as they tick and paint: they go with it, should the screen outlive
    // it for a moment.
    connect(&room, &QObject::destroyed, this, [this] {
        // Direct children only: deleting one also deletes the widgets inside it, so a recursive
        // list would delete those twice. The room is already being destroyed here, so nothing may
        // be read from it. The pointers are cleared because resizeEvent() still tests them.
        const QList<QWidget *> views = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        qDeleteAll(views);
        _lights = nullptr;
        _top = nullptr;
        _stage = nullptr;
        _controls = nullptr;
        _seats = nullptr;
        _cams = nullptr;
        _reactions = nullptr;
    });
}

void WatchScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QLinearGradient plum(0, 0, 0, height());
    plum.setColorAt(0, theatreColors().roomTop);
    plum.setColorAt(1, theatreColors().roomBottom);
    painter.fillRect(rect(), plum);
}

// Qt lays out the column before this handler runs, so the geometries read here are already the new
// ones.
void WatchScreen::resizeEvent(QResizeEvent *)
{
    // The camera panel keeps below the top bar, whose Invite and Leave it would cover.
    if (_cams) {
        // bottom() is the last row inside the bar, hence the + 1: a bar from 20 to 59 puts the
        // panel's top at 60.
        _cams->setGeometry(rect().adjusted(0, _top ? _top->geometry().bottom() + 1 : 0, 0, 0));
        if (_stage && _controls) {
            // Moves the stage's frame into the panel's coordinates, and the next line does the
            // same for the top of the controls: controls at 500 with the panel at 60 give 440.
            const QRect frame = _stage->frameRect().translated(_stage->pos() - _cams->pos());
            _cams->keepClear(frame, _controls->geometry().top() - _cams->y());
        }
    }
    // Reactions cover the whole screen, top bar included.
    if (_reactions)
        _reactions->setGeometry(rect());
}

} // namespace df
