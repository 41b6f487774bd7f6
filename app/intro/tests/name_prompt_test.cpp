// The name prompt: the suggestion as a pure function, and the prompt itself against a real
// df-standin, judged by what the stand-in received and kept.
#include "friends/tests/friends_standin.h"
#include "intro/name_prompt.h"
#include "settings/name_rule.h"

#include <QPushButton>
#include <QTest>

using namespace std::chrono_literals;

namespace {

using df::Json;
using df::NamePrompt;
using df::testing::buttonNamed;

// One row of the table: the label shown on a failure, the name put in and the suggestion expected.
struct SuggestCase
{
    const char *what;
    QString name;
    QString suggested;
};

// GoogleTest finds this through the argument's type and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const SuggestCase &c, std::ostream *os)
{
    *os << c.what;
}

// Empty, because the function under test needs no set-up; it just ties the table to the test.
class Suggestion : public ::testing::TestWithParam<SuggestCase>
{
};

TEST_P(Suggestion, ComesFromTheNameBeforeAnyAtSign)
{
    EXPECT_EQ(df::suggestedName(GetParam().name), GetParam().suggested);
}

// Tests are named by their index because the labels hold spaces, which GoogleTest does not accept
// in a name. The rows with a combining mark and with an emoji guard the first character: it must
// be treated as a whole, and one without a capital form stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Names,
    Suggestion,
    ::testing::Values(
        SuggestCase { "e-mail address",
                      QStringLiteral("anna.maria_lopez@x.org"),
                      QStringLiteral("Anna maria lopez") },
        SuggestCase { "dashes round the name", QStringLiteral("--bob--"), QStringLiteral("Bob") },
        SuggestCase { "nothing before the at sign", QStringLiteral("@x"), QString() },
        SuggestCase { "accented first letter", QStringLiteral("émile"), QStringLiteral("Émile") },
        SuggestCase { "already a capital", QStringLiteral("Zoë"), QStringLiteral("Zoë") },
        SuggestCase { "letter with a combining mark",
                      QStringLiteral("e\u0301mile"),
                      QStringLiteral("E\u0301mile") },
        SuggestCase {
            "runs of mixed separators", QStringLiteral("a._-b__c"), QStringLiteral("A b c") },
        SuggestCase { "only separators", QStringLiteral("._-"), QString() },
        SuggestCase {
            "the first at sign counts", QStringLiteral("kim@home@x"), QStringLiteral("Kim") },
        SuggestCase {
            "a plus stays", QStringLiteral("lee+news@x.org"), QStringLiteral("Lee+news") },
        SuggestCase {
            "an emoji first", QStringLiteral("\U0001F98Ajo"), QStringLiteral("\U0001F98Ajo") }),
    [](const ::testing::TestParamInfo<SuggestCase> &info) { return std::to_string(info.index); });

class PromptOnStandin : public df::testing::FriendsOnStandin
{
protected:
    void SetUp() override
    {
        // The base must run first, as the prompt is built on its `state`.
        FriendsOnStandin::SetUp();
        window.resize(1000, 700);
        below = new QPushButton(QStringLiteral("Below"), &window);
        below->setGeometry(10, 10, 100, 40);
        prompt = new NamePrompt(state, &window);
        prompt->setGeometry(window.rect());
        window.show();
        df::testing::settle();
        field = window.findChild<QLineEdit *>();
        ASSERT_NE(field, nullptr);
        // Whatever was sent during set-up is dropped, so each test counts its own requests.
        standin.clearRequests();
    }

    // Ann's profile on the relay has no chosen name (again), and her state knows it.
    void unchoose()
    {
        // Written to the relay directly and not through the state, which therefore needs the
        // resync below before the prompt comes up again.
        const Json body
            = state.snapshot()->profile.saveBody({ { "name", "Ann" }, { "nameChosen", false } });
        ASSERT_EQ(standin.relay("PUT", QStringLiteral("v2/profile"), ann, body).first, 200);
        resync();
        ASSERT_TRUE(prompt->covers());
        standin.clearRequests();
    }

    // The name the relay keeps for Ann.
    QString storedName()
    {
        // Asks the relay itself, so a name that had changed only in the app's own state would not
        // pass for a saved one.
        const auto [status, body] = standin.relay("GET", QStringLiteral("v2/sync"), ann);
        EXPECT_EQ(status, 200);
        return QString::fromStdString(
            Json::parse(body.toStdString()).at("profile").at("name").get<std::string>());
    }

    // Counts just the PUT calls, so other requests, such as reads of the profile, do not disturb
    // the number.
    int profileSaves() { return int(relayCalls().count(QStringLiteral("PUT v2/profile"))); }

    void enter()
    {
        QTest::keyClick(field, Qt::Key_Return);
        df::testing::settle();
    }

    QString saveLabel() const
    {
        // "Save" and "Saving…" share the prefix "Sav", so the button is found in either state.
        for (auto *b : prompt->findChildren<QPushButton *>())
            if (b->accessibleName().startsWith(QStringLiteral("Sav")))
                return b->text();
        return {};
    }

    QWidget window;
    QPushButton *below = nullptr;
    NamePrompt *prompt = nullptr;
    QLineEdit *field = nullptr;
};

// The whole successful path: the field starts with the present name, the typed one is sent, and
// the card comes down.
TEST_F(PromptOnStandin, ItCoversTheAppUntilANameIsSavedForGood)
{
    ASSERT_TRUE(prompt->covers());
    EXPECT_EQ(field->text(), QStringLiteral("Ann"));
    EXPECT_EQ(window.focusWidget(), field) << "the field takes the keys at once";
    EXPECT_NE(window.childAt(QPoint(20, 20)), below) << "the barrier swallows clicks";

    // The spaces at both ends must be gone in what is sent, although the field itself accepts
    // them.
    field->setText(QStringLiteral("  Ann Lee "));
    ASSERT_NE(buttonNamed(prompt, QStringLiteral("Save")), nullptr);
    QTest::mouseClick(buttonNamed(prompt, QStringLiteral("Save")), Qt::LeftButton);
    idle();
    EXPECT_EQ(relayCalls(), QStringList({ "PUT v2/profile" }));
    const Json sent = lastBody(QStringLiteral("v2/profile"));
    // Both values travel in one request. Without `nameChosen` the name would be stored but the
    // question would still count as unanswered.
    EXPECT_EQ(sent.at("name"), "Ann Lee");
    EXPECT_EQ(sent.at("nameChosen"), true);
    EXPECT_FALSE(prompt->covers());
    EXPECT_FALSE(state.needsName());
    EXPECT_EQ(window.childAt(QPoint(20, 20)), below) << "clicks pass through again";
}

// The question goes away through the state alone, so no request may reach the relay.
TEST_F(PromptOnStandin, LaterPutsItOffWithoutSendingAnything)
{
    ASSERT_TRUE(prompt->covers());
    QTest::mouseClick(buttonNamed(prompt, QStringLiteral("Later")), Qt::LeftButton);
    idle();
    EXPECT_FALSE(prompt->covers());
    EXPECT_FALSE(state.needsName());
    EXPECT_TRUE(relayCalls().isEmpty()) << relayCalls().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(window.childAt(QPoint(20, 20)), below);
}

// Pastes names at and beyond the limit of 32 characters, and some that are not allowed. Each row
// says what the field must then hold and whether Enter saves it or shows an error.
TEST_F(PromptOnStandin, BadAndLongNamesAreRefusedOrCutWholeNeverHalfACharacter)
{
    const QString emoji = QStringLiteral("\U0001F60A");
    // Four emoji joined by three zero-width joiners: one character to the reader, but 4 * 2 + 3 =
    // 11 UTF-16 units. Thirty-two of them are 352 units, so a limit counted in units would cut far
    // too early.
    const QString family
        = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString tabbed = QStringLiteral("Ann\tLee");
    // What the relay itself says of a tab, asked directly.
    const auto [tabStatus, tabReply]
        = standin.relay("PUT",
                        QStringLiteral("v2/profile"),
                        ann,
                        state.snapshot()->profile.saveBody({ { "name", tabbed.toStdString() } }));
    ASSERT_EQ(tabStatus, 400);
    const QString relaySentence = QString::fromStdString(
        Json::parse(tabReply.toStdString()).at("error").get<std::string>());
    // The question put to the relay above was a PUT as well and would spoil the count of saves.
    standin.clearRequests();

    struct Case
    {
        const char *what;
        QString pasted;
        QString inField; // what the field holds after the paste
        std::optional<QString> error; // none: saved as the trimmed field
    };
    // The cut happens in the field, before any save: 33 families leave 32 whole ones, which are
    // then stored unchanged. The tab row is not cut but refused, with the same sentence the relay
    // uses.
    const Case cases[] = {
        { "empty", QString(), QString(), df::kNameRule },
        { "only spaces", QStringLiteral("   "), QStringLiteral("   "), df::kNameRule },
        { "33 letters", QStringLiteral("x").repeated(33), QStringLiteral("x").repeated(32), {} },
        { "32 emoji", emoji.repeated(32), emoji.repeated(32), {} },
        { "40 emoji", emoji.repeated(40), emoji.repeated(32), {} },
        { "32 families", family.repeated(32), family.repeated(32), {} },
        { "33 families", family.repeated(33), family.repeated(32), {} },
        { "a tab", tabbed, tabbed, relaySentence },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A refused name leaves the card up for the next row, while a saved one brings it down,
        // and then the question has to be raised again first.
        if (!prompt->covers())
            unchoose();
        const QString before = storedName();
        field->clear();
        // insert() enters the text at the cursor as a paste does, so the limit is tested as an
        // edit by the user and not as a value set by the program.
        field->insert(c.pasted);
        EXPECT_EQ(field->text(), c.inField);
        enter();
        idle();
        if (c.error) {
            EXPECT_EQ(prompt->error(), c.error);
            EXPECT_TRUE(df::testing::shows(prompt, *c.error));
            EXPECT_EQ(profileSaves(), 0) << "nothing is sent";
            EXPECT_EQ(storedName(), before);
            EXPECT_TRUE(prompt->covers());
            EXPECT_EQ(field->text(), c.inField) << "the typed name stays";
        } else {
            EXPECT_EQ(profileSaves(), 1);
            EXPECT_EQ(storedName(), c.inField.trimmed()) << "kept whole";
            EXPECT_FALSE(prompt->covers());
        }
        // A cut in the middle of an emoji would leave a lone surrogate, which is not valid UTF-16.
        EXPECT_TRUE(QStringView(storedName()).isValidUtf16()) << "no half surrogate pair";
    }
    EXPECT_EQ(relaySentence,
              QStringLiteral("A name cannot hold line breaks, tabs or other control characters."));
}

TEST_F(PromptOnStandin, WhileSavingNeitherEnterNorTheButtonsDoAnything)
{
    // The relay holds its answer long enough to press everything while "Saving…" shows.
    standin.addFault(Json { { "path", "/functions/v1/relay/v2/profile" }, { "delayMs", 1500 } });
    field->setText(QStringLiteral("Annie"));
    enter();
    // The second Enter arrives while the first save waits for its answer and must not start
    // another.
    enter();
    ASSERT_TRUE(prompt->isSaving());
    EXPECT_EQ(saveLabel(), QStringLiteral("Saving…"));
    QAbstractButton *later = buttonNamed(prompt, QStringLiteral("Later"));
    QAbstractButton *save = buttonNamed(prompt, QStringLiteral("Saving…"));
    ASSERT_NE(later, nullptr);
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(later->isEnabled());
    EXPECT_FALSE(save->isEnabled());
    // Tries both ways to press: a mouse click that arrives as an event and a direct call of
    // click(). A disabled button ignores them both.
    QTest::mouseClick(later, Qt::LeftButton);
    QTest::mouseClick(save, Qt::LeftButton);
    later->click();
    save->click();
    df::testing::settle();
    EXPECT_TRUE(state.needsName()) << "Later did nothing";
    EXPECT_TRUE(waitFor([this] { return !prompt->isSaving(); }));
    idle();
    // Two presses of Enter and two of the button add up to one request.
    EXPECT_EQ(profileSaves(), 1);
    EXPECT_EQ(storedName(), QStringLiteral("Annie"));
    EXPECT_FALSE(prompt->covers());
}

// The relay refuses once with a sentence of its own. The card must show exactly that sentence, not
// the general kNotSaved, and stay ready for another try with the text still there.
TEST_F(PromptOnStandin, AFailedSaveShowsTheRelaysWordsAndKeepsTheTypedName)
{
    standin.addFault(Json {
        { "path", "/functions/v1/relay/v2/profile" },
        { "status", 409 },
        { "body", { { "error", "Names rest today; try tomorrow." }, { "reason", "resting" } } },
        { "times", 1 } });
    field->setText(QStringLiteral("Annie"));
    enter();
    idle();
    EXPECT_EQ(prompt->error(), QStringLiteral("Names rest today; try tomorrow."));
    EXPECT_TRUE(prompt->covers());
    EXPECT_FALSE(prompt->isSaving());
    EXPECT_EQ(field->text(), QStringLiteral("Annie"));
    // Both buttons were disabled for the save, so this shows that a failure gives them back.
    EXPECT_TRUE(buttonNamed(prompt, QStringLiteral("Save"))->isEnabled());
    EXPECT_TRUE(buttonNamed(prompt, QStringLiteral("Later"))->isEnabled());
    EXPECT_EQ(storedName(), QStringLiteral("Ann"));

    // The second try goes through.
    enter();
    idle();
    // The fault was set for one request, so the same text now goes through without being typed
    // again.
    EXPECT_EQ(storedName(), QStringLiteral("Annie"));
    EXPECT_FALSE(prompt->covers());
}

// Takes the picture with the error line showing, the state in which the card has the most to fit
// in.
TEST_F(PromptOnStandin, ScreenshotWithAnError)
{
    df::testing::Themed themed;
    auto *under = new QLabel(QStringLiteral("The home screen underneath"), &window);
    under->setGeometry(200, 100, 400, 40);
    // Created after the prompt, the label would lie on top of it and has to be moved below.
    under->lower();
    field->setText(QStringLiteral("   "));
    // A name of spaces is refused before anything is sent, so there is no answer to wait for.
    enter();
    ASSERT_EQ(prompt->error(), df::kNameRule);
    prompt->setGeometry(0, 0, 1280, 720);
    df::testing::shoot(window, QStringLiteral("name-prompt-error"), QSize(1280, 720));
}

} // namespace
