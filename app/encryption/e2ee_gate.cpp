/*
 * Lays a barrier over its area and asks, on a card, for the encryption step the engine is waiting
 * for: linking this device or saving a new recovery key. The constructor builds both steps once;
 * refresh() then picks what shows from the engine's status and the gate's own flags, and runs
 * again when either changes. place() sizes and centres the card, also when its content changes
 * size. Unlocking and starting fresh go through run(), which keeps _busy set until the engine has
 * answered.
 */
#include "e2ee_gate.h"

#include "encryption/e2ee.h"
#include "encryption/e2ee_screens.h"
#include "widgets/confirm_dialog.h"
#include "widgets/glyphs.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"
#include "widgets/wait_ring.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <df_core/async.h>

namespace df {
namespace {

// Sizes in pixels; outside is the least gap between the card and the gate's edges.
struct GateStyle
{
    QColor barrier = ThemeColors {}.scrim;
    int cardWidth = 460;
    int outside = 20;
    int padding = 20;
    int titleGap = 8;
    int stepGap = 10;
    int dividerHeight = 26;
    int buttonGap = 8;
    int checkPixels = ThemeType {}.encryptionCheck;
    int spinner = 14;
    qreal spinnerStroke = 2;
};

QHBoxLayout *bareRow()
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

// Installs the layout on owner with the style's default margins and spacing cleared, so gaps come
// only from what the caller sets.
QVBoxLayout *bareColumn(QWidget *owner)
{
    auto *column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

} // namespace

E2eeGate::E2eeGate(E2ee &engine, kit::FrameClock &frames, QWidget *parent)
    : QWidget(parent)
    , _engine(engine)
{
    const GateStyle style;
    const EncryptionStyle text;
    const ThemeColors colors;
    _card = new QFrame(this);
    _card->setObjectName(QStringLiteral("gateCard"));
    auto *cardColumn = bareColumn(_card);
    _scroll = new QScrollArea(_card);
    // The content is sized in place(), by its height at the card's width.
    _scroll->setWidgetResizable(false);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setObjectName(QStringLiteral("gateScroll"));
    cardColumn->addWidget(_scroll);
    _content = new QWidget;
    _scroll->setWidget(_content);
    auto *column = bareColumn(_content);
    column->setContentsMargins(style.padding, style.padding, style.padding, style.padding);

    auto *titleRow = bareRow();
    titleRow->setSpacing(style.titleGap);
    auto *lock = new QLabel(_content);
    lock->setPixmap(
        glyphIcon(Glyph::lock, colors.plum, text.titleIcon).pixmap(text.titleIcon, text.titleIcon));
    titleRow->addWidget(lock, 0, Qt::AlignTop);
    _title = titleText(QString(), _content);
    titleRow->addWidget(_title, 1);
    column->addLayout(titleRow);
    column->addSpacing(style.stepGap);
    _linkStep = buildLinkStep(_content, frames);
    column->addWidget(_linkStep);
    _recoveryStep = buildRecoveryStep(_content);
    column->addWidget(_recoveryStep);
    column->addStretch(1);

    // Nothing shows and every input passes until a step is needed.
    _card->hide();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The card follows its content's size: an error line, the other step, wrapped text.
    _content->installEventFilter(this);
    connect(&_engine, &E2ee::changed, this, &E2eeGate::refresh);
    // The signal tells only of later changes; this shows the card at once if the engine is already
    // waiting.
    refresh();
}

E2eeGate::~E2eeGate() = default;

// Builds both ways through the link step, the code to type on another device and the field for the
// recovery key, above a shared error line and the buttons to put it off or start fresh. refresh()
// shows one of the two by _entry.
QWidget *E2eeGate::buildLinkStep(QWidget *parent, kit::FrameClock &frames)
{
    const GateStyle style;
    const EncryptionStyle text;
    auto *step = new QWidget(parent);
    auto *column = bareColumn(step);

    _codeMode = new QWidget(step);
    auto *code = bareColumn(_codeMode);
    code->setSpacing(style.stepGap);
    code->addWidget(
        plainText(QStringLiteral("Your chats are end-to-end encrypted. On a computer or "
                                 "iPad where you’re already signed in, open Settings → "
                                 "Account → Link a new device, and type this code:"),
                  text.bodyPixels,
                  _codeMode));
    _linkCode = new CodeBox(QString(), false, _codeMode);
    code->addWidget(_linkCode);
    auto *waiting = bareRow();
    waiting->setSpacing(style.titleGap);
    waiting->addWidget(new WaitRing(
        { style.spinner, style.spinnerStroke, ThemeColors {}.plum }, frames, _codeMode));
    QLabel *waitText
        = plainText(QStringLiteral("Waiting for your other device…"), text.bodyPixels, _codeMode);
    waitText->setProperty("variant", QStringLiteral("muted"));
    waiting->addWidget(waitText, 1);
    code->addLayout(waiting);
    QPushButton *useKey = textButton(QStringLiteral("Use my recovery key instead"), _codeMode);
    connect(useKey, &QPushButton::clicked, this, [this] { setEntry(true); });
    code->addWidget(useKey, 0, Qt::AlignLeft);
    column->addWidget(_codeMode);

    _entryMode = new QWidget(step);
    auto *entry = bareColumn(_entryMode);
    entry->setSpacing(style.stepGap);
    entry->addWidget(plainText(
        QStringLiteral("Type the 24-letter recovery key you saved when you set up encryption."),
        text.bodyPixels,
        _entryMode));
    _keyField = capitalsField(QStringLiteral("XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"), _entryMode);
    entry->addWidget(_keyField);
    auto *actions = bareRow();
    QPushButton *back = textButton(QStringLiteral("Back"), _entryMode);
    connect(back, &QPushButton::clicked, this, [this] { setEntry(false); });
    actions->addWidget(back);
    actions->addStretch(1);
    _unlock = filledButton(QStringLiteral("Unlock my chats"), _entryMode);
    // _busy is set while run() works, so a second press cannot start another operation beside it.
    connect(_unlock, &QPushButton::clicked, this, [this] {
        if (!_busy)
            detach(run(Action::unlock), QStringLiteral("Unlocking with the recovery key"));
    });
    // Enter goes through the button, so it does nothing while the button is disabled.
    connect(_keyField, &QLineEdit::returnPressed, _unlock, &QPushButton::click);
    actions->addWidget(_unlock);
    entry->addLayout(actions);
    column->addWidget(_entryMode);

    column->addSpacing(text.errorSpacing);
    _errorLine = errorText(step);
    column->addWidget(_errorLine);

    auto *divider = new QWidget(step);
    divider->setFixedHeight(style.dividerHeight);
    auto *dividerColumn = bareColumn(divider);
    auto *line = new QFrame(divider);
    line->setFrameShape(QFrame::HLine);
    line->setProperty("variant", QStringLiteral("divider"));
    dividerColumn->addWidget(line, 0, Qt::AlignVCenter);
    column->addWidget(divider);

    auto *leave = bareRow();
    leave->setSpacing(style.buttonGap);
    QPushButton *later = textButton(QStringLiteral("Later"), step);
    // Only the gate steps aside: the engine is not told and keeps its status.
    connect(later, &QPushButton::clicked, this, [this] {
        _hidden = true;
        refresh();
    });
    leave->addWidget(later);
    _fresh = textButton(QStringLiteral("I can’t do either: start fresh"), step);
    connect(_fresh, &QPushButton::clicked, this, [this] {
        if (!_busy)
            detach(confirmFresh(), QStringLiteral("Starting encryption afresh"));
    });
    leave->addWidget(_fresh);
    leave->addStretch(1);
    column->addLayout(leave);
    return step;
}

// The box sets _saved, and refresh() enables Done by it. Done calls recoveryKeySaved(), which sets
// the engine to ready and emits changed(); refresh() then finds no step to show and hides the
// card.
QWidget *E2eeGate::buildRecoveryStep(QWidget *parent)
{
    const GateStyle style;
    const EncryptionStyle text;
    auto *step = new QWidget(parent);
    auto *column = bareColumn(step);
    column->setSpacing(style.stepGap);
    column->addWidget(plainText(
        QStringLiteral("Only you and your friends can read your messages and sparks. Not even "
                       "Dovel Fennet can.\n\nSave this recovery key somewhere safe (a password "
                       "manager or a note only you can see). You need it to read your chats on a "
                       "new computer or iPad if none of your devices is nearby."),
        text.bodyPixels,
        step));
    _recoveryKey = new CodeBox(QString(), true, step);
    column->addWidget(_recoveryKey);
    _savedBox = new QCheckBox(QStringLiteral("I saved my recovery key"), step);
    _savedBox->setAccessibleName(_savedBox->text());
    QFont checkFont = _savedBox->font();
    checkFont.setPixelSize(style.checkPixels);
    _savedBox->setFont(checkFont);
    connect(_savedBox, &QCheckBox::stateChanged, this, [this](int state) {
        _saved = state == Qt::Checked;
        refresh();
    });
    column->addWidget(_savedBox);
    _done = filledButton(QStringLiteral("Done"), step);
    connect(_done, &QPushButton::clicked, this, [this] {
        if (_saved)
            _engine.recoveryKeySaved();
    });
    column->addWidget(_done, 0, Qt::AlignRight);
    return step;
}

bool E2eeGate::covers() const
{
    return _covering;
}

void E2eeGate::setEntry(bool entry)
{
    _entry = entry;
    // Comes before the focus, so the field is visible when it takes the keyboard.
    refresh();
    if (entry)
        _keyField->setFocus();
}

// Brings the widgets in line with the engine's status and the gate's flags. When no step is needed
// it stops once the card is hidden, so texts and sizes are set only for a card that shows.
void E2eeGate::refresh()
{
    const E2eeStatus status = _engine.status();
    const bool recovery = status == E2eeStatus::showRecoveryKey;
    const bool covering = !_hidden && (recovery || status == E2eeStatus::needsLink);
    // Worked out before _covering and _recoveryShown are updated. Going from the link step to the
    // recovery step gives true != false and moves the focus; a new error line or code does not
    // count as a change, so the focus stays where the user is typing.
    const bool stepChanged = covering && (!_covering || recovery != _recoveryShown);
    if (covering != _covering) {
        _covering = covering;
        // The gate itself stays visible with its card hidden, so clicks have to pass through to
        // what lies under it.
        setAttribute(Qt::WA_TransparentForMouseEvents, !covering);
        _card->setVisible(covering);
        update();
    }
    if (!covering)
        return;
    _recoveryShown = recovery;

    _title->setText(recovery ? QStringLiteral("Your chats are now end-to-end encrypted")
                             : QStringLiteral("Link this device to read your chats"));
    _linkStep->setVisible(!recovery);
    _recoveryStep->setVisible(recovery);

    _codeMode->setVisible(!_entry);
    _entryMode->setVisible(_entry);
    _linkCode->setText(_engine.linkCode().value_or(QStringLiteral("…")));
    _unlock->setText(_busy ? QStringLiteral("Unlocking…") : QStringLiteral("Unlock my chats"));
    _unlock->setEnabled(!_busy);
    _fresh->setEnabled(!_busy);
    // The gate's own failure goes before the engine's message; run() clears it at the start of
    // each try.
    const std::optional<QString> shown = _error ? _error : _engine.error();
    _errorLine->setText(shown.value_or(QString()));
    _errorLine->setVisible(shown.has_value());

    _recoveryKey->setText(_engine.recoveryKey().value_or(QString()));
    _done->setEnabled(_saved);
    place();
    // The keyboard starts inside the step, so nothing under the barrier takes keys.
    if (stepChanged) {
        if (recovery)
            _savedBox->setFocus();
        else if (_entry)
            _keyField->setFocus();
        else
            _card->setFocus();
    }
}

// Centres the card in the gate less 20 on each side. A gate of 800 by 600 leaves 760 by 560: the
// card is 460 wide at x = 20 + (760 - 460) / 2 = 170, and content 300 tall puts it at y = 20 +
// (560 - 300) / 2 = 150. Content 700 tall stops the card at 560, and the rest scrolls.
void E2eeGate::place()
{
    if (!_covering || _placing)
        return;
    // A layout request delivered while this runs must not queue another place() through
    // eventFilter().
    _placing = true;
    const GateStyle style;
    const QRect room
        = rect().adjusted(style.outside, style.outside, -style.outside, -style.outside);
    // A gate narrower than 40 gives the room a negative width, which the outer std::max turns into
    // 0.
    const int width = std::max(0, std::min(style.cardWidth, room.width()));
    // Sizes from the style sheet count only once the widgets are polished.
    _content->ensurePolished();
    QLayout *layout = _content->layout();
    layout->activate();
    const int wanted = layout->totalHeightForWidth(width);
    const int height = std::max(0, std::min(wanted, room.height()));
    _card->setGeometry(QRect(room.x() + (room.width() - width) / 2,
                             room.y() + (room.height() - height) / 2,
                             width,
                             height));
    // A step taller than the room scrolls, beside the scroll bar.
    const int contentWidth
        = wanted > height ? width - _scroll->verticalScrollBar()->sizeHint().width() : width;
    // The height is asked for again, as text may wrap to more lines in the narrower width.
    _content->resize(contentWidth, layout->totalHeightForWidth(contentWidth));
    _placing = false;
}

void E2eeGate::paintEvent(QPaintEvent *)
{
    if (!_covering)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), GateStyle {}.barrier);
}

void E2eeGate::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void E2eeGate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    place();
}

// The call is queued, so the content handles its layout request first and place() then measures
// the new sizes. The event is passed on, not consumed.
bool E2eeGate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _content && event->type() == QEvent::LayoutRequest && !_placing)
        QMetaObject::invokeMethod(this, &E2eeGate::place, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void E2eeGate::mousePressEvent(QMouseEvent *event)
{
    // The barrier keeps every press from what lies under it, and does not go away.
    event->accept();
}

// Runs one key operation with the buttons disabled. The gate may be destroyed during the wait, so
// the engine reference and the typed text are locals of the coroutine. When whileAlive() gives
// false the gate is gone: no member may be touched, and the coroutine ends there.
QCoro::Task<> E2eeGate::run(Action action)
{
    E2ee &engine = _engine;
    const QString typed = _keyField->text();
    _busy = true;
    _error.reset();
    refresh();
    std::exception_ptr failure;
    try {
        const bool stayed = co_await whileAlive(this, [&engine, action, &typed] {
            return action == Action::unlock ? engine.useRecoveryKey(typed) : engine.startFresh();
        });
        if (!stayed)
            co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        _error = friendlyCryptoError(failure);
    // Reached after a failure too, so the buttons come back for another try.
    _busy = false;
    refresh();
}

QCoro::Task<> E2eeGate::confirmFresh()
{
    const std::optional<bool> yes = co_await whileAlive(this, [this] {
        return confirmDialog(
            this,
            QStringLiteral("Start fresh"),
            QStringLiteral("Encrypted messages from before stay locked on every device. New "
                           "messages work as normal, and your friends will see that your "
                           "security code changed."),
            QStringLiteral("Start fresh?"));
    });
    // An empty answer means the gate went away while the dialog was open, so it is tested before
    // the member _busy is read. _busy is checked again here because an unlock may have started
    // since the button was pressed.
    if (!yes || !*yes || _busy)
        co_return;
    co_await run(Action::startFresh);
}

} // namespace df
