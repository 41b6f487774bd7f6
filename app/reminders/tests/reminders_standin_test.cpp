// Two friends on a real df-standin, each with a central state and a reminder centre: one sets a
// reminder for the other, whose device fetches it when the wave that comes with it arrives, shows
// its card at its time, and answers it so that it never comes back. Waits run on a fake clock that
// moves only while no call is under way.

#include "avatars/character_view.h"
#include "frame/preferences.h"
#include "reminders/reminder_popups.h"
#include "tests/two_on_standin.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <df_core/reminder_parse.h>
#include <df_motion/kit/emoji_pictures.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::StandinProcess;
using testing::StandinUser;
using testing::waitReal;

// One person's network: how many calls are under way, and the relay operations they made.
class OwnNetwork : public testing::CountingNetwork
{
public:
    QStringList operations; // "GET v2/reminders", in the order sent

    int count(const QString &operation) const { return int(operations.count(operation)); }

protected:
    QNetworkReply *
    createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoing) override
    {
        static const QString kRelay = QStringLiteral("/functions/v1/relay/");
        const QString path = request.url().path();
        if (path.startsWith(kRelay)) {
            const QByteArray verb = op == GetOperation ? "GET"
                : op == PostOperation                  ? "POST"
                                                       : "OTHER";
            operations << QString::fromLatin1(verb) + QLatin1Char(' ') + path.mid(kRelay.size());
        }
        return CountingNetwork::createRequest(op, request, outgoing);
    }
};

class FriendsReminders : public testing::TwoOnStandin
{
protected:
    struct Person
    {
        QTemporaryDir dir;
        std::unique_ptr<Preferences> prefs;
        OwnNetwork network;
        std::unique_ptr<api::AccountAuth> auth;
        std::unique_ptr<AppState> state;
        std::unique_ptr<ReminderCenter> center;
    };

    ~FriendsReminders() override
    {
        for (Person *person : { ann.get(), bo.get() }) {
            if (!person)
                continue;
            person->center.reset();
            person->state.reset();
            waitReal([person] { return person->network.inFlight == 0; });
        }
        testing::settle();
    }

    std::unique_ptr<Person> signedIn(const StandinUser &user)
    {
        auto person = std::make_unique<Person>();
        person->prefs = std::make_unique<Preferences>(
            person->dir.filePath(QStringLiteral("preferences.ini")));
        Session session = sessionOver(&person->network);
        person->auth = std::move(session.auth);
        person->state = std::move(session.state);
        person->center = std::make_unique<ReminderCenter>(*person->prefs, *person->state, clock);
        if (!testing::await(person->state->signIn(user.email, StandinProcess::kTestPassword)))
            throw std::runtime_error("sign-in failed");
        return person;
    }

    bool idle() override { return idleOn({ &ann->network, &bo->network }, 15000); }

    std::unique_ptr<Person> ann;
    std::unique_ptr<Person> bo;
};

TEST_F(FriendsReminders, AReminderForAFriendRingsOnTheirDeviceUntilAnswered)
{
    const StandinUser annUser
        = standin.registeredUser(QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
    const StandinUser boUser
        = standin.registeredUser(QStringLiteral("bo@example.com"), QStringLiteral("Bo"));
    standin.makeFriends(annUser, boUser);
    ann = signedIn(annUser);
    bo = signedIn(boUser);
    ASSERT_TRUE(
        drive([&] { return !ann->state->friends().isEmpty() && !bo->state->friends().isEmpty(); }));
    ann->center->start();
    bo->center->start();
    ASSERT_TRUE(idle());
    const int fetches = bo->network.count(QStringLiteral("GET v2/reminders"));
    ASSERT_GE(fetches, 1) << "the fetch at start";

    // Ann types the line in her chat.
    const Millis typedAt = clock.elapsed();
    const QDateTime due = clock.now().addSecs(600);
    ASSERT_TRUE(
        testing::await(ann->center->command(QStringLiteral("/remind @Bo in 10 minutes water"))));
    EXPECT_EQ(ann->center->notice(),
              QStringLiteral("⏰ Bo will be reminded at ") + reminderTime(due, clock.now())
                  + QStringLiteral(": Water"));
    EXPECT_TRUE(ann->center->mine().isEmpty());

    // The wave that comes with it makes Bo's device fetch at once, long before its next refresh.
    ASSERT_TRUE(drive([&] { return !bo->center->fromFriends().isEmpty(); }));
    EXPECT_LT(clock.elapsed() - typedAt, ReminderCenter::kRefreshEvery);
    EXPECT_EQ(bo->network.count(QStringLiteral("GET v2/reminders")), fetches + 1);
    const Reminder fetched = bo->center->fromFriends().first();
    EXPECT_EQ(fetched.from, annUser.id);
    EXPECT_EQ(fetched.text, QStringLiteral("Water"));
    EXPECT_EQ(fetched.at, due);

    kit::EmojiPictures emoji;
    ReminderPopups popups(*bo->center, *bo->state, emoji);
    EXPECT_TRUE(popups.cards().isEmpty());
    clock.advance(Millis(clock.now().msecsTo(due)) - 1ms);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(popups.cards().isEmpty()) << "not before its time";
    clock.advance(ReminderCenter::kDueSlack + 1ms);
    ASSERT_TRUE(idle());
    ASSERT_EQ(popups.cards().size(), 1);
    ReminderCard *card = popups.cards().first();
    EXPECT_EQ(card->title(), QStringLiteral("⏰ Reminder from Ann"));
    ASSERT_NE(card->person(), nullptr);
    EXPECT_EQ(card->person()->profile().id(), annUser.id);
    ASSERT_TRUE(card->person()->state().gesture);
    EXPECT_EQ(card->person()->state().gesture->id, QStringLiteral("wave"));

    // Snoozing answers the friend's reminder at the relay, and it never comes back.
    const QString done
        = QStringLiteral("POST v2/reminders/") + fetched.id + QStringLiteral("/done");
    card->snoozeButton()->click();
    ASSERT_TRUE(idle());
    EXPECT_EQ(bo->network.count(done), 1);
    const auto [status, body] = standin.relay("GET", QStringLiteral("v2/reminders"), boUser);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(parseJson(body)["reminders"], Json::array()) << "the relay has it as done";
    testing::await(bo->center->refresh());
    EXPECT_TRUE(bo->center->fromFriends().isEmpty());
    EXPECT_TRUE(popups.cards().isEmpty());

    // Ten minutes on, Bo's own copy rings, no longer naming Ann.
    clock.advance(ReminderCenter::kSnoozeFor + ReminderCenter::kDueSlack);
    ASSERT_TRUE(idle());
    ASSERT_EQ(popups.cards().size(), 1);
    EXPECT_EQ(popups.cards().first()->reminder().text, QStringLiteral("Water"));
    EXPECT_FALSE(popups.cards().first()->reminder().from);
    EXPECT_EQ(popups.cards().first()->title(), QStringLiteral("⏰ Reminder"));
    EXPECT_EQ(popups.cards().first()->person()->profile().id(), boUser.id);
    testing::await(bo->center->refresh());
    EXPECT_EQ(bo->center->due().size(), 1) << "the friend's reminder did not return";
}

} // namespace
} // namespace df
