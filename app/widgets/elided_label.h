#pragma once
// A one-line plain-text label that asks for room for its whole text and, given less, cuts it with
// an ellipsis. (A QLabel holding the cut text would ask only for the cut text's room afterwards.)
// Its emoji show in colour, as pictures (widgets/emoji_text.h).

#include "widgets/emoji_text.h"

#include <QColor>
#include <QWidget>
#include <optional>

namespace df {

class ElidedLabel : public QWidget
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);
    // Paints in `colour` instead of the palette's text colour.
    void setColor(const QColor &colour);
    // The text as it shows at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    EmojiText _shown; // what shows at the width last painted
    std::optional<QColor> _colour;
};

} // namespace df
