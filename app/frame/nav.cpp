/*
 * Keeps which section of the home screen shows and tells listeners through changed(), which go()
 * skips when nothing moves but openSettings() emits each time.
 */
#include "nav.h"

namespace df {

QString toString(Section section)
{
    switch (section) {
    case Section::chats:
        return QStringLiteral("Section.chats");
    case Section::fennet:
        return QStringLiteral("Section.fennet");
    case Section::watch:
        return QStringLiteral("Section.watch");
    case Section::studio:
        return QStringLiteral("Section.studio");
    case Section::settings:
        return QStringLiteral("Section.settings");
    }
    return {};
}

void Nav::go(Section section)
{
    if (section == _section)
        return;
    _section = section;
    Q_EMIT changed();
}

void Nav::openSettings(SettingsCategory category)
{
    _settingsCategory = category;
    ++_settingsRequests;
    _section = Section::settings;
    // Emitted last, so listeners read the new section, page and count together.
    Q_EMIT changed();
}

} // namespace df
