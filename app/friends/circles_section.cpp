/*
 * Keeps the sidebar's list of circles in step with the state. Each AppState::changed runs
 * refresh(), which pairs the snapshot's circles with the present rows by id, reuses those rows,
 * makes new ones for the rest and passes the old and new lists to keepRows(). A click on a row
 * selects its circle in the state first and calls `_open` second, so the chat is already chosen
 * when its section shows. The highlight is not set by the click itself but by setCircle() during a
 * refresh.
 */
#include "circles_section.h"

#include "friends/circle_editor.h"
#include "friends/friend_glyphs.h"
#include "friends/friend_widgets.h"
#include "state/app_state.h"
#include "state/snapshot_merge.h"
#include "widgets/elided_label.h"
#include "widgets/kept_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <df_core/async.h>
#include <df_core/text.h>

namespace df {

QString peopleCount(const api::FriendCircle &circle)
{
    return counted(circle.members().size(), QStringLiteral("person"), QStringLiteral("people"));
}

CircleRow::CircleRow(api::FriendCircle circle, const FriendsStyle &style, QWidget *parent)
    : QAbstractButton(parent)
    , _circle(std::move(circle))
    , _style(style)
    , _name(new ElidedLabel(this))
    , _count(pixelLabel(QString(), style.smallPixels, TextTone::muted, this))
{
    setCursor(Qt::PointingHandCursor);
    // The fixed vertical policy holds the row to the height from sizeHint().
    // CirclesSection::refresh() multiplies that same height by the number of rows, so the two must
    // agree.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(_style.sectionSide / 2, 2, _style.sectionSide / 2, 2);
    line->setSpacing(_style.spacing);
    line->addWidget(new CircleBadge(
        _style.badge, _style.badgeIcon, _style.colors.plum, _style.colors.lavender));
    QFont nameFont = _name->font();
    nameFont.setPixelSize(_style.namePixels);
    _name->setFont(nameFont);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(0);
    lines->addWidget(_name);
    lines->addWidget(_count);
    line->addLayout(lines, 1);
    // Lets a click anywhere on the row, on the badge or the texts too, reach the button itself. It
    // covers only children that exist by now, so a widget added to the row belongs above this
    // loop.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The labels are still empty here; this first call fills them in.
    setCircle(_circle, false);
}

// Runs for each row on each refresh, so it writes only what differs and an unchanged row is not
// laid out or painted again for nothing. The circle itself is replaced every time, since its
// members may change while the name and count stay the same.
void CircleRow::setCircle(const api::FriendCircle &circle, bool selected)
{
    _circle = circle;
    const QString name = _circle.name();
    if (text() != name) {
        setText(name);
        setAccessibleName(name);
        _name->setText(name);
    }
    const QString count = peopleCount(_circle);
    if (_count->text() != count)
        _count->setText(count);
    if (selected != _selected) {
        _selected = selected;
        update();
    }
}

QString CircleRow::name() const
{
    return _name->text();
}

QString CircleRow::count() const
{
    return _count->text();
}

QSize CircleRow::sizeHint() const
{
    return { layout()->sizeHint().width(), _style.circleRowHeight };
}

// Paints only the ground; the child widgets draw the badge and texts over it. Selection wins over
// focus, which alone gets half the strength: an opacity of 0.3 for the selected row means 0.15 for
// a focused one.
void CircleRow::paintEvent(QPaintEvent *)
{
    if (!_selected && !hasFocus())
        return;
    QColor ground = _style.colors.lavender;
    ground.setAlphaF(_selected ? _style.selectedOpacity : _style.selectedOpacity / 2);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(QRectF(rect()), _style.spacing, _style.spacing);
}

CirclesSection::CirclesSection(AppState &state,
                               std::function<void()> open,
                               QWidget *parent,
                               FriendsStyle style)
    : QWidget(parent)
    , _state(state)
    , _open(std::move(open))
    , _style(style)
    , _new(new QToolButton(this))
    , _empty(pixelLabel(QStringLiteral("Group chats with a few friends. Tap + to make one."),
                        _style.hintPixels,
                        TextTone::muted,
                        this))
    , _scroll(new QScrollArea(this))
{
    setMaximumHeight(_style.circlesHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(
        _style.sectionSide, _style.sectionEnds, _style.sectionSide, _style.sectionEnds);
    column->setSpacing(_style.sectionEnds / 2);

    auto *heading = new QHBoxLayout;
    heading->addWidget(sectionHeading(QStringLiteral("CIRCLES"),
                                      _style.smallPixels,
                                      TextTone::muted,
                                      _style.headingSpacing,
                                      this));
    heading->addStretch(1);
    _new->setIcon(friendIcon(FriendGlyph::addGroup, _style.colors.plum, _style.addCircleIcon));
    _new->setIconSize(QSize(_style.addCircleIcon, _style.addCircleIcon));
    _new->setToolTip(QStringLiteral("New circle"));
    _new->setAccessibleName(QStringLiteral("New circle"));
    _new->setAutoRaise(true);
    _new->setCursor(Qt::PointingHandCursor);
    heading->addWidget(_new);
    column->addLayout(heading);

    _empty->setWordWrap(true);
    column->addWidget(_empty);

    auto *listArea = new QWidget(_scroll);
    _list = new QVBoxLayout(listArea);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(0);
    // The stretch takes up spare height, so the rows stay at the top.
    _list->addStretch(1);
    _scroll->setWidget(listArea);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget(), which turns this property on for the widget it is given. With it
    // off here and on the viewport, the sidebar's own ground shows behind the rows.
    listArea->setAutoFillBackground(false);
    column->addWidget(_scroll, 1);

    connect(_new, &QToolButton::clicked, this, [this] {
        detach(makeCircle(), QStringLiteral("making a circle"));
    });
    // The signal reports later changes only, so the direct refresh() below shows what the state
    // holds already.
    connect(&_state, &AppState::changed, this, &CirclesSection::refresh);
    refresh();
}

QCoro::Task<> CirclesSection::makeCircle()
{
    // An empty result means that this section went away while the editor was open. It is treated
    // like a cancelled dialog, so `_open`, a member, is not touched then.
    const std::optional<bool> saved
        = co_await whileAlive(this, [this] { return showCircleEditor(this, _state); });
    if (saved.value_or(false))
        _open();
}

// With rows for A and B and a snapshot of B and C, the next list is B's present row and a new one
// for C; A's row is left out. The order is the snapshot's.
void CirclesSection::refresh()
{
    const QList<api::FriendCircle> circles
        = _state.snapshot() ? _state.snapshot()->circles : QList<api::FriendCircle>();
    const std::optional<api::FriendCircle> selected = _state.selectedCircle();

    std::vector<CircleRow *> next;
    for (const api::FriendCircle &circle : circles) {
        const auto found = std::find_if(_rows.begin(), _rows.end(), [&](CircleRow *row) {
            return row->circle().id() == circle.id();
        });
        CircleRow *row = nullptr;
        // The second test keeps one row from being used twice: if two circles carry the same id,
        // the second gets a row of its own.
        if (found != _rows.end() && std::find(next.begin(), next.end(), *found) == next.end()) {
            row = *found;
        } else {
            row = new CircleRow(circle, _style, _scroll->widget());
            const QString id = circle.id();
            // Connected only when the row is made; doing it for a reused row as well would run the
            // click twice. The id is captured by value, because `circle` is gone after the loop.
            connect(row, &CircleRow::clicked, this, [this, id] {
                _state.selectCircle(id);
                _open();
            });
        }
        row->setCircle(circle, selected && sameId(selected->id(), circle.id()));
        next.push_back(row);
    }
    // keepRows() needs the old rows as well as the next ones, so `_rows` is replaced only after
    // it.
    keepRows(_list, _rows, next);
    _rows = std::move(next);

    _empty->setVisible(_rows.empty());
    _scroll->setVisible(!_rows.empty());
    // The whole list when it fits the section; else two rows at least, and it scrolls.
    const int listHeight = int(_rows.size()) * _style.circleRowHeight;
    // With rows 40 high, five circles give a minimum of 80 and a maximum of 200, while a single
    // circle gives 40 for both.
    _scroll->setMinimumHeight(std::min(listHeight, _style.circleRowHeight * 2));
    _scroll->setMaximumHeight(listHeight);
}

} // namespace df
