/*
 * Shows the card for a film that each person watches in their own browser: who picked it and
 * where, a checklist of what is ready, and buttons for the next step. The stage builds its widgets
 * once; changes in the room, the app state, the browser player and the bridge all lead to refresh,
 * which reads the current state again and rewrites texts, styles and visibility. Each checklist
 * line is a small widget that fades its circle between grey and green when its state flips.
 */
#include "watch/stream_stage.h"

#include "state/app_state.h"
#include "watch/extension_setup.h"
#include "watch/room/browser_bridge.h"
#include "watch/room/watch_center.h"
#include "watch/room/watch_room.h"
#include "watch/stage_card_frame.h"
#include "widgets/flow_layout.h"
#include "widgets/laid_out_label.h"
#include "widgets/theme_colors.h"
#include "widgets/theme_theatre.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <df_core/async.h>
#include <df_motion/character/painter.h>
#include <df_motion/kit/tween.h>

namespace df {

namespace {

// Takes the place of a service's name when there is no film, no address, or an address of no
// recognised service.
const QString kYourBrowser = QStringLiteral("your browser");

struct StreamStageStyle
{
    int checkCircle = 18;
};

} // namespace

// The tween only moves a number over 300 ms; its callback asks for a repaint, and paintEvent turns
// the number into a colour.
StageCheck::StageCheck(kit::FrameClock &frames, QWidget *parent)
    : QWidget(parent)
    , _green(std::make_unique<kit::Tween>(
          frames, Millis(300), QEasingCurve::Linear, [this] { update(); }))
{
    const StreamStageStyle style;
    auto *row = new QHBoxLayout(this);
    // The left margin keeps the text off the circle, which is painted and not laid out: 18 for the
    // circle and 8 for the gap make 26.
    row->setContentsMargins(style.checkCircle + 8, 2, 0, 2);
    _text = new QLabel(this);
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    row->addWidget(_text, 1);
}

// The unique_ptr needs the complete Tween type to delete it, and this file includes it.
StageCheck::~StageCheck() = default;

void StageCheck::set(bool done, const QString &text)
{
    _text->setText(text);
    const QString variant = done ? QStringLiteral("checkDone") : QStringLiteral("checkWaiting");
    // Changing a property does not restyle a widget that is already polished, so the sheet has to
    // be applied again. The comparison spares that work on refreshes that change nothing.
    if (_text->property("variant").toString() != variant) {
        _text->setProperty("variant", variant);
        _text->style()->unpolish(_text);
        _text->style()->polish(_text);
    }
    // Comes after the text is set, since the wording may change while the state does not. Without
    // this return every refresh would aim the tween again.
    if (done == _done)
        return;
    _done = done;
    _green->aim(done ? 1.0 : 0.0);
}

QString StageCheck::text() const
{
    return _text->text();
}

void StageCheck::paintEvent(QPaintEvent *)
{
    const StreamStageStyle style;
    const QColor grey = theatreColors().stepWaiting;
    const QColor green = theatreColors().stepDone;
    // At 0 the circle is grey and at 1 green. The mark and its pen switch at once with _done, so
    // only the ground fades.
    const double t = _green->value();
    const QColor ground = motion::mix(grey, green, t);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(
        0, (height() - style.checkCircle) / 2.0, style.checkCircle, style.checkCircle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawEllipse(circle);
    painter.setPen(_done ? theatreColors().light : ThemeColors().muted);
    painter.drawText(circle, Qt::AlignCenter, _done ? QStringLiteral("✓") : QStringLiteral("…"));
}

StreamStage::StreamStage(
    WatchRoom &room, AppState &state, WatchCenter &center, kit::FrameClock &frames, QWidget *parent)
    : QWidget(parent)
    , _room(room)
    , _state(state)
    , _center(center)
    , _frames(frames)
{
    const StreamStageStyle style;
    StageCardFrame *frame = StageCardFrame::filling(this);
    QWidget *card = frame->card();

    _emoji = new LaidOutLabel(QString(), card, false);
    _emoji->setAlignment(Qt::AlignCenter);
    _emoji->setProperty("variant", QStringLiteral("streamEmoji"));
    frame->add(_emoji);
    _title = frame->addHeading();
    _picked = frame->addMutedLine(QString());
    _extension = new StageCheck(frames, card);
    _tab = new StageCheck(frames, card);
    _blocked = new StageCheck(frames, card);
    frame->add(_extension);
    frame->add(_tab);
    frame->add(_blocked);

    // Side by side the three texts do not fit the card: they wrap onto as many lines as its
    // width needs, down to one each on the smallest stage.
    auto *buttons = new QWidget(card);
    // The flow layout is what wraps the buttons; its own margins are cleared because the card
    // already has padding.
    auto *flow = new FlowLayout(buttons, 8);
    flow->setCentred(true);
    flow->setContentsMargins(0, 0, 0, 0);
    _add = new QPushButton(QStringLiteral("🧩 Add the extension"), buttons);
    _add->setProperty("variant", QStringLiteral("filled"));
    _open = new QPushButton(buttons);
    _float = new QPushButton(QStringLiteral("🫧 Float the call over the film"), buttons);
    _float->setProperty("variant", QStringLiteral("outlined"));
    for (QPushButton *button : { _add, _open, _float })
        flow->addWidget(button);
    frame->add(buttons);
    frame->addMutedLine(QStringLiteral("Talk freely: the film dips a little while friends "
                                       "speak. Headphones stop echoes."));

    // The three button handlers start coroutines they cannot await, so each hands its task to
    // detach with a label naming the work.
    connect(_add, &QPushButton::clicked, this, [this] {
        detach(showExtensionSetup(this, _center, _frames),
               QStringLiteral("watch: extension setup"));
    });
    connect(_open, &QPushButton::clicked, this, [this] {
        detach(_room.openInBrowser(), QStringLiteral("watch: opening the film in the browser"));
    });
    connect(_float, &QPushButton::clicked, this, [this] {
        detach(_center.setFloating(true), QStringLiteral("watch: floating the call"));
    });
    connect(&_room, &RoomReads::changed, this, &StreamStage::refresh);
    connect(&_state, &AppState::changed, this, &StreamStage::refresh);
    // Both the browser and the bridge may be null, and then there is nothing to listen to.
    if (const RoomBrowser *browser = _room.browser())
        connect(browser, &watch::RoomPlayer::changed, this, &StreamStage::refresh);
    if (BrowserBridge *bridge = _center.bridge())
        connect(bridge, &BrowserBridge::changed, this, &StreamStage::refresh);
    // The first fill: until this call the title, the checklist and the open button have no text.
    refresh();
}

// The match is exact and case-sensitive; any other name, the "your browser" fallback included,
// gets the television.
QString StreamStage::serviceEmoji(const QString &service)
{
    if (service == QLatin1String("Netflix"))
        return QStringLiteral("🍿");
    if (service == QLatin1String("YouTube"))
        return QStringLiteral("▶️");
    if (service == QLatin1String("Prime Video"))
        return QStringLiteral("📦");
    return QStringLiteral("📺");
}

QString StreamStage::serviceName() const
{
    const std::optional<watch::WatchMedia> &media = _room.media();
    if (!media || !media->url)
        return kYourBrowser;
    return watch::streamingService(*media->url).value_or(kYourBrowser);
}

bool StreamStage::connected() const
{
    return _room.browser() && _room.browser()->connected();
}

// Compares services, not addresses: with a Netflix film picked, a ready player and a tab on any
// Netflix address count as in step, while a YouTube tab does not.
bool StreamStage::inStep() const
{
    const RoomBrowser *browser = _room.browser();
    const std::optional<watch::WatchMedia> &media = _room.media();
    if (!_room.playerNow().ready || !browser || !media)
        return false;
    const std::optional<QString> tabUrl = browser->url();
    const std::optional<QString> tabService
        = tabUrl ? watch::streamingService(*tabUrl) : std::nullopt;
    // Testing tabService first means that a tab without an address, or on an unrecognised service,
    // is never in step.
    return tabService && tabService == media->service();
}

QString StreamStage::emoji() const
{
    return _emoji->text();
}

QString StreamStage::title() const
{
    return _title->text();
}

QString StreamStage::pickedLine() const
{
    return _picked->text();
}

void StreamStage::refresh()
{
    const std::optional<watch::WatchMedia> &media = _room.media();
    const QString service = serviceName();
    // Ids are compared in upper case, so one id written in two cases still matches. Without a film
    // this is false.
    const bool own = media && media->by.toUpper() == _room.me().toUpper();
    QString chooser = QStringLiteral("You");
    // The name falls back in steps: "You" for the user's own pick, the display name of a person
    // the app state knows, and "A friend" for an unknown id or no film.
    if (!own) {
        const std::optional<api::Profile> person
            = media ? _state.personById(media->by) : std::nullopt;
        chooser = person ? _state.displayName(*person) : QStringLiteral("A friend");
    }
    const bool isConnected = connected();
    const bool step = inStep();

    _emoji->setText(serviceEmoji(service));
    const QString title = media ? media->title : QString();
    _title->setText(QStringLiteral("“") + title + QStringLiteral("”"));
    _picked->setText(chooser + QStringLiteral(" picked this on ") + service
                     + QStringLiteral(". Everyone watches in their own browser, in step."));
    _extension->set(isConnected, QStringLiteral("Dovel Fennet extension in your browser"));
    _tab->set(step,
              step ? QStringLiteral("Your ") + service + QStringLiteral(" tab is in step")
                   : QStringLiteral("Open it in your browser (your own ") + service
                      + QStringLiteral(" account)"));
    const bool blocked = _center.bridge() && _center.bridge()->blocked();
    // Never marked done: the line is an instruction, visible only while the bridge reports that
    // playing is blocked, and it disappears instead of turning green.
    _blocked->set(false,
                  QStringLiteral("Click play once in the browser tab, so it may play by "
                                 "itself"));
    _blocked->setVisible(blocked);
    _add->setVisible(!isConnected);
    _open->setText(QStringLiteral("↗ Open on ") + service);
    // Keeps one filled button between these two. Until the extension is connected that is the one
    // that adds it; afterwards that button is hidden and this one takes the filled look.
    _open->setProperty("variant",
                       isConnected ? QStringLiteral("filled") : QStringLiteral("outlined"));
    // Applies the sheet again for the new variant, as the checklist lines do.
    _open->style()->unpolish(_open);
    _open->style()->polish(_open);
    // Offered only to someone who did not pick the film and whose tab is not yet in step.
    _open->setVisible(!step && !own);
    _float->setVisible(_center.canFloat());
}

} // namespace df
