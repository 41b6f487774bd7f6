#pragma once
// The "You" page of the settings: the display name, the mood and the birthday (month and day),
// each saved to the relay at once through the central state. The name and the birthday are read
// from the profile when the page first has one and then belong to the user until saved; the mood
// always shows the stored profile, so a failed save leaves it as it was.

#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace df {

class AppState;

// The longest day a birthday may have in `month` (1 to 12): 29 in February; 0 for no month.
int longestDay(int month);
// Whether `month` and `day` make a birthday that can be saved.
bool isBirthday(int month, int day);
// The time-zone name sent with a birthday for a device `offsetSeconds` ahead of UTC: "UTC" at
// zero, "Asia/Kolkata" at +05:30, "Etc/GMT-2" at +02:00 and "Etc/GMT+8" at -08:00 (the Etc names
// count the other way round), and "UTC" for every other offset with minutes.
QString zoneForOffset(int offsetSeconds);
// zoneForOffset of the device's local time now.
QString deviceZone();

class ProfilePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kNameSaved = QStringLiteral("Name saved.");
    static inline const QString kBirthdaySaved = QStringLiteral("Birthday saved.");
    static inline const QString kCouldNotSave = QStringLiteral("Could not save.");
    // The moods in display order: the profile's key and the label.
    struct Mood
    {
        const char *key;
        QString label;
    };
    static const QList<Mood> &moods();

    // `state` must outlive the page.
    explicit ProfilePage(AppState &state, QWidget *parent = nullptr);

    // Saves the typed name, or says why it cannot be one.
    void saveName();
    void saveBirthday();

    QLineEdit *nameField() const { return _name; }
    QComboBox *moodBox() const { return _mood; }
    QComboBox *monthBox() const { return _month; }
    QComboBox *dayBox() const { return _day; }
    QPushButton *birthdayButton() const { return _saveBirthday; }

private:
    QCoro::Task<> storeName(QString name);
    QCoro::Task<> storeMood(QString key);
    QCoro::Task<> storeBirthday(int month, int day);
    // Says how a save went, unless the page went away meanwhile.
    void tell(bool saved, const QString &success);
    void refresh();

    AppState &_state;
    bool _filled = false; // the name and the birthday were taken from the profile
    QWidget *_cards;
    QLineEdit *_name;
    QComboBox *_mood;
    QComboBox *_month;
    QComboBox *_day;
    QPushButton *_saveBirthday;
};

} // namespace df
