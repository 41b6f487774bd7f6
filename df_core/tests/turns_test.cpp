/*
 * Checks turns: tokens handed out by an owner that tell whether the owner has moved on since. A
 * token is asked again after its owner advances or is destroyed.
 */
#include <df_core/turns.h>
#include <df_testkit/testkit.h>
#include <optional>

namespace {

TEST(Turns, ATurnIsCurrentUntilItsOwnerMovesOnOrGoes)
{
    auto owner = std::make_unique<df::Turns>();
    const df::Turns::Turn first = owner->now();
    EXPECT_TRUE(first.current());
    EXPECT_TRUE(owner->now().current()) << "asking again hands out the same turn";

    owner->next();
    EXPECT_FALSE(first.current());
    const df::Turns::Turn second = owner->now();
    EXPECT_TRUE(second.current());
    EXPECT_EQ(owner->count(), 1u);

    owner->next();
    owner->next();
    EXPECT_FALSE(first.current()) << "an old turn never comes back";
    EXPECT_FALSE(second.current());
    const df::Turns::Turn last = owner->now();

    // last was still current before this, so only the owner's end can make it stale; the turn has
    // to answer without reaching into the destroyed owner.
    owner.reset();
    EXPECT_FALSE(last.current()) << "a turn of an owner that is gone";
    EXPECT_FALSE(df::Turns::Turn().current()) << "a turn of nobody";
}

TEST(Turns, OwnersKeepTheirOwnCount)
{
    df::Turns a;
    df::Turns b;
    const df::Turns::Turn ofA = a.now();
    b.next();
    EXPECT_TRUE(ofA.current());
    EXPECT_TRUE(b.now().current());
    a.next();
    EXPECT_FALSE(ofA.current());
    EXPECT_TRUE(b.now().current());
}

} // namespace
