// Writes a contact sheet of the person view for a person to look at:
// build/contact-sheets/person-view.png. The drawn character, a generated picture at rest, mid-hop
// and mirrored, its badges, and the three kinds of emoji particles, at set times of the fake clock.
#include "avatars/character_view.h"
#include "person_views_support.h"
#include "shipped_catalogue.h"

#include <QPainter>
#include <QPainterPath>
#include <df_core/catalogue.h>
#include <df_motion/character/animated_avatar.h>
#include <df_motion/testing/contact_sheet.h>

namespace df {
namespace {

using testing::ContactSheet;
using testing::profileOf;
using testing::renderedView;

const QString kPicture = QStringLiteral("https://pics.example/figure.png");

// A figure with a transparent margin, as uploaded pictures have: head, body, eyes and a smile.
QImage figurePicture()
{
    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x463C48), 8));
    p.setBrush(QColor(0x79618A));
    p.drawRoundedRect(QRectF(166, 250, 180, 200), 60, 60);
    p.setBrush(QColor(0xF2C9A8));
    p.drawEllipse(QPointF(256, 180), 100, 100);
    p.setBrush(QColor(0x463C48));
    p.drawEllipse(QPointF(220, 170), 12, 16);
    p.drawEllipse(QPointF(292, 170), 12, 16);
    p.setBrush(Qt::NoBrush);
    QPainterPath smile;
    smile.moveTo(215, 215);
    smile.quadTo(256, 250, 297, 215);
    p.drawPath(smile);
    // An arm raised on the right, so mirroring shows.
    p.setPen(QPen(QColor(0x79618A), 34, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(330, 290), QPointF(420, 200));
    return image;
}

class PersonViewSheet : public ::testing::Test, public testing::PersonViews
{
protected:
    PersonViewSheet()
    {
        served.insert(kPicture, testing::encoded(figurePicture(), "png"));
        // Starts the download once, so the views below find the picture there.
        addresses.request(kPicture);
        deliver();
    }

    const Catalogue catalogue = testing::shippedCatalogue();

    // The view `seconds` into its state, rendered.
    QImage at(const api::Profile &person,
              const std::optional<QString> &gesture,
              double seconds,
              std::function<void(CharacterView::State &)> change = {})
    {
        CharacterView::State state;
        state.size = 120;
        if (gesture)
            state.gesture = catalogue.gesture(*gesture);
        if (change)
            change(state);
        CharacterView view(person, state, nullptr, services());
        view.show();
        deliver();
        for (double t = 0; t < seconds; t += 0.02) {
            clock.advance(std::chrono::milliseconds(20));
            deliver();
        }
        // The box dashed, so what reaches into the room round it shows.
        QImage image = renderedView(view);
        QPainter box(&image);
        box.setPen(QPen(QColor(0xC8C2CC), 1, Qt::DashLine));
        box.drawRect(QRectF(view.contentsRect()).adjusted(0.5, 0.5, -0.5, -0.5));
        return image;
    }

    static void add(ContactSheet &sheet, const QString &label, const QImage &image)
    {
        sheet.addCell(label, QRectF(QPointF(0, 0), image.size()), [image](QPainter &p) {
            p.drawImage(QPointF(0, 0), image);
        });
    }
};

TEST_F(PersonViewSheet, DrawnPictureBadgesAndParticles)
{
    const api::Profile drawn = profileOf("AB12", { { "character", "human-1" } });
    const api::Profile pictured
        = profileOf("AB12", { { "character", "human-1" }, { "url", kPicture.toStdString() } });
    const api::Profile birthday
        = profileOf("AB12",
                    { { "character", "human-1" }, { "url", kPicture.toStdString() } },
                    { { "birthdayToday", true } });
    ContactSheet sheet(QStringLiteral("person-view"), QSize(254, 234));

    sheet.addRow(QStringLiteral("drawn"));
    add(sheet, "at rest", at(drawn, std::nullopt, 0));
    add(sheet, "wave 1.2 s", at(drawn, "wave", 1.2));
    add(sheet, "asleep", at(drawn, std::nullopt, 0.5, [](auto &s) { s.asleep = true; }));
    add(sheet, "wave mirrored", at(drawn, "wave", 1.2, [](auto &s) { s.mirror = true; }));

    sheet.addRow(QStringLiteral("picture"));
    add(sheet, "at rest", at(pictured, std::nullopt, 0));
    add(sheet, "hop 0.25 s", at(pictured, "highfive", 0.25));
    add(sheet, "mirrored", at(pictured, std::nullopt, 0, [](auto &s) { s.mirror = true; }));
    add(sheet, "🥳 birthday", at(birthday, std::nullopt, 0));
    add(sheet, "💤 asleep", at(pictured, std::nullopt, 0, [](auto &s) { s.asleep = true; }));
    add(sheet, "dance 0.6 s", at(pictured, "music", 0.6));
    add(sheet, "bow 1 s", at(pictured, "sorry", 1.0));

    sheet.addRow(QStringLiteral("particles"));
    add(sheet, "burst 🎉 1 s", at(pictured, "confetti", 1.0));
    add(sheet, "fall 🍃 1.5 s", at(pictured, "breathe", 1.5));
    add(sheet, "rise ❤️ 1.5 s", at(pictured, "loveyou", 1.5));
    add(sheet, "still burst 0.9 s", at(pictured, "confetti", 0.9, [](auto &s) { s.still = true; }));

    const QString file = sheet.write();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(QImage(file).isNull(), false);
}

} // namespace
} // namespace df
