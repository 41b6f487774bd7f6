#pragma once
// The person views on the fake clock and a fake network: their own address pictures, shipped
// pictures from the test, and the drawn characters' frame clock and budget.

#include "avatars/avatar_view_services.h"
#include "picture_fixtures.h"
#include "state/tests/state_support.h"

#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <df_api/relay_models.h>
#include <df_motion/character/idle_images.h>
#include <df_motion/character/motion_budget.h>
#include <df_motion/kit/frame_clock.h>
#include <df_testkit/fake_clock.h>
#include <df_testkit/testkit.h>

namespace df::testing {

inline api::Profile profileOf(const QString &id, const Json &avatar, const Json &extra = {})
{
    Json object { { "id", id.toStdString() }, { "name", "Ada" } };
    if (!avatar.is_null())
        object["avatar"] = avatar;
    if (extra.is_object())
        object.update(extra);
    return api::Profile(std::make_shared<Json>(std::move(object)));
}

// What a widget paints, children included, on a transparent background.
inline QImage renderedView(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

class PersonViews
{
public:
    PersonViews()
    {
        network.answer = [this](const FakeRequest &request) -> std::optional<Answer> {
            QString address = QStringLiteral("https://pics.example") + request.operation;
            if (!request.query.isEmpty())
                address += QLatin1Char('?') + request.query;
            if (held.contains(address))
                return std::nullopt;
            if (!served.contains(address))
                return Answer { 404, {} };
            return Answer { 200, served.value(address) };
        };
    }

    AvatarViewServices services()
    {
        return { addresses, assets, clock, { frames, budget, images } };
    }

    static void deliver()
    {
        drain();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    FakeClock clock { QDateTime(QDate(2026, 3, 4), QTime(12, 0), Qt::LocalTime) };
    FakeNetwork network { clock };
    QHash<QString, QByteArray> served; // address → body of a 200
    QStringList held; // addresses whose answer never comes
    AddressPictures addresses { network, clock };
    QHash<QString, QByteArray> assetFiles; // asset key → bytes
    AssetPictures assets { [this](const QString &key) -> std::optional<QByteArray> {
        if (!assetFiles.contains(key))
            return std::nullopt;
        return assetFiles.value(key);
    } };
    kit::FrameClock frames { clock };
    motion::MotionBudget budget { clock };
    motion::IdleImages images;
};

} // namespace df::testing
