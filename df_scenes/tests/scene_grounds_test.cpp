// The floors and grounds of the stage scenes with a floor or a street reach every edge of windows
// far wider or taller than the design space.

#include "tests/scene_script.h"

#include <df_testkit/testkit.h>

namespace df::scenes {
namespace {

using df::testing::PaintOp;
using namespace df::scenes::testing;

// The device rectangle of the first gradient fill whose top colour is `top`.
QRectF groundReach(const std::vector<PaintOp> &ops, QRgb top)
{
    for (const PaintOp &op : ops) {
        if (!op.fills() || op.brush.style() != Qt::LinearGradientPattern)
            continue;
        const QGradientStops stops = op.gradientStops();
        if (!stops.isEmpty() && (stops.front().second.rgb() & 0xFFFFFF) == top)
            return op.deviceShape().boundingRect();
    }
    return {};
}

TEST(SceneGrounds, FloorsAndGroundsReachTheEdgesOfWideAndTallWindows)
{
    struct Case
    {
        const char *id;
        QRgb top; // the floor's or ground's top colour
        QRgb stillTop; // in still mode (the window's snow is lit)
    };
    const QRgb litSnow = mix(rgb(0xDCE8F2), rgb(0xFFE9CF), 0.5).rgb() & 0xFFFFFF;
    const Case cases[] = {
        { "plush", 0xD9BFA9, 0xD9BFA9 },  { "butterflies", 0xA4CC93, 0xA4CC93 },
        { "tree", 0xA4CC93, 0xA4CC93 },   { "window", 0xDCE8F2, litSnow },
        { "window", 0x30506E, 0x30506E }, // the wall
        { "awards", 0x2A1C40, 0x2A1C40 }, { "fairground", 0x4A3A72, 0x4A3A72 },
        { "puzzle", 0xBFD3CE, 0xBFD3CE }, { "painting", 0xD9BFA9, 0xD9BFA9 },
        { "rain", 0x5E7890, 0x5E7890 },   { "parade", 0xE9DCC6, 0xE9DCC6 },
    };
    for (const QSize size : { QSize(3840, 600), QSize(600, 1600) }) {
        for (const Case &c : cases) {
            for (const bool still : { false, true }) {
                SCOPED_TRACE(::testing::Message() << c.id << " " << size.width() << "x"
                                                  << size.height() << (still ? " still" : ""));
                const QRectF reach = groundReach(recordFrame(scriptCanvas(c.id, 0.5, still), size),
                                                 still ? c.stillTop : c.top);
                ASSERT_FALSE(reach.isEmpty());
                EXPECT_LE(reach.left(), 0);
                EXPECT_GE(reach.right(), size.width());
                EXPECT_GE(reach.bottom(), size.height());
            }
        }
    }
}

} // namespace
} // namespace df::scenes
