#pragma once
// What the settings screen shows of each of its five pages: the label, the icon and the one-line
// subtitle, and which pages show at all.

#include "settings/glyphs.h"
#include "shell/nav.h"

#include <QList>
#include <QString>

namespace df {

// The page's name: the title of its frame.
QString settingsLabel(SettingsCategory category);
// The page's name where the user picks it (the side list and the chips): a tablet calls its own
// settings "This iPad".
QString settingsChoiceLabel(SettingsCategory category, bool tablet);
QString settingsSubtitle(SettingsCategory category);
Glyph settingsIcon(SettingsCategory category);

// A new list of the pages to show, in display order.
QList<SettingsCategory> visibleSettings();

} // namespace df
