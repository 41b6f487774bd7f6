#pragma once
// A plain-text label that lays its text out once for each width it is asked about and keeps the
// layout, glyphs and all, to paint from; emoji in it show as pictures kept once made (the view's
// EmojiScope), the colour ones from the colour emoji font. A friend's text full of emoji sequences
// costs a fresh decode of every colour glyph each time Qt shapes it, and a QLabel shapes again for
// every size question and every paint. Emoji never drawn before show over a few
// turns of the event loop, each in the place it keeps: the label paints again while a picture
// waits.

#include <QLabel>
#include <df_motion/kit/emoji_pictures.h>
#include <memory>
#include <vector>

namespace df {

class LaidOutLabel : public QLabel
{
    Q_OBJECT
public:
    // Plain text, wrapped at the width when `wrap` (anywhere in a word too long for a line).
    explicit LaidOutLabel(const QString &text = {}, QWidget *parent = nullptr, bool wrap = true);
    ~LaidOutLabel() override;

    // Lets the mouse select the text, and Ctrl+C or the menu copy it.
    void setSelectable(bool selectable);
    QString selectedText() const;

    // As wide as the widest line when laid out at most `maxWidth` wide, margins included.
    int naturalWidth(int maxWidth) const;
    // How many times the text has been laid out, for tests.
    int layoutsMade() const { return _made; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Laid;
    // The text laid out `width` wide (the contents' width), made on first use.
    const Laid &laidOut(int width) const;
    int cursorAt(QPoint at) const;
    Qt::LayoutDirection textDirection() const;
    void selectAll();
    void copy() const;

    mutable std::vector<std::unique_ptr<Laid>> _laid; // the newest last
    mutable kit::EmojiPictures *_laidPictures = nullptr; // whose objects _laid shows
    mutable QString _laidText; // what _laid holds, with its font and wrapping
    mutable QFont _laidFont;
    mutable bool _laidWrap = false;
    mutable int _made = 0;
    bool _selectable = false;
    int _anchor = 0;
    int _cursor = 0;
};

} // namespace df
