// The character designer on its own: undo and its limit, what counts as a change, presets,
// "Surprise me" with a fixed generator, the shown names of three values, saving, and a new
// starting look from the page while there are edits.

#include "studio/character_designer.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <df_motion/character/drawn_character.h>
#include <df_motion/kit/frame_clock.h>
#include <df_testkit/await_task.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

namespace df {
namespace {

using testing::await;

// A designer whose saves answer with the next of `answers` (none: saved).
struct DesignerBench
{
    // The save lambda holds `this`, so a bench has to stay where it was built; copying or moving
    // it would leave the designer writing into the old object's `saves` and `answers`.
    explicit DesignerBench(CharacterLook look = CharacterLook(QStringLiteral("human-1"), 3),
                           CharacterDesigner::Uniform uniform = {})
        : designer(
            std::move(look),
            [this](CharacterLook handed) -> QCoro::Task<std::optional<QString>> {
                // Recorded before the answer is chosen, so `saves` counts attempts, the failed
                // ones included.
                saves.push_back(handed);
                std::optional<QString> answer;
                if (!answers.empty()) {
                    // Each save uses up one answer from the front. With one sentence queued, the
                    // first save fails with it and the second finds the list empty and succeeds.
                    answer = answers.front();
                    answers.erase(answers.begin());
                }
                co_return answer;
            },
            true,
            frames,
            nullptr,
            std::move(uniform))
    { }

    // The order of these members matters. `frames` is built on `clock` and `designer` on `frames`,
    // and members are built from the top down and destroyed from the bottom up, so the designer
    // goes before what it uses.
    testing::FakeClock clock;
    kit::FrameClock frames { clock };
    std::vector<CharacterLook> saves;
    std::vector<std::optional<QString>> answers;
    CharacterDesigner designer;
};

// 41 changes against a limit of 40 push out the oldest step, the one that led back to `start`.
// `seen[0]` is the start and `seen[1]` the look after the first change, so 40 undos end at
// `seen[1]`.
TEST(CharacterDesigner, UndoKeepsTheLastFortyChanges)
{
    DesignerBench bench;
    CharacterDesigner &d = bench.designer;
    const CharacterLook start = d.look();
    std::vector<CharacterLook> seen { start };
    for (int i = 0; i < 41; ++i) {
        // The two values alternate (Afro for i = 0, Bob for i = 1, Afro again for i = 40) because
        // choosing the current value adds no history, and the count needs 41 real changes.
        d._choose("hairStyle", i % 2 ? "Bob" : "Afro");
        seen.push_back(d.look());
    }
    EXPECT_EQ(d.historySize(), 40);
    EXPECT_TRUE(d.undoButton()->isEnabled());
    for (int i = 0; i < 40; ++i)
        d._undo();
    EXPECT_EQ(d.look(), seen[1]) << "the first change can no longer be undone";
    EXPECT_FALSE(d.undoButton()->isEnabled());
    // One undo more than there is history must leave the look alone.
    d._undo();
    EXPECT_EQ(d.look(), seen[1]);
    EXPECT_NE(d.look(), start);
}

TEST(CharacterDesigner, OnlyARealChangeCounts)
{
    DesignerBench bench;
    CharacterDesigner &d = bench.designer;
    EXPECT_FALSE(d.dirty());
    EXPECT_FALSE(d.saveButton()->isEnabled());
    EXPECT_EQ(d.saveButton()->text(), "Saved ♡");
    EXPECT_FALSE(d.restartButton()->isEnabled());

    // Chooses the value the look already has, so neither the history nor the undo button may move.
    d._choose("hairStyle", d.look()["hairStyle"]);
    EXPECT_EQ(d.historySize(), 0) << "the current value";
    EXPECT_FALSE(d.undoButton()->isEnabled());

    d._choose("hairStyle", "Afro");
    EXPECT_TRUE(d.dirty());
    EXPECT_EQ(d.saveButton()->text(), "Save my look");
    EXPECT_EQ(d.note()->text(), "Friends see your new look once you save.");
    EXPECT_TRUE(d.restartButton()->isEnabled());

    // Back to the saved look, which itself can be undone.
    d.restartButton()->click();
    // Not dirty with two steps of history: dirty compares the look with the saved one and doesn't
    // ask whether there is anything to undo. The two steps are the choice of Afro and the restart.
    EXPECT_FALSE(d.dirty());
    EXPECT_EQ(d.historySize(), 2);
    d._undo();
    EXPECT_EQ(d.look()["hairStyle"], "Afro");
}

// A screen reader reads each start tile as the person it shows, never as the preset's id.
TEST(CharacterDesigner, PresetTilesAreNamedAsAPersonDescribesThem)
{
    DesignerBench bench;
    const std::vector<ThumbTile *> &tiles = bench.designer.presetTiles();
    QStringList names;
    for (const ThumbTile *tile : tiles)
        names << tile->accessibleName();
    EXPECT_EQ(names,
              (QStringList { "Woman with long curly brown hair and glasses",
                             "Man with short curly black hair and a full beard",
                             "Woman with long wavy black hair",
                             "Girl in a hijab",
                             "Older man in a turban with a full beard and glasses",
                             "Man with short straight red hair" }));

    struct Case
    {
        // Traits laid over the id; those a case leaves out get defaults. The last case names no
        // hair and still reads "short curly black hair".
        CharacterLook::Traits traits;
        QString words;
    };
    // The age changes the noun: the figure Girl with Senior reads "Older woman", and Young without
    // a figure reads "Boy". Bald leaves no hair to mention, so the first case is the bare noun.
    // The cap in the last case goes unmentioned.
    const Case cases[] = {
        { { { "hairStyle", "Bald" } }, "Man" },
        { { { "hairStyle", "Bald" }, { "facialHair", "Stubble" }, { "eyewear", "Sunglasses" } },
          "Man with stubble and sunglasses" },
        { { { "figure", "Girl" },
            { "hairStyle", "Tied up (bun/ponytail/braid)" },
            { "hairColor", "Grey/white" },
            { "ageLook", "Senior" } },
          "Older woman with top bun grey hair" },
        { { { "ageLook", "Young" }, { "headwear", "Cap" } }, "Boy with short curly black hair" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            CharacterDesigner::describe(CharacterLook(QStringLiteral("human-x"), 0, c.traits)),
            c.words);
}

TEST(CharacterDesigner, APresetWithTheSameTraitsChangesNothingNotEvenTheId)
{
    // Gives a look with the id human-1 all the traits of human-3, so that id and traits disagree
    // and the test can tell which of them a preset tile compares.
    const CharacterLook::TraitList third = CharacterLook(QStringLiteral("human-3")).choices();
    CharacterLook::Traits traits;
    for (const auto &[name, value] : third)
        traits.insert(name, value);
    DesignerBench bench(CharacterLook(QStringLiteral("human-1"), 2, traits));
    CharacterDesigner &d = bench.designer;
    ASSERT_EQ(d.presetTiles().size(), 6u);

    // Tile 3 stands for human-3, whose traits the look already has. The click is no change, so the
    // id stays human-1 and nothing is added to the history.
    d.presetTiles()[3]->click();
    EXPECT_EQ(d.look().character(), "human-1");
    EXPECT_EQ(d.historySize(), 0);

    d.presetTiles()[5]->click();
    EXPECT_EQ(d.look().character(), "human-5");
    EXPECT_EQ(d.look().style(), 2) << "a preset keeps the style";
    // Equal to a look made from the id and style alone, so none of the human-3 traits set above
    // may linger after the preset is taken.
    EXPECT_EQ(d.look(), CharacterLook(QStringLiteral("human-5"), 2));
    EXPECT_EQ(d.historySize(), 1);
}

TEST(CharacterDesigner, SurpriseWithAZeroGeneratorLeavesTheSixOptionalTraitsOut)
{
    // A generator stuck at 0.0 makes the roll repeatable: the optional traits come out as None and
    // the others as their first choice. Id and style are not rolled.
    DesignerBench bench(CharacterLook(QStringLiteral("human-4"), 5), [] { return 0.0; });
    CharacterDesigner &d = bench.designer;
    // Plays are compared with this starting count, so the test doesn't depend on gestures played
    // while the designer was being built.
    const int playsBefore = d.plays();
    d.surpriseButton()->click();
    EXPECT_EQ(d.look().character(), "human-4");
    EXPECT_EQ(d.look().style(), 5);
    for (const char *key :
         { "facialHair", "eyewear", "headwear", "neckwear", "faceDetail", "earrings" })
        EXPECT_EQ(d.look()[QString::fromLatin1(key)], "None") << key;
    EXPECT_EQ(d.look()["hairStyle"], "Bald") << "the first choice of the others";
    EXPECT_EQ(d.look()["skinTone"], "Very fair");
    EXPECT_EQ(d.gesture(), "cheer");
    EXPECT_EQ(d.plays(), playsBefore + 1);
    const int history = d.historySize();

    // The same roll again: no change, and still a cheer.
    d._surprise();
    EXPECT_EQ(d.historySize(), history);
    EXPECT_EQ(d.plays(), playsBefore + 2);
    EXPECT_EQ(d.preview()->state().gesture, "cheer");
    // Both rolls play the same gesture, so its name can't tell the second cheer from the first.
    // The replay number can, which is why it has to follow the play count.
    EXPECT_EQ(d.preview()->state().replay, playsBefore + 2);
}

TEST(CharacterDesigner, ShowsThreeValuesUnderTheirShorterNames)
{
    DesignerBench bench;
    CharacterDesigner &d = bench.designer;
    d.openTab(2);
    d._choose("hairStyle", "Tied up (bun/ponytail/braid)");
    d._choose("hairColor", "Fun colors");
    EXPECT_EQ(d.look()["hairStyle"], "Tied up (bun/ponytail/braid)") << "stored as it stands";
    EXPECT_EQ(d.valueLabel("hairStyle")->text(), "Top bun");
    EXPECT_EQ(d.valueLabel("hairColor")->text(), "Lavender");
    QStringList tips;
    for (Swatch *swatch : d.swatchesOf("hairColor"))
        tips << swatch->toolTip();
    EXPECT_TRUE(tips.contains("Grey"));
    EXPECT_TRUE(tips.contains("Lavender"));
    EXPECT_FALSE(tips.contains("Grey/white"));
    // Counting the marked tiles catches both none and two; the tooltip check inside the loop would
    // pass unnoticed if no tile were marked.
    int marked = 0;
    for (ThumbTile *tile : d.tilesOf("hairStyle")) {
        if (tile->selected()) {
            ++marked;
            EXPECT_EQ(tile->toolTip(), "Top bun");
        }
    }
    EXPECT_EQ(marked, 1);
}

TEST(CharacterDesigner, ALookWithoutATraitMarksNone)
{
    DesignerBench bench(CharacterLook(QStringLiteral("human-1")));
    CharacterDesigner &d = bench.designer;
    d.openTab(4);
    // A precondition for the label check below: the look either has no earrings of its own or has
    // them set to None.
    ASSERT_FALSE(d.look().traits().contains("earrings") && d.look()["earrings"] != "None");
    EXPECT_EQ(d.valueLabel("earrings")->text(), d.look()["earrings"]);
    // Compares two truths, so it holds whether or not human-1 wears glasses: the first tile is
    // marked exactly when the value is None.
    EXPECT_TRUE(d.tilesOf("eyewear").front()->selected() == (d.look()["eyewear"] == "None"));
}

TEST(CharacterDesigner, SavingPlaysLoveAndAFailureKeepsTheEdits)
{
    DesignerBench bench;
    CharacterDesigner &d = bench.designer;
    d._choose("hairStyle", "Braids");
    // One queued sentence fails the first save; the second finds no answer left and succeeds.
    bench.answers = { QStringLiteral("The relay is away.") };
    await(d._save());
    EXPECT_EQ(d.saveButton()->text(), "Save my look");
    EXPECT_TRUE(d.saveButton()->isEnabled());
    EXPECT_EQ(d.note()->text(), "The relay is away.");
    // The failed save leaves the step in the history, so the edit can still be undone. A
    // successful save ends with undo switched off.
    EXPECT_EQ(d.historySize(), 1);
    d._undo();
    EXPECT_EQ(d.error(), "The relay is away.") << "an undo keeps the message";
    d._choose("hairStyle", "Braids");
    EXPECT_FALSE(d.error()) << "a change clears it";

    await(d._save());
    ASSERT_EQ(bench.saves.size(), 2u);
    EXPECT_EQ(bench.saves.back()["hairStyle"], "Braids");
    EXPECT_EQ(d.saveButton()->text(), "Saved ♡");
    EXPECT_FALSE(d.saveButton()->isEnabled());
    EXPECT_FALSE(d.undoButton()->isEnabled());
    EXPECT_FALSE(d.restartButton()->isEnabled());
    EXPECT_EQ(d.gesture(), "loveyou");
}

TEST(CharacterDesigner, ASaveThatThrowsEndsLikeAFailedOne)
{
    testing::FakeClock clock;
    kit::FrameClock frames(clock);
    // Built without the bench, whose save handler answers with a value and doesn't throw.
    CharacterDesigner d(
        CharacterLook(QStringLiteral("human-1")),
        [](CharacterLook) -> QCoro::Task<std::optional<QString>> {
            throw std::runtime_error("the disk is gone");
            // Not reached, but its presence makes the lambda a coroutine. The exception is then
            // stored in the task and comes out when the task is awaited; without this line the
            // call itself would throw before there was a task.
            co_return std::nullopt;
        },
        true,
        frames);
    d._choose("hairStyle", "Afro");
    await(d._save());
    EXPECT_FALSE(d.saving());
    // The user gets a fixed sentence and not the exception's own text.
    EXPECT_EQ(d.error(), "Could not save your look.");
    EXPECT_EQ(d.saveButton()->text(), "Save my look");
    EXPECT_TRUE(d.saveButton()->isEnabled());
}

TEST(CharacterDesigner, ANewStartingLookWaitsWhileThereAreEdits)
{
    DesignerBench bench;
    CharacterDesigner &d = bench.designer;
    const CharacterLook elsewhere
        = CharacterLook(QStringLiteral("human-1"), 3).withTrait("hairColor", "Red");

    d._choose("top", "Hoodie");
    d.setStartingLook(elsewhere);
    EXPECT_EQ(d.look()["top"], "Hoodie");
    EXPECT_NE(d.look()["hairColor"], "Red");
    EXPECT_TRUE(d.saveButton()->isEnabled());

    d._undo();
    ASSERT_FALSE(d.dirty());
    // This look was already offered during the edit and passed over. Offering it again is no news,
    // even though the edit is gone, so it still isn't shown.
    d.setStartingLook(elsewhere);
    EXPECT_NE(d.look()["hairColor"], "Red") << "only a starting look that changed is taken over";
    // Blue differs from the last look offered and there are no edits, so it becomes both the shown
    // and the saved look, which leaves the designer not dirty.
    d.setStartingLook(CharacterLook(QStringLiteral("human-1"), 3).withTrait("hairColor", "Blue"));
    EXPECT_EQ(d.look()["hairColor"], "Blue");
    EXPECT_EQ(d.saved()["hairColor"], "Blue");
    EXPECT_FALSE(d.dirty());
}

} // namespace
} // namespace df
