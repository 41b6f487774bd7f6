/*
 * Builds the device settings page and keeps it in step with what is stored. Most controls follow
 * one loop: the control passes a change to store, which applies it to the current DeviceSettings
 * and hands the result to DevicePrefs, whose changed signal runs refresh to set the controls from
 * the stored values. The assistant switch goes to the FennetStore instead, and launch at login is
 * stored only after an outside function agrees. Switch rows are found again by title, so titles
 * act as keys. On a tablet the avatar controls are not made, and refresh returns before it reaches
 * them.
 */
#include "desktop_page.h"

#include "assistant/fennet_store.h"
#include "desktop/device_prefs.h"
#include "settings/expandable.h"
#include "state/app_state.h"
#include "widgets/message_area.h"
#include "widgets/segmented_row.h"
#include "widgets/settings_card.h"
#include "widgets/switch_button.h"
#include "widgets/switch_row.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <df_core/async.h>

namespace df {
namespace {

struct DesktopPageStyle
{
    int cardGap = 16;
    int rowGap = 14;
    int rowPixels = ThemeType {}.rowTitle;
    int smallPixels = ThemeType {}.small;
    int workLinePixels = ThemeType {}.error;
    int spaceAbove = 6;
    // At 20 units per 1.0, a scale of 1.25 is slider position 25.
    int scaleSteps = 20; // slider units per 1.0 of scale: steps of 0.05
};

// Shared at file level so that handlers and builders that run after the constructor can read it
// without capturing it.
const DesktopPageStyle kDesktop;

// These titles are lookup keys as well as labels: the constructor gives one to a row and refresh
// finds the row again through switchTitled. They must differ from each other, since the lookup
// stops at the first match.
const QString kWorkMode = QStringLiteral("Work mode");
const QString kNotify = QStringLiteral("Notify me when a message arrives");
const QString kAtLogin = QStringLiteral("Open Dovel Fennet when I log in");
const QString kFennetSwitch = QStringLiteral("Fennet, the AI friend");
const QString kShowOwn = QStringLiteral("Show my own avatar");
const QString kFloat = QStringLiteral("Open as floating friends");
const QString kHideSharing = QStringLiteral("Hide friends while I share or record my screen");
const QString kKeepWithApp = QStringLiteral("Keep friends on screen while the app is open");
const QString kPeek = QStringLiteral("Sneak off the edge when idle");
const QString kSparks = QStringLiteral("Allow full-screen sparks");
const QString kSound = QStringLiteral("Cute sound for new messages");
const QString kReduceMotion = QStringLiteral("Reduce motion");

using Changes = DeviceSettings::Changes;

// A title and a line of text laid out like a setting but without a switch, for something that can
// only be explained. It is not added to _switches, so switchTitled does not find it.
QWidget *infoRow(const QString &title, const QString &subtitle, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(plainText(title, kDesktop.rowPixels, row));
    column->addWidget(mutedText(subtitle, kDesktop.smallPixels, row));
    return row;
}

} // namespace

// The switch is offered in both cases; only the sentence under it differs.
QString hideWhenSharingSubtitle(bool captureExclusion)
{
    // Where the system cannot keep a window out of captures, promising it would mislead.
    if (!captureExclusion)
        return QStringLiteral("This desktop cannot keep windows out of screen shares and "
                              "recordings, so friends may show in them.");
    return QStringLiteral("Friends stay on your screen but are left out of screen shares and "
                          "recordings. Some newer Mac sharing tools may still show them.");
}

// The division drops any remainder, so a length from 60 up is shown exactly only when it is a
// multiple of 60: 60 gives "1 minute", 120 gives "2 minutes". Below that the number is shown as it
// is, so 30 gives "30 seconds".
QString popUpLabel(int seconds)
{
    if (seconds >= 60) {
        const int minutes = seconds / 60;
        return QString::number(minutes)
            + (minutes == 1 ? QStringLiteral(" minute") : QStringLiteral(" minutes"));
    }
    return QString::number(seconds) + QStringLiteral(" seconds");
}

// Three local helpers make the cards, the switches and their handlers, and the cards are then
// added in display order. Controls are created with placeholder values; the refresh at the end
// gives them the stored ones, so it has to come after everything it touches.
DesktopPage::DesktopPage(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , _in(std::move(inputs))
{
    const bool desktop = !_in.tablet;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kDesktop.cardGap);

    // Each row starts as off and gets its real value from refresh. Adding it to _switches is what
    // lets switchTitled find it; a row placed on a card by hand would never be updated.
    const auto addSwitch = [this](SettingsCard *card,
                                  const QString &title,
                                  const std::optional<QString> &subtitle,
                                  SwitchRow::OnChanged onChanged) {
        auto *row = new SwitchRow(title, subtitle, false, std::move(onChanged), card);
        card->body()->addWidget(row);
        _switches << row;
        return row;
    };
    // Turns a function that names one changed setting into a switch handler. The handler copies
    // that function because it outlives the constructor, while the inner lambda may capture by
    // reference because store calls it before returning.
    const auto field = [this](std::function<Changes(bool)> change) {
        return [this, change](bool on) {
            store([&](const DeviceSettings &s) { return s.copyWith(change(on)); });
        };
    };
    // Also records the card in _cards, so cards() lists them in the order they were added.
    const auto newCard = [this, column](const QString &title, const std::optional<QString> &sub) {
        auto *card = new SettingsCard(title, sub, this);
        card->body()->setSpacing(kDesktop.rowGap);
        column->addWidget(card);
        _cards << card;
        return card;
    };

    // 1. Quiet time.
    SettingsCard *quiet = newCard(QStringLiteral("Quiet time"), std::nullopt);
    addSwitch(
        quiet,
        kWorkMode,
        QStringLiteral("Quietly receive chats with desktop avatars, sounds and sparks hidden. "
                       "Turn it off to bring them back."),
        field([](bool on) { return Changes { .workMode = on }; }));

    // 2. Notifications (and, on the desktop, startup).
    SettingsCard *notify = newCard(desktop ? QStringLiteral("Notifications and startup")
                                           : QStringLiteral("Notifications"),
                                   std::nullopt);
    addSwitch(notify,
              kNotify,
              QStringLiteral("A system notification when Dovel Fennet is not in front. Work mode "
                             "and Do not disturb keep it quiet."),
              field([](bool on) { return Changes { .notifications = on }; }));
    if (desktop) {
        notify->body()->addWidget(
            infoRow(QStringLiteral("Quick hug from anywhere"),
                    QStringLiteral(
                        "Press Ctrl + Alt + H to send a hug to your first pinned friend (or your "
                        "partner, or whoever you talked to last)."),
                    notify));
        // Stays empty when there is no function to ask the system with. The row is still shown,
        // with no handler, in the way friendSwitches makes rows that cannot be switched.
        SwitchRow::OnChanged login;
        if (_in.launchAtLogin)
            login = [this](bool on) {
                // Not stored from here: the system may refuse, so setLaunchAtLogin writes the
                // setting only after it has agreed.
                detach(setLaunchAtLogin(on), QStringLiteral("Settings: launch at login"));
            };
        addSwitch(
            notify,
            kAtLogin,
            QStringLiteral("So your friends are on your desktop whenever your computer is on."),
            std::move(login));
    }

    // 3. The assistant.
    SettingsCard *assistant = newCard(QString(), std::nullopt);
    // This choice lives in the FennetStore and not in DeviceSettings, so it bypasses store, and
    // the page has to listen to that object as well.
    addSwitch(assistant,
              kFennetSwitch,
              QStringLiteral("Off: Fennet is hidden everywhere, and clicking your own character "
                             "opens the app. You can also switch it from the menu-bar icon."),
              [this](bool on) {
                  detach(_in.fennet.setEnabled(on), QStringLiteral("Settings: the assistant"));
              });

    // 4. Avatars on the desktop.
    if (desktop) {
        SettingsCard *avatars
            = newCard(QStringLiteral("Avatars on your desktop"),
                      QStringLiteral("These choices are for this computer only."));
        auto *segments = new SegmentedRow(avatars);
        // The order matters: refresh checks the button whose index equals int(display), so these
        // must stand in the numeric order of the enum, beginning with the value 0.
        const AvatarDisplay displays[]
            = { AvatarDisplay::always, AvatarDisplay::onGreeting, AvatarDisplay::hidden };
        for (const AvatarDisplay display : displays) {
            auto *segment = new QPushButton(avatarDisplayLabel(display), segments);
            QFont font = segment->font();
            font.setPixelSize(kDesktop.smallPixels);
            segment->setFont(font);
            segment->setCheckable(true);
            segment->setAutoDefault(false);
            segment->setCursor(Qt::PointingHandCursor);
            // A checkable button can flip its own mark when clicked. Pressing the choice already
            // in force might change nothing in the settings and so bring no signal, which is why
            // refresh is called directly after store.
            connect(segment, &QPushButton::clicked, this, [this, display] {
                // The display choice sits inside the visibility value, so that is copied with its
                // one change first and then put into a copy of the whole settings.
                store([display](const DeviceSettings &s) {
                    return s.copyWith(
                        { .visibility = s.visibility().copyWith({ .display = display }) });
                });
                refresh(); // shows the stored choice, not the press
            });
            segments->addSegment(segment);
            _display << segment;
        }
        avatars->body()->addWidget(segments);
        _description = mutedText(QString(), kDesktop.smallPixels, avatars);
        avatars->body()->addWidget(_description);
        // Kept in a member besides its place in _switches, because refresh also has to enable and
        // disable it.
        _showOwn = addSwitch(avatars, kShowOwn, std::nullopt, [this](bool on) {
            store([on](const DeviceSettings &s) {
                return s.copyWith({ .visibility = s.visibility().copyWith({ .showOwn = on }) });
            });
        });
        // The rows come from friendSwitches when the section asks for them, so they show the
        // friends and settings of that moment, not those of the page's construction.
        _choose = new Expandable(
            QStringLiteral("Choose who appears"),
            QStringLiteral("Hide one friend without unfriending them."),
            [this](QWidget *parent) { return friendSwitches(parent); },
            avatars);
        avatars->body()->addWidget(_choose);
        addSwitch(avatars,
                  kFloat,
                  QStringLiteral("Start on your desktop edge instead of the app window. Use the "
                                 "menu bar icon or tap the strip to open the app."),
                  field([](bool on) { return Changes { .floatOnStart = on }; }));
        _resetSpots
            = new QPushButton(QStringLiteral("↺  Put everyone back on the taskbar"), avatars);
        _resetSpots->setProperty("variant", QStringLiteral("text"));
        _resetSpots->setCursor(Qt::PointingHandCursor);
        // Storing an empty list discards all remembered places in one step.
        connect(_resetSpots, &QPushButton::clicked, this, [this] {
            store(
                [](const DeviceSettings &s) { return s.copyWith({ .spots = QList<DockSpot>() }); });
        });
        avatars->body()->addWidget(_resetSpots, 0, Qt::AlignLeft);
        addSwitch(avatars,
                  kHideSharing,
                  hideWhenSharingSubtitle(_in.captureExclusion),
                  field([](bool on) { return Changes { .hideWhenSharing = on }; }));
        addSwitch(
            avatars,
            kKeepWithApp,
            QStringLiteral("The app opens as a panel you can move and resize, and your friends "
                           "stay on the edges of the screen. Off: the app opens in an "
                           "ordinary window and friends wait until you close it."),
            field([](bool on) { return Changes { .keepFriendsWithApp = on }; }));
        addSwitch(avatars,
                  kPeek,
                  QStringLiteral("Friends hide half behind the screen edge and slide out when you "
                                 "come near."),
                  field([](bool on) { return Changes { .peekWhenIdle = on }; }));

        // How long a pop-up friend stays.
        avatars->body()->addSpacing(kDesktop.spaceAbove);
        auto *stay = new QWidget(avatars);
        auto *stayRow = new QHBoxLayout(stay);
        stayRow->setContentsMargins(0, 0, 0, 0);
        QLabel *stayText = plainText(QStringLiteral("When a friend who is not always on screen "
                                                    "sends something, they stay for"),
                                     14,
                                     stay);
        stayRow->addWidget(stayText, 1);
        _popUp = new QComboBox(stay);
        _popUp->setFrame(false);
        // The seconds travel with each item as data, so the handler reads the number back without
        // parsing the label.
        for (const int seconds : kPopUpChoices)
            _popUp->addItem(popUpLabel(seconds), seconds);
        // The activated signal comes only from a choice by the user. When refresh sets the index
        // in code, nothing is stored.
        connect(_popUp, &QComboBox::activated, this, [this](int index) {
            const int seconds = _popUp->itemData(index).toInt();
            store([seconds](const DeviceSettings &s) {
                return s.copyWith({ .popUpSeconds = seconds });
            });
        });
        stayRow->addWidget(_popUp);
        avatars->body()->addWidget(stay);

        // The characters' size.
        avatars->body()->addSpacing(kDesktop.spaceAbove);
        auto *sizeRow = new QWidget(avatars);
        auto *sizeLine = new QHBoxLayout(sizeRow);
        sizeLine->setContentsMargins(0, 0, 0, 0);
        sizeLine->addWidget(plainText(QStringLiteral("Avatar size"), kDesktop.rowPixels, sizeRow));
        _scale = mutedText(QString(), kDesktop.rowPixels, sizeRow);
        sizeLine->addWidget(_scale);
        sizeLine->addStretch(1);
        _resetScale = new QPushButton(QStringLiteral("Reset"), sizeRow);
        _resetScale->setProperty("variant", QStringLiteral("text"));
        connect(_resetScale, &QPushButton::clicked, this, [this] {
            store([](const DeviceSettings &s) { return s.copyWith({ .avatarScale = 1.0 }); });
        });
        sizeLine->addWidget(_resetScale);
        avatars->body()->addWidget(sizeRow);
        _slider = new QSlider(Qt::Horizontal, avatars);
        // A slider holds whole numbers, so scales are multiplied by scaleSteps. Rounding is used
        // because a floating-point product can fall just short of the whole number, and a plain
        // cast would then lose a step.
        _slider->setRange(int(std::lround(DeviceSettings::kMinAvatarScale * kDesktop.scaleSteps)),
                          int(std::lround(DeviceSettings::kMaxAvatarScale * kDesktop.scaleSteps)));
        _slider->setSingleStep(1);
        _slider->setPageStep(1);
        _slider->setAccessibleName(QStringLiteral("Avatar size"));
        // Connected after setRange, which can move the value, so that building the page stores
        // nothing. During a drag each step is stored as it is reached: position 25 becomes 25 / 20
        // = 1.25.
        connect(_slider, &QSlider::valueChanged, this, [this](int value) {
            const double scale = double(value) / kDesktop.scaleSteps;
            store(
                [scale](const DeviceSettings &s) { return s.copyWith({ .avatarScale = scale }); });
        });
        avatars->body()->addWidget(_slider);
        avatars->body()->addWidget(mutedText(
            QStringLiteral("Make the floating characters smaller or larger."), 12, avatars));
    }

    // 5. Sparks, sound and motion.
    SettingsCard *sparks = newCard(QStringLiteral("Sparks, sound and motion"), std::nullopt);
    addSwitch(sparks,
              kSparks,
              QStringLiteral("Turn this off to skip the full-screen scenes."),
              field([](bool on) { return Changes { .sparksEnabled = on }; }));
    addSwitch(sparks, kSound, std::nullopt, field([](bool on) { return Changes { .sound = on }; }));
    addSwitch(sparks,
              kReduceMotion,
              QStringLiteral("Limits character motion and shows sparks as a still scene."),
              field([](bool on) { return Changes { .reduceMotion = on }; }));

    // 6. The work-mode line.
    _workLine = plainText(kWorkModeLine, kDesktop.workLinePixels, this);
    _workLine->setProperty("variant", QStringLiteral("errorLine"));
    column->addWidget(_workLine);
    column->addStretch(1);

    // The three sources cover what refresh reads: friends and their names, the device settings,
    // and the assistant's switch. With the page as receiver, the connections end with it.
    connect(&_in.state, &AppState::changed, this, &DesktopPage::refresh);
    connect(&_in.prefs, &DevicePrefs::changed, this, &DesktopPage::refresh);
    connect(&_in.fennet, &fennet::FennetStore::changed, this, &DesktopPage::refresh);
    refresh();
}

QList<SettingsCard *> DesktopPage::cards() const
{
    return _cards;
}

// Looks through the fixed rows first and then the friend rows of the section, so a friend whose
// name equals a setting's title cannot take that setting's place. Gives null when no row matches,
// as for the avatar switches on a tablet; callers have to test for it.
SwitchRow *DesktopPage::switchTitled(const QString &title) const
{
    for (SwitchRow *row : _switches)
        if (row->title() == title)
            return row;
    if (_choose)
        for (QWidget *child : _choose->contents())
            if (auto *row = qobject_cast<SwitchRow *>(child); row && row->title() == title)
                return row;
    return nullptr;
}

// Reads, changes and writes within one call and does not keep the function, so callers may capture
// by reference. Since each change starts from the latest settings, two controls used in turn do
// not undo each other.
void DesktopPage::store(const std::function<DeviceSettings(const DeviceSettings &)> &change)
{
    // Always from the settings current now, not those the page was last shown with.
    _in.prefs.update(change(_in.prefs.settings()));
}

// Makes one row per friend under the given parent, in the order of the state's list. It also notes
// the ids in _chooseIds, which refresh later compares with the current friends to decide whether
// the rows still fit.
QList<QWidget *> DesktopPage::friendSwitches(QWidget *parent)
{
    QList<QWidget *> rows;
    const DeviceSettings settings = _in.prefs.settings();
    const bool hidden = settings.visibility().display() == AvatarDisplay::hidden;
    _chooseIds.clear();
    for (const api::Profile &person : _in.state.friends()) {
        // Ids are put in upper case here and in refresh, and the hidden people are looked up in
        // that form. Both places have to agree, or an unchanged list would look changed.
        const QString id = person.id().toUpper();
        _chooseIds << id;
        SwitchRow::OnChanged onChanged;
        // With all avatars hidden, a choice per friend has no effect, so the rows get no handler.
        // refresh recognises such rows by their disabled control.
        if (!hidden)
            onChanged = [this, id](bool on) {
                store([&](const DeviceSettings &s) {
                    return s.copyWith({ .visibility = s.visibility().withPerson(id, on) });
                });
            };
        auto *row = new SwitchRow(_in.state.displayName(person),
                                  std::nullopt,
                                  !settings.visibility().hiddenPeople().contains(id),
                                  std::move(onChanged),
                                  parent);
        // Lets refresh match an existing row to its friend without relying on position or on the
        // display name, which need not be unique.
        row->setProperty("personId", id);
        rows << row;
    }
    return rows;
}

// Sets the controls from the stored values and can run at any time after construction, however
// often. What the user pressed is not consulted, so a change that was not stored is taken back
// here.
void DesktopPage::refresh()
{
    const DeviceSettings s = _in.prefs.settings();
    // A title without a row is skipped, which lets the launch-at-login line below run on a tablet,
    // where that switch is not made.
    const auto show = [this](const QString &title, bool value) {
        if (SwitchRow *row = switchTitled(title))
            row->setValue(value);
    };
    show(kWorkMode, s.workMode());
    show(kNotify, s.notifications());
    show(kAtLogin, s.launchAtLogin());
    show(kFennetSwitch, _in.fennet.enabled());
    show(kSparks, s.sparksEnabled());
    show(kSound, s.sound());
    show(kReduceMotion, s.reduceMotion());
    _workLine->setVisible(s.workMode());
    // The controls below exist only away from a tablet; going on would use pointers that were
    // never given a widget.
    if (_in.tablet)
        return;

    const AvatarDisplay display = s.visibility().display();
    const bool hidden = display == AvatarDisplay::hidden;
    // The button's index stands for the enum value, relying on the order in which the constructor
    // added the segments.
    for (int i = 0; i < _display.size(); ++i)
        _display[i]->setChecked(i == int(display));
    if (_description->text() != avatarDisplayDescription(display))
        _description->setText(avatarDisplayDescription(display));
    show(kShowOwn, s.visibility().showOwn());
    // Your own avatar cannot be shown while all are hidden, so the switch keeps its value but
    // cannot be used.
    _showOwn->setEnabled(!hidden);
    show(kFloat, s.floatOnStart());
    show(kHideSharing, s.hideWhenSharing());
    show(kKeepWithApp, s.keepFriendsWithApp());
    show(kPeek, s.peekWhenIdle());

    // "Choose who appears": only with friends; an open section keeps its rows and follows.
    const QList<api::Profile> friends = _in.state.friends();
    _choose->setVisible(!friends.isEmpty());
    // A closed section needs no update, since its rows are made from current data when it opens.
    if (_choose->isOpen()) {
        QStringList ids;
        for (const api::Profile &person : friends)
            ids << person.id().toUpper();
        // The rows are made together in one call and are all with or all without a handler, so
        // whichever is read last speaks for the rest.
        bool rowsDisabled = false;
        for (QWidget *child : _choose->contents())
            if (auto *row = qobject_cast<SwitchRow *>(child))
                rowsDisabled = !row->control()->isEnabled();
        // The comparison includes order, so friends A, B becoming B, A also leads to new rows. A
        // switch to or from hidden does too, because a row gets its handler only when it is made.
        if (ids != _chooseIds || rowsDisabled != hidden) {
            _choose->toggle(); // the rows are made again for the new friends
            _choose->toggle();
        } else {
            // With the same friends, only the values are set and the rows stay in place, so using
            // one switch does not rebuild the list under the pointer.
            for (QWidget *child : _choose->contents())
                if (auto *row = qobject_cast<SwitchRow *>(child))
                    row->setValue(!s.visibility().hiddenPeople().contains(
                        row->property("personId").toString()));
        }
    }

    const int popUpIndex = int(kPopUpChoices.indexOf(s.popUpSeconds()));
    // A stored length that is not among the choices is shown as 30 seconds, without changing what
    // is stored. The value 30 therefore has to stay in kPopUpChoices, or the box would be left
    // with no selection.
    _popUp->setCurrentIndex(popUpIndex >= 0 ? popUpIndex : int(kPopUpChoices.indexOf(30)));
    // A scale of 1.25 is shown as 125%; rounding hides small floating-point errors.
    const QString percent = QString::number(std::lround(s.avatarScale() * 100)) + QLatin1Char('%');
    if (_scale->text() != percent)
        _scale->setText(percent);
    // A slider being dragged keeps its place under the pointer.
    if (!_slider->isSliderDown()) {
        // Without the block, setting the slider would store its rounded position: a stored 1.03
        // gives 20.6, rounds to 21 and would be written back as 1.05.
        const QSignalBlocker quiet(_slider);
        _slider->setValue(int(std::lround(s.avatarScale() * kDesktop.scaleSteps)));
    }
}

// Asks the system first and stores the setting only if it agrees, so the stored value does not
// claim something that was refused.
QCoro::Task<> DesktopPage::setLaunchAtLogin(bool on)
{
    // Calling an empty std::function throws, so the test comes before the call.
    if (!_in.launchAtLogin)
        co_return;
    // The page may be destroyed during the wait, so afterwards it is reached only through this
    // guarded pointer. The prefs are taken as a reference beforehand for the same reason and have
    // to outlive the request.
    QPointer<DesktopPage> self(this);
    DevicePrefs &prefs = _in.prefs;
    QCoro::Task<bool> asking = _in.launchAtLogin(on);
    const bool done = co_await std::move(asking);
    // Stored even when the page has gone meanwhile, because the system has already made the
    // change. This is also why it does not go through store, which needs the page.
    if (done) {
        // Into the settings of now: others may have been stored meanwhile.
        prefs.update(prefs.settings().copyWith({ .launchAtLogin = on }));
        co_return;
    }
    if (self) {
        say(self, kLoginRefused);
        // The press has already moved the switch; this puts it back to the stored value.
        refresh();
    }
}

} // namespace df
