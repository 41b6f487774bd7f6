/*
 * Shows one of two pages, setup or chat, and lets the store decide which. Both pages are built at
 * the start and live as long as the screen, so text typed in one survives a switch to the other.
 * Setup actions start tasks on the store and do not change pages themselves: the store's changed
 * signal makes the setup redraw its status and button, and makes the screen ask again whether a
 * connection is set up. The store is held by reference and must outlive these widgets.
 */
#include "assistant/fennet_screen.h"

#include "assistant/fennet_chat.h"
#include "assistant/fennet_pictures.h"
#include "avatars/avatar_sources.h"
#include "widgets/busy_button.h"
#include "widgets/settings_card.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <df_core/async.h>

namespace df {
namespace {

using namespace fennet;

struct SetupStyle
{
    int margin = 24;
    int gap = 14;
    int picture = 110;
    int titlePixels = ThemeType {}.screenTitle;
    int textPixels = ThemeType {}.text;
    int smallPixels = ThemeType {}.small;
};

// The order matters: the chips are created in this order, and choose() matches chip i with entry
// i.
const std::array<FennetProviderKind, 3> kOwnKeyKinds { FennetProviderKind::openai,
                                                       FennetProviderKind::anthropic,
                                                       FennetProviderKind::gemini };

} // namespace

// Scales to fit inside a square of `side` and keeps the proportions, so a 200 by 100 image asked
// for at 110 comes out 110 by 55.
QPixmap fennetPicture(int side)
{
    const QImage image = AssetPictures::defaults().picture(characterAsset(QStringLiteral("panda")));
    if (image.isNull())
        return QPixmap();
    return QPixmap::fromImage(
        image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

FennetSetup::FennetSetup(FennetStore &store, kit::FrameClock &frames, QWidget *parent)
    : QWidget(parent)
    , _store(store)
{
    const SetupStyle style;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // Lets the page follow the width of the scroll area; otherwise it would keep its own size and
    // the centring would have no free width to share.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *page = new QWidget(scroll);
    scroll->setWidget(page);
    // Centred by stretches, not by alignment, so the wrapped texts' heights reach the scroll area.
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(style.margin, style.margin, style.margin, style.margin);
    auto *content = new QWidget(page);
    content->setMaximumWidth(kMaxWidth);
    centre->addStretch(1);
    // The large factor gives the content nearly all the width until it reaches kMaxWidth. With 408
    // pixels between the margins it gets about 400; with 1000 it stops at 520 and the two
    // stretches take 240 each.
    centre->addWidget(content, 100);
    centre->addStretch(1);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(style.gap);

    auto *picture = new QLabel(content);
    picture->setPixmap(fennetPicture(style.picture));
    picture->setAlignment(Qt::AlignCenter);
    column->addWidget(picture);
    auto *title = plainText(QStringLiteral("Meet Fennet"), style.titlePixels, content);
    title->setAlignment(Qt::AlignCenter);
    title->setProperty("variant", QStringLiteral("bold"));
    column->addWidget(title);
    QLabel *intro
        = plainText(QStringLiteral("A tiny, slightly silly friend for advice about "
                                   "friends, feelings and couples. Replies are short, and "
                                   "nothing is ever sent without you pressing Send."),
                    style.textPixels,
                    content);
    intro->setAlignment(Qt::AlignCenter);
    column->addWidget(intro);

    auto *free = new SettingsCard(QStringLiteral("Connect Fennet (free)"), content);
    free->body()->setSpacing(style.gap);
    free->body()->addWidget(plainText(QStringLiteral("Uses your Dovel Fennet account. A daily "
                                                     "allowance of messages is included."),
                                      style.textPixels,
                                      free));
    _free = new QPushButton(QStringLiteral("Connect free Fennet"), free);
    _free->setAccessibleName(_free->text());
    // Inside a dialog, push buttons are auto-default, and Return in a text field could press one
    // of them.
    _free->setAutoDefault(false);
    connect(_free, &QPushButton::clicked, this, [this] {
        // A click handler cannot wait for a coroutine, so the task is handed to detach along with
        // a label naming it.
        detach(_store.connectHosted(), QStringLiteral("Fennet: connect free"));
    });
    free->body()->addWidget(_free, 0, Qt::AlignLeft);
    column->addWidget(free);

    auto *own = new SettingsCard(QStringLiteral("Use my own AI key"), content);
    own->body()->setSpacing(style.gap);
    own->body()->addWidget(plainText(QStringLiteral("Free for us, and your key stays on this "
                                                    "device. Messages go straight to your AI "
                                                    "provider."),
                                     style.textPixels,
                                     own));
    auto *chips = new QHBoxLayout;
    chips->setSpacing(style.gap / 2);
    for (const FennetProviderKind kind : kOwnKeyKinds) {
        auto *chip = new QPushButton(providerLabel(kind), own);
        chip->setAccessibleName(chip->text());
        chip->setProperty("variant", QStringLiteral("chip"));
        chip->setCheckable(true);
        chip->setAutoDefault(false);
        // The kind is captured by value, since the loop variable is gone by the time of a click. A
        // click on the chip already chosen unchecks it first, and choose() then checks it again,
        // so one chip stays selected.
        connect(chip, &QPushButton::clicked, this, [this, kind] { choose(kind); });
        chips->addWidget(chip);
        _chips << chip;
    }
    chips->addStretch(1);
    own->body()->addLayout(chips);
    _hint = plainText(QString(), style.smallPixels, own);
    _hint->setProperty("variant", QStringLiteral("muted"));
    own->body()->addWidget(_hint);
    _key = new QLineEdit(own);
    _key->setEchoMode(QLineEdit::Password);
    _key->setPlaceholderText(QStringLiteral("API key"));
    _key->setAccessibleName(QStringLiteral("API key"));
    own->body()->addWidget(_key);
    _model = new QLineEdit(own);
    _model->setAccessibleName(QStringLiteral("Model (optional)"));
    own->body()->addWidget(_model);
    _status = plainText(QString(), style.smallPixels, own);
    _status->setProperty("variant", QStringLiteral("errorLine"));
    own->body()->addWidget(_status);
    _test = new BusyButton(frames, own);
    _test->setLabel(QStringLiteral("Test and save"));
    _test->setAccessibleName(QStringLiteral("Test and save"));
    _test->setAutoDefault(false);
    connect(_test, &QPushButton::clicked, this, [this] {
        detach(test(), QStringLiteral("Fennet: test key"));
    });
    own->body()->addWidget(_test, 0, Qt::AlignLeft);
    column->addWidget(own);
    column->addStretch(1);

    // choose() must come after all widgets exist: it writes to the chips, the hint and the model
    // field, and through refresh() to the status and the test button. It also gives the chips and
    // texts their first state.
    connect(&_store, &FennetStore::changed, this, &FennetSetup::refresh);
    choose(_chosen);
}

// Picking a provider changes the hint and the model placeholder but leaves typed text in both
// fields. setChecked does not emit clicked, so updating the chips does not call this again.
void FennetSetup::choose(FennetProviderKind kind)
{
    _chosen = kind;
    for (int i = 0; i < _chips.size(); ++i)
        _chips[i]->setChecked(kOwnKeyKinds[size_t(i)] == kind);
    _hint->setText(keyHint(kind));
    _model->setPlaceholderText(defaultModel(kind));
    refresh();
}

// Runs on each store change and after choose(). An empty status is hidden, so its line takes no
// room in the card.
void FennetSetup::refresh()
{
    _status->setText(_store.status());
    _status->setVisible(!_store.status().isEmpty());
    // While busy the label reads "Testing…" on a disabled button.
    _test->setLabel(_store.busy() ? QStringLiteral("Testing…") : QStringLiteral("Test and save"));
    _test->setEnabled(!_store.busy());
}

QCoro::Task<> FennetSetup::test()
{
    // Choice and fields are read before the wait, so later typing or another chip does not alter
    // the running test. The lambda may refer to key and model because these locals stay in the
    // coroutine's frame until the wait ends.
    const FennetProviderKind kind = _chosen;
    const QString key = _key->text();
    const QString model = _model->text();
    const std::optional<bool> connected = co_await whileAlive(
        this, [this, kind, &key, &model] { return _store.connectProvider(kind, key, model); });
    // No result counts as not connected, and then _key is not touched. After a failed test the key
    // stays in its field to be corrected; after a success it is cleared, while the model text
    // remains.
    if (connected.value_or(false))
        _key->clear();
}

// The friends source and the close action are moved on to the chat, so the screen keeps neither.
// The first refresh() comes once both pages are in the stack, because it may select either one.
FennetScreen::FennetScreen(FennetStore &store,
                           std::function<QList<FennetFriend>()> friends,
                           kit::FrameClock &frames,
                           std::function<void()> close,
                           ReminderCenter *reminders,
                           QWidget *parent)
    : QWidget(parent)
    , _store(store)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(this);
    column->addWidget(_pages);
    _setup = new FennetSetup(store, frames, _pages);
    _chat = new FennetChat(store, std::move(friends), frames, std::move(close), reminders, _pages);
    _pages->addWidget(_setup);
    _pages->addWidget(_chat);
    connect(&_store, &FennetStore::changed, this, &FennetScreen::refresh);
    refresh();
}

QWidget *FennetScreen::current() const
{
    return _pages->currentWidget();
}

void FennetScreen::refresh()
{
    // The two branches are pointers to unrelated classes, so one is cast to QWidget to give the
    // expression a common type. If the store stops being set up, the same test leads back from the
    // chat to the setup.
    QWidget *wanted = _store.isSetUp() ? static_cast<QWidget *>(_chat) : _setup;
    if (_pages->currentWidget() != wanted)
        _pages->setCurrentWidget(wanted);
}

} // namespace df
