/*
 * Holds the table that ties each settings category to its texts, its icon and the function that
 * builds its page. The other functions look a category up in that table and supply a fallback when
 * it has no line. Each page receives just the parts it needs, picked from the common set by its
 * make function.
 */
#include "settings_category.h"

#include "frame/screen_registry.h"
#include "settings/about_page.h"
#include "settings/account_page.h"
#include "settings/desktop_page.h"
#include "settings/privacy_page.h"
#include "settings/profile_page.h"
#include "state/app_state.h"

#include <df_api/backend_config.h>

namespace df {

const QList<SettingsPage> &settingsPages()
{
    using P = const ScreenParts &;
    using W = QWidget *;
    // Built on the first call and kept until the program ends, so references and pointers into it
    // can be held. The order of the lines is the order in which the side list and the chips show
    // the pages.
    static const QList<SettingsPage> pages = {
        { SettingsCategory::profile,
          QStringLiteral("You"),
          QStringLiteral("Name, mood and birthday"),
          Glyph::person,
          [](P p, W parent) { return new ProfilePage(p.state, parent); } },
        { SettingsCategory::desktop,
          QStringLiteral("Desktop"),
          QStringLiteral("Work mode, notifications, floating friends, sparks and sound"),
          Glyph::monitor,
          [](P p, W parent) {
              // The tablet flag is read when the page is made, not when the table is built; the
              // same holds for the site host and support address of the about page.
              return new DesktopPage({ .state = p.state,
                                       .prefs = p.device,
                                       .fennet = p.fennet,
                                       .launchAtLogin = p.launchAtLogin,
                                       .captureExclusion = p.captureExclusion,
                                       .tablet = p.state.tablet() },
                                     parent);
          } },
        { SettingsCategory::privacy,
          QStringLiteral("Privacy"),
          QStringLiteral("Your status, and who sees what"),
          Glyph::lock,
          [](P p, W parent) { return new PrivacyPage(p.state, parent); } },
        { SettingsCategory::account,
          QStringLiteral("Account"),
          QStringLiteral("Sign-in, password and leaving"),
          Glyph::personWithGear,
          [](P p, W parent) { return new AccountPage(p.state, p.e2ee, p.clock, parent); } },
        { SettingsCategory::about,
          QStringLiteral("About & help"),
          QStringLiteral("Updates, questions and policies"),
          Glyph::help,
          [](P p, W parent) {
              const api::BackendConfig &config = p.state.auth().config();
              return new AboutPage({ .updates = p.updates,
                                     .tablet = p.state.tablet(),
                                     .urls = p.urls,
                                     .showIntro = p.showIntro,
                                     .siteHost = config.siteHost(),
                                     .supportAddress = config.supportAddress() },
                                   parent);
          } },
    };
    return pages;
}

const SettingsPage *settingsPage(SettingsCategory category)
{
    // Returns the address of the table's own entry, so the caller must not delete it. If two lines
    // had the same category, the first would win.
    for (const SettingsPage &page : settingsPages())
        if (page.category == category)
            return &page;
    return nullptr;
}

QString settingsLabel(SettingsCategory category)
{
    const SettingsPage *page = settingsPage(category);
    // A category without a line gives an empty label rather than a failure.
    return page ? page->label : QString();
}

QString settingsChoiceLabel(SettingsCategory category, bool tablet)
{
    // Applies just to the entries the user picks from. The frame title comes from settingsLabel,
    // so it still reads "Desktop" on a tablet.
    if (tablet && category == SettingsCategory::desktop)
        return QStringLiteral("This iPad");
    return settingsLabel(category);
}

QString settingsSubtitle(SettingsCategory category)
{
    const SettingsPage *page = settingsPage(category);
    return page ? page->subtitle : QString();
}

Glyph settingsIcon(SettingsCategory category)
{
    const SettingsPage *page = settingsPage(category);
    // Without a line the icon falls back to the glyph that the profile page uses.
    return page ? page->icon : Glyph::person;
}

// Follows the table's order. SettingsScreen depends on that: it makes its chips from this list and
// later matches them to it by position.
QList<SettingsCategory> visibleSettings()
{
    QList<SettingsCategory> shown;
    for (const SettingsPage &page : settingsPages())
        shown << page.category;
    return shown;
}

} // namespace df
