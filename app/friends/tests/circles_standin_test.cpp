// The circle editor against a real df-standin, read from its request log: a new circle goes out
// with the user's own id first, and editing a circle keeps a member who is no longer a friend.
#include "friends/circle_editor.h"
#include "state/app_state.h"
#include "state/tests/state_support.h"
#include "tests/root_on_standin.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>
#include <df_api/relay_client.h>
#include <df_testkit/await_task.h>
#include <standin_process.h>

namespace {

using df::Json;
using df::testing::StandinProcess;
using df::testing::StandinUser;

class CirclesStandin : public ::testing::Test, public df::testing::StandinAccount
{
protected:
    CirclesStandin()
        : StandinAccount(QDateTime::currentDateTimeUtc())
    { }

    void SetUp() override
    {
        // Switched on before any traffic, because savedCircles() later reads the bodies of the
        // requests from the log.
        standin.recordDetails(true);
        ann = standin.registeredUser(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
        ben = standin.registeredUser(QStringLiteral("ben@example.com"), QStringLiteral("Ben"));
        cy = standin.registeredUser(QStringLiteral("cy@example.com"), QStringLiteral("Cy"));
        standin.makeFriends(ann, ben);
        standin.makeFriends(ann, cy);
        df::testing::await(state.start());
        ASSERT_TRUE(df::testing::await(state.signIn(ann.email, StandinProcess::kTestPassword)))
            << state.error().toStdString();
        // Signing in does not promise that the friends are there yet, and the editor needs both of
        // them for its boxes.
        ASSERT_TRUE(waitFor([&] { return state.friends().size() == 2; }));
    }

    void TearDown() override { df::testing::await(state.signOut()); }

    bool waitFor(const std::function<bool()> &done)
    {
        return df::testing::waitUntil(done, df::testing::kPatienceMs);
    }

    // Saves through the editor, as the user would: `tick` names the boxes to tick.
    bool saveInEditor(std::optional<df::api::FriendCircle> circle,
                      const QString &name,
                      const QStringList &tick)
    {
        // The editor's task ends only when the editor does, so it is started and left running. One
        // turn of the event loop then lets the editor appear under the window.
        auto answer = df::testing::start(df::showCircleEditor(&window, state, std::move(circle)));
        QCoreApplication::processEvents();
        auto *editor = window.findChild<df::CircleEditor *>();
        if (!editor)
            return false;
        editor->nameField()->setText(name);
        // Goes through `tick` on the outside, so boxes are ticked in the order given and not in
        // the order shown. It only ticks: boxes already set stay set, and an unknown name is
        // passed over.
        for (const QString &who : tick)
            for (QCheckBox *box : editor->boxes())
                if (box->accessibleName() == who)
                    box->setChecked(true);
        editor->saveButton()->click();
        // Clicking only begins the save. The value can be read once the task has finished.
        df::testing::finish(answer);
        return *answer->value;
    }

    // The bodies of the PUT "v2/circles" calls the stand-in logged, with their status.
    std::vector<std::pair<int, Json>> savedCircles()
    {
        std::vector<std::pair<int, Json>> saved;
        for (const df::testing::StandinRequest &request : standin.requests()) {
            if (request.method == QLatin1String("PUT")
                && request.path == QLatin1String("/functions/v1/relay/v2/circles")) {
                // A logged call without a body is read as an empty object, so the parser does not
                // fail on it.
                saved.emplace_back(request.status,
                                   Json::parse(request.body.value_or("{}").toStdString()));
            }
        }
        return saved;
    }

    // Returns a copy from the state's current snapshot. It does not follow later changes, so it
    // has to be fetched again after each one.
    std::optional<df::api::FriendCircle> circleNamed(const QString &name) const
    {
        for (const df::api::FriendCircle &circle : state.snapshot()->circles)
            if (circle.name() == name)
                return circle;
        return std::nullopt;
    }

    // Must stay above `state`, whose initialiser uses it: members are initialised in the order
    // they are declared.
    QString installId = QUuid::createUuid().toString(QUuid::Id128);
    df::AppState state { auth, df::testing::testCatalogue(), relayAs(installId), clock };
    StandinUser ann;
    StandinUser ben;
    StandinUser cy;
    QWidget window;
};

TEST_F(CirclesStandin, SavingSendsTheOwnIdFirstAndKeepsAMemberWhoIsNoLongerAFriend)
{
    // Cy is ticked before Ben, the reverse of how they were registered, so the order sent shows
    // whether ticking decides it.
    ASSERT_TRUE(saveInEditor(std::nullopt, QStringLiteral("Tea"), { "Cy", "Ben" }))
        << state.error().toStdString();
    std::optional<df::api::FriendCircle> tea = circleNamed(QStringLiteral("Tea"));
    ASSERT_TRUE(tea);
    EXPECT_EQ(state.selectedCircle()->id(), tea->id());

    // Ann and Cy stop being friends; Cy stays in the circle.
    std::optional<df::api::Profile> cyProfile = state.personById(cy.id);
    ASSERT_TRUE(cyProfile);
    ASSERT_TRUE(df::testing::await(state.unfriend(*cyProfile)));
    ASSERT_EQ(state.friends().size(), 1);
    tea = circleNamed(QStringLiteral("Tea"));
    ASSERT_TRUE(tea);
    ASSERT_TRUE(tea->members().contains(cy.id));

    // Nothing is ticked here, so the members sent have to come from the circle that was handed to
    // the editor.
    ASSERT_TRUE(saveInEditor(tea, QStringLiteral("Tea time"), {})) << state.error().toStdString();

    const std::vector<std::pair<int, Json>> saved = savedCircles();
    ASSERT_EQ(saved.size(), 2u);
    const auto ids = [](std::initializer_list<QString> people) {
        Json list = Json::array();
        for (const QString &id : people)
            list.push_back(id.toStdString());
        return list;
    };
    EXPECT_EQ(saved[0].first, 200);
    EXPECT_EQ(saved[0].second["name"], "Tea");
    // Compares the whole array, order included: Ann, who was never ticked, then Cy, then Ben.
    EXPECT_EQ(saved[0].second["members"], ids({ ann.id, cy.id, ben.id })) << "in the order ticked";
    EXPECT_EQ(saved[1].first, 200);
    // The same id as before means that the circle was changed and not created anew.
    EXPECT_EQ(saved[1].second["id"], tea->id().toStdString());
    EXPECT_EQ(saved[1].second["name"], "Tea time");
    EXPECT_EQ(saved[1].second["members"][0], ann.id.toStdString()) << "the own id first";
    const Json &members = saved[1].second["members"];
    // Three again: Ann, Ben and Cy. Only the first place is fixed this time, so Cy is looked for
    // anywhere in the list.
    EXPECT_EQ(members.size(), 3u);
    EXPECT_NE(std::find(members.begin(), members.end(), Json(cy.id.toStdString())), members.end())
        << "Cy is sent again";

    const std::optional<df::api::FriendCircle> renamed = circleNamed(QStringLiteral("Tea time"));
    ASSERT_TRUE(renamed);
    EXPECT_TRUE(renamed->members().contains(cy.id)) << "the relay kept Cy";
}

} // namespace
