#include "watch/stage_card_frame.h"

#include "widgets/theme_colors.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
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
    centring->setContentsMargins(
        style.shadowRoom, style.shadowRoom, style.shadowRoom, style.shadowRoom);
    centring->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    _card = new QFrame(inside);
    _card->setObjectName(QStringLiteral("stageCard"));
    _card->setMaximumWidth(style.maxWidth);
    _card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    const ThemeColors colors;
    _card->setStyleSheet(QStringLiteral("#stageCard { background: %1; border-radius: %2px; }")
                             .arg(colors.cream.name())
                             .arg(style.radius));
    auto *shadow = new QGraphicsDropShadowEffect(_card);
    shadow->setBlurRadius(style.shadowBlur);
    shadow->setOffset(0, style.shadowDrop);
    shadow->setColor(QColor(0, 0, 0, style.shadowAlpha));
    _card->setGraphicsEffect(shadow);
    _column = new QVBoxLayout(_card);
    _column->setContentsMargins(style.padding, style.padding, style.padding, style.padding);
    _column->setSpacing(style.gap);
    row->addWidget(_card, 100);
    row->addStretch(1);
    centring->addLayout(row);
    centring->addStretch(1);
    setWidget(inside);
    // A scroll area fills its widget's background: round the card the stage must show, its
    // rounded corners included.
    inside->setAutoFillBackground(false);
}

void StageCardFrame::add(QWidget *child, Qt::Alignment alignment)
{
    _column->addWidget(child, 0, alignment);
}

void StageCardFrame::addLayout(QLayout *layout)
{
    _column->addLayout(layout);
}

} // namespace df
