#pragma once
// Helpers of the contact-sheet tests: a whole frame in a cell, and the check that the sheet
// was written.
#include <QImage>
#include <df_motion/character/look.h>
#include <df_motion/character/renderer.h>
#include <df_motion/testing/contact_sheet.h>
#include <df_testkit/testkit.h>

namespace sheets {

// The design space, where a whole frame is drawn.
inline const QRectF kDesign(0, 0, 400, 460);

inline void addFrame(df::testing::ContactSheet &sheet,
                     const QString &label,
                     const df::motion::CharacterLook &look,
                     const df::motion::DrawOptions &options)
{
    sheet.addCell(label, kDesign, [look, options](QPainter &canvas) {
        df::motion::CharacterRenderer::draw(canvas, kDesign.size(), look, options);
    });
}

inline void expectWritten(const df::testing::ContactSheet &sheet)
{
    const QString file = sheet.write();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_FALSE(QImage(file).isNull());
}

} // namespace sheets
