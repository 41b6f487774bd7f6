/*
 * Reads the primary screen and cursor from Qt afresh on each call and caches nothing, so answers
 * follow screen changes.
 */
#include "df_display_query/display_query_plugin.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <df_engine/plugin_registry.h>

namespace df::plugins {
namespace {

class ScreenDisplayQuery final : public DisplayQuery
{
public:
    std::optional<PrimaryDisplay> primaryDisplay() const override
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return std::nullopt;
        // The origin can be non-zero: a 40-pixel panel atop a 1920x1080 screen gives position (0,
        // 40), size 1920x1040.
        const QRect area = screen->availableGeometry();
        return PrimaryDisplay { QSizeF(screen->size()),
                                QPointF(area.topLeft()),
                                QSizeF(area.size()) };
    }

    std::optional<QPointF> cursorScreenPoint() const override
    {
        // QCursor::pos() returns a plain point and cannot report a missing screen, so that case is
        // caught first.
        if (!QGuiApplication::primaryScreen())
            return std::nullopt;
        return QPointF(QCursor::pos());
    }
};

} // namespace

std::shared_ptr<DisplayQuery> makeDisplayQuery()
{
    return std::make_shared<ScreenDisplayQuery>();
}

void registerDisplayQuery(engine::PluginRegistrar &registrar)
{
    registrar.publish<DisplayQuery>(makeDisplayQuery());
}

} // namespace df::plugins
