// A newcomer's first run of the shipped program: the name prompt after the sign-up, the tour
// after "Later", and what a restart shows, judged on screenshots, the preferences file and the
// stand-in's request log.
#include "tests/program_fixture.h"

using namespace df::testing;

namespace {

// The centre column's block of the tour's buttons: the last block inside the card (the dimming
// below it runs to the window's edge, which ends no block).
std::optional<Block> tourButtons(const std::vector<Block> &blocks)
{
    if (blocks.size() < 3)
        return std::nullopt;
    return blocks.back();
}

// The inside of a field, without its border, which changes colour with the focus.
QRect inside(const QRect &field)
{
    return field.adjusted(4, 4, -4, -4);
}

// How many pixels of two same-sized crops differ (a text cursor blinks in one of them).
int differing(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

class FirstRun : public ProgramFlow
{
protected:
    // The tour over the app: the content's cream under black at 35 % at the window's right edge.
    bool tourShows(const QString &name = QStringLiteral("program-now"))
    {
        const QImage image = screen(name);
        const QRect window = windowRect();
        if (image.isNull() || window.width() < 400)
            return false;
        const QColor edge = image.pixelColor(window.right() - 12, window.center().y());
        return dimmedCream(edge, 0x59, 1);
    }

    // Whether red text shows in the centre column (the prompt's error line).
    bool errorShows()
    {
        const QImage image = screen(QStringLiteral("first-run-prompt-error"));
        const QRect window = windowRect();
        if (image.isNull() || window.width() < 400)
            return false;
        for (int y = window.top(); y < window.bottom(); ++y)
            for (int x = window.center().x() - 200; x < window.center().x() + 200; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 0xB0 && c.green() < 0x70 && c.blue() < 0x80)
                    return true;
            }
        return false;
    }

    // Whether anything is drawn in the left half of the tour's button row (where "Back" goes).
    bool backShows(const QImage &image, const Block &row) const
    {
        const QRect window = windowRect();
        for (int y = row.box.top(); y <= row.box.bottom(); ++y)
            for (int x = window.center().x() - 200; x < window.center().x(); ++x)
                if (image.pixel(x, y) != kCream)
                    return true;
        return false;
    }

    // The names the stand-in was sent in profile saves, oldest first.
    QStringList savedNames()
    {
        QStringList names;
        for (const auto &r : _standin->requests())
            if (r.method == QLatin1String("PUT")
                && r.path == QLatin1String("/functions/v1/relay/v2/profile") && r.body) {
                const df::Json body = df::Json::parse(r.body->toStdString());
                names << QString::fromStdString(body.value("name", std::string()))
                        + (body.value("nameChosen", false) ? QString()
                                                           : QStringLiteral(" (not chosen)"));
            }
        return names;
    }
};

} // namespace

TEST_F(FirstRun, ThePromptThenTheTourOnceThenThePromptUntilANameIsSaved)
{
    const QString email = QStringLiteral("anna.maria_lopez@example.com");
    QProcess *first = start();
    ASSERT_TRUE(df::testing::waitUntil([&] { return !visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs));
    signUp(email);
    if (HasFatalFailure())
        return;

    // The prompt, with the name the e-mail address suggests (its field is compared with the
    // restart's, whose save shows what it held).
    ASSERT_TRUE(df::testing::waitUntil([&] { return promptShows(); }, df::testing::kPatienceMs))
        << "the name prompt: " << log().toStdString();
    EXPECT_FALSE(tourShows()) << "the tour waits for the name";
    screen(QStringLiteral("first-run-prompt"));
    const QRect fieldBox = promptField();
    ASSERT_FALSE(fieldBox.isEmpty());
    const QImage firstField = screen().copy(inside(fieldBox));

    // A name of spaces: the rule under the field, nothing sent.
    click(fieldBox);
    key(QStringLiteral("ctrl+a"));
    type(QStringLiteral("   "));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(df::testing::waitUntil([&] { return promptShows() && errorShows(); },
                                       df::testing::kPatienceMs))
        << "the rule shows under the field";
    screen(QStringLiteral("first-run-prompt-error"));
    EXPECT_TRUE(savedNames().isEmpty()) << savedNames().join(QLatin1Char(',')).toStdString();

    // "Later" (after the field in the keyboard's order): the tour's first page, without "Back".
    click(promptField());
    key(QStringLiteral("Tab"));
    key(QStringLiteral("space"));
    ASSERT_TRUE(df::testing::waitUntil([&] { return tourShows(); }, df::testing::kPatienceMs))
        << "the tour: " << log().toStdString();
    df::testing::waitUntil([] { return false; }, 1500);
    const QImage pageOne = screen(QStringLiteral("first-run-tour-page-1"));
    const std::optional<Block> firstRow = tourButtons(blocksOf(pageOne, windowRect()));
    ASSERT_TRUE(firstRow);
    EXPECT_FALSE(backShows(pageOne, *firstRow)) << "no Back on the first page";
    const QRect nextBox(
        firstRow->box.right() - 60, firstRow->box.top(), 61, firstRow->box.height());
    const QImage nextOnPageOne = pageOne.copy(nextBox);

    // Six presses of the focused "Next" reach the last page, whose button reads otherwise.
    for (int press = 1; press <= 6; ++press) {
        SCOPED_TRACE(press);
        key(QStringLiteral("space"));
        df::testing::waitUntil([] { return false; }, 700);
        const QImage now = screen(press == 6 ? QStringLiteral("first-run-tour-page-7")
                                             : QStringLiteral("program-now"));
        ASSERT_TRUE(tourShows());
        const std::optional<Block> row = tourButtons(blocksOf(now, windowRect()));
        ASSERT_TRUE(row);
        EXPECT_TRUE(backShows(now, *row)) << "Back from the second page on";
        const QImage button
            = now.copy(QRect(row->box.right() - 60, row->box.top(), 61, row->box.height()));
        if (press < 6)
            EXPECT_LT(differing(button, nextOnPageOne), 20) << "still Next";
        else
            EXPECT_GT(differing(button, nextOnPageOne), 40) << "Start on the last page";
    }
    EXPECT_TRUE(storedPreference(QStringLiteral("df.introSeen")).isEmpty())
        << "nothing stored while the tour shows";
    key(QStringLiteral("space"));
    ASSERT_TRUE(waitForHome()) << "Start ends the tour";
    EXPECT_FALSE(tourShows());
    EXPECT_EQ(storedPreference(QStringLiteral("df.introSeen")), QStringLiteral("true"));
    EXPECT_TRUE(savedNames().isEmpty()) << "Later chose no name";
    ASSERT_TRUE(close(first));

    // A restart: no tour, the prompt again, with the same suggestion; "Save" keeps it.
    QProcess *second = start();
    ASSERT_TRUE(df::testing::waitUntil([&] { return !visibleWindow().isEmpty(); },
                                       df::testing::kPatienceMs));
    ASSERT_TRUE(df::testing::waitUntil([&] { return promptShows(); }, df::testing::kPatienceMs))
        << "the prompt after a restart: " << log().toStdString();
    EXPECT_FALSE(tourShows());
    screen(QStringLiteral("first-run-prompt-again"));
    const QRect againBox = promptField();
    ASSERT_EQ(againBox.size(), fieldBox.size());
    EXPECT_LT(differing(screen().copy(inside(againBox)), firstField), 40)
        << "the same name in the field as at the sign-up";
    click(againBox);
    key(QStringLiteral("End"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(
        df::testing::waitUntil([&] { return !savedNames().isEmpty(); }, df::testing::kPatienceMs));
    EXPECT_EQ(savedNames(), QStringList({ "Anna maria lopez" }));
    ASSERT_TRUE(waitForHome()) << "the prompt goes once the name is saved";
    EXPECT_FALSE(tourShows()) << "the tour was seen";
    ASSERT_TRUE(close(second));

    // After the save the prompt never returns.
    _standin->clearRequests();
    QProcess *third = start();
    ASSERT_TRUE(df::testing::waitUntil(
        [&] { return requests().contains(QStringLiteral("GET /functions/v1/relay/v2/sync")); },
        df::testing::kPatienceMs));
    ASSERT_TRUE(waitForHome());
    df::testing::waitUntil([] { return false; }, 2000);
    EXPECT_FALSE(promptShows());
    EXPECT_FALSE(tourShows());
    screen(QStringLiteral("first-run-home"));
    EXPECT_TRUE(savedNames().isEmpty());
    ASSERT_TRUE(close(third));
}
