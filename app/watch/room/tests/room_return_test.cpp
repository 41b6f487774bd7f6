// Three rooms on one fake channel, each with the mesh call on a scripted stack, and a network the
// test plays: descriptions that crossed come up, and sound flows from whoever has the microphone
// on to whoever is linked to them, unless either stands still. Whatever happens to the service or
// to a program, within three seconds of its return every side reads each person's seat,
// microphone, camera and link as that person has them.

#include "mesh_person.h"

#include <functional>
#include <set>

using namespace df;
using namespace df::testing;
using watch::CallLink;
using watch::RoomStatus;

namespace {

const QString kDropped = QStringLiteral("The Vezor connection dropped. Trying again\u2026");
constexpr Millis kStep { 50 };
constexpr Millis kReturnBound { 3000 };

class Mesh
{
public:
    Mesh()
        : hub(clock, Millis(40), Millis(20), 3)
    {
        for (const QString id : { "A", "B", "C" }) {
            people[id] = std::make_unique<Person>(clock, hub, id);
            auto entering = start(people[id]->room->enter(false));
            for (int step = 0; step < 1000 && !entering->done; ++step) {
                clock.advance(Millis(1));
                settle();
            }
        }
    }

    Person &operator[](const QString &id) { return *people.at(id); }

    void pass(Millis duration)
    {
        for (Millis t { 0 }; t < duration; t += kStep) {
            clock.advance(kStep);
            settle();
            network();
        }
    }

    // The person whose stack wrote the description `pc` took, and their connection that wrote it.
    std::pair<QString, std::shared_ptr<FakePeerConnection>>
    otherEnd(const std::shared_ptr<FakePeerConnection> &pc) const
    {
        const QStringList parts = pc->remoteSdp.split(u'-');
        if (parts.size() < 3 || !people.contains(parts[1]))
            return {};
        for (const auto &theirs : people.at(parts[1])->stack->connections) {
            if (theirs->name() == parts[2])
                return { parts[1], theirs };
        }
        return {};
    }

    void network()
    {
        for (const auto &[id, person] : people) {
            for (const auto &pc : person->stack->connections) {
                const auto [other, theirs] = otherEnd(pc);
                if (pc->closed || !theirs || theirs->closed || still.contains(id)
                    || still.contains(other))
                    continue;
                // Both descriptions crossed: the pair comes up, once.
                if (!theirs->remoteSdp.startsWith(QStringLiteral("sdp-%1-%2-").arg(id, pc->name())))
                    continue;
                if (up.insert(pc.get()).second)
                    pc->emitState(PeerState::connected);
                if (people.at(other)->room->avOf(other).mic && !muffled.contains(other))
                    packets[pc.get()] += 5;
                pc->reports
                    = { { "in",
                          "inbound-rtp",
                          { { "kind", "audio" }, { "packetsReceived", packets[pc.get()] } } } };
            }
        }
    }

    // The others' open connections to `id` go down, as when `id` stopped answering.
    void lose(const QString &id)
    {
        for (const auto &[who, person] : people) {
            for (const auto &pc : person->stack->connections) {
                if (who != id && !pc->closed && otherEnd(pc).first == id)
                    pc->emitState(PeerState::failed);
            }
        }
    }

    // What one side reads of another that differs from what that person has.
    QStringList misreadings() const
    {
        QStringList wrong;
        for (const auto &[id, person] : people) {
            for (const auto &[other, them] : people) {
                if (id == other)
                    continue;
                const QString pair = id + u'→' + other + u' ';
                if (!person->room->people().contains(other))
                    wrong.append(pair + "no seat");
                if (person->room->avOf(other) != them->room->avOf(other))
                    wrong.append(pair + "switches");
                const CallLink link = person->room->linkTo(other);
                if (link != CallLink::connected)
                    wrong.append(pair + "link " + QString::number(int(link)));
                if (person->room->soundMissing(other))
                    wrong.append(pair + "no sound");
            }
        }
        return wrong;
    }

    FakeClock clock;
    LinkHub hub;
    std::map<QString, std::unique_ptr<Person>> people;
    std::set<QString> still; // programs standing still
    std::set<QString> muffled; // whose sound is lost on the way
    std::set<const FakePeerConnection *> up;
    std::map<const FakePeerConnection *, qint64> packets;
};

struct Row
{
    const char *what;
    std::function<void(Mesh &)> act; // ends with the return
};

TEST(RoomReturns, EverySideReadsEachPersonAsTheyAreWithinThreeSecondsOfAReturn)
{
    const Row rows[] = {
        { "the service closes B's channel, who is muted with the camera on",
          [](Mesh &m) {
              m["B"].link->dropOut(kDropped);
              m.pass(Millis(2000));
              m["B"].link->comeBack();
          } },
        { "the service closes C's channel, whose camera and microphone are on",
          [](Mesh &m) {
              m["C"].link->dropOut(kDropped);
              m.pass(Millis(2000));
              m["C"].link->comeBack();
          } },
        { "the service is away 20 s while A mutes",
          [](Mesh &m) {
              for (const QString id : { "A", "B", "C" })
                  m[id].link->dropOut(kDropped, false);
              m.pass(Millis(1000));
              await(m["A"].room->setMic(false));
              m.pass(Millis(19000));
              for (const QString id : { "A", "B", "C" })
                  m[id].link->comeBack();
          } },
        { "C's program stands still 60 s, its seat goes and its links are kept",
          [](Mesh &m) {
              m.still.insert("C");
              m["C"].link->dropOut(kDropped);
              m.pass(Millis(60000));
              m.still.erase("C");
              m["C"].link->comeBack();
          } },
        { "A's program stands still 90 s, its seat goes and the others' links to it go down",
          [](Mesh &m) {
              m.still.insert("A");
              m["A"].link->dropOut(kDropped);
              m.pass(Millis(35000));
              m.lose("A");
              m.pass(Millis(55000));
              m.still.erase("A");
              m["A"].link->comeBack();
          } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Mesh m;
        for (const auto &[id, person] : m.people)
            ASSERT_EQ(person->room->status(), RoomStatus::live) << id.toStdString();
        await(m["B"].room->setMic(false));
        await(m["B"].room->setCam(true));
        await(m["C"].room->setCam(true));
        m.pass(Millis(3000));
        ASSERT_EQ(m.misreadings(), QStringList()) << "before";

        row.act(m);
        m.pass(kReturnBound);
        EXPECT_EQ(m.misreadings(), QStringList());
        // And it stays so: no sound judged missing from anyone whose microphone is on.
        m.pass(Millis(10000));
        EXPECT_EQ(m.misreadings(), QStringList()) << "ten seconds on";
    }
}

struct SoundRow
{
    const char *what;
    std::function<void(Mesh &)> away;
    std::function<void(Mesh &)> back;
    bool muted; // B mutes while away; else B's microphone stays on and its sound is lost
    bool known = false; // B's seat stays present to A, and A's link up, all along
};

// A's reading of B's sound while B's switches cannot reach A, and once they can again.
TEST(RoomReturns, SoundIsJudgedMissingOnlyWhileTheMicrophoneIsKnownToBeOn)
{
    const auto linkOut = [](Mesh &m) { m["A"].link->dropOut(kDropped, false); };
    const auto linkBack = [](Mesh &m) { m["A"].link->comeBack(); };
    const auto seatOut = [](Mesh &m) { m["B"].link->dropOut(kDropped); };
    const auto seatBack = [](Mesh &m) { m["B"].link->comeBack(); };
    const SoundRow rows[] = {
        { "A's link is out while B mutes", linkOut, linkBack, true },
        { "B's seat is missed while B mutes", seatOut, seatBack, true },
        { "A's link is out while B's sound is lost", linkOut, linkBack, false },
        { "B's seat is missed while B's sound is lost", seatOut, seatBack, false },
        { "B's sound is lost while the service is up and B's seat present",
          [](Mesh &) {},
          [](Mesh &) {},
          false,
          true },
    };
    constexpr Millis kAway { 20000 };
    for (const SoundRow &row : rows) {
        SCOPED_TRACE(row.what);
        Mesh m;
        m.pass(Millis(3000));
        ASSERT_EQ(m.misreadings(), QStringList()) << "before";

        row.away(m);
        if (row.muted) {
            m.pass(Millis(1000));
            await(m["B"].room->setMic(false));
        } else {
            m.muffled.insert("B");
        }
        int said = 0;
        for (Millis t { 0 }; t < kAway; t += Millis(500)) {
            m.pass(Millis(500));
            said += m["A"].room->soundMissing("B");
        }
        EXPECT_EQ(said > 0, row.known) << "while away, said " << said << " times";

        row.back(m);
        // Judged from the return on: nothing until a whole quiet bound has passed.
        m.pass(WebRtcCall::kSoundBound - Millis(1000));
        if (!row.known) {
            EXPECT_FALSE(m["A"].room->soundMissing("B")) << "soon after the return";
        }
        m.pass(Millis(1000) + 2 * WebRtcCall::kSoundCheck + Millis(1000));
        EXPECT_EQ(m["A"].room->soundMissing("B"), !row.muted) << "after the bound";
    }
}

} // namespace
