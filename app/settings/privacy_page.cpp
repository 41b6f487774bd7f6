/*
 * Shows the account's availability and privacy switches and saves each choice to the profile. A
 * press builds a small change holding one key and passes it to store, which awaits the state and
 * then calls refresh. refresh also runs when the state reports a change, and sets the controls
 * from the snapshot, so the profile decides what is shown and the widgets are only a view of it.
 */
#include "privacy_page.h"

#include "state/app_state.h"
#include "widgets/segmented_row.h"
#include "widgets/settings_card.h"
#include "widgets/switch_row.h"
#include "widgets/theme.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <df_core/async.h>

namespace df {
namespace {

struct PrivacyPageStyle
{
    int cardGap = 16;
    int rowGap = 14;
    int notePixels = ThemeType {}.small;
};

// One privacy switch: its texts and the profile key it writes.
struct PrivacySwitch
{
    QString title;
    QString subtitle;
    // Used twice: as the key of the saved change, and by storedValue to read the same choice back.
    const char *key;
};

// The order matters: refresh pairs entry i with _switches i, which the constructor fills by
// walking this list.
const QList<PrivacySwitch> &privacySwitches()
{
    static const QList<PrivacySwitch> kSwitches {
        { QStringLiteral("Show when I'm online"),
          QStringLiteral("Off by default. When off, friends see a resting avatar and no last-seen "
                         "time is shared."),
          "shareOnline" },
        { QStringLiteral("Hide message text on desktop"),
          QStringLiteral("Floating avatars say \"A little moment for you\" instead of showing the "
                         "words."),
          "privatePreview" },
        { QStringLiteral("Pause sharing"),
          QStringLiteral("Stops sending and receiving greetings. Chat history stays."),
          "paused" },
    };
    return kSwitches;
}

// Any key but the first two reads as `paused`, so a further switch needs a branch of its own here
// or it would show the wrong value.
bool storedValue(const api::Profile &profile, const std::string &key)
{
    if (key == "shareOnline")
        return profile.shareOnline();
    if (key == "privatePreview")
        return profile.privatePreview();
    return profile.paused();
}

} // namespace

const QList<PrivacyPage::Availability> &PrivacyPage::availabilities()
{
    static const QList<Availability> kChoices {
        { "online", QStringLiteral("🟢 Online") },
        { "afk", QStringLiteral("💤 AFK") },
        { "dnd", QStringLiteral("⛔ Do not disturb") },
    };
    return kChoices;
}

PrivacyPage::PrivacyPage(AppState &state, QWidget *parent)
    : QWidget(parent)
    , _state(state)
{
    const PrivacyPageStyle style;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The cards sit in an inner widget so that refresh can hide them all while there is no
    // snapshot, without changing the visibility of the page itself.
    _content = new QWidget(this);
    outer->addWidget(_content);
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(style.cardGap);

    auto *status = new SettingsCard(QStringLiteral("Status"),
                                    QStringLiteral("AFK tells friends you are away. Do not "
                                                   "disturb silences interruptions while chats "
                                                   "still sync."),
                                    _content);
    auto *segmentRow = new SegmentedRow(status);
    for (const Availability &choice : availabilities()) {
        auto *segment = new QPushButton(choice.label, segmentRow);
        segment->setAccessibleName(choice.label);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setCursor(Qt::PointingHandCursor);
        const QString value = QString::fromLatin1(choice.value);
        // Qt checks a pressed segment before this runs. With "online" stored, pressing AFK checks
        // AFK, refresh puts the mark back on Online, and AFK is marked once the profile holds
        // "afk".
        connect(segment, &QPushButton::clicked, this, [this, value] {
            // The segment pressed shows only once the choice is stored.
            refresh();
            detach(store(Json { { "availability", value.toStdString() } }),
                   QStringLiteral("Saving the availability"));
        });
        segmentRow->addSegment(segment);
        _segments << segment;
    }
    status->body()->addWidget(segmentRow);
    column->addWidget(status);

    auto *privacy = new SettingsCard(QStringLiteral("Privacy"), _content);
    privacy->body()->setSpacing(style.rowGap);
    for (const PrivacySwitch &entry : privacySwitches()) {
        const std::string key = entry.key;
        // The `false` is only a starting value; the refresh that ends the constructor puts in the
        // stored one, if there is a snapshot.
        auto *row = new SwitchRow(entry.title, entry.subtitle, false, [this, key](bool value) {
            detach(store(Json { { key, value } }), QStringLiteral("Saving a privacy choice"));
        });
        privacy->body()->addWidget(row);
        _switches << row;
    }
    column->addWidget(privacy);

    QLabel *note = mutedText(QStringLiteral("These choices follow your account. Work mode is "
                                            "under Desktop."),
                             style.notePixels,
                             _content);
    // Across the page's width: a wrapped line given only its own width would get the height
    // of one line for the page's width, and be cut.
    column->addWidget(note);

    connect(&_state, &AppState::changed, this, &PrivacyPage::refresh);
    // The state may have its snapshot already, and then no change need come to fill the page.
    refresh();
}

void PrivacyPage::refresh()
{
    const std::optional<api::Snapshot> &snapshot = _state.snapshot();
    _content->setVisible(snapshot.has_value());
    if (!snapshot)
        return;
    const api::Profile &profile = snapshot->profile;
    const QString availability = profile.status();
    qsizetype selected = 0; // a value outside the three shows as online
    for (qsizetype i = 0; i < availabilities().size(); ++i)
        if (availability == QLatin1String(availabilities().at(i).value))
            selected = i;
    // setChecked does not emit `clicked`, so showing the stored choice cannot start another save.
    for (qsizetype i = 0; i < _segments.size(); ++i)
        _segments.at(i)->setChecked(i == selected);
    for (qsizetype i = 0; i < _switches.size(); ++i)
        _switches.at(i)->setValue(storedValue(profile, privacySwitches().at(i).key));
}

// Takes the changes by value, so they live in the coroutine while it waits, after the press
// handler has returned. They are moved into the save and must not be read afterwards.
QCoro::Task<> PrivacyPage::store(Json changes)
{
    // Empty when the page went away during the wait, and then refresh must not run. The bool
    // inside is not looked at.
    const std::optional<bool> saved = co_await whileAlive(
        this, [this, &changes] { return _state.saveProfile(std::move(changes)); });
    // Stored or not, the page shows what the profile holds; a failure leaves the state's error.
    if (saved)
        refresh();
}

} // namespace df
