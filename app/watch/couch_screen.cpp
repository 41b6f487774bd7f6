#include "watch/couch_screen.h"

#include "state/app_state.h"
#include "watch/extension_setup.h"
#include "watch/person_box.h"
#include "watch/room/browser_bridge.h"
#include "watch/room/watch_center.h"
#include "watch/theatre_decor.h"
#include "widgets/emoji_scope.h"
#include "widgets/flow_layout.h"
#include "widgets/laid_out_label.h"
#include "widgets/theme_colors.h"
#include "widgets/theme_theatre.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>
#include <df_core/async.h>
#include <df_motion/kit/frame_clock.h>

namespace df {

namespace {

struct CouchStyle
{
    int marqueeHeight = 150;
    int marqueeRadius = TheatreShapes {}.couchMarquee;
    int curtainWidth = 46;
    int cardGap = 12;
    int cardPadding = 16;
    double chipAvatarSize = 40;
};

const QString kCouch = QStringLiteral("🛋️");

// The banner: night gradient, curtains at both ends, the title and its line.
class CouchMarquee : public QWidget
{
public:
    CouchMarquee(kit::FrameClock &frames, QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(_style.marqueeHeight);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 8);
        // The lights twinkle here even when motion is reduced: the banner's one moving thing.
        _lights = new FairyLights(false, frames, this);
        _lights->setFixedHeight(FairyLights::kHeight);
        column->addWidget(_lights);
        column->addStretch(1);
        auto *title = new QLabel(kCouch + QStringLiteral(" Vezor"), this);
        title->setAlignment(Qt::AlignCenter);
        title->setProperty("variant", QStringLiteral("couchTitle"));
        auto *line
            = new QLabel(QStringLiteral("Watch together, talk together, from anywhere."), this);
        line->setAlignment(Qt::AlignCenter);
        line->setProperty("variant", QStringLiteral("couchLine"));
        column->addWidget(title);
        column->addWidget(line);
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), _style.marqueeRadius, _style.marqueeRadius);
        painter.setClipPath(shape);
        QLinearGradient night(0, 0, 0, height());
        night.setColorAt(0, theatreColors().bannerTop);
        night.setColorAt(1, theatreColors().bannerBottom);
        painter.fillPath(shape, night);
        theatre::paintMiniCurtain(painter, QRectF(0, 0, _style.curtainWidth, height()));
        theatre::paintMiniCurtain(
            painter, QRectF(width() - _style.curtainWidth, 0, _style.curtainWidth, height()));
    }

    void resizeEvent(QResizeEvent *) override
    {
        // Between the two curtains.
        _lights->setGeometry(
            _style.curtainWidth, 0, width() - 2 * _style.curtainWidth, FairyLights::kHeight);
    }

private:
    CouchStyle _style;
    FairyLights *_lights;
};

QFrame *couchCard(QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setProperty("variant", QStringLiteral("card"));
    return card;
}

QLabel *couchHeading(const QString &text, QWidget *parent)
{
    auto *heading = new QLabel(text, parent);
    heading->setProperty("variant", QStringLiteral("couchHeading"));
    return heading;
}

QWidget *
couchWay(const QString &emoji, const QString &title, const QString &detail, QWidget *parent)
{
    auto *way = new QWidget(parent);
    auto *row = new QHBoxLayout(way);
    row->setContentsMargins(0, 4, 0, 4);
    auto *icon = new QLabel(emoji, way);
    icon->setProperty("variant", QStringLiteral("couchWayEmoji"));
    icon->setFixedWidth(TheatreType().couchWayEmoji + 14);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *head = new QLabel(title, way);
    head->setProperty("variant", QStringLiteral("couchWayTitle"));
    auto *more = new QLabel(detail, way);
    more->setWordWrap(true);
    more->setProperty("variant", QStringLiteral("couchWayDetail"));
    texts->addWidget(head);
    texts->addWidget(more);
    row->addLayout(texts, 1);
    return way;
}

} // namespace

CouchInviteRow::CouchInviteRow(WatchCenter &center,
                               AppState &state,
                               api::WatchParty party,
                               QWidget *parent)
    : QFrame(parent)
    , _center(center)
    , _state(state)
    , _party(std::move(party))
{
    const CouchStyle style;
    setProperty("variant", QStringLiteral("card"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(style.cardPadding, 10, style.cardPadding, 10);
    row->addWidget(new LaidOutLabel(kCouch, this, false));
    // It names the host, whose name may hold emoji.
    _text = new LaidOutLabel(QString(), this);
    row->addWidget(_text, 1);
    _join = new QPushButton(QStringLiteral("Join"), this);
    _join->setProperty("variant", QStringLiteral("filled"));
    _notNow = new QPushButton(QStringLiteral("Not now"), this);
    _notNow->setProperty("variant", QStringLiteral("text"));
    row->addWidget(_join);
    row->addWidget(_notNow);
    connect(_join, &QPushButton::clicked, this, [this] {
        detach(_center.accept(_party, false), QStringLiteral("watch: joining from the page"));
    });
    connect(_notNow, &QPushButton::clicked, this, [this] {
        detach(_center.decline(_party), QStringLiteral("watch: not now from the page"));
    });
}

QString CouchInviteRow::text() const
{
    return _text->text();
}

void CouchInviteRow::refresh(bool stillIn)
{
    const std::optional<api::Profile> host = _state.personById(_party.host);
    const QString name = host ? _state.displayName(*host) : QStringLiteral("A friend");
    const QString own = _state.snapshot() ? _state.snapshot()->profile.id().toUpper() : QString();
    if (!stillIn)
        _text->setText(name + QStringLiteral(" invited you to the Vezor"));
    else if (_party.host.toUpper() == own)
        _text->setText(QStringLiteral("Your Vezor room is still open"));
    else
        _text->setText(name + QStringLiteral("’s Vezor room is still open"));
    _join->setEnabled(!_center.busy());
}

CouchFriendChip::CouchFriendChip(const api::Profile &person, QWidget *parent)
    : QPushButton(parent)
    , _id(person.id())
{
    const CouchStyle style;
    setCheckable(true);
    setProperty("variant", QStringLiteral("chip"));
    // The app's sheet keeps the chip's text clear of the face by this name.
    setObjectName(QStringLiteral("couchFriendChip"));
    const int face = TheatreShapes().couchChipAvatar;
    _face = new PersonBox(QSize(face, face), style.chipAvatarSize, std::nullopt, this);
    _face->move(8, 0);
    _face->setPerson(person);
}

void CouchFriendChip::refresh(const AppState &state, const api::Profile &person, bool chosen)
{
    setText(state.displayName(person));
    _name.setText(text());
    _face->setPerson(person);
    setChecked(chosen);
}

void CouchFriendChip::paintEvent(QPaintEvent *)
{
    // The chip as the style draws it, and its words drawn apart, their emoji in colour.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QRect words = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    painter.setPen(palette().color(QPalette::ButtonText));
    if (!_name.draw(EmojiScope::of(this), painter, words, Qt::AlignCenter))
        paintAgainLater(this);
}

void CouchFriendChip::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    _face->move(8, (height() - _face->height()) / 2);
}

CouchPill::CouchPill(QWidget *parent)
    : QLabel(parent)
{
    setConnected(false);
}

void CouchPill::setConnected(bool connected)
{
    if (connected == _connected)
        return;
    _connected = connected;
    setText(connected ? QStringLiteral("Connected") : QStringLiteral("Not added yet"));
    setProperty("variant",
                connected ? QStringLiteral("couchConnected") : QStringLiteral("couchNotAdded"));
    style()->unpolish(this);
    style()->polish(this);
}

CouchScreen::CouchScreen(WatchCenter &center,
                         AppState &state,
                         kit::FrameClock &frames,
                         QWidget *parent)
    : QWidget(parent)
    , _center(center)
    , _state(state)
{
    const CouchStyle style;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(style.cardGap);
    column->addWidget(new CouchMarquee(frames, page));

    _roomCard = couchCard(page);
    auto *roomRow = new QHBoxLayout(_roomCard);
    roomRow->setContentsMargins(style.cardPadding, 12, style.cardPadding, 12);
    roomRow->addWidget(new QLabel(QStringLiteral("🍿"), _roomCard));
    roomRow->addWidget(new QLabel(QStringLiteral("You are on the Vezor right now."), _roomCard), 1);
    _back = new QPushButton(QStringLiteral("Back to it"), _roomCard);
    _back->setProperty("variant", QStringLiteral("filled"));
    roomRow->addWidget(_back);
    column->addWidget(_roomCard);
    connect(_back, &QPushButton::clicked, this, [this] {
        detach(_center.setFloating(false), QStringLiteral("watch: back to the room"));
    });

    _inviteColumn = new QVBoxLayout;
    _inviteColumn->setSpacing(style.cardGap);
    column->addLayout(_inviteColumn);

    auto *chooser = couchCard(page);
    auto *chooserColumn = new QVBoxLayout(chooser);
    chooserColumn->setContentsMargins(
        style.cardPadding, style.cardPadding, style.cardPadding, style.cardPadding);
    chooserColumn->addWidget(couchHeading(QStringLiteral("Who’s coming?"), chooser));
    _noFriends = new QLabel(QStringLiteral("Add a friend first, from Chats."), chooser);
    chooserColumn->addWidget(_noFriends);
    _chipArea = new QWidget(chooser);
    auto *chipFlow = new FlowLayout(_chipArea, 8);
    chipFlow->setContentsMargins(0, 0, 0, 0);
    chooserColumn->addWidget(_chipArea);
    auto *buttons = new QHBoxLayout;
    _start = new QPushButton(chooser);
    _start->setProperty("variant", QStringLiteral("filled"));
    _camera = new QPushButton(QStringLiteral("📷 Start with my camera on"), chooser);
    _camera->setProperty("variant", QStringLiteral("outlined"));
    buttons->addWidget(_start);
    buttons->addWidget(_camera);
    buttons->addStretch(1);
    chooserColumn->addLayout(buttons);
    column->addWidget(chooser);
    connect(_start, &QPushButton::clicked, this, [this] {
        detach(start(false), QStringLiteral("watch: starting from the page"));
    });
    connect(_camera, &QPushButton::clicked, this, [this] {
        detach(start(true), QStringLiteral("watch: starting from the page"));
    });

    auto *ways = couchCard(page);
    auto *waysColumn = new QVBoxLayout(ways);
    waysColumn->setContentsMargins(
        style.cardPadding, style.cardPadding, style.cardPadding, style.cardPadding);
    waysColumn->addWidget(couchHeading(QStringLiteral("Ways to watch"), ways));
    const struct
    {
        const char *emoji;
        const char *title;
        const char *detail;
    } wayRows[] = {
        { "📺",
          "Netflix, Prime Video, JioHotstar, YouTube…",
          "Each of you plays it in Chrome or Edge with your own account. The Dovel Fennet "
          "extension keeps you in step." },
        { "🎞️",
          "A movie file or a video link",
          "Plays right inside the Vezor. Files stay on each computer." },
        { "🖥️",
          "Share your screen",
          "Show photos, a website or a game. (Paid streaming shows black when shared.)" },
        { "⏱️", "On a TV or a phone", "“3, 2, 1, play!” together, with a shared clock." },
        { "💬",
          "Talk and see each other the whole time",
          "Voice and cameras go straight between your computers, encrypted." },
    };
    for (const auto &way : wayRows)
        waysColumn->addWidget(couchWay(QString::fromUtf8(way.emoji),
                                       QString::fromUtf8(way.title),
                                       QString::fromUtf8(way.detail),
                                       ways));
    column->addWidget(ways);

    if (!_state.tablet() && _center.bridge()) {
        _extensionCard = couchCard(page);
        auto *extensionColumn = new QVBoxLayout(_extensionCard);
        extensionColumn->setContentsMargins(
            style.cardPadding, style.cardPadding, style.cardPadding, style.cardPadding);
        auto *heading = new QHBoxLayout;
        heading->addWidget(couchHeading(QStringLiteral("Browser extension"), _extensionCard));
        heading->addStretch(1);
        _pill = new CouchPill(_extensionCard);
        heading->addWidget(_pill);
        extensionColumn->addLayout(heading);
        extensionColumn->addWidget(new ExtensionSetup(_center.bridge(), frames, _extensionCard));
        column->addWidget(_extensionCard);
        BrowserBridge *bridge = _center.bridge();
        connect(bridge, &BrowserBridge::changed, _pill, [this, bridge] {
            _pill->setConnected(bridge->connected());
        });
        _pill->setConnected(bridge->connected());
    }
    column->addStretch(1);
    scroll->setWidget(page);

    connect(&_center, &WatchCenter::changed, this, &CouchScreen::refresh);
    connect(&_state, &AppState::changed, this, &CouchScreen::refresh);
    refresh();
}

CouchScreen::~CouchScreen() = default;

QFrame *CouchScreen::roomCard() const
{
    return _roomCard->isHidden() ? nullptr : _roomCard;
}

QList<CouchInviteRow *> CouchScreen::inviteRows() const
{
    return QList<CouchInviteRow *>(_invites.begin(), _invites.end());
}

QList<CouchFriendChip *> CouchScreen::chips() const
{
    return QList<CouchFriendChip *>(_chips.begin(), _chips.end());
}

QFrame *CouchScreen::extensionCard() const
{
    return _extensionCard;
}

void CouchScreen::toggle(const QString &friendId)
{
    if (_chosen.contains(friendId))
        _chosen.removeAll(friendId);
    else if (_chosen.size() < kMostChosen)
        _chosen.append(friendId);
    refresh();
}

QList<api::Profile> CouchScreen::chosenFriends() const
{
    QList<api::Profile> picked;
    for (const api::Profile &person : _state.friends()) {
        if (_chosen.contains(person.id()))
            picked.append(person);
    }
    return picked;
}

QCoro::Task<> CouchScreen::start(bool camera)
{
    const QList<api::Profile> picked = chosenFriends();
    if (picked.isEmpty())
        co_return;
    const QPointer<CouchScreen> self(this);
    QCoro::Task<> starting = _center.startWith(picked, camera);
    co_await std::move(starting);
    // Once they are in a room the choice is spent: kept, it would ask them along to the next one.
    if (!self || !_center.room() || _center.error())
        co_return;
    _chosen.clear();
    refresh();
}

void CouchScreen::refresh()
{
    const bool roomOpen = _center.room() != nullptr;
    const bool busy = _center.busy();
    _roomCard->setVisible(roomOpen);
    _back->setVisible(roomOpen && _center.floating());

    // Invitations first, then rooms the user is still counted in; rows kept per party.
    std::vector<CouchInviteRow *> rows;
    QList<std::pair<api::WatchParty, bool>> listed;
    for (const api::WatchParty &party : _center.invites())
        listed.append({ party, false });
    for (const api::WatchParty &party : _center.rejoinable())
        listed.append({ party, true });
    for (const auto &[party, stillIn] : listed) {
        CouchInviteRow *row = nullptr;
        for (CouchInviteRow *kept : _invites)
            if (kept->party() == party)
                row = kept;
        if (!row)
            row = new CouchInviteRow(_center, _state, party, this);
        row->refresh(stillIn);
        rows.push_back(row);
    }
    for (CouchInviteRow *gone : _invites) {
        if (std::find(rows.begin(), rows.end(), gone) == rows.end()) {
            gone->hide();
            _inviteColumn->removeWidget(gone);
            gone->deleteLater();
        }
    }
    for (CouchInviteRow *row : rows)
        _inviteColumn->removeWidget(row);
    for (int i = 0; i < int(rows.size()); ++i) {
        _inviteColumn->insertWidget(i, rows[size_t(i)]);
        rows[size_t(i)]->show();
    }
    _invites = rows;

    // One chip a friend, in the friend list's order.
    const QList<api::Profile> friends = _state.friends();
    std::vector<CouchFriendChip *> chips;
    for (const api::Profile &person : friends) {
        CouchFriendChip *chip = nullptr;
        for (CouchFriendChip *kept : _chips)
            if (kept->id() == person.id())
                chip = kept;
        if (!chip) {
            chip = new CouchFriendChip(person, _chipArea);
            connect(chip, &QPushButton::clicked, this, [this, id = person.id()] { toggle(id); });
        }
        chip->refresh(_state, person, _chosen.contains(person.id()));
        chips.push_back(chip);
    }
    for (CouchFriendChip *gone : _chips) {
        if (std::find(chips.begin(), chips.end(), gone) == chips.end()) {
            gone->hide();
            _chipArea->layout()->removeWidget(gone);
            gone->deleteLater();
        }
    }
    for (CouchFriendChip *chip : chips)
        _chipArea->layout()->removeWidget(chip);
    for (CouchFriendChip *chip : chips) {
        _chipArea->layout()->addWidget(chip);
        chip->show();
    }
    _chips = chips;
    _noFriends->setVisible(friends.isEmpty());

    _start->setText(roomOpen ? QStringLiteral("🍿 Invite them")
                             : QStringLiteral("🍿 Start watching"));
    bool fits = true;
    if (roomOpen)
        fits = _center.invitable(chosenFriends()).size() <= _center.freeSeats();
    _start->setEnabled(!_chosen.isEmpty() && !busy && fits);
    _camera->setEnabled(!_chosen.isEmpty() && !busy && !roomOpen);
}

} // namespace df
