#pragma once
// Text laid out once at a fixed width: family, size, weight, line height, letter spacing, a
// line limit with "…", its height, and painting at a point. Empty text has no lines. Given the
// emoji pictures (kit/emoji_pictures.h), its emoji are measured and drawn from them, never laid
// out by Qt, which decodes a colour emoji's picture each time it shapes one; without them (a
// drawing on another thread) they are laid out with the text.

#include <QColor>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <memory>

namespace df::kit {

class EmojiPictures;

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
    // `pictures`, when given, must outlive the block and be used on its thread alone.
    TextBlock(const QString &text,
              const TextStyle &style,
              double width,
              EmojiPictures *pictures = nullptr);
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
    // Paints with the block's top left at `topLeft`. False when an emoji showed the mark of a
    // picture this turn of the event loop had no room to make: paint again on a later turn.
    bool paint(QPainter &canvas, QPointF topLeft) const;

private:
    struct Layout;
    std::unique_ptr<Layout> _layout;
};

} // namespace df::kit
