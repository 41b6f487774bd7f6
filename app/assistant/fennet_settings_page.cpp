/*
 * Builds the assistant's settings widgets once and keeps them in step with the store. The
 * constructor lays out a switch card and a card of rows, and wires each control to an asynchronous
 * store call that it starts without waiting for the result. What the page shows comes back the
 * other way: the store's changed signal runs refresh(), which reads the current state again and
 * updates the widgets. The page holds the store by reference, so the store must outlive it.
 */
#include "assistant/fennet_settings_page.h"

#include "widgets/settings_card.h"
#include "widgets/switch_row.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <df_core/async.h>

namespace df {
namespace {

using namespace fennet;

struct SettingsPageStyle
{
    int cardGap = 16;
    int rowGap = 14;
    int titlePixels = ThemeType {}.rowTitle;
    int subtitlePixels = ThemeType {}.small;
};

// A row of the connection card: its title and explanation, and a control at the end.
QWidget *row(const QString &title, QLabel *subtitle, QWidget *control, QWidget *parent)
{
    const SettingsPageStyle style;
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainText(title, style.titlePixels, line));
    // The label and the control may arrive without a parent; from here the row owns them and
    // deletes them with itself.
    subtitle->setParent(line);
    texts->addWidget(subtitle);
    // Stretch 1 gives the texts all spare width, while the control with stretch 0 stays at the
    // row's end.
    layout->addLayout(texts, 1);
    control->setParent(line);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    return line;
}

} // namespace

FennetSettingsPage::FennetSettingsPage(FennetStore &store, QWidget *parent)
    : QWidget(parent)
    , _store(store)
{
    const SettingsPageStyle style;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(style.cardGap);

    auto *onOff = new SettingsCard(QString(), this);
    _enabled = new SwitchRow(
        QStringLiteral("Fennet, the AI friend"),
        QStringLiteral("Turn off to hide Fennet everywhere. Your chat history "
                       "stays on this device."),
        _store.enabled(),
        [this](bool on) { detach(_store.setEnabled(on), QStringLiteral("Fennet: switch")); },
        onOff);
    onOff->body()->addWidget(_enabled);
    column->addWidget(onOff);

    _card = new SettingsCard(QStringLiteral("Connection and mode"), this);
    _card->body()->setSpacing(style.rowGap);
    _connection = mutedText(QString(), style.subtitlePixels, nullptr);
    _disconnect = new QPushButton(QStringLiteral("Disconnect"));
    _disconnect->setAccessibleName(QStringLiteral("Disconnect"));
    _disconnect->setProperty("variant", QStringLiteral("outlined"));
    // In a dialog Qt makes push buttons auto-default, so Enter pressed elsewhere could trigger the
    // disconnect; this switches that off.
    _disconnect->setAutoDefault(false);
    connect(_disconnect, &QPushButton::clicked, this, [this] {
        detach(_store.disconnectProvider(), QStringLiteral("Fennet: disconnect"));
    });
    _card->body()->addWidget(row(QStringLiteral("Connection"), _connection, _disconnect, _card));

    _modeText = mutedText(QString(), style.subtitlePixels, nullptr);
    _mode = new QComboBox;
    _mode->setAccessibleName(QStringLiteral("Advice mode"));
    // Items are added in the order of kFennetModes, so an item's index is also its mode's index
    // there. The activated handler and refresh() both rely on this, so sorting or filtering the
    // items would select wrong modes.
    for (const FennetMode mode : kFennetModes)
        _mode->addItem(fennet::modeLabel(mode), modeName(mode));
    // Qt emits activated only when the user picks an item, not on setCurrentIndex, so refresh()
    // cannot write the mode back to the store.
    connect(_mode, &QComboBox::activated, this, [this](int index) {
        const FennetMode mode = kFennetModes[size_t(index)];
        detach(_store.setMode(mode), QStringLiteral("Fennet: mode"));
    });
    _card->body()->addWidget(row(QStringLiteral("Advice mode"), _modeText, _mode, _card));

    _clear = new QPushButton(QStringLiteral("Clear"));
    _clear->setAccessibleName(QStringLiteral("Clear"));
    _clear->setProperty("variant", QStringLiteral("outlined"));
    _clear->setAutoDefault(false);
    connect(_clear, &QPushButton::clicked, this, [this] {
        detach(_store.clearMemory(), QStringLiteral("Fennet: clear"));
    });
    _card->body()->addWidget(row(QStringLiteral("Clear Fennet memory"),
                                 mutedText(QStringLiteral("Deletes the saved chat on this device."),
                                           style.subtitlePixels,
                                           nullptr),
                                 _clear,
                                 _card));
    column->addWidget(_card);
    // Takes the leftover height, so the cards keep together at the top, also when the second one
    // is hidden.
    column->addStretch(1);

    connect(&_store, &FennetStore::changed, this, &FennetSettingsPage::refresh);
    // The labels start empty and no change may come for a while, so the first state is read here,
    // once all widgets exist.
    refresh();
}

QString FennetSettingsPage::connectionText(const FennetStore &store)
{
    const std::optional<FennetProviderKind> provider = store.provider();
    // A chosen provider is not enough: until the store also reports it as set up, the text stays
    // at "Not set up yet".
    if (!provider || !store.isSetUp())
        return QStringLiteral("Not set up yet");
    if (*provider == FennetProviderKind::hosted)
        return QStringLiteral("Free Fennet (your Dovel Fennet account)");
    return providerLabel(*provider) + QStringLiteral(" with your own key · ") + store.model();
}

void FennetSettingsPage::refresh()
{
    _enabled->setValue(_store.enabled());
    // Hides the connection, mode and clear rows together, as they share this card.
    _card->setVisible(_store.enabled());
    _connection->setText(connectionText(_store));
    // Only the button goes; its row stays and shows "Not set up yet".
    _disconnect->setVisible(_store.isSetUp());
    // The distance from the start of kFennetModes is the item's index: the second mode gives 1.
    const int index = int(std::find(kFennetModes.begin(), kFennetModes.end(), _store.mode())
                          - kFennetModes.begin());
    if (_mode->currentIndex() != index) {
        const QSignalBlocker quiet(_mode);
        _mode->setCurrentIndex(index);
    }
    _modeText->setText(modeDescription(_store.mode()));
}

} // namespace df
