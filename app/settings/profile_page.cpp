/*
 * Shows the user's display name, mood and birthday as editable controls and sends each saved part
 * as its own small set of profile changes. Drafts live in the widgets themselves: refresh fills
 * the name and birthday from the first snapshot, and later calls update just the mood box and the
 * birthday button. A save slot checks the input, then detaches a store coroutine that awaits
 * AppState::saveProfile and reports the result through tell, or through another refresh for the
 * mood. The month and day boxes start with a placeholder entry, so their indexes are the month and
 * day numbers, with 0 meaning not chosen.
 */
#include "profile_page.h"

#include "settings/name_rule.h"
#include "state/app_state.h"
#include "widgets/flow_layout.h"
#include "widgets/message_area.h"
#include "widgets/settings_card.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <df_core/async.h>
#include <df_core/json_limits.h>

namespace df {
namespace {

struct ProfilePageStyle
{
    int cardGap = 16;
    int rowGap = 8;
};

// The month box puts its "Month" placeholder first, so entry 0 here becomes box index 1 and
// December becomes 12. Reordering this array would change which month number is saved.
const std::array<const char *, 12> kMonths { "January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December" };

QPushButton *actionButton(const QString &label, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setAccessibleName(label);
    button->setCursor(Qt::PointingHandCursor);
    // An auto-default button in a dialog can be pressed by Enter. With this off, Enter in the name
    // field acts through its own returnPressed connection.
    button->setAutoDefault(false);
    return button;
}

QComboBox *choices(const QString &name, const QStringList &entries, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setAccessibleName(name);
    box->addItems(entries);
    return box;
}

// Used by refresh to bring a box in line with the profile. Setting the index from code does not
// emit activated, so showing a stored mood cannot start a save.
void showIndex(QComboBox *box, int index)
{
    if (box->currentIndex() != index)
        box->setCurrentIndex(index);
}

} // namespace

int longestDay(int month)
{
    static constexpr std::array<int, 12> kLongest {
        31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31
    };
    // The range test comes before the lookup because at() throws outside the array. Month 4 reads
    // index 3 and gives 30; months 0 and 13 give 0.
    return month >= 1 && month <= 12 ? kLongest.at(std::size_t(month - 1)) : 0;
}

bool isBirthday(int month, int day)
{
    // No upper bound on the month is needed: longestDay gives 0 for month 13, and no day from 1 up
    // fits that. For 30 February, 30 <= 29 fails; 29 February passes because no year is known.
    return month >= 1 && day >= 1 && day <= longestDay(month);
}

QString zoneForOffset(int offsetSeconds)
{
    if (offsetSeconds == 0)
        return QStringLiteral("UTC");
    // Example: 19800 seconds are 330 minutes, so 5 hours and 30 minutes, which gives Asia/Kolkata.
    // -28800 seconds are -480 minutes, so -8 hours and 0 minutes, which gives Etc/GMT+8.
    const int totalMinutes = offsetSeconds / 60; // toward zero, as the hours below
    const int hours = totalMinutes / 60;
    // The remainder keeps the sign of the offset (-210 % 60 is -30), hence the absolute value. The
    // hours keep their sign, so -05:30 does not match the +05:30 case below and ends as UTC.
    const int minutes = std::abs(totalMinutes % 60);
    if (hours == 5 && minutes == 30)
        return QStringLiteral("Asia/Kolkata");
    if (minutes != 0)
        return QStringLiteral("UTC");
    // The Etc names count westward: UTC+02:00 is Etc/GMT-2.
    return QStringLiteral("Etc/GMT%1%2")
        .arg(offsetSeconds > 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(std::abs(hours));
}

QString deviceZone()
{
    // The offset is the one in force now, daylight saving included, so one device can yield
    // different names in summer and winter.
    return zoneForOffset(QDateTime::currentDateTime().offsetFromUtc());
}

// The position in this list is also the index in the mood box, both when refresh shows a mood and
// when a choice is saved. The default has to stay first, because refresh falls back to index 0.
const QList<ProfilePage::Mood> &ProfilePage::moods()
{
    static const QList<Mood> kMoods {
        { "default", QStringLiteral("😌 Default") },
        { "happy", QStringLiteral("😊 Happy") },
        { "sad", QStringLiteral("🥺 Sad") },
        { "plans", QStringLiteral("🗓️ Want to make plans") },
    };
    return kMoods;
}

ProfilePage::ProfilePage(AppState &state, QWidget *parent)
    : QWidget(parent)
    , _state(state)
{
    const ProfilePageStyle style;
    setObjectName(QStringLiteral("profilePage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // One container holds the cards so that refresh can hide them together while there is no
    // snapshot to show.
    _cards = new QWidget(this);
    outer->addWidget(_cards);
    auto *column = new QVBoxLayout(_cards);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(style.cardGap);

    auto *nameCard = new SettingsCard(QStringLiteral("Display name"),
                                      QStringLiteral("What your friends see. Up to 32 characters."),
                                      _cards);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(style.rowGap);
    _name = new QLineEdit(nameCard);
    _name->setAccessibleName(QStringLiteral("Display name"));
    limitNameField(_name);
    nameRow->addWidget(_name, 1);
    QPushButton *saveName = actionButton(QStringLiteral("Save"), nameCard);
    nameRow->addWidget(saveName);
    nameCard->body()->addLayout(nameRow);
    connect(_name, &QLineEdit::returnPressed, this, &ProfilePage::saveName);
    connect(saveName, &QPushButton::clicked, this, &ProfilePage::saveName);
    column->addWidget(nameCard);

    auto *moodCard = new SettingsCard(
        QStringLiteral("Mood"),
        QStringLiteral("Friends see your mood in chat and in your avatar's expression."),
        _cards);
    QStringList moodLabels;
    for (const Mood &mood : moods())
        moodLabels << mood.label;
    _mood = choices(QStringLiteral("Mood"), moodLabels, moodCard);
    moodCard->body()->addWidget(_mood, 0, Qt::AlignLeft);
    // Only the user's own choice saves, never the page showing the stored mood.
    connect(_mood, &QComboBox::activated, this, [this](int index) {
        // The index is used to read moods() below, so one outside the list is dropped first.
        if (index < 0 || index >= moods().size())
            return;
        // The box shows the stored mood until the choice is stored.
        refresh();
        // storeMood takes the key by value, so the coroutine owns its copy after this handler has
        // returned.
        detach(storeMood(QString::fromLatin1(moods().at(index).key)),
               QStringLiteral("Saving the mood"));
    });
    column->addWidget(moodCard);

    auto *birthdayCard = new SettingsCard(QStringLiteral("Birthday"),
                                          QStringLiteral("Month and day only, no year. On your "
                                                         "birthday your character wears a party "
                                                         "hat."),
                                          _cards);
    auto *birthdayRow = new QWidget(birthdayCard);
    auto *wrap = new FlowLayout(birthdayRow, style.rowGap);
    QStringList months { QStringLiteral("Month") };
    for (const char *month : kMonths)
        months << QString::fromLatin1(month);
    _month = choices(QStringLiteral("Month"), months, birthdayRow);
    QStringList days { QStringLiteral("Day") };
    // The box offers 31 days whatever the month. A pair such as 31 April can be picked, but then
    // the save button is disabled.
    for (int day = 1; day <= 31; ++day)
        days << QString::number(day);
    _day = choices(QStringLiteral("Day"), days, birthdayRow);
    _saveBirthday = actionButton(QStringLiteral("Save birthday"), birthdayRow);
    wrap->addWidget(_month);
    wrap->addWidget(_day);
    wrap->addWidget(_saveBirthday);
    birthdayCard->body()->addWidget(birthdayRow);
    // A change in either box runs refresh, which decides again whether the pair can be saved.
    connect(_month, &QComboBox::currentIndexChanged, this, &ProfilePage::refresh);
    connect(_day, &QComboBox::currentIndexChanged, this, &ProfilePage::refresh);
    connect(_saveBirthday, &QPushButton::clicked, this, &ProfilePage::saveBirthday);
    column->addWidget(birthdayCard);

    connect(&_state, &AppState::changed, this, &ProfilePage::refresh);
    // Comes last because refresh touches the controls of every card, and a snapshot may already be
    // there, in which case no change signal would fill the page.
    refresh();
}

void ProfilePage::refresh()
{
    const std::optional<api::Snapshot> &snapshot = _state.snapshot();
    _cards->setVisible(snapshot.has_value());
    if (!snapshot)
        return;
    const api::Profile &profile = snapshot->profile;
    // The flag is set before the boxes are filled: setting their index emits currentIndexChanged,
    // which calls refresh again, and that nested call then skips this block.
    if (!_filled) {
        // Once: from then on the field and the birthday hold what the user is editing.
        _filled = true;
        _name->setText(profile.name());
        // A missing month becomes 0, the placeholder. The clamp keeps the index within the 13
        // entries, so a stored 13 would show as December.
        _month->setCurrentIndex(std::clamp(profile.birthdayMonth().value_or(0), 0, 12));
        _day->setCurrentIndex(std::clamp(profile.birthdayDay().value_or(0), 0, 31));
    }
    const QString moodKey = profile.moodKey();
    int mood = 0; // a mood of none of the four shows as the default
    for (int i = 0; i < moods().size(); ++i)
        if (moodKey == QLatin1String(moods().at(i).key))
            mood = i;
    showIndex(_mood, mood);
    _saveBirthday->setEnabled(isBirthday(_month->currentIndex(), _day->currentIndex()));
}

void ProfilePage::saveName()
{
    const std::optional<QString> name = chosenName(_name->text());
    // An empty result means the text breaks the name rule: the user is told the rule and nothing
    // is sent.
    if (!name) {
        say(this, kNameRule);
        return;
    }
    detach(storeName(*name), QStringLiteral("Saving the name"));
}

QCoro::Task<> ProfilePage::storeName(QString name)
{
    // The lambda may hold a reference to name because the parameter lives in the coroutine frame
    // for the whole await. An empty result means the page is gone, so nothing of it may be touched
    // afterwards.
    const std::optional<bool> saved = co_await whileAlive(this, [this, &name] {
        return _state.saveProfile(Json { { "name", name.toStdString() }, { "nameChosen", true } });
    });
    if (saved)
        tell(*saved, kNameSaved);
}

QCoro::Task<> ProfilePage::storeMood(QString key)
{
    const std::optional<bool> saved = co_await whileAlive(this, [this, &key] {
        return _state.saveProfile(Json { { "mood", key.toStdString() } });
    });
    // Saved or not, the stored mood shows; a failure leaves the state's error line.
    if (saved)
        refresh();
}

void ProfilePage::saveBirthday()
{
    const int month = _month->currentIndex();
    const int day = _day->currentIndex();
    // The button is disabled for such a pair, but this method is public and can be called without
    // it.
    if (!isBirthday(month, day))
        return;
    detach(storeBirthday(month, day), QStringLiteral("Saving the birthday"));
}

QCoro::Task<> ProfilePage::storeBirthday(int month, int day)
{
    // The zone is the device's at the moment of saving.
    const Json changes { { "birthdayMonth", month },
                         { "birthdayDay", day },
                         { "birthdayTimeZone", deviceZone().toStdString() } };
    // The changes are a local of the coroutine, so the reference in the lambda stays valid until
    // the save has finished.
    const std::optional<bool> saved
        = co_await whileAlive(this, [this, &changes] { return _state.saveProfile(changes); });
    if (saved)
        tell(*saved, kBirthdaySaved);
}

void ProfilePage::tell(bool saved, const QString &success)
{
    // Read after the save has ended, so a failure can show the state's own error text; the general
    // message fills in when that text is empty.
    const QString error = _state.error();
    say(this, saved ? success : error.isEmpty() ? kCouldNotSave : error);
}

} // namespace df
