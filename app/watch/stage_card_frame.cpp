#include "watch/stage_card_frame.h"

#include "widgets/laid_out_label.h"
#include "widgets/theme_theatre.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace df {

StageCardFrame::StageCardFrame(QWidget *parent, StageCardStyle style)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);

    auto *inside = new QWidget;
    inside->setAttribute(Qt::WA_TranslucentBackground);
    auto *centring = new QVBoxLayout(inside);
    centring->setContentsMargins(0, style.shadowRoom, 0, style.shadowRoom);
    centring->addStretch(1);
    auto *row = new QHBoxLayout;
    // Room for the shadow at the sides, given up first where the stage is too narrow for both.
    const auto side = [&style] {
        return new QSpacerItem(style.shadowRoom, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
    };
    row->addSpacerItem(side());
    row->setStretch(0, 1);
    _card = new QFrame(inside);
    _card->setObjectName(QStringLiteral("stageCard"));
    _card->setMaximumWidth(style.maxWidth);
    // Preferred, not Maximum: the card's size hint is for a width past its maximum one, and at
    // the narrower width its wrapped lines need more height than that hint. The stretches round
    // it take whatever height is left over.
    _card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto *shadow = new QGraphicsDropShadowEffect(_card);
    shadow->setBlurRadius(style.shadowBlur);
    shadow->setOffset(0, style.shadowDrop);
    shadow->setColor(withAlpha(theatreColors().dark, style.shadowAlpha));
    _card->setGraphicsEffect(shadow);
    _column = new QVBoxLayout(_card);
    _column->setContentsMargins(style.padding, style.padding, style.padding, style.padding);
    _column->setSpacing(style.gap);
    row->addWidget(_card, 100);
    row->addSpacerItem(side());
    row->setStretch(2, 1);
    centring->addLayout(row);
    centring->addStretch(1);
    setWidget(inside);
    // A scroll area fills its widget's background: round the card the stage must show, its
    // rounded corners included.
    inside->setAutoFillBackground(false);
}

StageCardFrame *StageCardFrame::filling(QWidget *stage)
{
    auto *frame = new StageCardFrame(stage);
    auto *layout = new QVBoxLayout(stage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    return frame;
}

void StageCardFrame::add(QWidget *child, Qt::Alignment alignment)
{
    _column->addWidget(child, 0, alignment);
}

void StageCardFrame::addLayout(QLayout *layout)
{
    _column->addLayout(layout);
}

QLabel *StageCardFrame::addHeading()
{
    // A film's name, which may hold emoji.
    auto *heading = new LaidOutLabel(QString(), _card);
    heading->setAlignment(Qt::AlignCenter);
    heading->setProperty("variant", QStringLiteral("cardHeading"));
    add(heading);
    return heading;
}

QLabel *StageCardFrame::addMutedLine(const QString &text)
{
    auto *line = new LaidOutLabel(text, _card);
    line->setAlignment(Qt::AlignCenter);
    line->setProperty("variant", QStringLiteral("cardNote"));
    add(line);
    return line;
}

} // namespace df
