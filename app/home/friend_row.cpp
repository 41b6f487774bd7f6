/*
 * Builds one sidebar row for a friend and keeps it in step with the state. The constructor lays
 * out blank widgets; set() then fills them from a profile and a FriendRowFacts, and touches the
 * labels only when the facts differ from the stored ones. The stored facts also tell paintEvent
 * whether to draw the selection behind the child widgets. User input leaves the row as signals: a
 * completed left click as tapped(), a chosen menu entry as actionChosen().
 */
#include "friend_row.h"

#include "avatars/avatar_image.h"
#include "home/home_text.h"
#include "widgets/elided_label.h"
#include "widgets/plain_tip.h"
#include "widgets/presence_dot.h"
#include "widgets/switch_button.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace df {
namespace {

struct FriendRowStyle
{
    int avatar = 44;
    int statusPixels = ThemeType {}.sidebarSmall;
    int padding = 10;
    int spacing = 12;
    double selectedOpacity = 0.5;
    double switchScale = 0.7;
    int radius = ThemeShapes {}.rowRadius;
};

} // namespace

bool isOnline(const api::Profile &person)
{
    return person.online();
}

FriendRow::FriendRow(const api::Profile &person, QWidget *parent)
    : QWidget(parent)
    , _person(person)
{
    const FriendRowStyle style;
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(style.padding, style.padding / 2, style.padding, style.padding / 2);
    row->setSpacing(style.spacing);

    _avatar = new AvatarImage(person, style.avatar, this);
    _avatar->setFixedSize(style.avatar, style.avatar);
    // The dot is a child of the picture and in no layout, so it is placed by hand in the bottom
    // right corner. On the 44 pixel picture, a dot with a 12 by 12 hint would sit at (32, 32).
    _dot = new PresenceDot(false, _avatar);
    const QSize dot = _dot->sizeHint();
    _dot->setGeometry(
        style.avatar - dot.width(), style.avatar - dot.height(), dot.width(), dot.height());
    row->addWidget(_avatar);

    auto *text = new QVBoxLayout;
    text->setSpacing(0);
    auto *title = new QHBoxLayout;
    title->setSpacing(4);
    _name = new ElidedLabel(this);
    QFont nameFont = _name->font();
    nameFont.setWeight(QFont::Medium);
    _name->setFont(nameFont);
    _signs = new QLabel(this);
    _signs->setTextFormat(Qt::PlainText);
    _heart = new QLabel(kPartnerSign, this);
    _heart->setTextFormat(Qt::PlainText);
    _heart->setProperty("variant", QStringLiteral("accent"));
    title->addWidget(_name);
    title->addWidget(_signs);
    title->addWidget(_heart);
    title->addStretch(1);
    text->addLayout(title);
    _status = new QLabel(this);
    _status->setProperty("variant", QStringLiteral("muted"));
    QFont statusFont = _status->font();
    statusFont.setPixelSize(style.statusPixels);
    _status->setFont(statusFont);
    text->addWidget(_status);
    row->addLayout(text, 1);

    _switch = new SwitchButton(ThemeColors().plum, style.switchScale, this);
    _switch->setAccessibleName(QStringLiteral("Always on screen"));
    row->addWidget(_switch);
    connect(_switch, &SwitchButton::clicked, this, &FriendRow::alwaysOnToggled);
}

void FriendRow::set(const api::Profile &person, const FriendRowFacts &facts)
{
    if (person != _person) {
        _person = person;
        _avatar->setProfile(person);
    }
    // Set before the early return below, because the dot follows the profile and not the facts:
    // the profile can change while the facts stay equal.
    _dot->setOnline(isOnline(person));
    // Equal facts need no work once the row is filled. The name check lets the first call through
    // even when its facts equal the default ones, which would otherwise leave the labels blank.
    if (facts == _facts && !_name->text().isEmpty())
        return;
    // Compared before _facts is overwritten. The selection is the one thing the row paints itself,
    // so no other change needs update().
    const bool repaint = facts.selected != _facts.selected;
    _facts = facts;
    setAccessibleName(facts.name);
    _name->setText(facts.name);
    QStringList signs = facts.signs;
    // friendSigns puts the heart last, so checking the last sign is enough. The heart has its own
    // label for the accent look: 😊 and ♥ put 😊 in _signs and show _heart, while a lone ♥ leaves
    // _signs empty and hidden.
    const bool partner = !signs.isEmpty() && signs.last() == kPartnerSign;
    if (partner)
        signs.removeLast();
    _signs->setText(signs.join(QLatin1Char(' ')));
    _signs->setVisible(!signs.isEmpty());
    _heart->setVisible(partner);
    _status->setText(facts.online ? QStringLiteral("Online") : QStringLiteral("Resting"));
    if (_switch->isChecked() != facts.alwaysOn)
        _switch->setChecked(facts.alwaysOn);
    // The tip holds the friend's name, which a peer chose: never read as markup.
    _switch->setToolTip(plainToolTip(facts.switchTip));
    _switch->setAccessibleDescription(facts.switchTip);
    if (repaint)
        update();
}

QMenu *FriendRow::openMenu(const QPoint &globalPos)
{
    QMenu *menu = friendActionMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup() returns at once, so the choice arrives later through this signal. An entry for which
    // friendActionOf gives no action emits nothing.
    connect(menu, &QMenu::triggered, this, [this](QAction *entry) {
        if (const auto action = friendActionOf(entry))
            Q_EMIT actionChosen(*action);
    });
    menu->popup(globalPos);
    return menu;
}

void FriendRow::paintEvent(QPaintEvent *)
{
    if (!_facts.selected)
        return;
    const FriendRowStyle style;
    QColor fill = ThemeColors().lavender;
    fill.setAlphaF(style.selectedOpacity);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), style.radius, style.radius);
}

void FriendRow::mousePressEvent(QMouseEvent *event)
{
    // The latest press decides: a right press while the left button is held clears the flag, so
    // the left release after it is no tap.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void FriendRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Moving off the row before letting go cancels the tap.
    const bool tap = _pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (tap)
        Q_EMIT tapped();
}

void FriendRow::contextMenuEvent(QContextMenuEvent *event)
{
    openMenu(event->globalPos());
    event->accept();
}

} // namespace df
