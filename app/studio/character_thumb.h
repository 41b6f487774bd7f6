#pragma once
// Still pictures of a look cut to the part of the body a choice is about, and the two choice
// controls the designer lays out: a tile holding such a picture and a round colour swatch. Each
// thumbnail keeps its own image and draws the character again only when what it shows changed,
// so a screen of thirty of them stays cheap to rebuild.

#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QWidget>
#include <df_motion/character/look.h>
#include <memory>

class QLabel;

namespace df::kit {
class FrameClock;
class Tween;
} // namespace df::kit

namespace df {

using motion::CharacterLook;

// The part of the character's 400 × 460 design space a thumbnail shows.
enum class ThumbFocus { head, feet, full };

QRectF focusRect(ThumbFocus focus);

// Paints a look, cut to its focus and centred, into a box of any size.
class ThumbPainter
{
public:
    ThumbPainter(CharacterLook look, ThumbFocus focus);

    const CharacterLook &look() const { return _look; }
    ThumbFocus focus() const { return _focus; }

    void paint(QPainter &canvas, QSizeF box) const;
    // Whether this painter, replacing `old`, draws anything different.
    bool shouldRepaint(const ThumbPainter &old) const;

private:
    CharacterLook _look;
    ThumbFocus _focus;
};

class CharacterThumb : public QWidget
{
    Q_OBJECT
public:
    CharacterThumb(CharacterLook look, ThumbFocus focus, QWidget *parent = nullptr);

    const ThumbPainter &painter() const { return _painter; }
    // Takes the new look and focus; the image is drawn again only when they differ visibly.
    void setThumb(const CharacterLook &look, ThumbFocus focus);
    // How often the character was drawn into the kept image.
    int renders() const { return _renders; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThumbPainter _painter;
    QImage _image; // empty until painted, and again after a visible change
    int _renders = 0;
};

// A tile of the designer and the animal picker: a thumbnail above an optional label.
class ThumbTile : public QAbstractButton
{
    Q_OBJECT
public:
    struct Look
    {
        double radius = ThemeShapes {}.thumbRadius;
        int padding = 4;
        double labelPixels = ThemeType {}.thumbLabel;
        double fillOpacity = 0.55; // the lavender of a chosen tile
        double restOpacity = 0.6; // the cream of the others
        QColor fill = ThemeColors {}.lavender;
        QColor rest = ThemeColors {}.cream;
        QColor border = ThemeColors {}.plum;
        QColor restBorder = ThemeColors {}.lineGrey;
        double borderWidth = 2;
        double restBorderWidth = 1;
    };

    ThumbTile(QSize size,
              CharacterThumb *thumb,
              const QString &label,
              kit::FrameClock &frames,
              QWidget *parent,
              Look look);
    ~ThumbTile() override;

    CharacterThumb *thumb() const { return _thumb; }
    bool selected() const { return _selected; }
    void setSelected(bool selected);
    QLabel *labelView() const { return _label; }
    // How far the fill and border are from the plain tile to the chosen one, 0 to 1.
    double chosenShare() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void styleLabel();

    Look _look;
    CharacterThumb *_thumb;
    QLabel *_label = nullptr;
    bool _selected = false;
    // The fill and border from plain (0) to chosen (1).
    std::unique_ptr<kit::Tween> _blend;
};

// A round colour choice.
class Swatch : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kSide = 36;

    Swatch(QColor colour, const QString &label, kit::FrameClock &frames, QWidget *parent);
    ~Swatch() override;

    QColor colour() const { return _colour; }
    bool selected() const { return _selected; }
    void setSelected(bool selected);
    // Dark on light colours, white on dark ones.
    static QColor checkColour(const QColor &colour);
    // Draws the swatch as it stands now.
    void paint(QPainter &canvas) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor _colour;
    bool _selected = false;
    // The ring from plain (0) to chosen (1).
    std::unique_ptr<kit::Tween> _blend;
};

} // namespace df
