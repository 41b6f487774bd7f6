/*
 * Shows one friend's chat and turns typing and taps into sends. State flows one way:
 * AppState::changed runs refresh(), which copies the friend, the moments, the messages and the
 * busy flag into the child widgets. Input flows back through detached coroutines that await the
 * state or a service and clear the composer once that succeeds. The coroutines share _composer,
 * _person, _preview and _chosenTime, which can change while they wait, so they take copies of the
 * text and time they need and stop when whileAlive gives no result.
 */
#include "chat_pane.h"

#include "chat/chat_header.h"
#include "chat/chat_text.h"
#include "chat/chat_widgets.h"
#include "chat/conversation_view.h"
#include "chat/gesture_stage.h"
#include "chat/planned_strip.h"
#include "chat/tile_grid.h"
#include "chat/time_pickers.h"
#include "reminders/reminders.h"
#include "state/app_state.h"
#include "widgets/character_limit.h"
#include "widgets/chat_icons.h"
#include "widgets/dialog_result.h"
#include "widgets/message_area.h"
#include "widgets/variant.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <df_core/async.h>

namespace df {
namespace {

// Id of the gesture that carries typed lines and sparks; if the catalogue has none, submit() and
// an immediate spark send nothing.
const QString kWave = QStringLiteral("wave");
// A year ahead is as far as the day can be picked.
constexpr qint64 kLatestPick = 31'536'000;

QPushButton *chip(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("variant", QStringLiteral("chip"));
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    return button;
}

} // namespace

// The initialisers rely on the order of the members in the class: _state, _person and _style are
// ready before the widgets built from them, and own() reads nothing but _state. The clock must not
// be null, as it is dereferenced here and used again in refresh() and pickTime().
ChatPane::ChatPane(
    AppState &state, api::Profile person, bool reduceMotion, ChatServices services, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _person(std::move(person))
    , _reduceMotion(reduceMotion)
    , _services(services)
    , _header(new ChatHeader(state, _person, services.e2ee, this, _style, services.watch))
    , _stage(new GestureStage({ .friendProfile = _person,
                                .own = own(),
                                .fresh = state.freshWith(_person.id()),
                                .still = reduceMotion },
                              state.catalogue(),
                              *services.clock,
                              this,
                              _style))
    , _conversation(new ConversationView(this, _style))
    , _error(new Strip(_style.colors.paleRose, TextTone::error, _style.stripPixels, this))
    , _notice(new Strip(
          [this] {
              QColor ground = _style.colors.lavender;
              ground.setAlphaF(_style.noticeOpacity);
              return ground;
          }(),
          TextTone::plain,
          _style.stripPixels,
          this))
    , _composer(new QLineEdit(this))
    , _tabs(new QTabBar(this))
    , _previewChip(chip(QStringLiteral("Preview"), this))
    , _tileArea(new QStackedWidget(this))
    , _greetings(new TileGrid(this, _style))
    , _sparks(new TileGrid(this, _style))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header);
    column->addWidget(chatDivider(this));
    column->addWidget(_stage);
    column->addWidget(_conversation, 1);
    column->addWidget(_error);
    column->addWidget(_notice);
    // Without the service _planned stays null, which setFriend() checks for.
    if (_services.scheduledSends) {
        _planned = new PlannedStrip(
            *_services.scheduledSends, state.catalogue(), _person.id(), this, _style);
        column->addWidget(_planned);
    }
    column->addWidget(chatDivider(this));

    _composer->setPlaceholderText(QStringLiteral("Add your own words, or /reminder in 10 min …"));
    _composer->setAccessibleName(QStringLiteral("Message"));
    auto *composerRow = new QHBoxLayout;
    composerRow->setContentsMargins(16, 10, 16, 4);
    composerRow->addWidget(_composer);
    column->addLayout(composerRow);
    column->addWidget(buildTabRow());

    // The pages go in the order of the tabs, Greetings at 0 and Sparks at 1, because the tab's
    // index is used directly as the page's index.
    _tileArea->addWidget(_greetings);
    _tileArea->addWidget(_sparks);
    _tileArea->setFixedHeight(_style.tileArea);
    column->addWidget(_tileArea);

    limitCharacters(_composer, _style.composerLimit);
    connect(_composer, &QLineEdit::returnPressed, this, [this] {
        detach(submit(), QStringLiteral("Sending a typed line"));
    });
    // The tile gives back only its key, so the gesture is looked up again among those the friend
    // has now; a key no longer offered sends nothing. sendGesture() takes it by value, so the
    // coroutine keeps its own copy after this loop has ended.
    connect(_greetings, &TileGrid::tapped, this, [this](const QString &id) {
        for (const Gesture &gesture : _state.gesturesFor(_person))
            if (gesture.id == id)
                detach(sendGesture(gesture), QStringLiteral("Sending a greeting"));
    });
    connect(_sparks, &TileGrid::tapped, this, [this](const QString &id) {
        if (const auto spark = _state.catalogue().spark(id))
            detach(tapSpark(*spark), QStringLiteral("Sending a spark"));
    });
    connect(&_state, &AppState::changed, this, &ChatPane::refresh);
    // Fills the parts for the first time; it comes last because it touches the widgets made above.
    refresh();
}

ChatPane::~ChatPane() = default;

QWidget *ChatPane::buildTabRow()
{
    auto *row = new QWidget(this);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 0, 16, 0);
    line->setSpacing(8);
    _tabs->addTab(QStringLiteral("Greetings"));
    _tabs->addTab(QStringLiteral("Sparks"));
    _tabs->setDrawBase(false);
    _tabs->setExpanding(false);
    line->addWidget(_tabs, 1, Qt::AlignBottom);
    // Connected after both tabs are added: adding the first one makes it current, and the signal
    // would otherwise run refresh() halfway through the constructor.
    connect(_tabs, &QTabBar::currentChanged, this, [this](int index) {
        _tileArea->setCurrentIndex(index);
        // The accent is the same on both tabs, so refreshTiles() would return before it recolours
        // the tab texts; forgetting the accent makes it go through.
        _tabAccent.reset();
        refresh();
    });

    if (_services.scheduledSends) {
        _sendLater = chip(QStringLiteral("Send later"), row);
        _sendLater->setIcon(chatIcon(ChatGlyph::clock, _style.colors.ink));
        _forgetTime = new QToolButton(row);
        _forgetTime->setIcon(chatIcon(ChatGlyph::cross, _style.colors.muted, 14));
        _forgetTime->setToolTip(QStringLiteral("Forget the time"));
        _forgetTime->setAccessibleName(QStringLiteral("Forget the time"));
        _forgetTime->setAutoRaise(true);
        line->addWidget(_sendLater);
        line->addWidget(_forgetTime);
        connect(_sendLater, &QPushButton::clicked, this, [this] {
            // A click has already flipped the checkable chip. This sets it back to whether a time
            // is chosen, so that it stays right even when the pickers are cancelled.
            refreshSendLater();
            detach(pickTime(), QStringLiteral("Choosing when to send"));
        });
        connect(_forgetTime, &QToolButton::clicked, this, [this] {
            _chosenTime.reset();
            refreshSendLater();
        });
        // With no time chosen yet, this hides the button that forgets it.
        refreshSendLater();
    }

    _previewChip->setIcon(chatIcon(ChatGlyph::eye, _style.colors.ink));
    line->addWidget(_previewChip);
    connect(_previewChip, &QPushButton::toggled, this, [this](bool on) { _preview = on; });
    return row;
}

// None until the first snapshot has come; callers must cope with that, as tapSpark() does by
// skipping the preview.
std::optional<api::Profile> ChatPane::own() const
{
    if (!_state.snapshot())
        return std::nullopt;
    return _state.snapshot()->profile;
}

QColor ChatPane::accent() const
{
    return _state.isPartner(_person) ? _style.colors.rose : _style.colors.plum;
}

void ChatPane::setFriend(const api::Profile &person)
{
    // Stored before the refresh, which looks the friend up by this id and may replace the copy
    // with the snapshot's.
    _person = person;
    if (_planned)
        _planned->setFriend(_person.id());
    refresh();
}

void ChatPane::setReduceMotion(bool reduce)
{
    if (reduce == _reduceMotion)
        return;
    _reduceMotion = reduce;
    refresh();
}

// Runs on every change of the state, on a tab switch and from the setters, so it must stay cheap
// to repeat and must not start a send. The friend is renewed first because the steps after it read
// _person.
void ChatPane::refresh()
{
    // The snapshot's copy of the friend is the freshest (online, name, picture).
    if (const auto fresh = _state.personById(_person.id()))
        _person = *fresh;
    const bool partner = _state.isPartner(_person);
    const QString name = _state.displayName(_person);
    const bool pinned = _state.snapshot() && _state.snapshot()->preference(_person.id()).pinned;
    _header->present(
        _person,
        { .name = name, .online = onlineNow(_person), .partner = partner, .pinned = pinned });

    const QList<api::Moment> moments = _state.conversation(_person);
    const std::optional<api::Profile> me = own();
    _stage->setInputs({ .friendProfile = _person,
                        .own = me,
                        .fresh = _state.freshWith(_person.id()),
                        .still = _reduceMotion });

    // Read once, so that all bubbles of one pass agree on which day is today.
    const QDateTime now = _services.clock->now();
    std::vector<std::pair<QString, BubbleContent>> bubbles;
    bubbles.reserve(size_t(moments.size()));
    // The moment's id goes with its content as the key of the bubble.
    for (const api::Moment &moment : moments)
        bubbles.emplace_back(moment.id(), bubbleContent(moment, me, _state.catalogue(), now));
    _conversation->setMoments(bubbles);

    _error->setText(_state.error());
    _notice->setText(_state.notice());
    refreshTiles(partner);
}

void ChatPane::refreshTiles(bool partner)
{
    const QColor accentColour = partner ? _style.colors.rose : _style.colors.plum;
    // A send in progress disables both grids; the change that ends it brings another refresh to
    // enable them.
    const bool enabled = !_state.busy();
    QList<TileSpec> greetings;
    for (const Gesture &gesture : _state.gesturesFor(_person))
        greetings << TileSpec { .key = gesture.id,
                                .label = gesture.title,
                                .colour
                                = gesture.partnerOnly ? _style.colors.rose : _style.colors.ink,
                                .highlighted = gesture.partnerOnly,
                                .enabled = enabled };
    _greetings->setTiles(greetings);

    QList<TileSpec> sparks;
    // Unlike the greetings, the sparks come from the whole catalogue and not from what the friend
    // is offered; the chat's tone decides their colour and highlight.
    for (const Spark &spark : _state.catalogue().sparks())
        sparks << TileSpec { .key = spark.id,
                             .label = spark.title,
                             .colour = accentColour,
                             .highlighted = partner,
                             .star = spark.special ? QStringLiteral("★") : QString(),
                             .enabled = enabled };
    _sparks->setTiles(sparks);

    // Restyling the tabs is skipped while the accent stays the same. An empty _tabAccent equals no
    // colour, so the first call and the one after a tab switch pass.
    if (_tabAccent == accentColour)
        return;
    _tabAccent = accentColour;
    for (int i = 0; i < _tabs->count(); ++i)
        _tabs->setTabTextColor(i, i == _tabs->currentIndex() ? accentColour : _style.colors.muted);
    // The app's rules underline the chosen tab in the accent and set it in bold: its size too.
    setVariant(_tabs, partner ? QStringLiteral("partnerTabs") : QStringLiteral("chatTabs"));
}

// Makes the chip and the forget button follow _chosenTime; call it after each change of that
// field. The chip is null when there is no service for sending later.
void ChatPane::refreshSendLater()
{
    if (!_sendLater)
        return;
    const QString label = _chosenTime ? QStringLiteral("On ") + whenText(*_chosenTime)
                                      : QStringLiteral("Send later");
    _sendLater->setText(label);
    _sendLater->setAccessibleName(label);
    _sendLater->setChecked(_chosenTime.has_value());
    _forgetTime->setVisible(_chosenTime.has_value());
}

// The reminder service sees the line first, even a blank one or one typed while a send is running;
// the checks for those come after it. A line it handles is cleared and never sent to the friend.
QCoro::Task<> ChatPane::submit()
{
    const QString line = _composer->text();
    if (ReminderCenter *reminders = _services.reminders) {
        // The lambda may take `line` by reference because the local lives in the coroutine's
        // frame, which outlasts the await.
        const std::optional<bool> handled
            = co_await whileAlive(this, [reminders, &line] { return reminders->command(line); });
        // No result means that the pane must not be touched any more, so this leaves before
        // _composer is used.
        if (!handled)
            co_return;
        if (*handled) {
            _composer->clear();
            co_return;
        }
    }
    const auto wave = _state.catalogue().gesture(kWave);
    // Blank is judged on the trimmed text, but the line is sent as typed.
    if (!wave || line.trimmed().isEmpty() || _state.busy())
        co_return;
    const std::optional<bool> sent = co_await whileAlive(
        this, [this, &wave, &line] { return _state.send(_person, *wave, std::nullopt, line); });
    // Cleared after a successful send only, so a line that failed is still there to try again.
    if (sent.value_or(false))
        _composer->clear();
}

// Whatever stands in the composer goes along, even nothing; the reminder service is not asked
// here, only in submit().
QCoro::Task<> ChatPane::sendGesture(Gesture gesture)
{
    const QString text = _composer->text();
    const std::optional<bool> sent = co_await whileAlive(this, [this, &gesture, &text] {
        return _state.send(_person, std::move(gesture), std::nullopt, text);
    });
    if (sent.value_or(false))
        _composer->clear();
}

// Takes one of three ways, tested in this order: preview, send later, send now. With the preview
// chip on, a chosen time is therefore left alone and nothing is sent.
QCoro::Task<> ChatPane::tapSpark(Spark spark)
{
    const QString text = _composer->text();
    if (_preview) {
        if (const auto me = own())
            _state.preview(std::move(spark), *me, text);
        co_return;
    }
    if (_services.scheduledSends && _chosenTime) {
        // A copy, because the time can be forgotten or picked anew while the service is awaited,
        // and the message below must name the time that was planned.
        const QDateTime when = *_chosenTime;
        // Two layers: the outer one is empty when whileAlive has no result, the inner one holds
        // the reason for a refusal and is empty when the send was accepted.
        const std::optional<std::optional<QString>> refusal
            = co_await whileAlive(this, [this, &spark, &text, &when] {
                  return _services.scheduledSends->add(_person, spark.id, text, when);
              });
        if (!refusal)
            co_return;
        // Tests the inner layer. A refusal keeps the text and the time, so that the user can
        // change them and tap again.
        if (*refusal) {
            say(this, **refusal);
            co_return;
        }
        say(this,
            spark.title + QStringLiteral(" will be sent on ") + whenText(when)
                + QStringLiteral(". Keep Dovel Fennet running then."));
        _composer->clear();
        // The time serves for one spark; the next tap sends at once unless a new time is picked.
        _chosenTime.reset();
        refreshSendLater();
        co_return;
    }
    // A spark sent now travels on the wave gesture, with the composer's text beside it.
    const auto wave = _state.catalogue().gesture(kWave);
    if (!wave)
        co_return;
    const std::optional<bool> sent = co_await whileAlive(this, [this, &wave, &spark, &text] {
        return _state.send(_person, *wave, std::move(spark), text);
    });
    if (sent.value_or(false))
        _composer->clear();
}

// Asks for the day, then for the time. _chosenTime is written at the very end, so cancelling
// either dialog keeps the earlier choice.
QCoro::Task<> ChatPane::pickTime()
{
    const QDateTime now = _services.clock->now().toLocalTime();
    const QDateTime initial = _chosenTime.value_or(now);
    // The days run from today to 365 days ahead (31,536,000 seconds of 86,400 a day). The QPointer
    // turns null if the dialog is deleted during the wait, which is checked before the date is
    // read.
    QPointer<DatePicker> dates
        = new DatePicker(now.date(), now.addSecs(kLatestPick).date(), initial.date(), this);
    const std::optional<int> dateResult
        = co_await whileAlive(this, [&dates] { return dialogResult(dates); });
    if (!dateResult || !dates || *dateResult != QDialog::Accepted)
        co_return;
    const QDate day = dates->date();

    // Starts from the earlier choice, else an hour ahead: at 14:20:45 the picker opens on 15:20,
    // its seconds dropped below.
    const QTime start = _chosenTime ? _chosenTime->time() : now.addSecs(3600).time();
    // Only today has a lower bound; for a later day the picker gets an invalid QTime.
    const QTime notBefore = day == now.date() ? now.time() : QTime();
    QPointer<TimePicker> times
        = new TimePicker(QTime(start.hour(), start.minute()), notBefore, this);
    const std::optional<int> timeResult
        = co_await whileAlive(this, [&times] { return dialogResult(times); });
    if (!timeResult || !times || *timeResult != QDialog::Accepted)
        co_return;
    const QTime picked = times->time();
    // Built from hour and minute alone, so a planned time falls on the full minute, and marked as
    // local time because both dialogs worked in it.
    _chosenTime = QDateTime(day, QTime(picked.hour(), picked.minute()), Qt::LocalTime);
    refreshSendLater();
}

} // namespace df
