// The wrapping row: where each box lands for a width, left or centred, with its own line gap.

#include "widgets/flow_layout.h"

#include <QWidget>
#include <df_testkit/testkit.h>

namespace {

struct FlowCase
{
    const char *name;
    bool centred;
    int lineGap; // negative: the neighbours' gap
    QList<QRect> expected;
};

class FlowLayoutPlaces : public ::testing::TestWithParam<FlowCase>
{
};

TEST_P(FlowLayoutPlaces, EachBoxForTheWidth)
{
    const FlowCase &c = GetParam();
    QWidget holder;
    auto *flow = new df::FlowLayout(&holder, 10);
    flow->setCentred(c.centred);
    flow->setLineGap(c.lineGap);
    QList<QWidget *> boxes;
    // 60 + 10 + 50 fit a line of 140; 100 and 40 do not, so each has a line of its own.
    for (const int width : { 60, 50, 100, 40 }) {
        auto *box = new QWidget(&holder);
        box->setFixedSize(width, 20);
        flow->addWidget(box);
        boxes << box;
    }
    flow->setGeometry(QRect(0, 0, 140, 200));
    QList<QRect> placed;
    for (const QWidget *box : std::as_const(boxes))
        placed << box->geometry();
    EXPECT_EQ(placed, c.expected);
    const int lines = 3 * 20 + 2 * (c.lineGap < 0 ? 10 : c.lineGap);
    EXPECT_EQ(flow->heightForWidth(140), lines);
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         FlowLayoutPlaces,
                         ::testing::Values(FlowCase { "left",
                                                      false,
                                                      -1,
                                                      { QRect(0, 0, 60, 20),
                                                        QRect(70, 0, 50, 20),
                                                        QRect(0, 30, 100, 20),
                                                        QRect(0, 60, 40, 20) } },
                                           // What a line leaves over is shared either side of it.
                                           FlowCase { "centred",
                                                      true,
                                                      8,
                                                      { QRect(10, 0, 60, 20),
                                                        QRect(80, 0, 50, 20),
                                                        QRect(20, 28, 100, 20),
                                                        QRect(50, 56, 40, 20) } }),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
