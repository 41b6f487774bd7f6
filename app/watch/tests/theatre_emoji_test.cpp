// The theatre draws every emoji in colour: the reaction buttons, a reaction rising from its seat,
// a friend's name on the seats and a film's name in the top bar and on the stage card. A text font
// that has an emoji (DejaVu Sans has ❤ 😂 😮 😭) draws it as a grey outline in the pen's colour,
// where the colour emoji font is wanted.

#include "emoji_colour.h"
#include "theatre_fixture.h"
#include "watch/theatre_controls.h"
#include "watch/theatre_seats.h"
#include "watch/theatre_stage.h"

#include <QDir>
#include <QLabel>
#include <df_build/paths.h>
#include <functional>
#include <gtest/gtest.h>

namespace df {
namespace {

using namespace std::chrono_literals;
using testing::colouredPixels;
using testing::mediaMessage;
using testing::reactMessage;
using testing::Theatre;

using TheatreEmoji = Theatre;

// The label among `within`'s that shows `text`.
QLabel *labelShowing(const QWidget &within, const QString &text)
{
    for (QLabel *label : within.findChildren<QLabel *>()) {
        if (label->isVisible() && label->text().contains(text))
            return label;
    }
    return nullptr;
}

TEST_F(TheatreEmoji, EveryPlaceDrawsItsEmojiInColour)
{
    world["connections"][0]["name"] = "Bea 😭";
    ready();
    openRoom();
    WatchScreen &theatre = show();
    seat({ "ME", "B1" });
    hear(mediaMessage("file", "B1", "Trip 😮", 600000));
    hear(reactMessage("B1", "😂"));
    // Long enough for every picture to be made, short of the reaction's rise.
    pass(400ms);
    ASSERT_EQ(theatre.reactions()->spots().size(), 1);

    struct Place
    {
        QString what;
        std::function<QWidget *()> widget;
    };
    QList<Place> places;
    const QList<theatre::ReactionButton *> buttons = theatre.controls()->reactionButtons();
    ASSERT_EQ(buttons.size(), theatre::kReactions.size());
    for (int i = 0; i < buttons.size(); ++i) {
        places.append({ QStringLiteral("the reaction button ") + theatre::kReactions[i],
                        [button = buttons[i]] { return button; } });
    }
    places.append(
        { QStringLiteral("the rising reaction 😂"), [&theatre] { return theatre.reactions(); } });
    places.append({ QStringLiteral("the seat's name"),
                    [&theatre] { return labelShowing(*theatre.seats(), QStringLiteral("Bea")); } });
    places.append({ QStringLiteral("the top bar's film"), [&theatre] {
                       return labelShowing(*theatre.topBar(), QStringLiteral("Trip"));
                   } });
    places.append({ QStringLiteral("the stage card's heading"), [&theatre] {
                       return labelShowing(*theatre.stage(), QStringLiteral("picked"));
                   } });

    const QString folder = df::paths::screenshots();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(theatre.grab().save(folder + QStringLiteral("/theatre-emoji.png")));
    for (const Place &place : places) {
        SCOPED_TRACE(place.what.toStdString());
        QWidget *widget = place.widget();
        ASSERT_TRUE(widget);
        EXPECT_GE(colouredPixels(widget->grab().toImage()), testing::kColouredEmoji);
    }
}

} // namespace
} // namespace df
