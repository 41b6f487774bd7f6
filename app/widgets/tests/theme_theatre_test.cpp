/*
 * Paints colours through a style sheet onto a white widget and compares the middle pixel with the
 * expected blend. Each case builds its own ground and patch, so none affects the next.
 */
#include "widgets/theme_theatre.h"

#include <QImage>
#include <QWidget>
#include <df_testkit/testkit.h>

// A sheet colour from the table keeps its alpha: a translucent ground over white shows as the
// blend, an opaque one as itself.
TEST(TheatreColorsSheet, ASheetColourKeepsItsAlpha)
{
    const df::TheatreColors &c = df::theatreColors();
    struct Case
    {
        QColor colour;
        QColor seen; // over white
    };
    // At alpha 184 white adds 255 - 184 = 71 to each channel, so 30 of the 101 in red come from
    // the colour itself.
    const Case cases[] = {
        { c.velvet, c.velvet },
        { df::withAlpha(c.dark, 128), QColor(127, 127, 127) },
        { df::withAlpha(c.night, 184), QColor(101, 88, 106) },
    };
    for (const Case &one : cases) {
        QWidget ground;
        ground.resize(40, 40);
        ground.setAutoFillBackground(true);
        QPalette white = ground.palette();
        white.setColor(QPalette::Window, Qt::white);
        ground.setPalette(white);
        auto *patch = new QWidget(&ground);
        patch->setObjectName(QStringLiteral("patch"));
        // Has the plain widget draw the background its sheet gives it.
        patch->setAttribute(Qt::WA_StyledBackground);
        patch->setStyleSheet(
            QStringLiteral("#patch { background: %1; }").arg(df::cssColor(one.colour)));
        patch->setGeometry(0, 0, 40, 40);
        const QColor seen = ground.grab().toImage().pixelColor(20, 20);
        // The tolerance of 2 absorbs rounding in the blend.
        EXPECT_NEAR(seen.red(), one.seen.red(), 2) << df::cssColor(one.colour).toStdString();
        EXPECT_NEAR(seen.green(), one.seen.green(), 2) << df::cssColor(one.colour).toStdString();
        EXPECT_NEAR(seen.blue(), one.seen.blue(), 2) << df::cssColor(one.colour).toStdString();
    }
}
