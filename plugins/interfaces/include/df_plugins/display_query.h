#pragma once
// The screens as the display-query plugin reports them: the primary display's size and the part
// of it left for windows (without panels and taskbars), and the cursor. Logical screen pixels.

#include <QPointF>
#include <QSizeF>
#include <optional>

namespace df {

struct PrimaryDisplay
{
    QSizeF size;
    // The visible area; none when the system tells no such thing.
    std::optional<QPointF> visiblePosition;
    std::optional<QSizeF> visibleSize;
};

class DisplayQuery
{
public:
    static constexpr const char *kServiceKey = "df.display_query";

    virtual ~DisplayQuery() = default;

    // None when there is no screen.
    virtual std::optional<PrimaryDisplay> primaryDisplay() const = 0;
    virtual std::optional<QPointF> cursorScreenPoint() const = 0;
};

} // namespace df
