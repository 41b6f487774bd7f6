#pragma once
// The "Desktop" page of the settings: the choices that belong to this computer rather than the
// account. Nearly every control edits one field of the device settings, stored at once; one
// switches the assistant, one registers the app to start at login. Built once and updated in
// place whenever the state, the device settings or the assistant change, so a slider being
// dragged or an open section stays as it is. A tablet shows a reduced set.

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace df {

class AppState;
class DeviceSettings;
class DevicePrefs;
class Expandable;
class SettingsCard;
class SwitchRow;
namespace fennet {
class FennetStore;
}

// The subtitle of "Hide friends while I share or record my screen": what the switch can promise
// where windows can (or cannot) be kept out of screen captures.
QString hideWhenSharingSubtitle(bool captureExclusion);
// A pop-up time as the drop-down shows it: "15 seconds", "1 minute", "5 minutes".
QString popUpLabel(int seconds);

class DesktopPage : public QWidget
{
    Q_OBJECT
public:
    // Registers the program to start at login (true) or not; answers whether that worked.
    using LaunchAtLogin = std::function<QCoro::Task<bool>(bool on)>;

    struct Inputs
    {
        AppState &state;
        DevicePrefs &prefs;
        fennet::FennetStore &fennet;
        LaunchAtLogin launchAtLogin; // none: the switch shows disabled
        bool captureExclusion = false; // windows can be kept out of screen captures
        bool tablet = false;
    };

    static inline const QList<int> kPopUpChoices { 15, 30, 60, 120, 300 };
    static inline const QString kLoginRefused = QStringLiteral(
        "Your computer did not allow that. You can add Dovel Fennet to your login items in system "
        "settings.");
    static inline const QString kWorkModeLine
        = QStringLiteral("Work mode is on, so avatars, sounds and sparks are hidden for now.");

    explicit DesktopPage(Inputs inputs, QWidget *parent = nullptr);

    // The cards, in order, and what tests press.
    QList<SettingsCard *> cards() const;
    SwitchRow *switchTitled(const QString &title) const;
    const QList<QAbstractButton *> &displayChoices() const { return _display; }
    QLabel *displayDescription() const { return _description; }
    Expandable *chooseWhoAppears() const { return _choose; }
    QPushButton *resetSpots() const { return _resetSpots; }
    QComboBox *popUpChoice() const { return _popUp; }
    QLabel *scaleLabel() const { return _scale; }
    QPushButton *resetScale() const { return _resetScale; }
    QSlider *scaleSlider() const { return _slider; }
    QLabel *workModeLine() const { return _workLine; }

    QCoro::Task<> setLaunchAtLogin(bool on);

private:
    void refresh();
    void store(const std::function<DeviceSettings(const DeviceSettings &)> &change);
    QList<QWidget *> friendSwitches(QWidget *parent);

    Inputs _in;
    QList<SwitchRow *> _switches;
    QList<SettingsCard *> _cards;
    QList<QAbstractButton *> _display;
    QLabel *_description = nullptr;
    SwitchRow *_showOwn = nullptr;
    Expandable *_choose = nullptr;
    QStringList _chooseIds;
    QPushButton *_resetSpots = nullptr;
    QComboBox *_popUp = nullptr;
    QLabel *_scale = nullptr;
    QPushButton *_resetScale = nullptr;
    QSlider *_slider = nullptr;
    QLabel *_workLine = nullptr;
};

} // namespace df
