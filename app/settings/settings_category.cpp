#include "settings_category.h"

namespace df {

QString settingsLabel(SettingsCategory category)
{
    switch (category) {
    case SettingsCategory::profile:
        return QStringLiteral("You");
    case SettingsCategory::desktop:
        return QStringLiteral("Desktop");
    case SettingsCategory::privacy:
        return QStringLiteral("Privacy");
    case SettingsCategory::account:
        return QStringLiteral("Account");
    case SettingsCategory::about:
        return QStringLiteral("About & help");
    }
    return {};
}

QString settingsChoiceLabel(SettingsCategory category, bool tablet)
{
    if (tablet && category == SettingsCategory::desktop)
        return QStringLiteral("This iPad");
    return settingsLabel(category);
}

QString settingsSubtitle(SettingsCategory category)
{
    switch (category) {
    case SettingsCategory::profile:
        return QStringLiteral("Name, mood and birthday");
    case SettingsCategory::desktop:
        return QStringLiteral("Work mode, notifications, floating friends, sparks and sound");
    case SettingsCategory::privacy:
        return QStringLiteral("Your status, and who sees what");
    case SettingsCategory::account:
        return QStringLiteral("Sign-in, password and leaving");
    case SettingsCategory::about:
        return QStringLiteral("Updates, questions and policies");
    }
    return {};
}

Glyph settingsIcon(SettingsCategory category)
{
    switch (category) {
    case SettingsCategory::profile:
        return Glyph::person;
    case SettingsCategory::desktop:
        return Glyph::monitor;
    case SettingsCategory::privacy:
        return Glyph::lock;
    case SettingsCategory::account:
        return Glyph::personWithGear;
    case SettingsCategory::about:
        return Glyph::help;
    }
    return Glyph::person;
}

QList<SettingsCategory> visibleSettings()
{
    // Every page shows on both form factors.
    return { SettingsCategory::profile,
             SettingsCategory::desktop,
             SettingsCategory::privacy,
             SettingsCategory::account,
             SettingsCategory::about };
}

} // namespace df
