// The update prompt and the About page's update card against a real stand-in serving the maker's
// site: what they show in each state of the updater, what their buttons do, and pictures of both
// for a human look (build/screenshots/). Time limits run on the fake clock; the tries' temporary
// folders go into a private temporary folder.

#include "private_temp.h"
#include "settings/tests/view_probes.h"
#include "updates/update_prompt.h"
#include "updates/update_settings_card.h"
#include "widgets/wait_ring.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <df_motion/kit/frame_clock.h>
#include <df_testkit/await_task.h>
#include <df_updater/updater.h>
#include <standin_process.h>

namespace df {
namespace {

using testing::buttonNamed;
using testing::shows;

// Has the length of a SHA-256 in hex, 64 digits, but belongs to no archive. It serves the tests
// that publish a manifest without putting an archive behind it.
const QString kDigest = QString(64, u'a');

class UpdateViewsTest : public ::testing::Test
{
protected:
    UpdateViewsTest()
        : standin({ QStringLiteral("--site"), site.path() })
        , updater({ .currentVersion = QStringLiteral("0.1.0"),
                    .platform = QStringLiteral("linux"),
                    .site = *UpdateSite::fromSetting(
                        QStringLiteral("127.0.0.1:%1").arg(standin.port())) },
                  clock)
    { }

    // Replaces the whole manifest, so the latest call decides what the next check finds. The file
    // closes as the function returns, so its bytes are written out before a check can ask for
    // them. The ASSERT leaves only this function, not the calling test.
    void publish(const QString &version, const QString &notes, const QString &digest = kDigest)
    {
        const Json manifest = { { "platforms",
                                  { { "linux",
                                      { { "version", version.toStdString() },
                                        { "url",
                                          QStringLiteral("http://127.0.0.1:%1/releases/df-%2.zip")
                                              .arg(standin.port())
                                              .arg(version)
                                              .toStdString() },
                                        { "sha256", digest.toStdString() },
                                        { "notes", notes.toStdString() } } } } } };
        QFile file(site.filePath(QStringLiteral("updates.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(manifest.dump()));
    }
    // A check that stays busy until the clock passes its limit.
    std::shared_ptr<testing::Started<void>> hangingCheck(bool announce)
    {
        // Five minutes of real delay, far longer than a test waits, so the check can only end
        // through the fake clock.
        standin.addFault({ { "path", "/updates.json" }, { "delayMs", 300000 } });
        // Starts the check without waiting for it. The caller hands the result to
        // endHangingCheck(), which also takes the fault away.
        return testing::start(updater.check(announce));
    }
    void endHangingCheck(const std::shared_ptr<testing::Started<void>> &check)
    {
        // The clock must move before finish(), which would otherwise wait for the delayed answer.
        // The fault goes last, or the next check would hang as well.
        clock.advance(Updater::kCheckLimit);
        testing::finish(check);
        standin.clearFaults();
    }
    static QColor textColour(QLabel *label)
    {
        // Qt may put off applying style and palette until a widget is first shown; polishing first
        // makes the colour read here the one the label is drawn with.
        label->ensurePolished();
        return label->palette().color(label->foregroundRole());
    }
    static QLabel *labelSaying(const QWidget *in, const QString &text)
    {
        // The text must match in full. Visibility is asked relative to the window, so a label
        // hidden by itself or by a parent inside the window is passed over.
        for (QLabel *l : in->findChildren<QLabel *>())
            if (l->text() == text && l->isVisibleTo(in->window()))
                return l;
        return nullptr;
    }

    testing::Themed themed;
    testing::PrivateTemp temp;
    QTemporaryDir site;
    testing::StandinProcess standin;
    testing::FakeClock clock;
    // Shares the updater's fake clock, so time in the views moves only when a test advances it.
    kit::FrameClock frames { clock };
    Updater updater;
    Updater &updates = updater;
};

TEST_F(UpdateViewsTest, ThePromptFollowsTheUpdaterThroughItsStates)
{
    QWidget window;
    // Created before the prompt, so it lies beneath it in the stacking order.
    auto *below = new QPushButton(QStringLiteral("Below"), &window);
    below->setGeometry(10, 10, 100, 40);
    auto *prompt = new UpdatePrompt(updates, frames, &window);
    window.resize(900, 640);
    // No layout manages the prompt, so it is fitted by hand once the window has its size.
    prompt->setGeometry(window.rect());
    window.show();
    testing::settle();
    // With nothing to announce the prompt lies over the window but lets clicks through to what is
    // below.
    EXPECT_FALSE(prompt->covers());
    EXPECT_TRUE(prompt->testAttribute(Qt::WA_TransparentForMouseEvents));

    publish(QStringLiteral("0.1.1"), QStringLiteral("Friends now wave back twice as fast."));
    testing::await(updater.check(true));
    ASSERT_TRUE(prompt->covers());
    EXPECT_FALSE(prompt->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(prompt->card()->accessibleName(), UpdatePrompt::kLabel);
    EXPECT_GE(prompt->card()->width(), 460);
    for (const QString &line :
         { UpdatePrompt::kTitle,
           QStringLiteral("Dovel Fennet 0.1.1 · you have 0.1.0"),
           QStringLiteral("Friends now wave back twice as fast."),
           QStringLiteral("Your saved account and chats stay on this device."),
           QStringLiteral("Or update later from Settings → App updates.") })
        EXPECT_TRUE(shows(prompt, line)) << line.toStdString();
    // These two pointers are kept for the later steps, where the same buttons are expected to be
    // disabled and then clicked.
    QAbstractButton *later = buttonNamed(prompt, QStringLiteral("Later"));
    QAbstractButton *updateNow = buttonNamed(prompt, QStringLiteral("Update now"));
    ASSERT_TRUE(later && updateNow);
    EXPECT_TRUE(later->isEnabled() && updateNow->isEnabled());
    EXPECT_FALSE(buttonNamed(prompt, QStringLiteral("Close")));
    EXPECT_FALSE(buttonNamed(prompt, QStringLiteral("Try again")));
    testing::shoot(window, QStringLiteral("update-prompt"), { 900, 640 });

    // While the updater works, a ring turns beside its status line and the buttons wait.
    auto check = hangingCheck(true);
    // The release found by the first check is still the one told while the second check runs.
    EXPECT_TRUE(shows(prompt, QStringLiteral("Version 0.1.1 is ready.")));
    EXPECT_TRUE(prompt->findChild<WaitRing *>()->isVisibleTo(&window));
    EXPECT_FALSE(later->isEnabled());
    EXPECT_FALSE(updateNow->isEnabled());
    testing::shoot(window, QStringLiteral("update-prompt-busy"), { 900, 640 });
    endHangingCheck(check);
    EXPECT_FALSE(prompt->findChild<WaitRing *>()->isVisibleTo(&window));
    EXPECT_TRUE(prompt->covers()) << "a failed check keeps the prompt";

    // No archive is published: the install fails, in red, with "Close" and "Try again".
    updateNow->click();
    // The click only starts the install. Waiting for a message and for the updater to be idle
    // makes sure that the text read next is the outcome.
    ASSERT_TRUE(
        testing::waitUntil([&] { return updater.promptMessage().has_value() && !updater.busy(); },
                           testing::kPatienceMs));
    const QString failure = *updater.promptMessage();
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Update not installed. ")))
        << failure.toStdString();
    // Found by the updater's own message, which ties the label in the prompt to that exact text.
    QLabel *outcome = labelSaying(prompt, failure);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(textColour(outcome), ThemeColors {}.rose);
    EXPECT_FALSE(buttonNamed(prompt, QStringLiteral("Later")));
    EXPECT_FALSE(buttonNamed(prompt, QStringLiteral("Update now")));
    QAbstractButton *tryAgain = buttonNamed(prompt, QStringLiteral("Try again"));
    QAbstractButton *close = buttonNamed(prompt, QStringLiteral("Close"));
    ASSERT_TRUE(tryAgain && close);
    EXPECT_TRUE(tryAgain->isEnabled());
    testing::shoot(window, QStringLiteral("update-prompt-failed"), { 900, 640 });

    close->click();
    EXPECT_FALSE(updater.prompt());
    EXPECT_FALSE(prompt->covers());
    EXPECT_TRUE(prompt->testAttribute(Qt::WA_TransparentForMouseEvents));
    // The manifest still offers 0.1.1, so the prompt stays away because of the earlier
    // announcement and not for want of a release.
    testing::await(updater.check(true));
    EXPECT_FALSE(prompt->covers()) << "the version was announced once in this run";
}

TEST_F(UpdateViewsTest, APromptWithoutNotesShowsNoNotesLine)
{
    // Without a parent the prompt is its own window. As a local it is destroyed before the
    // fixture's updater and frame clock, which it was given.
    UpdatePrompt prompt(updates, frames);
    prompt.resize(900, 640);
    prompt.show();
    // A null QString becomes an empty string, so the manifest still has its "notes" key, with
    // nothing in it.
    publish(QStringLiteral("0.2.0"), QString());
    testing::await(updater.check(true));
    ASSERT_TRUE(prompt.covers());
    // The card holds exactly its fixed lines and the versions: no empty notes line shows.
    int shown = 0;
    for (const QLabel *l : prompt.card()->findChildren<QLabel *>())
        shown += l->isVisibleTo(&prompt) && !l->text().isEmpty();
    // The first test's five lines less the notes: the title, the versions, the line on the saved
    // account and the line on updating later. An extra visible label with text would make it five.
    EXPECT_EQ(shown, 4);
    EXPECT_TRUE(shows(&prompt, QStringLiteral("Dovel Fennet 0.2.0 · you have 0.1.0")));
}

TEST_F(UpdateViewsTest, TheCardChecksWithoutPromptingAndOffersTheRelease)
{
    QWidget window;
    auto *card = new UpdateSettingsCard(updates, &window);
    card->setGeometry(20, 20, 600, 220);
    window.resize(640, 260);
    window.show();
    testing::settle();
    EXPECT_EQ(card->status(), QString());
    QAbstractButton *check = buttonNamed(card, UpdateSettingsCard::kCheck);
    ASSERT_TRUE(check);
    EXPECT_FALSE(buttonNamed(card, QStringLiteral("Update to 0.1.1")));

    publish(QStringLiteral("0.1.1"), QStringLiteral("Friends now wave back twice as fast."));
    standin.addFault({ { "path", "/updates.json" }, { "holdMs", 300000 } });
    // The button gives no task to await, so the test watches busy(), which must be true as soon as
    // click() returns.
    check->click();
    EXPECT_TRUE(updater.busy());
    // The button changes its text while it waits, so the test keeps the pointer and does not look
    // it up by name again.
    EXPECT_EQ(check->text(), UpdateSettingsCard::kWait);
    EXPECT_FALSE(check->isEnabled());
    clock.advance(Updater::kCheckLimit);
    ASSERT_TRUE(testing::waitUntil([&] { return !updater.busy(); }, testing::kPatienceMs));
    EXPECT_EQ(
        card->status(),
        QStringLiteral("Couldn\u2019t check for updates. Check your connection and try again."));
    EXPECT_TRUE(check->isEnabled());
    // Without this the second click would meet the held answer again.
    standin.clearFaults();

    check->click();
    ASSERT_TRUE(testing::waitUntil([&] { return !updater.busy(); }, testing::kPatienceMs));
    EXPECT_EQ(card->status(), QStringLiteral("Version 0.1.1 is ready."));
    EXPECT_FALSE(updater.prompt()) << "a check from the card never prompts";
    EXPECT_TRUE(shows(card, QStringLiteral("Friends now wave back twice as fast.")));
    QAbstractButton *install = buttonNamed(card, QStringLiteral("Update to 0.1.1"));
    ASSERT_TRUE(install);
    EXPECT_TRUE(install->isEnabled());
    EXPECT_EQ(check->text(), UpdateSettingsCard::kCheck);
    testing::shoot(window, QStringLiteral("update-card-ready"), { 640, 260 });

    auto hanging = hangingCheck(false);
    EXPECT_FALSE(install->isEnabled());
    // The install button has to be enabled again after this, since Qt ignores click() on a
    // disabled button and the wait below would then run out.
    endHangingCheck(hanging);

    // The install's outcome shows in the card's status line too.
    install->click();
    ASSERT_TRUE(
        testing::waitUntil([&] { return updater.promptMessage().has_value() && !updater.busy(); },
                           testing::kPatienceMs));
    // No archive was written for 0.1.1, so this is a failed install's message; the card repeats
    // the updater's text word for word.
    EXPECT_EQ(card->status(), *updater.promptMessage());

    // 0.0.9 is older than the running 0.1.0, so it counts as up to date, and the earlier offer of
    // 0.1.1 must go along with its notes.
    publish(QStringLiteral("0.0.9"), QString());
    check->click();
    ASSERT_TRUE(testing::waitUntil([&] { return !updater.busy(); }, testing::kPatienceMs));
    EXPECT_EQ(card->status(), QStringLiteral("You\u2019re up to date (0.1.0)."));
    EXPECT_FALSE(buttonNamed(card, QStringLiteral("Update to 0.1.1")));
    EXPECT_FALSE(shows(card, QStringLiteral("Friends now wave back twice as fast.")));
}

// Verifies nothing; answers as an installer does for a program folder it cannot change.
class ElsewhereInstaller : public Installer
{
public:
    // Leaves both arguments unused and waits for nothing. The returned text is the message the
    // updater then tells; the path in it is made up, and the test compares only the sentence
    // before it.
    QCoro::Task<std::optional<QString>> install(QString, QString) override
    {
        co_return QStringLiteral("Update verified, but this folder cannot be changed. Run the new "
                                 "DovelFennet from /tmp/df-update-Xy12Ab/expanded.");
    }
};

TEST_F(UpdateViewsTest, AFolderThatCannotBeChangedIsAPlainOutcomeWithOnlyClose)
{
    // Not a real zip, which is enough because the installer used here never opens it.
    const QByteArray archive = "the release's bytes";
    QFile served(site.filePath(QStringLiteral("df-0.1.1.zip")));
    ASSERT_TRUE(served.open(QIODevice::WriteOnly));
    served.write(archive);
    served.close();
    // The digest is taken from the very bytes served; the default kDigest would not match them.
    publish(
        QStringLiteral("0.1.1"),
        QStringLiteral("Friends now wave back twice as fast."),
        QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()));
    Updater installing({ .currentVersion = QStringLiteral("0.1.0"),
                         .platform = QStringLiteral("linux"),
                         .site = updater.site(),
                         .installer = std::make_shared<ElsewhereInstaller>() },
                       clock);
    // Declared after the updater, so the window and the prompt it owns are destroyed first.
    QWidget window;
    auto *prompt = new UpdatePrompt(installing, frames, &window);
    window.resize(900, 640);
    prompt->setGeometry(window.rect());
    window.show();
    testing::await(installing.check(true));
    ASSERT_TRUE(prompt->covers());

    QAbstractButton *updateNow = buttonNamed(prompt, QStringLiteral("Update now"));
    ASSERT_TRUE(updateNow);
    updateNow->click();
    ASSERT_TRUE(testing::waitUntil(
        [&] { return installing.promptMessage().has_value() && !installing.busy(); },
        testing::kPatienceMs));
    const QString said = *installing.promptMessage();
    EXPECT_TRUE(said.startsWith(QStringLiteral("Update verified, but this folder cannot be "
                                               "changed.")))
        << said.toStdString();
    QLabel *outcome = labelSaying(prompt, said);
    ASSERT_TRUE(outcome);
    // The failed install in the first test is drawn in rose; this outcome keeps the ordinary text
    // colour.
    EXPECT_EQ(textColour(outcome), ThemeColors {}.ink) << "not red: nothing failed";
    for (const char *gone : { "Try again", "Later", "Update now" })
        EXPECT_FALSE(buttonNamed(prompt, QLatin1String(gone))) << gone;
    testing::shoot(window, QStringLiteral("update-prompt-folder-read-only"), { 900, 640 });
    QAbstractButton *close = buttonNamed(prompt, QStringLiteral("Close"));
    ASSERT_TRUE(close);
    EXPECT_TRUE(close->isEnabled());
    close->click();
    EXPECT_FALSE(prompt->covers());
}

} // namespace
} // namespace df
