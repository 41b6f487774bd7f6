// The busy hold that every store's operations share: busy is set and announced before the work
// starts; given back quietly at a normal end, for the store to announce with its outcome; given
// back and announced when the work throws; untouched by an operation that is no longer the
// store's own; kept by an answer that hands it on.

#include <df_api/df_failure.h>
#include <df_core/operation_step.h>
#include <df_testkit/await_task.h>
#include <df_testkit/testkit.h>
#include <stdexcept>

namespace df {
namespace {

enum class HeldWorkEnd { answer, backendFailure, throws, throwsWithSentence };

QCoro::Task<int> heldWorkEndingAs(HeldWorkEnd end)
{
    switch (end) {
    case HeldWorkEnd::backendFailure:
        throw api::DfFailure(QStringLiteral("Full up"));
    case HeldWorkEnd::throws:
    case HeldWorkEnd::throwsWithSentence:
        throw std::runtime_error("broken");
    case HeldWorkEnd::answer:
        break;
    }
    co_return 7;
}

struct BusyHoldCase
{
    const char *name;
    HeldWorkEnd end;
    bool overtaken; // the store moves on while the work runs
    bool handsOn; // an answer without a failure keeps busy
    // What comes out: the answer, a failure's sentence, nothing, or the exception.
    std::optional<int> answer;
    std::optional<QString> failure;
    bool gives;
    bool throws;
    bool busyAfter;
    int announcements;
};

TEST(HoldingBusy, HoldsBusyFromBeforeTheWorkToItsEndAndAnnouncesOnlyWhatTheStoreCannot)
{
    const QString sentence = QStringLiteral("That did not work");
    const QString full = QStringLiteral("Full up");
    using E = HeldWorkEnd;
    const BusyHoldCase cases[] = {
        { "an answer", E::answer, false, false, 7, {}, true, false, false, 1 },
        { "the backend's failure",
          E::backendFailure,
          false,
          false,
          {},
          full,
          true,
          false,
          false,
          1 },
        { "thrown", E::throws, false, false, {}, {}, false, true, false, 2 },
        { "thrown, with a sentence",
          E::throwsWithSentence,
          false,
          false,
          {},
          sentence,
          true,
          false,
          false,
          1 },
        { "overtaken", E::answer, true, false, {}, {}, false, false, true, 1 },
        { "overtaken, then thrown", E::throws, true, false, {}, {}, false, true, true, 1 },
        { "an answer that hands busy on", E::answer, false, true, 7, {}, true, false, true, 1 },
        { "a failure hands nothing on",
          E::backendFailure,
          false,
          true,
          {},
          full,
          true,
          false,
          false,
          1 },
    };
    for (const BusyHoldCase &c : cases) {
        SCOPED_TRACE(c.name);
        bool busy = false;
        bool current = true;
        int announcements = 0;
        bool busyAtStart = false;
        int announcedAtStart = 0;
        BusyHold hold { .busy = &busy,
                        .announce = [&announcements] { ++announcements; },
                        .current = [&current] { return current; } };
        std::function<QCoro::Task<int>()> start = [&, end = c.end, overtaken = c.overtaken] {
            busyAtStart = busy;
            announcedAtStart = announcements;
            if (overtaken)
                current = false;
            return heldWorkEndingAs(end);
        };
        std::optional<Unexpected> unexpected;
        if (c.end == E::throwsWithSentence)
            unexpected = Unexpected { sentence, QStringLiteral("test: ") };
        std::function<bool(const Tried<int> &)> keeps;
        if (c.handsOn)
            keeps = [](const Tried<int> &tried) { return !tried.failure; };

        std::optional<Tried<int>> given;
        bool threw = false;
        try {
            given
                = testing::await(holdingBusy<api::DfFailure, int>(hold, start, unexpected, keeps));
        } catch (const std::runtime_error &) {
            threw = true;
        }

        EXPECT_TRUE(busyAtStart) << "busy before the work starts";
        EXPECT_EQ(announcedAtStart, 1) << "and announced";
        EXPECT_EQ(threw, c.throws);
        EXPECT_EQ(given.has_value(), c.gives);
        if (given) {
            EXPECT_EQ(given->value, c.answer);
            EXPECT_EQ(given->failure, c.failure);
        }
        EXPECT_EQ(busy, c.busyAfter);
        EXPECT_EQ(announcements, c.announcements);
    }
}

} // namespace
} // namespace df
