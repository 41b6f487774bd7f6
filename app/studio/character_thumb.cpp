/*
 * Draws still pictures of a character look, cut to one part of the body, together with the tile
 * and the colour swatch that show a choice. ThumbPainter scales and shifts the character into a
 * box; CharacterThumb keeps the result as an image, which setThumb drops after a visible change
 * and the next paint event draws again. Tile and swatch hold a tween that setSelected sends to 1
 * or 0. Its callback asks for a repaint, and the paint event reads the tween's value to mix the
 * plain and the chosen appearance.
 */
#include "studio/character_thumb.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>
#include <df_motion/character/renderer.h>
#include <df_motion/kit/tween.h>

namespace df {
namespace {

// Fill and border changes of a chosen tile or swatch.
constexpr Millis kBlend { 150 };

// Turns one sRGB channel in 0 to 1 into linear light, which the luminance weights in checkColour
// need. A channel of 0.5 becomes ((0.5 + 0.055) / 1.055) to the power 2.4, about 0.21.
double linearChannel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor mixed(const QColor &a, const QColor &b, double t)
{
    // Alpha is blended along with the colour, so two fills of different opacity fade into each
    // other without a jump.
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

std::unique_ptr<kit::Tween> blendOf(QWidget *owner, kit::FrameClock &frames)
{
    // The callback holds a bare pointer to the owner. Tile and swatch keep the tween as a member,
    // so it is destroyed before their widget base.
    return std::make_unique<kit::Tween>(
        frames, kBlend, QEasingCurve::InOutCubic, [owner] { owner->update(); });
}

// A control not on screen takes its new look at once.
void aimBlend(kit::Tween &blend, const QWidget &owner, bool on)
{
    const double target = on ? 1 : 0;
    // Compares with where the blend is heading, not with where it stands, so a blend already
    // running to the same end is not started over.
    if (target == blend.target())
        return;
    if (owner.isVisible())
        blend.aim(target);
    else
        blend.jump(target);
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

} // namespace

QRectF focusRect(ThumbFocus focus)
{
    switch (focus) {
    case ThumbFocus::head:
        return { 80, 24, 240, 250 };
    case ThumbFocus::feet:
        return { 110, 340, 180, 85 };
    case ThumbFocus::full:
        break;
    }
    return { 60, 20, 280, 410 };
}

ThumbPainter::ThumbPainter(CharacterLook look, ThumbFocus focus)
    : _look(std::move(look))
    , _focus(focus)
{ }

void ThumbPainter::paint(QPainter &canvas, QSizeF box) const
{
    const QRectF area = focusRect(_focus);
    // The smaller of the two ratios fits the whole focus area into the box and keeps its
    // proportions.
    const double s = std::min(box.width() / area.width(), box.height() / area.height());
    canvas.save();
    canvas.setClipRect(QRectF(QPointF(0, 0), box), Qt::IntersectClip);
    // Centres the scaled area, then takes off its own offset. Head focus in a box of 120 by 150
    // gives a scale of 0.5 and a shift of (-40, 0.5), so the area's corner (80, 24) lands at (0,
    // 12.5), with 12.5 left free above and below.
    canvas.translate((box.width() - area.width() * s) / 2 - area.left() * s,
                     (box.height() - area.height() * s) / 2 - area.top() * s);
    motion::DrawOptions options;
    options.reduced = true;
    motion::CharacterRenderer::draw(
        canvas,
        QSizeF(motion::CharacterRenderer::kWidth * s, motion::CharacterRenderer::kHeight * s),
        _look,
        options);
    canvas.restore();
}

bool ThumbPainter::shouldRepaint(const ThumbPainter &old) const
{
    // Trait counts are compared first, so the loop need only look up the old traits among the new
    // ones. With equal counts, a trait that exists only in the new look means an old one is
    // missing, and the loop finds that.
    if (_focus != old._focus || _look.character() != old._look.character()
        || _look.style() != old._look.style() || _look.traits().size() != old._look.traits().size())
        return true;
    const CharacterLook::Traits &now = _look.traits();
    for (auto it = old._look.traits().cbegin(); it != old._look.traits().cend(); ++it) {
        const auto found = now.constFind(it.key());
        if (found == now.cend() || *found != it.value())
            return true;
    }
    return false;
}

CharacterThumb::CharacterThumb(CharacterLook look, ThumbFocus focus, QWidget *parent)
    : QWidget(parent)
    , _painter(std::move(look), focus)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Lets clicks pass through to the tile underneath, which is the button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CharacterThumb::setThumb(const CharacterLook &look, ThumbFocus focus)
{
    ThumbPainter next(look, focus);
    // Must be worked out before the move below, which empties the new painter and overwrites the
    // old one.
    const bool differs = next.shouldRepaint(_painter);
    _painter = std::move(next);
    if (!differs)
        return;
    // A null image has size 0 by 0, which cannot match the non-empty pixel size in paintEvent, so
    // the next paint draws the character again.
    _image = QImage();
    update();
}

void CharacterThumb::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty())
        return;
    // The image is kept in device pixels: a 60 by 40 widget at ratio 1.5 needs 90 by 60. A resize
    // therefore redraws it, while a plain repaint only copies it.
    if (_image.size() != pixels) {
        _image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter is opened, so that the drawing below can work in the widget's
        // logical size.
        _image.setDevicePixelRatio(ratio);
        _image.fill(Qt::transparent);
        QPainter layer(&_image);
        layer.setRenderHint(QPainter::Antialiasing);
        _painter.paint(layer, QSizeF(size()));
        ++_renders;
    }
    QPainter canvas(this);
    canvas.drawImage(QPointF(0, 0), _image);
}

ThumbTile::ThumbTile(QSize size,
                     CharacterThumb *thumb,
                     const QString &label,
                     kit::FrameClock &frames,
                     QWidget *parent,
                     Look look)
    : QAbstractButton(parent)
    , _look(std::move(look))
    , _thumb(thumb)
    , _blend(blendOf(this, frames))
{
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(_look.padding, _look.padding, _look.padding, _look.padding);
    column->setSpacing(2);
    // The tile becomes the thumbnail's parent and so its owner; callers may create it without one.
    thumb->setParent(this);
    column->addWidget(thumb, 1);
    if (!label.isEmpty()) {
        _label = new QLabel(this);
        _label->setTextFormat(Qt::PlainText);
        _label->setAlignment(Qt::AlignHCenter);
        QFont font = _label->font();
        font.setPixelSize(int(std::lround(_look.labelPixels)));
        _label->setFont(font);
        // The width between the paddings: a tile 100 wide with padding 4 leaves 92, and a longer
        // label ends in an ellipsis.
        const int room = size.width() - 2 * _look.padding;
        _label->setText(QFontMetrics(font).elidedText(label, Qt::ElideRight, room));
        _label->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(_label);
    }
    styleLabel();
}

ThumbTile::~ThumbTile() = default;

double ThumbTile::chosenShare() const
{
    return _blend->value();
}

void ThumbTile::setSelected(bool selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    aimBlend(*_blend, *this, selected);
    // The label changes weight and colour at once, while the fill and border follow the blend.
    styleLabel();
    update();
}

void ThumbTile::styleLabel()
{
    if (!_label)
        return;
    QFont font = _label->font();
    font.setWeight(_selected ? QFont::Bold : QFont::Medium);
    _label->setFont(font);
    QPalette palette = _label->palette();
    palette.setColor(QPalette::WindowText, _selected ? _look.border : ThemeColors().muted);
    _label->setPalette(palette);
}

void ThumbTile::paintEvent(QPaintEvent *)
{
    const double t = _blend->value();
    QPainter canvas(this);
    canvas.setRenderHint(QPainter::Antialiasing);
    const double width = _look.restBorderWidth + (_look.borderWidth - _look.restBorderWidth) * t;
    // Half the pen lies outside the path, so the box is inset by half the border. Halfway between
    // widths 1 and 2 the border is 1.5 and the inset 0.75.
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    canvas.setPen(QPen(mixed(_look.restBorder, _look.border, t), width));
    canvas.setBrush(mixed(
        withAlpha(_look.rest, _look.restOpacity), withAlpha(_look.fill, _look.fillOpacity), t));
    canvas.drawRoundedRect(box, _look.radius, _look.radius);
    if (isDown()) {
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(withAlpha(_look.border, 0.08));
        canvas.drawRoundedRect(box, _look.radius, _look.radius);
    }
}

Swatch::Swatch(QColor colour, const QString &label, kit::FrameClock &frames, QWidget *parent)
    : QAbstractButton(parent)
    , _colour(std::move(colour))
    , _blend(blendOf(this, frames))
{
    setFixedSize(kSide, kSide);
    setCursor(Qt::PointingHandCursor);
    setToolTip(label);
    setAccessibleName(label);
}

Swatch::~Swatch() = default;

void Swatch::setSelected(bool selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    aimBlend(*_blend, *this, selected);
    update();
}

QColor Swatch::checkColour(const QColor &colour)
{
    const double luminance = 0.2126 * linearChannel(colour.redF())
        + 0.7152 * linearChannel(colour.greenF()) + 0.0722 * linearChannel(colour.blueF());
    const ThemeColors colors;
    // A mid grey of 0.5 in each channel has a luminance of about 0.21 and gets a white mark; pure
    // white has 1 and gets the ink one.
    return luminance > 0.5 ? colors.ink : colors.white;
}

void Swatch::paint(QPainter &canvas) const
{
    const double ring = 2.5;
    const double inset = 3;
    const QRectF outer(0, 0, kSide, kSide);
    canvas.setRenderHint(QPainter::Antialiasing);
    const ThemeColors colors;
    canvas.setPen(QPen(withAlpha(colors.plum, _blend->value()), ring));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawEllipse(outer.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    // The disc starts 5.5 in from the edge, which leaves a gap of 3 inside the ring and a diameter
    // of 36 - 11 = 25.
    const QRectF disc = outer.adjusted(inset + ring, inset + ring, -inset - ring, -inset - ring);
    canvas.setPen(QPen(colors.rim, 1));
    canvas.setBrush(_colour);
    canvas.drawEllipse(disc);
    if (isDown()) {
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(colors.press);
        canvas.drawEllipse(outer);
    }
    // The mark follows the selected flag and not the blend, so it appears and goes at once while
    // the ring fades.
    if (!_selected)
        return;
    // A check mark 16 across, centred.
    const QPointF c = outer.center();
    QPainterPath check;
    check.moveTo(c + QPointF(-5.5, 0.5));
    check.lineTo(c + QPointF(-1.5, 4.5));
    check.lineTo(c + QPointF(6, -4));
    canvas.setPen(QPen(checkColour(_colour), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawPath(check);
}

void Swatch::paintEvent(QPaintEvent *)
{
    QPainter canvas(this);
    paint(canvas);
}

} // namespace df
