/*
 * Builds the sidebar's fixed widgets once in the constructor and later only updates them through
 * refresh(). State flows in from AppState's snapshot and friends and from DevicePrefs' settings;
 * clicks flow out through the callbacks in _parts, through state calls, or as detached tasks. The
 * widgets do not change themselves after a click: a tap writes to the state or the settings, and
 * the change shows once refresh() runs again. Friend rows are matched by id, so a friend who stays
 * keeps the same widget along with its connections.
 */
#include "sidebar.h"

#include "avatars/avatar_image.h"
#include "avatars/avatar_store.h"
#include "desktop/device_prefs.h"
#include "friends/add_friend.h"
#include "friends/friend_actions.h"
#include "friends/friend_views.h"
#include "home/friend_row.h"
#include "home/home_text.h"
#include "home/nav_button.h"
#include "state/app_state.h"
#include "widgets/elided_label.h"
#include "widgets/kept_rows.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <df_core/async.h>

namespace df {
namespace {

// Sizes in pixels shared by the constructor and the refresh methods. Two of them come from
// ThemeType, so the small text follows the theme's sidebar size.
struct SidebarStyle
{
    int ownAvatar = 40;
    int emailPixels = ThemeType {}.sidebarSmall;
    int captionPixels = ThemeType {}.sidebarSmall;
    double captionSpacing = 0.8;
    int padding = 14;
    int spacing = 10;
    int listSpacing = 2;
};

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setProperty("variant", QStringLiteral("divider"));
    line->setFixedHeight(1);
    return line;
}

// The colour comes from the "variant" property, while size and weight are set on the font itself.
// A caller that wants more, such as letter spacing, has to start from the returned label's font or
// it loses both.
QLabel *smallMuted(const QString &text, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("variant", QStringLiteral("muted"));
    QFont font = label->font();
    font.setPixelSize(SidebarStyle().captionPixels);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

// A person with a plus, for "Add a friend".
QIcon personAddIcon(const QColor &tone)
{
    // At a ratio of 2, these 40 by 40 device pixels are 20 by 20 units for the painter, and the
    // coordinates below use those units. The ratio has to be set before the painter opens for that
    // scale to apply.
    QPixmap pixmap(40, 40);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tone, 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(8, 6.5), 3.5, 3.5);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so 0 to
    // 180 * 16 is the upper half of the ellipse: shoulders from y 16.5 up to 11.5, below the head
    // that ends at y 10.
    p.drawArc(QRectF(1.5, 11.5, 13, 10), 0, 180 * 16);
    p.drawLine(QPointF(16, 6), QPointF(16, 12));
    p.drawLine(QPointF(13, 9), QPointF(19, 9));
    return QIcon(pixmap);
}

// A small circled "i".
class InfoMark : public QWidget
{
public:
    InfoMark(const QColor &tone, QWidget *parent)
        : QWidget(parent)
        , _tone(tone)
    {
        setFixedSize(13, 13);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(_tone, 1.2));
        // Pulled in by 1 on each side, the circle spans 1 to 12 of the 13 pixels, which leaves
        // room for the 1.2 wide pen that would otherwise be cut off at the edge.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        p.setPen(QPen(_tone, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(6.5, 6), QPointF(6.5, 9.5));
        p.drawPoint(QPointF(6.5, 3.8));
    }

private:
    QColor _tone;
};

} // namespace

// Lays out the column from top to bottom and connects the fixed buttons. Names, friend rows and
// the selected section stay unset here, so refresh() has to run before the sidebar shows real
// content.
Sidebar::Sidebar(Parts parts, QWidget *parent)
    : QWidget(parent)
    , _parts(std::move(parts))
{
    const SidebarStyle style;
    const ThemeColors colors;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The own entry.
    _own = new QWidget(this);
    auto *own = new QHBoxLayout(_own);
    own->setContentsMargins(style.padding, style.padding, style.padding / 2, style.padding);
    own->setSpacing(style.spacing);
    auto *who = new QVBoxLayout;
    who->setSpacing(0);
    _name = new ElidedLabel(_own);
    QFont bold = _name->font();
    bold.setBold(true);
    _name->setFont(bold);
    _email = new ElidedLabel(_own);
    _email->setColor(colors.muted);
    QFont small = _email->font();
    small.setPixelSize(style.emailPixels);
    _email->setFont(small);
    who->addWidget(_name);
    who->addWidget(_email);
    // The stretch gives the name and email the spare width, which pushes the menu button to the
    // right edge.
    own->addLayout(who, 1);
    _menuButton = new QToolButton(_own);
    _menuButton->setText(QStringLiteral("•••"));
    _menuButton->setAccessibleName(QStringLiteral("Account menu"));
    _menuButton->setAutoRaise(true);
    _menuButton->setCursor(Qt::PointingHandCursor);
    own->addWidget(_menuButton);
    connect(_menuButton, &QToolButton::clicked, this, [this] { openAccountMenu(); });
    column->addWidget(_own);
    column->addWidget(divider(this));

    // The section buttons.
    auto *sections = new QHBoxLayout;
    sections->setContentsMargins(
        style.spacing / 2, style.spacing / 2, style.spacing / 2, style.spacing / 2);
    sections->setSpacing(2);
    // The array's order is the order from left to right on screen. The map filled below sorts by
    // Section instead, so the layout must not be built from it.
    const std::pair<Section, std::pair<NavButton::Icon, const char *>> buttons[] = {
        { Section::chats, { NavButton::Icon::chats, "Chats" } },
        { Section::fennet, { NavButton::Icon::fennet, "Fennet" } },
        { Section::watch, { NavButton::Icon::watch, "Vezor" } },
        { Section::studio, { NavButton::Icon::studio, "Studio" } },
        { Section::settings, { NavButton::Icon::settings, "Settings" } },
    };
    for (const auto &[section, look] : buttons) {
        auto *button = new NavButton(look.first, QString::fromUtf8(look.second), this);
        sections->addWidget(button, 1);
        _nav.emplace(section, button);
        // The section is captured by value, since the loop's binding is gone by the time of a
        // click.
        connect(button, &NavButton::clicked, this, [this, section] { _parts.go(section); });
    }
    // Set once from the parts; refresh() changes the visibility of the Fennet button but leaves
    // this one alone.
    _nav[Section::watch]->setVisible(_parts.watchOn);
    column->addLayout(sections);
    column->addWidget(divider(this));

    _requests = new RequestsSection(_parts.state, this);
    column->addWidget(_requests);

    // The friends.
    _header = new QWidget(this);
    auto *header = new QHBoxLayout(_header);
    header->setContentsMargins(style.padding, style.spacing, style.padding, style.spacing / 2);
    QLabel *friendsCaption = smallMuted(QStringLiteral("FRIENDS"), QFont::Bold, _header);
    QFont spaced = friendsCaption->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, style.captionSpacing);
    friendsCaption->setFont(spaced);
    header->addWidget(friendsCaption);
    header->addStretch(1);
    // The caption and the mark share one parent so that a single tooltip, set in refreshFriends(),
    // covers both: Qt passes a tooltip request on to the parent when a child has no tip.
    _alwaysOn = new QWidget(_header);
    auto *alwaysOn = new QHBoxLayout(_alwaysOn);
    alwaysOn->setContentsMargins(0, 0, 0, 0);
    alwaysOn->setSpacing(3);
    alwaysOn->addWidget(smallMuted(QStringLiteral("Always on screen"), QFont::DemiBold, _alwaysOn));
    alwaysOn->addWidget(new InfoMark(colors.muted, _alwaysOn));
    header->addWidget(_alwaysOn);
    column->addWidget(_header);

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _listArea = new QWidget(_scroll);
    QPalette white = _listArea->palette();
    white.setColor(QPalette::Window, colors.white);
    _listArea->setPalette(white);
    // Without this Qt does not paint the palette's window colour for a child widget, and the white
    // set above would have no effect.
    _listArea->setAutoFillBackground(true);
    _list = new QVBoxLayout(_listArea);
    _list->setContentsMargins(style.spacing / 2, 0, style.spacing / 2, 0);
    _list->setSpacing(style.listSpacing);
    // Takes the height the rows leave over, so a short list stays at the top instead of spreading
    // out.
    _list->addStretch(1);
    _scroll->setWidget(_listArea);
    column->addWidget(_scroll, 1);
    // Has the same stretch as the scroll area. refreshFriends() shows one of the two at a time, so
    // whichever is visible fills the middle and the circles stay at the bottom.
    _noFriends = new QLabel(QStringLiteral("No friends yet.\nAdd one by email below."), this);
    _noFriends->setProperty("variant", QStringLiteral("muted"));
    _noFriends->setAlignment(Qt::AlignCenter);
    column->addWidget(_noFriends, 1);

    column->addWidget(divider(this));
    _circles = new CirclesSection(
        _parts.state, [this] { _parts.go(Section::chats); }, this);
    column->addWidget(_circles);
    column->addWidget(divider(this));

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(style.padding, style.spacing, style.padding, style.padding);
    _add = new QPushButton(personAddIcon(colors.onPlum), QStringLiteral("Add a friend"), this);
    _add->setCursor(Qt::PointingHandCursor);
    connect(_add, &QPushButton::clicked, this, [this] {
        detach(showAddFriend(this, _parts.state, _parts.frames, _parts.clock),
               QStringLiteral("the add-friend dialog"));
    });
    bottom->addWidget(_add);
    column->addLayout(bottom);
}

Sidebar::~Sidebar() = default;

// The section passed in is the one really shown, which may differ from the one asked for, for
// example when the assistant is off. Comparing each button with it leaves at most one selected.
void Sidebar::refresh(Section effective, bool assistantOn)
{
    _nav[Section::fennet]->setVisible(assistantOn);
    for (const auto &[section, button] : _nav)
        button->setSelected(section == effective);
    _requests->setVisible(RequestsSection::wanted(_parts.state));
    refreshOwn();
    refreshFriends();
}

void Sidebar::refreshOwn()
{
    const SidebarStyle style;
    const auto &snapshot = _parts.state.snapshot();
    // The avatar needs a profile to be made, so it waits for the first snapshot and then goes in
    // front of the name. Later calls only swap the profile when it differs. When the snapshot
    // goes, the widget is hidden and kept for the next one.
    if (snapshot && !_avatar) {
        _avatar = new AvatarImage(snapshot->profile, style.ownAvatar, _own);
        _avatar->setFixedSize(style.ownAvatar, style.ownAvatar);
        static_cast<QHBoxLayout *>(_own->layout())->insertWidget(0, _avatar);
    } else if (snapshot && _avatar->profile() != snapshot->profile) {
        _avatar->setProfile(snapshot->profile);
    }
    if (_avatar)
        _avatar->setVisible(snapshot.has_value());
    // Without a snapshot both texts become empty; a profile without an email clears just that
    // line.
    const QString name = snapshot ? snapshot->profile.name() : QString();
    if (_name->text() != name)
        _name->setText(name);
    const QString email = snapshot ? snapshot->profile.email().value_or(QString()) : QString();
    _email->setText(email);
}

// Returns as soon as the menu is up, without waiting for a choice. The entries are decided at
// opening time, so each call builds a new menu. The choice is recognised by the entry's data, not
// its text, so labels can change freely.
QMenu *Sidebar::openAccountMenu()
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *avatar = menu->addAction(QStringLiteral("Change my avatar"));
    avatar->setData(QStringLiteral("avatar"));
    const auto &snapshot = _parts.state.snapshot();
    AvatarStore *store = AvatarScope::maybeOf(this);
    // Offered when there is a signed-in profile, an avatar store in scope and a main picture in it
    // for that id; otherwise there is no picture to leave.
    if (snapshot && store && store->hasMain(snapshot->profile.id())) {
        QAction *builtIn = menu->addAction(QStringLiteral("Use a built-in character"));
        builtIn->setData(QStringLiteral("builtin"));
    }
    QAction *out = menu->addAction(QStringLiteral("Sign out"));
    out->setData(QStringLiteral("out"));
    connect(menu, &QMenu::triggered, this, [this](QAction *entry) {
        const QString value = entry->data().toString();
        if (value == QLatin1String("avatar")) {
            _parts.changeAvatar();
        } else if (value == QLatin1String("builtin")) {
            // Calling an empty std::function throws, so without this callback the entry does
            // nothing.
            if (_parts.useBuiltIn)
                _parts.useBuiltIn();
        } else if (value == QLatin1String("out")) {
            detach(_parts.state.signOut(), QStringLiteral("signing out"));
        }
    });
    menu->popup(_menuButton->mapToGlobal(QPoint(0, _menuButton->height())));
    return menu;
}

// Compares ids exactly, letter case included, and returns null for a friend who has no row yet. It
// searches _rows, which refreshFriends() leaves untouched until its loop is done.
FriendRow *Sidebar::rowFor(const QString &id) const
{
    for (FriendRow *row : _rows)
        if (row->person().id() == id)
            return row;
    return nullptr;
}

std::vector<FriendRow *> Sidebar::rows() const
{
    return _rows;
}

// The constructor enters the five sections; at() throws for a key that is missing rather than
// adding a null button.
NavButton *Sidebar::navButton(Section section) const
{
    return _nav.at(section);
}

// Builds the wanted list of rows in the state's order, reusing a row where the id is known. With
// rows for Bea and Cy and friends Bea, Dee, Cy, two rows are reused and one is made.
void Sidebar::refreshFriends()
{
    AppState &state = _parts.state;
    const DeviceSettings &settings = _parts.device.settings();
    const QList<api::Profile> friends = state.friends();
    const std::optional<QString> &selected = state.selectedId();
    const bool circleOpen = state.selectedCircleId().has_value();

    std::vector<FriendRow *> next;
    for (const api::Profile &person : friends) {
        FriendRow *row = rowFor(person.id());
        if (!row) {
            row = new FriendRow(person, _listArea);
            const QString id = person.id();
            // Connected just once, when the row is made. Connecting on each refresh would make one
            // tap run several times. The id is copied because the profile belongs to this call's
            // list.
            connect(row, &FriendRow::tapped, this, [this, id] {
                _parts.state.select(id);
                _parts.go(Section::chats);
            });
            connect(row, &FriendRow::alwaysOnToggled, this, [this, id](bool on) {
                // Reads the settings at the moment of the switch, so changes made since the row
                // was created are not overwritten by old values.
                const DeviceSettings &now = _parts.device.settings();
                _parts.device.update(
                    now.copyWith({ .visibility = now.visibility().withAlwaysOn(id, on) }));
            });
            // Takes the person from the row when the action is chosen, so it acts on the profile
            // of the latest refresh. The row is the sender, so the connection ends with it and the
            // pointer stays valid.
            connect(row, &FriendRow::actionChosen, this, [this, row](FriendAction action) {
                detach(runFriendAction(this, _parts.state, row->person(), action),
                       QStringLiteral("a friend action"));
            });
        }
        const QString name = state.displayName(person);
        const bool alwaysOn = settings.visibility().isAlwaysOn(person.id());
        // Runs for new and kept rows alike. An open circle suppresses the highlight even if a
        // friend is still selected, and an empty selection equals no id.
        row->set(person,
                 { .name = name,
                   .signs = friendSigns(person.moodKey(),
                                        person.isBirthdayToday(_parts.clock),
                                        state.isPartner(person)),
                   .online = isOnline(person),
                   .alwaysOn = alwaysOn,
                   .switchTip = alwaysOnTip(name, alwaysOn, settings.popUpSeconds()),
                   .selected = !circleOpen && selected == person.id() });
        next.push_back(row);
    }
    // Needs both the old and the new list to bring the layout in line, so _rows may be replaced
    // only afterwards.
    keepRows(_list, _rows, next);
    _rows = std::move(next);

    const bool none = _rows.empty();
    _noFriends->setVisible(none);
    _header->setVisible(!none);
    _scroll->setVisible(!none);
    _alwaysOn->setToolTip(alwaysOnHeaderTip(settings.popUpSeconds()));
}

void Sidebar::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), ThemeColors().white);
}

} // namespace df
