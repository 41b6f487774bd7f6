#include "update_prompt.h"

#include "widgets/drawn_icon.h"
#include "widgets/settings_card.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"
#include "widgets/variant.h"
#include "widgets/wait_ring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <df_core/async.h>
#include <df_updater/updater.h>

namespace df {
namespace {

struct UpdatePromptStyle
{
    CardOverlayStyle overlay = promptOverlay(470);
    int gap = 10;
    int titleGap = 10; // between the sparkle and the title
    int titlePixels = ThemeType {}.updateTitle;
    int smallPixels = ThemeType {}.updateSmall;
    int smallestPixels = ThemeType {}.small;
    int icon = 26;
    double iconStroke = 1.8;
    int ring = 14;
};

// A four-pointed sparkle with a small one beside it, on the 24-unit grid.
void drawSparkle(QPainter &painter)
{
    const auto star = [&painter](QPointF centre, qreal reach, qreal waist) {
        QPainterPath path;
        path.moveTo(centre + QPointF(0, -reach));
        path.quadTo(centre + QPointF(waist, -waist), centre + QPointF(reach, 0));
        path.quadTo(centre + QPointF(waist, waist), centre + QPointF(0, reach));
        path.quadTo(centre + QPointF(-waist, waist), centre + QPointF(-reach, 0));
        path.quadTo(centre + QPointF(-waist, -waist), centre + QPointF(0, -reach));
        painter.drawPath(path);
    };
    star({ 10, 13 }, 8, 1.5);
    star({ 19, 5 }, 3.5, 0.8);
}

QPushButton *button(const QString &label, const char *variant, QWidget *parent)
{
    auto *b = new QPushButton(label, parent);
    b->setAccessibleName(label);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    if (*variant)
        b->setProperty("variant", QString::fromLatin1(variant));
    return b;
}

// Red when the update failed.
void markFailed(QLabel *label, bool failed)
{
    const QString variant = failed ? QStringLiteral("errorLine") : QString();
    if (label->property("variant").toString() != variant)
        setVariant(label, variant);
}

} // namespace

UpdatePrompt::UpdatePrompt(Updater &updates, kit::FrameClock &frames, QWidget *parent)
    : CardOverlay(UpdatePromptStyle {}.overlay, parent)
    , _updates(updates)
{
    const UpdatePromptStyle style;
    const ThemeColors colors;
    QWidget *box = card();
    box->setAccessibleName(kLabel);
    QVBoxLayout *column
        = faceCard(QStringLiteral("updateCard"), { .background = colors.white, .gap = style.gap });

    auto *heading = new QHBoxLayout;
    heading->setSpacing(style.titleGap);
    auto *sparkle = new QLabel(box);
    sparkle->setPixmap(
        drawnIcon(drawSparkle, colors.plum, style.icon, style.iconStroke).pixmap(style.icon));
    heading->addWidget(sparkle, 0, Qt::AlignVCenter);
    QLabel *title = plainText(kTitle, style.titlePixels, box);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    heading->addWidget(title, 1);
    column->addLayout(heading);

    _versions = plainText(QString(), style.smallPixels, box);
    QFont bold = _versions->font();
    bold.setBold(true);
    _versions->setFont(bold);
    column->addWidget(_versions);
    _notes = mutedText(QString(), style.smallPixels, box);
    column->addWidget(_notes);
    column->addWidget(mutedText(QStringLiteral("Your saved account and chats stay on this device."),
                                style.smallPixels,
                                box));

    _progress = new QWidget(box);
    auto *progressRow = new QHBoxLayout(_progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(style.gap);
    _ring = new WaitRing({ .side = style.ring, .colour = colors.plum }, frames, _progress);
    progressRow->addWidget(_ring, 0, Qt::AlignVCenter);
    _progressText = plainText(QString(), style.smallPixels, _progress);
    progressRow->addWidget(_progressText, 1);
    column->addWidget(_progress);
    _outcome = plainText(QString(), style.smallPixels, box);
    column->addWidget(_outcome);

    column->addWidget(mutedText(
        QStringLiteral("Or update later from Settings → App updates."), style.smallestPixels, box));

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    _later = button(QStringLiteral("Later"), "text", box);
    _close = button(QStringLiteral("Close"), "text", box);
    _updateNow = button(QStringLiteral("Update now"), "", box);
    _tryAgain = button(QStringLiteral("Try again"), "", box);
    for (QPushButton *b : { _later, _close, _updateNow, _tryAgain })
        buttons->addWidget(b);
    column->addLayout(buttons);

    for (QPushButton *dismiss : { _later, _close })
        connect(dismiss, &QPushButton::clicked, this, [this] { _updates.dismissPrompt(); });
    for (QPushButton *install : { _updateNow, _tryAgain })
        connect(install, &QPushButton::clicked, this, &UpdatePrompt::install);
    connect(&_updates, &Updater::changed, this, &UpdatePrompt::refresh);
    refresh();
}

UpdatePrompt::~UpdatePrompt() = default;

void UpdatePrompt::install()
{
    detach(_updates.install(), QStringLiteral("Update prompt: install"));
}

void UpdatePrompt::refresh()
{
    const Updater &updater = _updates;
    const std::optional<Release> &prompt = updater.prompt();
    setCovering(prompt.has_value());
    if (!prompt)
        return;
    const bool busy = updater.busy();
    const std::optional<QString> &outcome = updater.promptMessage();

    _versions->setText(QStringLiteral("Dovel Fennet ") + prompt->version()
                       + QStringLiteral(" · you have ") + updater.currentVersion());
    _notes->setText(prompt->notes());
    _notes->setVisible(!prompt->notes().isEmpty());

    _progress->setVisible(busy);
    _progressText->setText(updater.message());
    _outcome->setVisible(!busy && outcome.has_value());
    _outcome->setText(outcome.value_or(QString()));
    markFailed(_outcome, updater.promptFailed());

    _later->setVisible(!outcome);
    _updateNow->setVisible(!outcome);
    _later->setEnabled(!busy);
    _updateNow->setEnabled(!busy);
    _close->setVisible(outcome.has_value());
    _tryAgain->setVisible(outcome.has_value() && updater.promptFailed());
    _tryAgain->setEnabled(!busy);
}

} // namespace df
