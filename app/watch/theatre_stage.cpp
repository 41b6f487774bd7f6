/*
 * Shows what the theatre's stage holds at the moment: the film, a friend's screen, a streaming or
 * countdown view, or a card for choosing something, all inside one rounded 16:9 frame. A change in
 * the room makes the stage gather facts, have stageLayers turn them into a set of layers, create
 * or drop widgets to match, then lay them out and stack them. The choosing card rebuilds its
 * contents when a key made from its state changes. Its buttons start coroutines that ask for a
 * file or a line of text and hand the answer to the room, mostly through one method that keeps the
 * busy flag and the error. Coroutines that wait on a dialog or the room check that the card still
 * exists before they touch it again.
 */
#include "watch/theatre_stage.h"

#include "state/app_state.h"
#include "watch/countdown_stage.h"
#include "watch/extension_setup.h"
#include "watch/room/film_view.h"
#include "watch/room/watch_center.h"
#include "watch/room/watch_room.h"
#include "watch/sharing_chip.h"
#include "watch/stream_stage.h"
#include "watch/theatre_decor.h"
#include "watch/theatre_seats.h"
#include "widgets/dialog_result.h"
#include "widgets/flow_layout.h"
#include "widgets/laid_out_label.h"
#include "widgets/plain_label.h"
#include "widgets/theme_theatre.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include <df_core/async.h>
#include <df_motion/kit/blurred_fill.h>

namespace df {

namespace {

// The painted black and the film view both take this radius, so their corners meet; the glow adds
// 2 because its shape is 2 pixels larger on each side.
constexpr int kStageRadius = TheatreShapes {}.stage;
// The gap between the frame's edge and the layers that do not fill it, the choosing card and the
// streaming view.
constexpr int kCardMargin = 16;

QLabel *stageChip(QWidget *parent)
{
    // It names a friend, whose name may hold emoji.
    QLabel *chip = new LaidOutLabel(QString(), parent, false);
    chip->setProperty("variant", QStringLiteral("stageChip"));
    return chip;
}

constexpr int kCardWidth = 400;
constexpr int kCardPadding = 24;
constexpr int kCardInset = 12; // round the card, inside the stage's margin

QPushButton *cardButton(const QString &text, const QString &kind, QWidget *parent)
{
    // A button takes '&' as a shortcut mark.
    auto *button = new QPushButton(QString(text).replace(u'&', QStringLiteral("&&")), parent);
    button->setCursor(Qt::PointingHandCursor);
    // Screen readers get the text as written, without the doubled mark: "A & B" is stored on the
    // button as "A && B" but announced as "A & B".
    button->setAccessibleName(text);
    // Polished at once, so the card can count its lines before it shows.
    button->setProperty("variant", kind);
    button->ensurePolished();
    return button;
}

// Gives the chosen path, or nothing when the dialog is cancelled or accepted without a file.
QCoro::Task<std::optional<QString>> pickVideoFile(QWidget *over)
{
    auto *dialog = new QFileDialog(over ? over->window() : nullptr);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Videos (*.mp4 *.mkv *.mov *.m4v *.webm *.avi *.ts)"));
    // Shared between the handler and this coroutine, so the path can be read after the wait
    // without going back to the dialog.
    auto chosen = std::make_shared<QString>();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString &file) {
        *chosen = file;
    });
    const int result = co_await dialogResult(dialog);
    if (result != QDialog::Accepted || chosen->isEmpty())
        co_return std::nullopt;
    co_return *chosen;
}

// One dialog for two questions, with forLink choosing the wording. An accepted answer comes back
// untrimmed and may be empty, so the caller decides what a blank line means; nothing comes back on
// cancel.
QCoro::Task<std::optional<QString>> askLine(QWidget *over, bool forLink)
{
    auto *dialog = new QDialog(over ? over->window() : nullptr);
    dialog->setModal(true);
    // setModal alone would block the whole application; this narrows it to the window the dialog
    // belongs to.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(forLink ? QStringLiteral("Paste a video link")
                                   : QStringLiteral("What are you watching?"));
    auto *column = new QVBoxLayout(dialog);
    auto *field = new QLineEdit(dialog);
    field->setFixedWidth(forLink ? 380 : 360);
    field->setPlaceholderText(forLink ? QStringLiteral("https://…/film.mp4")
                                      : QStringLiteral("Panchayat, season 3, episode 2"));
    field->setAccessibleName(dialog->windowTitle());
    column->addWidget(field);
    QLabel *note
        = plainLabel(forLink ? QStringLiteral(
                         "A direct link to a video file or stream. Everyone plays the same link.")
                             : CountdownStage::kDialogNote,
                     dialog);
    // Held to the field's width, so a long note does not stretch the dialog.
    note->setMaximumWidth(field->width());
    column->addWidget(note);
    auto *buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    buttons->addButton(forLink ? QStringLiteral("Play it") : QStringLiteral("Ready"),
                       QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
    column->addWidget(buttons);
    field->setFocus();
    auto text = std::make_shared<QString>();
    // The text is copied out while the field still exists; after the wait the coroutine reads this
    // copy and not the widget.
    QObject::connect(dialog, &QDialog::accepted, dialog, [text, field] { *text = field->text(); });
    const int result = co_await dialogResult(dialog);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return *text;
}

} // namespace

ScreenStage::ScreenStage(RoomReads &room, AppState &state, kit::FrameClock &frames, QWidget *parent)
    : QWidget(parent)
    , _room(room)
    , _state(state)
    // The wait for a friend's screen always hops, still flag or not.
    , _popcorn(new Popcorn(kOnItsWay, false, frames, this))
    , _chip(stageChip(this))
{
    connect(&_room, &RoomReads::changed, this, &ScreenStage::refresh);
    // The signal reports later changes, so a share already running when this is built has to be
    // picked up here.
    refresh();
}

QString ScreenStage::chipText() const
{
    return _chip->text();
}

// Brings the view, the waiting popcorn and the chip in line with the room. Each part is compared
// with what it already shows, since the signal also comes for changes that have nothing to do with
// the shared screen.
void ScreenStage::refresh()
{
    const std::optional<QString> sharer = _room.sharer();
    const std::optional<CallView> picture = sharer ? _room.screenOf(*sharer) : std::nullopt;
    // The view is replaced only when the picture differs; otherwise unrelated changes in the room
    // would tear down a running video and start it again.
    if (picture != _shown) {
        delete _view;
        _view = nullptr;
        _shown = picture;
        // A picture can come without a renderer. It is still remembered in _shown, but _view stays
        // null and the popcorn goes on waiting.
        if (picture && picture->renderer)
            _view = picture->renderer->newView(VideoFit::contain, false, this);
        if (_view) {
            _view->setGeometry(rect());
            _view->show();
            // A new child lands on top of its siblings, so the chip has to be lifted above the
            // fresh view.
            _chip->raise();
        }
    }
    _popcorn->setVisible(!_view);
    // A call that could not connect brings no screen: waiting on would only mislead.
    const bool failed = sharer && _room.linkTo(*sharer) == watch::CallLink::failed;
    const QString wait = failed ? theatre::CamTile::kFailed : kOnItsWay;
    if (_popcorn->message() != wait) {
        _popcorn->setMessage(wait);
        // The new message may have another size, and the popcorn is placed by its size hint, so it
        // must be centred again.
        placePopcorn();
    }
    const QString text = QStringLiteral("🖥️ %1 is sharing their screen")
                             .arg(sharer ? theatre::nameOf(_state, *sharer) : QString());
    if (_chip->text() != text) {
        _chip->setText(text);
        placeChip();
    }
}

void ScreenStage::placeChip()
{
    // The open curtains still hang over the sides and the valance over the top: the chip goes
    // where the friend's screen shows.
    const int side = static_cast<int>(std::ceil(width() * Curtains::kOpen)) + 12;
    // What is left between the two curtains; a very narrow stage gives 0 and not a negative width.
    const int room = std::max(width() - 2 * side, 0);
    // Wrapping is switched off before measuring, so the hint is that of a single line. Without
    // this, a chip that wrapped once would be measured as wrapped after the stage grew wider.
    _chip->setWordWrap(false);
    QSize size = _chip->sizeHint();
    if (size.width() > room) {
        _chip->setWordWrap(true);
        size = QSize(room, _chip->heightForWidth(room));
    }
    _chip->setGeometry(QRect(QPoint(side, Curtains::kValance + 12), size));
}

void ScreenStage::placePopcorn()
{
    const QSize hint = _popcorn->sizeHint();
    _popcorn->setGeometry(
        QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
}

void ScreenStage::resizeEvent(QResizeEvent *)
{
    if (_view)
        _view->setGeometry(rect());
    placePopcorn();
    placeChip();
}

namespace theatre {

Banner::Banner(QWidget *parent)
    : QWidget(parent)
    , _line(plainLabel(kText, this, false))
{
    _line->setProperty("variant", QStringLiteral("stageNotice"));
    _line->setAccessibleName(kText);
    // The banner lies over other layers, so clicks on it go to what is beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString Banner::shownText() const
{
    return _line->text();
}

// The width does not matter: the line is cut short with an ellipsis and not wrapped, so its height
// stays that of one line.
int Banner::heightForWidth(int) const
{
    return _line->sizeHint().height();
}

void Banner::resizeEvent(QResizeEvent *)
{
    _line->setGeometry(rect());
    // Shortened from the full text and not from what the label holds, so a banner made narrow gets
    // its words back when it widens. The accessible name keeps the full sentence throughout.
    _line->setText(
        _line->fontMetrics().elidedText(kText, Qt::ElideRight, _line->contentsRect().width()));
}

// Everything the card's contents depend on, gathered before any widget is touched. A new input to
// build() belongs here and in key(), or a change in it will not reach the screen.
struct StageCard::Look
{
    enum class Kind { popcorn, pick, copy, waiting } kind = Kind::popcorn;
    QString text; // popcorn message or heading
    bool alone = false;
    bool browser = false;
    std::optional<QString> error;

    QString key() const
    {
        // The mark before the error tells an empty error from none. A pick card for someone alone,
        // without the browser choice or an error, gives "1|What are we watching?|1|0|"; an error
        // "X" would end it in "|!X".
        return QStringLiteral("%1|%2|%3|%4|%5")
            .arg(int(kind))
            .arg(text)
            .arg(alone)
            .arg(browser)
            .arg(error ? QStringLiteral("!") + *error : QString());
    }
};

StageCard::StageCard(const House &house, QWidget *parent)
    : QWidget(parent)
    , _house(house)
    , _pickFile(pickVideoFile)
    , _askText(askLine)
{
    connect(&_house.room, &RoomReads::changed, this, &StageCard::refresh);
    refresh();
}

// What the popcorn says, or nothing when the card may show. Joining is tested first, so it wins
// over a choice under way or a loading player.
std::optional<QString> StageCard::popcornMessage() const
{
    if (_house.room.status() == watch::RoomStatus::joining)
        return kFinding;
    if (_busy || _house.room.playerNow().loading)
        return kGettingReady;
    return std::nullopt;
}

// Set for the pick and copy cards; build() clears it, so it is empty while popcorn shows.
QString StageCard::heading() const
{
    return _heading;
}

// Turns the room's state into a Look and rebuilds when its key differs from the last one. The
// order of the cases matters: waiting for the room or a choice comes before the card, no media
// before a missing copy, and what is left is waiting on the player.
void StageCard::refresh()
{
    Look look;
    look.error = _error;
    look.browser = _house.room.hasBrowser();
    look.alone = _house.room.alone();
    const std::optional<watch::WatchMedia> &media = _house.room.media();
    if (const std::optional<QString> waiting = popcornMessage()) {
        look.kind = Look::Kind::popcorn;
        look.text = *waiting;
    } else if (!media) {
        look.kind = Look::Kind::pick;
        look.text = QStringLiteral("What are we watching?");
    } else if (_house.room.needsCopy()) {
        look.kind = Look::Kind::copy;
        // The chooser's own choice, in a room they came back to, asks them for their copy too.
        QString chooser = QStringLiteral("Your friend");
        // Ids are compared without regard to case, so the same person is recognised however the id
        // was written.
        if (media->by.toUpper() == _house.room.me().toUpper())
            chooser = QStringLiteral("You");
        else if (const std::optional<api::Profile> person = _house.state.personById(media->by))
            chooser = _house.state.displayName(*person);
        // Both values go in with one call, so a percent sign followed by a digit in a friend's
        // name is not taken for the title's place.
        look.text = QStringLiteral("%1 picked “%2”").arg(chooser, media->title);
    } else {
        look.kind = Look::Kind::waiting;
        look.text = _house.room.playerNow().error.value_or(kGettingReady);
    }
    // An unchanged look leaves the widgets alone; a rebuild would lose the scroll position and the
    // focused button and start the animation over.
    if (look.key() == _shownKey)
        return;
    _shownKey = look.key();
    build(look);
}

// Makes the contents anew for one look. Popcorn becomes the body itself; the other kinds put a
// card inside a scroll area, so a small stage can still reach its whole length.
void StageCard::build(const Look &look)
{
    delete _body;
    _body = nullptr;
    // These three point at the old body or into it, so they are cleared together with it. Later
    // placeBody and fitCard use null to tell which kind of body there is.
    _popcorn = nullptr;
    _card = nullptr;
    _choices = nullptr;
    _heading.clear();
    if (look.kind == Look::Kind::popcorn) {
        _popcorn = new Popcorn(look.text, _house.still, _house.frames, this);
        _body = _popcorn;
        placeBody();
        _body->show();
        return;
    }
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder grows to the visible area when the card is short, which gives the stretches above
    // and below it room to centre it, and scrolls when the card is taller.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setProperty("variant", QStringLiteral("stageScroll"));
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent: the scroll area takes ownership of it in setWidget below.
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *centring = new QVBoxLayout(holder);
    centring->setContentsMargins(kCardInset, kCardInset, kCardInset, kCardInset);
    auto *card = new QFrame(holder);
    _card = card;
    card->setObjectName(QStringLiteral("theatreCard"));
    card->setMaximumWidth(kCardWidth);
    const TheatreColors &c = theatreColors();
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 8);
    shadow->setColor(withAlpha(c.dark, 90));
    card->setGraphicsEffect(shadow);
    centring->addStretch();
    centring->addWidget(card, 0, Qt::AlignHCenter);
    centring->addStretch();
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(kCardPadding, 22, kCardPadding, 22);
    column->setSpacing(10);
    auto addText = [card, column](const QString &text, const QString &variant) {
        // A heading names a film or a friend: either may hold emoji.
        QLabel *label = new LaidOutLabel(text, card);
        label->setAlignment(Qt::AlignHCenter);
        label->setProperty("variant", variant);
        // Its font before fitCard counts its lines.
        label->ensurePolished();
        column->addWidget(label);
        return label;
    };
    const QString headingVariant = QStringLiteral("stageHeading");
    const QString smallVariant = QStringLiteral("stageSmall");
    QPointer<StageCard> self(this);
    // Wraps a step into a click handler that starts it as a detached task. The guarded pointer
    // makes a late click do nothing once the card is gone. In the steps below, c names the card
    // and not the colours above.
    auto run = [self](auto step) {
        return [self, step] {
            if (self)
                detach(step(*self), QStringLiteral("watch: a choice on the stage card"));
        };
    };
    if (look.kind == Look::Kind::waiting) {
        // This popcorn sits in the card's column and is not kept in _popcorn, so placeBody treats
        // the body as a scroll area. The minimum size stops the column from squeezing it.
        auto *popcorn = new Popcorn(look.text, _house.still, _house.frames, card);
        popcorn->setMinimumSize(popcorn->sizeHint());
        column->addWidget(popcorn, 0, Qt::AlignHCenter);
    } else if (look.kind == Look::Kind::pick) {
        _heading = look.text;
        addText(look.text, headingVariant);
        addText(look.alone ? QStringLiteral("Pick something while your friend comes in.")
                           : QStringLiteral("Pick something for everyone."),
                QStringLiteral("stageBody"));
        auto *buttons = new QWidget(card);
        auto *flow = new FlowLayout(buttons, 10);
        flow->setLineGap(8);
        flow->setCentred(true);
        flow->setContentsMargins(0, 2, 0, 4);
        auto add = [buttons, flow](QPushButton *button, std::function<void()> tap) {
            // The buttons' container is the context, so the connections end with it when the card
            // is rebuilt.
            QObject::connect(button, &QPushButton::clicked, buttons, std::move(tap));
            flow->addWidget(button);
        };
        add(cardButton(
                QStringLiteral("🎞️ A movie file"), QStringLiteral("stageFilled"), buttons),
            run([](StageCard &c) { return c.file(false); }));
        add(cardButton(QStringLiteral("🔗 A video link"), QStringLiteral("stageOutlined"), buttons),
            run([](StageCard &c) { return c.link(); }));
        // Offered only in a room with a browser. The flag is part of the key, so the button comes
        // and goes with it.
        if (look.browser)
            add(cardButton(QStringLiteral("📺 Netflix, Prime & more"),
                           QStringLiteral("stageOutlined"),
                           buttons),
                run([](StageCard &c) { return c.stream(); }));
        add(cardButton(QStringLiteral("⏱️ On a TV or phone"),
                       QStringLiteral("stageOutlined"),
                       buttons),
            run([](StageCard &c) { return c.countdown(); }));
        // The buttons are polished as they are made (see cardButton); their lines are counted in
        // fitCard.
        _choices = buttons;
        column->addWidget(buttons);
        addText(QStringLiteral("Files stay on your computer. Each friend picks their own copy, and "
                               "Dovel Fennet keeps you in step."),
                smallVariant);
    } else {
        _heading = look.text;
        addText(look.text, headingVariant);
        addText(QStringLiteral("Pick your copy of it on this computer."),
                QStringLiteral("stageBody"));
        QPushButton *mine = cardButton(
            QStringLiteral("🎞️ Pick my copy"), QStringLiteral("stageFilled"), card);
        connect(mine, &QPushButton::clicked, card, run([](StageCard &c) { return c.file(true); }));
        column->addWidget(mine, 0, Qt::AlignHCenter);
        QPushButton *other = cardButton(QStringLiteral("Choose something else for everyone"),
                                        QStringLiteral("stageText"),
                                        card);
        // Unlike the button above, this replaces the film for the whole room.
        connect(
            other, &QPushButton::clicked, card, run([](StageCard &c) { return c.file(false); }));
        column->addWidget(other, 0, Qt::AlignHCenter);
    }
    if (look.error)
        addText(*look.error, QStringLiteral("stageError"));
    scroll->setWidget(holder);
    // A scroll area fills its widget's background; the stage shows round the card.
    holder->setAutoFillBackground(false);
    _body = scroll;
    // Placed before it is shown, so it does not appear at a default size first. A child added to a
    // parent already on screen stays hidden until show() is called.
    placeBody();
    _body->show();
}

// Popcorn is centred at its own size; a scroll area fills the whole widget and has its card
// measured again for the new width.
void StageCard::placeBody()
{
    if (!_body)
        return;
    if (_body == _popcorn) {
        const QSize hint = _popcorn->sizeHint();
        _popcorn->setGeometry(
            QRect(QPoint((width() - hint.width()) / 2, (height() - hint.height()) / 2), hint));
        return;
    }
    _body->setGeometry(rect());
    fitCard();
}

void StageCard::fitCard()
{
    if (!_card)
        return;
    // The boxes round the card do not ask a wrapped line for its height at the card's width:
    // left to them, a heading that wraps to a third line loses it. The width is fixed here
    // and each line's height counted for it.
    // The scroll area fills the card's place, less its bar while the card is taller than that.
    auto *scroll = static_cast<QScrollArea *>(_body);
    int room = this->width();
    // Asks whether the bar would show if the scroll area did, which also works during build(),
    // before the body is visible.
    if (scroll->verticalScrollBar()->isVisibleTo(scroll))
        room -= scroll->verticalScrollBar()->sizeHint().width();
    // With no bar, a widget 300 wide gives a card of 276 and 228 for its text. One 500 wide would
    // give 476, which is cut to 400, leaving 352 for the text.
    const int width = std::clamp(room - 2 * kCardInset, 0, kCardWidth);
    const int inside = std::max(0, width - 2 * kCardPadding);
    _card->setFixedWidth(width);
    for (QLabel *label : _card->findChildren<QLabel *>()) {
        if (!label->wordWrap())
            continue;
        // A label's height for a width is never below its minimum: the last one goes first.
        label->setMinimumHeight(0);
        label->setMinimumHeight(label->heightForWidth(inside));
    }
    // The buttons break into more lines as the card narrows, so their height has to be counted for
    // the same inner width as the text.
    if (_choices)
        _choices->setFixedHeight(_choices->layout()->heightForWidth(inside));
}

// Paints nothing itself, so the layers beneath show round the card.
void StageCard::paintEvent(QPaintEvent *) { }

void StageCard::resizeEvent(QResizeEvent *)
{
    placeBody();
}

// Runs one room action with the card turned to popcorn, then shows its result. An action gives
// nothing on success or a sentence for the card. It is taken by reference, so the caller must keep
// it alive until this task ends, as file(), link() and stream() do by awaiting it.
QCoro::Task<> StageCard::go(const Choice &action)
{
    // popcornMessage() reads this flag, so the refresh below takes the buttons away and a second
    // choice cannot be tapped during the first.
    _busy = true;
    _error.reset();
    refresh();
    std::optional<QString> outcome;
    bool alive = true;
    try {
        // Two layers of optional: the outer is empty when the card was destroyed during the wait,
        // the inner is the action's own error, if it had one.
        const std::optional<std::optional<QString>> result
            = co_await whileAlive(this, [&action] { return action(); });
        alive = result.has_value();
        if (result)
            outcome = *result;
    } catch (...) {
        // Whatever the room threw, the card says so in a sentence and is free again.
        outcome = kDidNotWork;
    }
    // The card is gone here, so no member may be touched.
    if (!alive)
        co_return;
    // Cleared before the refresh, or the card would stay on popcorn. With an error the card
    // returns with that line at its foot; without one the room's state decides what shows.
    _busy = false;
    _error = outcome;
    refresh();
}

// Asks for a file, then either sets it as this person's copy of the film already chosen or chooses
// it for everyone, with a title drawn from the file name.
QCoro::Task<> StageCard::file(bool ownCopy)
{
    const std::optional<std::optional<QString>> picked
        = co_await whileAlive(this, [this] { return _pickFile(this); });
    // The first test is for a card destroyed while the dialog was open, the second for a cancelled
    // dialog.
    if (!picked || !*picked)
        co_return;
    const QString path = **picked;
    WatchRoom *room = &_house.room;
    Choice choice;
    if (ownCopy) {
        // The action captures the room and the path but not the card, so running it does not
        // depend on the card's members.
        choice = [room, path] { return room->pickMyCopy(path); };
    } else {
        QString title = theatre::fileTitle(QFileInfo(path).fileName());
        if (title.isEmpty())
            title = QStringLiteral("A film");
        choice = [room, path, title] { return room->chooseFile(path, title); };
    }
    QCoro::Task<> going = go(choice);
    co_await std::move(going);
}

QCoro::Task<> StageCard::link()
{
    const std::optional<std::optional<QString>> typed
        = co_await whileAlive(this, [this] { return _askText(this, true); });
    // A blank line counts as cancelling. Other text is passed on as typed, with its outer spaces.
    if (!typed || !*typed || (*typed)->trimmed().isEmpty())
        co_return;
    const QString text = **typed;
    WatchRoom *room = &_house.room;
    const Choice choice = [room, text] { return room->chooseLink(text); };
    QCoro::Task<> going = go(choice);
    co_await std::move(going);
}

// Hands the text straight to the room, without go(), so there is no busy state or error line.
// Unlike a link, an empty answer is accepted and passed on.
QCoro::Task<> StageCard::countdown()
{
    const std::optional<std::optional<QString>> typed
        = co_await whileAlive(this, [this] { return _askText(this, false); });
    if (!typed || !*typed)
        co_return;
    _house.room.chooseCountdown(**typed);
}

QCoro::Task<> StageCard::stream()
{
    // Read again at the tap, because the browser may have connected or dropped since the button
    // was made.
    if (_house.room.hasBrowser() && _house.room.browserConnected()) {
        WatchRoom *room = &_house.room;
        const Choice choice = [room] { return room->chooseStream(); };
        QCoro::Task<> going = go(choice);
        co_await std::move(going);
        co_return;
    }
    // Without the extension there is nothing to choose yet: the person is shown how to add it.
    QCoro::Task<> showing = showExtensionSetup(this, _house.center, _house.frames);
    co_await std::move(showing);
}

Stage::Stage(const House &house, QWidget *parent)
    : QWidget(parent)
    , _house(house)
    , _frame(new QWidget(this))
    , _curtains(nullptr)
{
    // The curtains are made once and stay, while the other layers come and go. They must exist
    // before the first refresh, which uses them without a null check.
    _curtains = new Curtains(false, _house.still, _house.frames, _frame);
    connect(&_house.room, &RoomReads::changed, this, &Stage::refresh);
    refresh();
}

// The largest 16:9 rectangle inside the margins, centred. A stage of 1000 by 500 leaves 960 by
// 488; the full width would need a height of 540, so the height rules and the frame is 867 by 488
// at (66, 4). A stage smaller than its margins gives an empty rectangle.
QRect Stage::frameRect() const
{
    const QRect area = rect().adjusted(20, 4, -20, -8);
    double w = area.width();
    double h = w * 9 / 16;
    if (h > area.height()) {
        h = area.height();
        w = h * 16 / 9;
    }
    const QSize size(int(std::max(w, 0.0)), int(std::max(h, 0.0)));
    return QRect(QPoint(area.x() + (area.width() - size.width()) / 2,
                        area.y() + (area.height() - size.height()) / 2),
                 size);
}

// The glow is brighter while a film plays with no card over it, and dim otherwise.
double Stage::glowOpacity() const
{
    const bool filmShows = _layers.film && _house.room.media() && !_layers.card;
    return filmShows && _house.room.playing() ? 0.32 : 0.14;
}

void Stage::refresh()
{
    const std::optional<watch::WatchMedia> &media = _house.room.media();
    StageFacts facts;
    facts.sharer = _house.room.sharer().has_value();
    if (media)
        facts.kind = media->kind;
    facts.ready = _house.room.playerNow().ready;
    facts.needsCopy = _house.room.needsCopy();
    facts.ownShare = _house.room.avOf(_house.room.me()).screen;
    facts.mismatch = _house.room.lengthMismatch();
    const StageLayers was = _layers;
    _layers = stageLayers(facts);

    // The film's picture belongs to the player; the stage only places it.
    if (_layers.film && !_film) {
        // The player may not have a view yet; _film then stays null and the next change in the
        // room asks again.
        if (QWidget *view = _house.room.filmView()) {
            _film = view;
            // Changing the parent hides a widget; the setVisible call below brings it back when
            // the film layer is wanted.
            view->setParent(_frame);
            // The film is not in the stacking list in place(), so it is put at the bottom here and
            // the other layers are raised above it.
            view->lower();
            // The picture keeps inside the stage's rounded corners, as the curtains do.
            if (auto *film = qobject_cast<FilmView *>(view))
                film->setCornerRadius(kStageRadius);
        }
    }
    if (_film)
        _film->setVisible(_layers.film);

    // Makes a layer when it is first wanted and drops it when it no longer is; one that is still
    // wanted keeps its widget and its state.
    auto keep = [this](auto *&slot, bool wanted, auto make) {
        if (wanted && !slot)
            slot = make();
        else if (!wanted && slot) {
            // A layer may be asking for this change from one of its own buttons.
            slot->hide();
            // The old widget remains a child of the frame until the event loop deletes it. The
            // slot is cleared at once, so a layer wanted again in the meantime is made new.
            slot->deleteLater();
            slot = nullptr;
        }
    };
    keep(_screen, _layers.screen, [this] {
        return new ScreenStage(_house.room, _house.state, _house.frames, _frame);
    });
    keep(_stream, _layers.stream, [this] {
        return new StreamStage(_house.room, _house.state, _house.center, _house.frames, _frame);
    });
    keep(_countdown, _layers.countdown, [this] {
        return new CountdownStage(_house.room, _house.still, _house.frames, _frame);
    });
    keep(_chip, _layers.sharingChip, [this] { return new SharingChip(_house.room, _frame); });
    keep(_card, _layers.card, [this] { return new StageCard(_house, _frame); });
    keep(_banner, _layers.banner, [this] { return new Banner(_frame); });
    _curtains->setOpen(_layers.curtainsOpen, _house.still);
    place();
    if (!(was == _layers))
        update();
}

// Lays out the layers inside the frame and puts them in order. It runs after every refresh as well
// as on a resize, since new layers have no geometry yet and the chip's size hint may have changed.
void Stage::place()
{
    const QRect frame = frameRect();
    // The frame's black and its rounded corners are painted by the stage, and the curtains clip
    // themselves to them: a mask of that shape costs more than the whole picture.
    _frame->setGeometry(frame);
    const QRect inside(QPoint(0, 0), frame.size());
    if (_film)
        _film->setGeometry(inside);
    if (_screen)
        _screen->setGeometry(inside);
    _curtains->setGeometry(inside);
    if (_stream)
        _stream->setGeometry(inside.adjusted(kCardMargin, kCardMargin, -kCardMargin, -kCardMargin));
    if (_countdown)
        _countdown->setGeometry(inside);
    if (_chip) {
        const QSize hint = _chip->sizeHint();
        _chip->setGeometry(
            QRect(QPoint(inside.width() - 12 - hint.width(), inside.height() - 12 - hint.height()),
                  hint));
    }
    if (_card)
        _card->setGeometry(inside.adjusted(kCardMargin, kCardMargin, -kCardMargin, -kCardMargin));
    if (_banner) {
        // Leaves 12 pixels on either side: a frame 867 wide gives a banner 843 wide.
        const int w = std::max(0, inside.width() - 24);
        _banner->setGeometry(QRect(12,
                                   12,
                                   w,
                                   _banner->heightForWidth(w) > 0 ? _banner->heightForWidth(w)
                                                                  : _banner->sizeHint().height()));
    }
    // Bottom to top, as the layers are listed.
    QList<QWidget *> order;
    for (QWidget *layer : { static_cast<QWidget *>(_screen),
                            static_cast<QWidget *>(_curtains),
                            static_cast<QWidget *>(_stream),
                            static_cast<QWidget *>(_countdown),
                            static_cast<QWidget *>(_chip),
                            static_cast<QWidget *>(_card),
                            static_cast<QWidget *>(_banner) }) {
        if (layer)
            order.append(layer);
    }
    // Restacked only when out of order: each raise repaints the whole layer, and the room's
    // every change comes through here.
    QList<QWidget *> stacked;
    // Qt keeps child widgets in stacking order, bottom first, so this list can be compared
    // directly with the wanted one. The film and layers waiting to be deleted are left out.
    for (QObject *child : _frame->children()) {
        if (order.contains(child))
            stacked.append(static_cast<QWidget *>(child));
    }
    for (QWidget *layer : std::as_const(order)) {
        // The comparison does not change during the loop, so once anything is out of place all the
        // layers are raised in turn. With curtains and card up and a new screen on top of them,
        // raising screen, curtains and card ends in the right order.
        if (stacked != order)
            layer->raise();
        layer->show();
    }
}

void Stage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect frame = frameRect();
    if (frame.isEmpty())
        return;
    const double opacity = glowOpacity();
    // The blurred glow is kept as an image and drawn again when the frame's size or the opacity
    // changes; other repaints just copy it.
    if (_glowSize != frame.size() || _glowOpacity != opacity) {
        // The glow reaches about three sigmas past the frame.
        const int reach = 64;
        const double ratio = devicePixelRatioF();
        // Sized in device pixels: an 867 by 488 frame needs 995 by 616 with the reach, or 1990 by
        // 1232 at a ratio of 2. Setting the ratio on the image lets the drawing below go on in
        // logical pixels.
        _glow = QImage((frame.size() + QSize(2 * reach, 2 * reach)) * ratio,
                       QImage::Format_ARGB32_Premultiplied);
        _glow.setDevicePixelRatio(ratio);
        _glow.fill(Qt::transparent);
        QPainter blur(&_glow);
        blur.setRenderHint(QPainter::Antialiasing);
        QPainterPath glow;
        glow.addRoundedRect(QRectF(QPointF(reach, reach), frame.size()).adjusted(-2, -2, 2, 2),
                            kStageRadius + 2,
                            kStageRadius + 2);
        QColor pale = theatreColors().lightInk;
        pale.setAlphaF(opacity);
        // Three times the 20 given here, plus the 2 pixels the shape is enlarged by, makes 62,
        // which fits in the reach of 64. A wider blur needs a larger reach, or the glow ends in a
        // hard edge.
        kit::fillBlurred(blur, glow, pale, 20);
        _glowSize = frame.size();
        _glowOpacity = opacity;
    }
    // The offset must equal the reach used when the image was made, or the glow slips away from
    // the frame.
    painter.drawImage(frame.topLeft() - QPoint(64, 64), _glow);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theatreColors().dark);
    // Painted over the glow's middle, so the glow shows only round the frame's edge.
    painter.drawRoundedRect(frame, kStageRadius, kStageRadius);
}

void Stage::resizeEvent(QResizeEvent *)
{
    place();
}

} // namespace theatre
} // namespace df
