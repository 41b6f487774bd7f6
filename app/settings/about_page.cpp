/*
 * Builds a settings page as one column of three cards: updates, questions with their answers, and
 * links. The constructor does all the building from the inputs it keeps; afterwards this class
 * itself only rewrites the title of the updates card, in refresh, which runs once at the end of
 * construction and again when the updater reports a change. The question texts and link targets
 * come from two static functions that need no page. The intro callback and the link opener are
 * optional and are tested at the moment of the click.
 */
#include "about_page.h"

#include "friends/add_friend.h"
#include "settings/expandable.h"
#include "updates/update_settings_card.h"
#include "widgets/flow_layout.h"
#include "widgets/glyphs.h"
#include "widgets/settings_card.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <df_core/async.h>
#include <df_plugins/url_opener.h>
#include <df_updater/updater.h>

namespace df {
namespace {

// The two text sizes are read from a temporary ThemeType, so a new default there reaches this page
// without an edit here.
struct AboutPageStyle
{
    int cardGap = 16;
    int linePixels = ThemeType {}.aboutLine;
    int answerPixels = ThemeType {}.aboutAnswer;
    int icon = 18;
    int linkGap = 4;
    int introGap = 6; // below the intro button
};

} // namespace

// The list is built on the first call and then kept, so the returned reference stays valid and all
// pages share one copy. Its order is the order on screen, because the constructor adds one section
// per entry as it walks the list.
const QList<AboutPage::Question> &AboutPage::questions()
{
    static const QList<Question> kQuestions {
        { QStringLiteral("How do AFK, DND and Work mode differ?"),
          QStringLiteral("AFK tells friends you are away. Do not disturb silences incoming "
                         "interruptions while chats sync. Work mode also hides all desktop "
                         "avatars, sounds and sparks on this computer.") },
        { QStringLiteral("What does Resting mean?"),
          QStringLiteral("Your friend is offline, paused, or has hidden their online status. No "
                         "last-seen time is shared.") },
        { QStringLiteral("What is Pause sharing?"),
          QStringLiteral("It pauses sending and receiving direct greetings. Chat history stays. "
                         "Use Do not disturb or Work mode if you want messages to keep arriving "
                         "quietly.") },
        { QStringLiteral("What is Reduce motion?"),
          QStringLiteral("It limits character motion and shows sparks as a still scene.") },
        { QStringLiteral("How do Partner mode and pinning work?"),
          QStringLiteral("Partner mode privately unlocks couple greetings for a friend. Pinning "
                         "keeps a chat at the top of your list. Neither choice is announced to "
                         "the other person.") },
        { QStringLiteral("How do birthday outfits work?"),
          QStringLiteral("Save a month and day in Settings → Profile. On that date your "
                         "character wears a party hat. Your birth date itself is not shared.") },
        // The picture maker is the Studio's, not a settings page.
        { QStringLiteral("How do I make my own character?"),
          QStringLiteral("Open the Studio and choose Make with AI. Describe your character, copy "
                         "the ready-made prompt into any AI image tool, then upload the picture "
                         "it makes. We tidy it up so it moves nicely.") },
        { QStringLiteral("How do I update?"),
          QStringLiteral("The app checks for a new version when it opens and offers it in a "
                         "popup. You can also check any time in Settings → About.") },
        // Moments between friends with keys do travel sealed.
        { QStringLiteral("Does the app work when closed?"),
          QStringLiteral("Keep the app running to receive messages. Messages sent while you are "
                         "offline wait until you reconnect. Everything travels over HTTPS, and "
                         "moments between friends are end-to-end encrypted once both of you "
                         "have set up encryption.") },
    };
    return kQuestions;
}

// Gives three entries whatever the arguments hold. The page paths begin with a slash and are
// simply appended, so the text from siteAddress has to come without one at its end.
QList<AboutPage::Link> AboutPage::links(const QString &siteHost, const QString &supportAddress)
{
    const QString site = siteAddress(siteHost);
    return {
        { QStringLiteral("Privacy"), QUrl(site + QStringLiteral("/privacy.html")) },
        { QStringLiteral("Terms"), QUrl(site + QStringLiteral("/terms.html")) },
        { QStringLiteral("Contact: ") + supportAddress,
          QUrl(QStringLiteral("mailto:") + supportAddress) },
    };
}

AboutPage::AboutPage(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , _inputs(std::move(inputs))
{
    const AboutPageStyle style;
    const ThemeColors colors;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(style.cardGap);

    // The title is left empty here because refresh fills it in. The card is kept in a member for
    // that reason.
    _updates = new SettingsCard(QString(), this);
    if (_inputs.tablet) {
        QLabel *store = mutedText(kStoreUpdates, style.linePixels, _updates);
        _updates->body()->addWidget(store);
    } else {
        _updates->body()->addWidget(new UpdateSettingsCard(_inputs.updates, _updates));
    }
    column->addWidget(_updates);

    auto *help = new SettingsCard(QStringLiteral("Frequently asked questions"), this);
    auto *intro = new QPushButton(kShowIntro, help);
    intro->setProperty("variant", QStringLiteral("outlined"));
    intro->setAccessibleName(kShowIntro);
    intro->setIcon(glyphIcon(Glyph::playCircle, colors.plum, style.icon));
    intro->setIconSize(QSize(style.icon, style.icon));
    intro->setCursor(Qt::PointingHandCursor);
    // In a dialog, Enter can press an auto-default button that was never clicked; this keeps the
    // intro from starting that way.
    intro->setAutoDefault(false);
    // A click handler cannot wait for a coroutine, so the task is handed to detach together with a
    // text that names the work.
    connect(intro, &QPushButton::clicked, this, [this] {
        if (_inputs.showIntro)
            detach(_inputs.showIntro(this), QStringLiteral("Showing the intro again"));
    });
    help->body()->addWidget(intro, 0, Qt::AlignLeft);
    help->body()->addSpacing(style.introGap);
    for (const Question &entry : questions()) {
        // Copied so that the builder below owns its text and can run after the loop has moved on.
        const QString answer = entry.answer;
        auto *section = new Expandable(entry.question, std::nullopt, [answer](QWidget *parent) {
            // The builder makes its own style, since the constructor's local one may be gone by
            // the time the section is opened.
            const AboutPageStyle style;
            QLabel *text = mutedText(answer, style.answerPixels, parent);
            return QList<QWidget *> { text };
        });
        help->body()->addWidget(section);
    }
    column->addWidget(help);

    auto *policies = new SettingsCard(QStringLiteral("Policies and contact"), this);
    auto *row = new QWidget(policies);
    auto *wrap = new FlowLayout(row, style.linkGap);
    for (const Link &link : links(_inputs.siteHost, _inputs.supportAddress)) {
        auto *button = new QPushButton(link.label, row);
        button->setProperty("variant", QStringLiteral("text"));
        button->setAccessibleName(link.label);
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoDefault(false);
        // The handler needs its own copy of the address: the list that link refers to is a
        // temporary that ends with the loop.
        const QUrl target = link.target;
        connect(button, &QPushButton::clicked, this, [this, target] {
            // Whether a browser or mail program took it is not ours to tell.
            if (_inputs.urls)
                _inputs.urls->open(target);
        });
        wrap->addWidget(button);
    }
    policies->body()->addWidget(row);
    column->addWidget(policies);
    // Takes up the spare height, so that the cards stay at the top instead of being stretched.
    column->addStretch(1);

    // Connected only now because refresh uses _updates without a check. With the page as receiver,
    // Qt drops the connection when the page is destroyed.
    connect(&_inputs.updates, &Updater::changed, this, &AboutPage::refresh);
    refresh();
}

// Reads the version afresh on each call. For a current version of 1.4.0 the title becomes "App
// updates · 1.4.0".
void AboutPage::refresh()
{
    _updates->setTitle(QStringLiteral("App updates · ") + _inputs.updates.currentVersion());
}

} // namespace df
