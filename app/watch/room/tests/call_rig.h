#pragma once
// One person's call on a scripted stack and the fake clock, with every signalling object it sends
// kept in order; two rigs can be joined so that what one sends the other handles.

#include "fake_webrtc_stack.h"
#include "watch/room/webrtc_call.h"

#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>

namespace df::testing {

struct CallRig
{
    explicit CallRig(const QString &me, FakeClock *shared = nullptr)
        : clock(shared ? *shared : own)
        , call(std::make_unique<WebRtcCall>(me, stack, clock))
    {
        call->setSignalSink([this](const QString &to, const Json &d) { sent.append({ to, d }); });
        QObject::connect(call.get(), &RoomCall::changed, [this] { ++changes; });
    }

    void start(bool camera = false)
    {
        await(call->start(camera, { Json { { "urls", "stun:stun.example" } } }));
        settle();
    }
    // Lets every queued step run.
    void settle(const QString &peer = {})
    {
        df::testing::settle();
        if (!peer.isEmpty())
            await(call->settled(peer));
        df::testing::settle();
    }
    // What was sent to `peer`, as "offer", "answer" or "ice <line>".
    QStringList sentTo(const QString &peer) const
    {
        QStringList kinds;
        for (const auto &[to, d] : sent) {
            if (to != peer)
                continue;
            const QString kind = QString::fromStdString(d.value("k", ""));
            kinds.append(kind == u"ice" ? "ice " + QString::fromStdString(d.value("c", "")) : kind);
        }
        return kinds;
    }
    Json lastTo(const QString &peer) const
    {
        for (auto it = sent.crbegin(); it != sent.crend(); ++it) {
            if (it->first == peer)
                return it->second;
        }
        return nullptr;
    }
    qsizetype recorded(const QString &line) const { return stack->record->count(line); }
    qsizetype indexOf(const QString &line) const { return stack->record->indexOf(line); }

    FakeClock own;
    FakeClock &clock;
    std::shared_ptr<FakeStack> stack = std::make_shared<FakeStack>();
    std::unique_ptr<WebRtcCall> call;
    QList<std::pair<QString, Json>> sent;
    int changes = 0;
};

// Two rigs as two people: what one sends to the other, the other handles.
struct CallPair
{
    CallRig &a;
    QString aId;
    CallRig &b;
    QString bId;
    qsizetype aRead = 0;
    qsizetype bRead = 0;

    // Carries everything not carried yet, until both sides are quiet.
    void exchange()
    {
        for (int round = 0; round < 20; ++round) {
            bool moved = false;
            for (; aRead < a.sent.size(); ++aRead) {
                if (a.sent[aRead].first == bId) {
                    b.call->handle(aId, a.sent[aRead].second);
                    moved = true;
                }
            }
            for (; bRead < b.sent.size(); ++bRead) {
                if (b.sent[bRead].first == aId) {
                    a.call->handle(bId, b.sent[bRead].second);
                    moved = true;
                }
            }
            a.settle(bId);
            b.settle(aId);
            if (!moved)
                return;
        }
    }
};

inline Json offerJson(const QString &sdp)
{
    return { { "k", "offer" }, { "sdp", sdp.toStdString() }, { "type", "offer" } };
}
inline Json answerJson(const QString &sdp)
{
    return { { "k", "answer" }, { "sdp", sdp.toStdString() }, { "type", "answer" } };
}
inline Json iceJson(const QString &line, Json mid = "0", Json index = 0)
{
    return { { "k", "ice" }, { "c", line.toStdString() }, { "mid", mid }, { "i", index } };
}

} // namespace df::testing
