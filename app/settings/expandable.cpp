/*
 * Builds a clickable header in a column and, on each press, adds or deletes the contents below it.
 * The constructor only stores the function that makes them, so a section never opened costs
 * nothing more. toggle is the one place that changes the open state, and it keeps the list of
 * parts, the bottom margin and the chevron in step with it.
 */
#include "expandable.h"

#include "widgets/glyphs.h"
#include "widgets/settings_card.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace df {
namespace {

struct ExpandableStyle
{
    int titlePixels = ThemeType {}.rowTitle;
    int subtitlePixels = ThemeType {}.small;
    int chevron = 20;
    int headerPadding = 8; // above and below the header's texts
    int gap = 12; // between the texts and the chevron
    int contentsGap = 6;
    int bottomGap = 8; // below the open contents
};

// A header the whole width of the section; it draws nothing of its own but the focus ring.
class Header : public QAbstractButton
{
public:
    using QAbstractButton::QAbstractButton;

protected:
    // Replaces the button's own drawing, which the base class leaves to its subclasses; the title
    // and chevron are child labels and paint themselves.
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter p(this);
        p.setPen(QPen(ThemeColors {}.plum, 1, Qt::DotLine));
        // Half a pixel inwards puts the one-pixel line on pixel centres and keeps the right and
        // bottom edges inside the widget.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
};

} // namespace

Expandable::Expandable(const QString &title,
                       const std::optional<QString> &subtitle,
                       Contents contents,
                       QWidget *parent)
    : QWidget(parent)
    , _contents(std::move(contents))
{
    const ExpandableStyle style;
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(style.contentsGap);

    _header = new Header(this);
    _header->setAccessibleName(title);
    _header->setCursor(Qt::PointingHandCursor);
    // Reached by keyboard only: a mouse press gives no focus, so it does not bring up the focus
    // ring.
    _header->setFocusPolicy(Qt::TabFocus);
    // The fixed height is the header's size hint, which comes from the layout of its texts and
    // chevron.
    _header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(_header);
    row->setContentsMargins(0, style.headerPadding, 0, style.headerPadding);
    row->setSpacing(style.gap);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = plainText(title, style.titlePixels, _header);
    QFont semiBold = _title->font();
    semiBold.setWeight(QFont::DemiBold);
    _title->setFont(semiBold);
    texts->addWidget(_title);
    if (subtitle) {
        QLabel *line = mutedText(*subtitle, style.subtitlePixels, _header);
        texts->addWidget(line);
    }
    row->addLayout(texts, 1);
    _chevron = new QLabel(_header);
    _chevron->setFixedSize(style.chevron, style.chevron);
    row->addWidget(_chevron, 0, Qt::AlignVCenter);
    _column->addWidget(_header);
    connect(_header, &QAbstractButton::clicked, this, &Expandable::toggle);
    showChevron();
}

QString Expandable::title() const
{
    return _title->text();
}

void Expandable::toggle()
{
    const ExpandableStyle style;
    _open = !_open;
    if (_open) {
        // _open is already true here, so the function sees an open section. Without a function the
        // section opens empty, and then gets no bottom gap.
        _shown = _contents ? _contents(this) : QList<QWidget *>();
        for (QWidget *part : std::as_const(_shown))
            _column->addWidget(part);
        _column->setContentsMargins(0, 0, 0, _shown.isEmpty() ? 0 : style.bottomGap);
    } else {
        // Deleted immediately, which also takes the parts out of the column. Pointers taken from
        // contents() must not be kept across a close.
        for (QWidget *part : std::as_const(_shown))
            delete part;
        _shown.clear();
        _column->setContentsMargins(0, 0, 0, 0);
    }
    showChevron();
}

void Expandable::showChevron()
{
    const ExpandableStyle style;
    const Glyph glyph = _open ? Glyph::chevronUp : Glyph::chevronDown;
    _chevron->setPixmap(
        glyphIcon(glyph, ThemeColors {}.muted, style.chevron).pixmap(style.chevron));
}

} // namespace df
