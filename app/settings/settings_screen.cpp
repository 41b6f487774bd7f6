#include "settings_screen.h"

#include "shell/screen_registry.h"

namespace df {

SettingsScreen::SettingsScreen(const ScreenParts &parts, QWidget *parent)
    : QWidget(parent)
{
    Q_UNUSED(parts);
}

SettingsScreen::~SettingsScreen() = default;

} // namespace df
