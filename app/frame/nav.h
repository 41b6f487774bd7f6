#pragma once
// Which part of the home screen is showing.

#include <QObject>
#include <QString>

namespace df {

enum class Section { chats, fennet, watch, studio, settings };
enum class SettingsCategory { profile, desktop, privacy, account, about };

// "Section." followed by the value's name.
QString toString(Section section);

class Nav : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    Section section() const { return _section; }
    // The settings page to open, and how many times one was asked for: each request starts the
    // settings anew on its page, even when the settings show already.
    SettingsCategory settingsCategory() const { return _settingsCategory; }
    int settingsRequests() const { return _settingsRequests; }
    // Shows `section`; nothing happens (and nobody hears of it) when it already shows.
    void go(Section section);
    // Shows the settings on the page of `category`.
    void openSettings(SettingsCategory category);

Q_SIGNALS:
    void changed();

private:
    Section _section = Section::chats;
    SettingsCategory _settingsCategory = SettingsCategory::profile;
    int _settingsRequests = 0;
};

} // namespace df
