#pragma once
// Text laid out once at a fixed width: family, size, weight, line height, letter spacing, a
// line limit with "…", its height, and painting at a point. Empty text has no lines.

#include <QColor>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <memory>

namespace df::kit {

struct TextStyle
{
    QString family; // empty: the application's font
    double size = 14; // pixel size in the canvas's units
    int weight = 400; // 100..900
    double lineHeight = 0; // a multiple of the size; 0 for the font's own
    double letterSpacing = 0; // added between letters, in the canvas's units
    QColor colour = Qt::black;
    Qt::Alignment alignment = Qt::AlignHCenter;
    int maxLines = 0; // 0: no limit; else the last line ends with "…" when text is left over
};

class TextBlock
{
public:
    TextBlock(const QString &text, const TextStyle &style, double width);
    ~TextBlock();
    TextBlock(TextBlock &&) noexcept;
    TextBlock &operator=(TextBlock &&) noexcept;

    double width() const;
    double height() const;
    int lineCount() const;
    bool elided() const;
    // The text of each line as shown, the last one with its "…" when cut.
    QStringList lines() const;
    // What the glyphs' outlines cover, from the block's top left, in the canvas's units; empty
    // without glyphs.
    QRectF inkBounds() const;
    // Paints with the block's top left at `topLeft`.
    void paint(QPainter &canvas, QPointF topLeft) const;

private:
    struct Layout;
    std::unique_ptr<Layout> _layout;
};

} // namespace df::kit
