/*
 * Builds a chat panel over a FennetStore, which holds the messages, mode and busy state, while the
 * widget only mirrors them. The constructor lays out the header, the lines, the friend chips and
 * the input, then connects the store's changed signal to refresh, which updates the subtitle and
 * progress and matches the line views to the messages. Typed text takes one path: submit offers it
 * to the reminders if there are any, then to the store, and afterwards slides the list down.
 * Button and menu actions call the store and do not touch the views; these follow when the store
 * reports a change.
 */
#include "assistant/fennet_chat.h"

#include "assistant/fennet_line.h"
#include "assistant/fennet_pictures.h"
#include "assistant/fennet_settings_page.h"
#include "reminders/reminders.h"
#include "widgets/dialog_result.h"
#include "widgets/drawn_icon.h"
#include "widgets/menu_button.h"
#include "widgets/plain_label.h"
#include "widgets/theme_colors.h"

#include <QActionGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <df_core/async.h>
#include <df_core/text.h>
#include <df_motion/kit/tween.h>

namespace df {
namespace {

using namespace fennet;

struct ChatStyle
{
    int margin = 16;
    int gap = 10;
    int headerPicture = 40;
    int iconSide = 20;
    double iconStroke = 2.0;
    int lineGap = 8;
    int scrollExtra = 200;
    int scrollMs = 200;
    int dialogWidth = 520;
};

// These texts double as keys: headerIcon picks its drawing by them and headerButton finds a button
// by them, so each must stay distinct.
const QString kModeTip = QStringLiteral("Mode");
const QString kSettingsTip = QStringLiteral("Fennet settings");
const QString kPowerTip = QStringLiteral("Turn Fennet off (clicking yourself then opens the app)");
const QString kClearTip = QStringLiteral("Clear Fennet memory");
const QString kCloseTip = QStringLiteral("Close");

QIcon headerIcon(const QString &tip)
{
    const ChatStyle style;
    const QColor ink = ThemeColors().ink;
    return drawnIcon(
        [tip](QPainter &p) {
            if (tip == kModeTip) {
                p.drawLine(QLineF(5, 7, 19, 7));
                p.drawLine(QLineF(5, 12, 19, 12));
                p.drawLine(QLineF(5, 17, 19, 17));
            } else if (tip == kSettingsTip) {
                p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
                // Eight teeth, 45 degrees apart, from radius 6.5 to 9.5. Saving and restoring
                // around each keeps the turns from adding up: tooth 2 stands at 90 degrees, not at
                // 0 + 45 + 90 = 135.
                for (int i = 0; i < 8; ++i) {
                    p.save();
                    p.translate(12, 12);
                    p.rotate(45.0 * i);
                    p.drawLine(QLineF(0, -6.5, 0, -9.5));
                    p.restore();
                }
            } else if (tip == kPowerTip) {
                // Qt counts arc angles in sixteenths of a degree, counterclockwise from three
                // o'clock. From 120 over 300 degrees the arc ends at 420, that is 60, leaving a 60
                // degree gap at the top for the upright stroke.
                p.drawArc(QRectF(5, 5, 14, 14), 120 * 16, 300 * 16);
                p.drawLine(QLineF(12, 3.5, 12, 11));
            } else if (tip == kClearTip) {
                p.drawLine(QLineF(4.5, 7, 19.5, 7));
                p.drawLine(QLineF(10, 4, 14, 4));
                QPainterPath bin;
                bin.moveTo(6.5, 7);
                bin.lineTo(7.5, 20);
                bin.lineTo(16.5, 20);
                bin.lineTo(17.5, 7);
                p.drawPath(bin);
            } else {
                // The cross is also what a tip without a drawing of its own gets.
                p.drawLine(QLineF(6, 6, 18, 18));
                p.drawLine(QLineF(18, 6, 6, 18));
            }
        },
        ink,
        style.iconSide,
        style.iconStroke);
}

// Each line's view is its message's; the same id twice (ids are not checked for uniqueness)
// keeps the two apart by their order.
QStringList viewKeys(const QList<FennetMessage> &messages)
{
    QHash<QString, int> seen;
    QStringList keys;
    // A new id starts at 0 in the hash, so ids a, b, a give a#0, b#0, a#1. If the first a leaves,
    // the second becomes a#0 and takes over that view, which refreshLines then gives the right
    // message.
    for (const FennetMessage &line : messages)
        keys << line.id + QLatin1Char('#') + QString::number(seen[line.id]++);
    return keys;
}

} // namespace

// The store is kept by reference and must outlive the panel. The friends function, the close
// function and the reminders may each be empty or null; the code tests for them before use.
FennetChat::FennetChat(FennetStore &store,
                       Friends friends,
                       kit::FrameClock &frames,
                       std::function<void()> close,
                       ReminderCenter *reminders,
                       QWidget *parent)
    : QWidget(parent)
    , _store(store)
    , _friends(std::move(friends))
    , _close(std::move(close))
    , _reminders(reminders)
    , _scrollSlide(std::make_unique<kit::Tween>(
          frames, Millis(ChatStyle().scrollMs), QEasingCurve::OutCubic, [this] {
              // Needs _scroll, which is made later in the constructor body, so the slide must not
              // be started before then.
              _scroll->verticalScrollBar()->setValue(int(_scrollSlide->value()));
          }))
{
    const ChatStyle style;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(style.margin, style.margin, style.margin, style.margin);
    column->setSpacing(style.gap);

    // The header.
    auto *header = new QHBoxLayout;
    header->setSpacing(style.gap);
    auto *picture = new QLabel(this);
    picture->setPixmap(fennetPicture(style.headerPicture));
    header->addWidget(picture);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto *title = plainLabel(QStringLiteral("Fennet"), this, false);
    title->setProperty("variant", QStringLiteral("heading"));
    titles->addWidget(title);
    _subtitle = plainLabel(QString(), this, false);
    _subtitle->setProperty("variant", QStringLiteral("smallMuted"));
    titles->addWidget(_subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);

    // The order of the addHeaderButton calls is the order on screen, as the buttons enter the
    // layout in one pass below.
    _modeButton = addHeaderButton(kModeTip, headerIcon(kModeTip));
    auto *menu = new QMenu(_modeButton);
    auto *modes = new QActionGroup(menu);
    for (const FennetMode mode : kFennetModes) {
        QAction *action
            = menu->addAction(modeLabel(mode) + QStringLiteral(": ") + modeDescription(mode));
        action->setCheckable(true);
        // The name is what the menu compares with the store's mode when it opens.
        action->setData(modeName(mode));
        modes->addAction(action);
        connect(action, &QAction::triggered, this, [this, mode] {
            detach(_store.setMode(mode), QStringLiteral("Fennet: mode"));
        });
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Checks are set on each opening rather than kept up to date, so a mode changed by another
        // route still shows correctly.
        for (QAction *action : menu->actions())
            action->setChecked(action->data().toString() == modeName(_store.mode()));
    });
    _modeMenu = menu;
    opensMenu(_modeButton, menu);
    connect(addHeaderButton(kSettingsTip, headerIcon(kSettingsTip)),
            &QToolButton::clicked,
            this,
            [this] { detach(openSettings(), QStringLiteral("Fennet: settings")); });
    connect(addHeaderButton(kPowerTip, headerIcon(kPowerTip)), &QToolButton::clicked, this, [this] {
        if (_close)
            _close();
        detach(_store.setEnabled(false), QStringLiteral("Fennet: off"));
    });
    connect(addHeaderButton(kClearTip, headerIcon(kClearTip)), &QToolButton::clicked, this, [this] {
        detach(_store.clearMemory(), QStringLiteral("Fennet: clear"));
    });
    // Without a close function there is no such button, and headerButton returns null for its tip.
    // That lets the slot call _close without a test.
    if (_close) {
        connect(addHeaderButton(kCloseTip, headerIcon(kCloseTip)),
                &QToolButton::clicked,
                this,
                [this] { _close(); });
    }
    for (QToolButton *button : std::as_const(_headerButtons))
        header->addWidget(button);

    // The lines.
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _list = new QWidget(_scroll);
    _listColumn = new QVBoxLayout(_list);
    _listColumn->setContentsMargins(0, 0, 0, 0);
    _listColumn->setSpacing(style.lineGap);
    // The stretch stays last and pushes a short chat to the top. Lines are inserted before it by
    // index.
    _listColumn->addStretch(1);
    _scroll->setWidget(_list);
    column->addWidget(_scroll, 1);
    // A mode is offered as the Mode menu names it; its typed command stays for those who know it.
    _empty = plainLabel(QStringLiteral("Say hi! Try “how do I cheer up a friend?”, “%1” from the "
                                       "Mode menu, or “@name hello” to message someone.")
                            .arg(modeLabel(FennetMode::gf)),
                        this);
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setProperty("variant", QStringLiteral("muted"));
    // Has the same stretch as the scroll area, and refreshLines shows exactly one of the two, so
    // they trade the same space.
    column->addWidget(_empty, 1);

    _progress = new QProgressBar(this);
    // An empty range makes Qt show a moving busy bar instead of a percentage.
    _progress->setRange(0, 0);
    _progress->setTextVisible(false);
    _progress->setMaximumHeight(3);
    column->addWidget(_progress);

    // The friends to pick after "@".
    _chipRow = new QWidget(this);
    auto *chips = new QHBoxLayout(_chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(style.gap / 2);
    // The chips are made once, as many as suggestions can ever return; refreshSuggestions only
    // relabels and hides them.
    for (int i = 0; i < kMostSuggestions; ++i) {
        auto *chip = new QPushButton(_chipRow);
        chip->setProperty("variant", QStringLiteral("chip"));
        chip->setCursor(Qt::PointingHandCursor);
        // Inside a dialog, Return could otherwise press an auto-default button as well as reach
        // the input.
        chip->setAutoDefault(false);
        connect(chip, &QPushButton::clicked, this, [this, chip] {
            // The label is read at the click, since it changes with the typing. The added space
            // ends the mention, so suggestions returns nothing and the chips hide.
            _input->setText(chip->text() + QLatin1Char(' '));
            _input->setCursorPosition(int(_input->text().size()));
            _input->setFocus();
        });
        chips->addWidget(chip);
        _chips << chip;
    }
    chips->addStretch(1);
    column->addWidget(_chipRow);

    // The input.
    auto *inputRow = new QHBoxLayout;
    inputRow->setSpacing(style.gap);
    _input = new QLineEdit(this);
    _input->setPlaceholderText(QStringLiteral("Ask Fennet, or type @name to message a friend"));
    _input->setAccessibleName(QStringLiteral("Ask Fennet"));
    inputRow->addWidget(_input, 1);
    _send = new QPushButton(QStringLiteral("Send"), this);
    _send->setAccessibleName(QStringLiteral("Send"));
    _send->setAutoDefault(false);
    inputRow->addWidget(_send);
    column->addLayout(inputRow);
    // textChanged also fires for changes made by code, so picking a chip or clearing the input
    // updates the chips too.
    connect(_input, &QLineEdit::textChanged, this, &FennetChat::refreshSuggestions);
    connect(_input, &QLineEdit::returnPressed, this, [this] {
        detach(submit(), QStringLiteral("Fennet: send"));
    });
    connect(_send, &QPushButton::clicked, this, [this] {
        detach(submit(), QStringLiteral("Fennet: send"));
    });

    connect(&_store, &FennetStore::changed, this, &FennetChat::refresh);
    // The first fill needs every widget above to exist, so both calls come last.
    refresh();
    refreshSuggestions();
}

QToolButton *FennetChat::addHeaderButton(const QString &tip, const QIcon &icon)
{
    auto *button = new QToolButton(this);
    button->setIcon(icon);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    _headerButtons << button;
    return button;
}

QToolButton *FennetChat::headerButton(const QString &tip) const
{
    for (QToolButton *button : _headerButtons) {
        if (button->toolTip() == tip)
            return button;
    }
    return nullptr;
}

QList<FennetLine *> FennetChat::lines() const
{
    QList<FennetLine *> shown;
    for (int i = 0; i < _listColumn->count(); ++i) {
        // The closing stretch has no widget, so the cast yields null and it is skipped.
        if (auto *line = qobject_cast<FennetLine *>(_listColumn->itemAt(i)->widget()))
            shown << line;
    }
    return shown;
}

// Offers friends only while the input is a single unfinished mention: "@" must come first and no
// whitespace may follow. Case is ignored, and the given order of friends is kept.
QList<FennetFriend> FennetChat::suggestions(const QString &input,
                                            const QList<FennetFriend> &friends)
{
    if (!input.startsWith(QLatin1Char('@')))
        return {};
    static const QRegularExpression kSpace(QStringLiteral("\\s"));
    if (input.contains(kSpace))
        return {};
    // For "@" alone this is empty, and every name starts with an empty text, so the first friends
    // up to the limit are offered.
    const QString typed = input.mid(1).toLower();
    QList<FennetFriend> found;
    for (const FennetFriend &person : friends) {
        // Display name and other names are gathered into one flag, so a friend who matches by
        // several is listed once.
        bool matches = person.displayName.toLower().startsWith(typed);
        for (const QString &name : person.names)
            matches = matches || name.toLower().startsWith(typed);
        if (!matches)
            continue;
        found << person;
        if (found.size() == kMostSuggestions)
            break;
    }
    return found;
}

// Defined here, where Tween is a complete type, as the unique_ptr needs to delete it.
FennetChat::~FennetChat() = default;

void FennetChat::refresh()
{
    QString subtitle = modeLabel(_store.mode());
    // With no value the subtitle is the mode alone; a remaining count of 0 is still shown.
    if (const std::optional<qint64> remaining = _store.remaining())
        subtitle += QStringLiteral(" · ")
            + counted(*remaining, QStringLiteral("message"), QStringLiteral("messages"))
            + QStringLiteral(" left today");
    if (_subtitle->text() != subtitle)
        _subtitle->setText(subtitle);
    _progress->setVisible(_store.busy());
    _send->setEnabled(!_store.busy());
    refreshLines();
}

void FennetChat::refreshLines()
{
    const QList<FennetMessage> &messages = _store.messages();
    const QStringList keys = viewKeys(messages);
    // Views of lines that left the chat go; the others stay with their state.
    QHash<QString, FennetLine *> kept;
    for (int i = 0; i < messages.size(); ++i) {
        // Taking moves each view still needed out of the old map, so what is left there belongs to
        // lines that are gone.
        if (FennetLine *view = _lineViews.take(keys[i]))
            kept.insert(keys[i], view);
    }
    // Deleting a widget also removes it from its layout, so the indexes compared below count only
    // living views.
    for (FennetLine *gone : std::as_const(_lineViews))
        delete gone;
    _lineViews = kept;

    // Drafts are named by message id, not by view key, as the store knows nothing of the keys.
    const FennetLine::DraftActions actions {
        [this](const QString &id, const QString &text) { _store.updateDraft(id, text); },
        [this](const QString &id) {
            detach(_store.sendDraft(id), QStringLiteral("Fennet: send draft"));
        },
        [this](const QString &id) {
            detach(_store.discardDraft(id), QStringLiteral("Fennet: discard draft"));
        },
    };
    for (int i = 0; i < messages.size(); ++i) {
        FennetLine *view = _lineViews.value(keys[i]);
        if (!view) {
            view = new FennetLine(messages[i], _store.rules().directLimit(), actions, _list);
            _lineViews.insert(keys[i], view);
        } else {
            // A kept view is given its message again, since the content may have changed under the
            // same id.
            view->showMessage(messages[i]);
        }
        // In message order, above the closing stretch.
        if (_listColumn->indexOf(view) != i) {
            // Places 0 to i-1 are already right, so moving a view to i disturbs none of them. With
            // views a, b, c and messages c, a, b, only c moves. A new view has index -1 and takes
            // the same path.
            _listColumn->removeWidget(view);
            _listColumn->insertWidget(i, view);
        }
    }
    const bool empty = messages.isEmpty();
    _scroll->setVisible(!empty);
    _empty->setVisible(empty);
}

void FennetChat::refreshSuggestions()
{
    // The friends are asked for at every change of the text, so the chips follow the current list.
    const QList<FennetFriend> found
        = suggestions(_input->text(), _friends ? _friends() : QList<FennetFriend> {});
    for (int i = 0; i < _chips.size(); ++i) {
        QPushButton *chip = _chips[i];
        // Surplus chips are hidden before the bounds test skips them; found may only be read past
        // that test.
        chip->setVisible(i < found.size());
        if (i >= found.size())
            continue;
        const QString label = QStringLiteral("@") + FennetMention::firstWord(found[i].displayName);
        chip->setText(label);
        chip->setAccessibleName(label);
    }
    _chipRow->setVisible(!found.isEmpty());
}

QCoro::Task<> FennetChat::submit()
{
    const QString text = _input->text().trimmed();
    // Return in the input gets here even while Send is disabled, so the busy state is tested
    // again.
    if (text.isEmpty() || _store.busy())
        co_return;
    // Cleared before the first wait, so a second Return finds nothing to send and text typed
    // meanwhile is not wiped. The copy in text lives in the coroutine frame, which keeps the
    // references below valid across the waits.
    _input->clear();
    if (_reminders) {
        const std::optional<bool> taken
            = co_await whileAlive(this, [this, &text] { return _reminders->command(text); });
        // No result counts as taken, so the code stops before touching the panel's members again.
        if (taken.value_or(true))
            co_return;
    }
    const bool handled = co_await whileAlive(this, [this, &text] { return _store.handle(text); });
    if (!handled || !_scroll->isVisible())
        co_return;
    const ChatStyle style;
    QScrollBar *bar = _scroll->verticalScrollBar();
    // Starts from where the bar stands now, as the user may have scrolled since the last slide.
    _scrollSlide->jump(bar->value());
    // Aims past the end because the maximum may not yet include new lines, and the bar clamps to
    // its range. With a maximum of 500 the aim is 700; if the maximum grows to 620, the bar stops
    // at 620.
    _scrollSlide->aim(bar->maximum() + style.scrollExtra);
}

QCoro::Task<> FennetChat::openSettings()
{
    const ChatStyle style;
    auto *dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("Fennet settings"));
    dialog->setModal(true);
    dialog->setMinimumWidth(style.dialogWidth);
    auto *column = new QVBoxLayout(dialog);
    // The page gets the same store as the panel. The dialog's result is not used, so Done and
    // closing the window come to the same here.
    column->addWidget(new FennetSettingsPage(_store, dialog));
    auto *done = new QPushButton(QStringLiteral("Done"), dialog);
    done->setAccessibleName(QStringLiteral("Done"));
    connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    column->addWidget(done, 0, Qt::AlignRight);
    co_await dialogResult(dialog);
}

} // namespace df
