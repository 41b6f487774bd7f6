/*
 * Builds the header row once, then updates it in place through present(), which compares new facts
 * with the last ones. Clicks on the partner switch, the pin and the menu start detached calls on
 * the app state and leave the stored facts alone, so a change shows when the owner calls present()
 * again. Until the first such call the name, the status and the pin's icon are unset.
 */
#include "chat_header.h"

#include "avatars/avatar_image.h"
#include "chat/chat_widgets.h"
#include "encryption/chat_lock.h"
#include "friends/friend_actions.h"
#include "state/app_state.h"
#include "watch/watch_together_button.h"
#include "widgets/chat_icons.h"
#include "widgets/menu_button.h"
#include "widgets/switch_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <df_core/async.h>

namespace df {
namespace {

QToolButton *iconButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize({ 20, 20 });
    return button;
}

} // namespace

// The widgets are built from _person, as the parameter has been moved from by then. This relies on
// _person and _style being declared before them.
ChatHeader::ChatHeader(AppState &state,
                       api::Profile person,
                       E2ee *e2ee,
                       QWidget *parent,
                       ChatStyle style,
                       WatchCenter *watch)
    : QWidget(parent)
    , _state(state)
    , _person(std::move(person))
    , _style(style)
    , _avatar(new AvatarImage(_person, style.headerAvatar, this))
    , _name(chatLabel(this, TextTone::plain, style.namePixels, QFont::Bold))
    , _status(chatLabel(this, TextTone::muted, style.statusPixels))
    , _partner(new SwitchButton(style.colors.rose, style.switchScale, this))
    , _pin(iconButton(this))
    , _lock(new ChatLock(e2ee, _person.id(), QString(), this))
    , _more(iconButton(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(_style.spacing);
    row->addWidget(_avatar);
    // The two stretches centre the lines vertically, and as the one stretching entry of the row
    // this column pushes the controls to the right edge.
    auto *who = new QVBoxLayout;
    who->setSpacing(0);
    who->addStretch(1);
    who->addWidget(_name);
    who->addWidget(_status);
    who->addStretch(1);
    row->addLayout(who, 1);

    QLabel *partnerLabel = chatLabel(this, TextTone::accent, _style.partnerPixels, QFont::DemiBold);
    partnerLabel->setText(QStringLiteral("♡ Partner"));
    row->addWidget(partnerLabel);
    _partner->setAccessibleName(QStringLiteral("Partner"));
    row->addWidget(_partner);
    row->addWidget(_pin);
    if (watch) {
        _watch = new WatchTogetherButton(watch, _person, this);
        row->addWidget(_watch);
    }
    row->addWidget(_lock);
    _more->setIcon(chatIcon(ChatGlyph::dots, _style.colors.ink));
    _more->setToolTip(QStringLiteral("More"));
    _more->setAccessibleName(QStringLiteral("More"));
    QMenu *menu = friendActionMenu(_more);
    opensMenu(_more, menu);
    row->addWidget(_more);

    // Changes go to the state; the header shows them when the state says so.
    connect(_partner, &SwitchButton::clicked, this, [this](bool on) {
        detach(_state.setPartner(_person, on), QStringLiteral("Setting the partner"));
    });
    connect(_pin, &QToolButton::clicked, this, [this] {
        detach(_state.togglePin(_person), QStringLiteral("Pinning a chat"));
    });
    connect(menu, &QMenu::triggered, this, [this](QAction *entry) {
        // An entry that stands for no friend action is ignored.
        if (const auto action = friendActionOf(entry))
            detach(runFriendAction(this, _state, _person, *action),
                   QStringLiteral("A friend action"));
    });
}

ChatHeader::~ChatHeader() = default;

void ChatHeader::present(const api::Profile &person, const HeaderFacts &facts)
{
    if (person != _person) {
        // Worked out before _person is replaced. A changed profile of the same friend updates the
        // avatar but need not touch the lock.
        const bool otherFriend = person.id() != _person.id();
        _person = person;
        _avatar->setProfile(person);
        if (_watch)
            _watch->setFriend(person);
        // Needed although the name check below also sets the lock: two friends may share a name,
        // and that check would then miss the switch.
        if (otherFriend)
            _lock->setFriend(person.id(), facts.name);
    }
    // On the first call the newline stands in for the former name, so even an empty name counts as
    // changed.
    const HeaderFacts was = _facts.value_or(HeaderFacts { .name = QStringLiteral("\n") });
    _facts = facts;
    if (facts.name != was.name) {
        _name->setText(facts.name);
        _lock->setFriend(person.id(), facts.name);
    }
    _status->setText(facts.online
                         ? QStringLiteral("Online")
                         : QStringLiteral("Offline · resting until they open Dovel Fennet"));
    // Compared with the switch itself, so one that has moved away from the facts is brought back
    // even when the facts stay the same.
    if (_partner->isChecked() != facts.partner)
        _partner->setChecked(facts.partner);
    // An empty tooltip means the pin was never set up. Without that test a first call with an
    // unpinned chat would match the default and leave the button without an icon.
    if (!_pin->toolTip().isEmpty() && facts.pinned == was.pinned)
        return;
    _pin->setToolTip(facts.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    _pin->setAccessibleName(_pin->toolTip());
    _pin->setIcon(chatIcon(facts.pinned ? ChatGlyph::pinFilled : ChatGlyph::pinOutline,
                           facts.pinned ? _style.colors.plum : _style.colors.muted));
}

} // namespace df
