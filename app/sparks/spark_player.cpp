/*
 * Shows one spark as a card on a plain ground and runs a timer beside it. The constructor builds
 * the card and starts the timer. From there the show leaves by one of two ways: end() runs the
 * callback when the time is up, stop() drops it. Both empty `_done`, which is what keeps the
 * callback to one call at most.
 */
#include "spark_player.h"

#include "avatars/avatar_image.h"
#include "theme_colors.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <utility>

namespace df {
namespace {

struct SparkPlayerStyle
{
    ThemeColors colors;
    double pictureSize = 200;
    int cardWidth = 520;
    int cardPadding = 36;
    int spacing = 14;
    int titlePixels = 30;
    int messagePixels = 19;
};

// The message the scene tells: the moment's own text, else the spark's own line.
QString messageOf(const SparkShow &show)
{
    // Text of spaces alone counts as none, so "  " gives the spark's line, while " hi " gives
    // "hi".
    const QString text = show.text.trimmed();
    return text.isEmpty() ? show.spark.detail : text;
}

QLabel *plainLabel(const QString &text, int pixels, bool bold, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The message is a person's own text: without this, QLabel would guess the format and could
    // render "<b>" as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
    // Through the style sheet: the app's own sheet colours labels and would win over a palette.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name()));
    return label;
}

} // namespace

SparkPlayer::SparkPlayer(SparkShow show, Clock &clock, std::function<void()> done, QWidget *parent)
    : QWidget(parent)
    , _show(std::move(show))
    , _done(std::move(done))
    , _timer(clock.createTimer())
{
    const SparkPlayerStyle style;
    setAccessibleName(_show.spark.title);
    // Promises Qt that paintEvent() covers every pixel, so the background is not cleared first.
    // The fill there must therefore always span the whole rect().
    setAttribute(Qt::WA_OpaquePaintEvent);

    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto *card = new QWidget(this);
    // The padding on both sides leaves 520 - 2 * 36 = 448 pixels, the width at which the labels
    // wrap.
    card->setFixedWidth(style.cardWidth);
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(
        style.cardPadding, style.cardPadding, style.cardPadding, style.cardPadding);
    rows->setSpacing(style.spacing);
    _picture = new AvatarImage(_show.sender, style.pictureSize, card);
    rows->addWidget(_picture, 0, Qt::AlignHCenter);
    _title = plainLabel(_show.spark.title, style.titlePixels, true, style.colors.onPlum, card);
    rows->addWidget(_title);
    _message = plainLabel(messageOf(_show), style.messagePixels, false, style.colors.onPlum, card);
    // With neither a text nor a line of the spark, the label is hidden so that the layout keeps no
    // row or spacing for it.
    _message->setVisible(!_message->text().isEmpty());
    rows->addWidget(_message);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);

    connect(_timer.get(), &Timer::timeout, this, &SparkPlayer::end);
    _timer->start(kFallbackLength);
}

SparkPlayer::~SparkPlayer() = default;

QString SparkPlayer::titleText() const
{
    return _title->text();
}

QString SparkPlayer::messageText() const
{
    return _message->text();
}

void SparkPlayer::paintEvent(QPaintEvent *)
{
    const SparkPlayerStyle style;
    QPainter painter(this);
    painter.fillRect(rect(), style.colors.plum);
}

void SparkPlayer::stop()
{
    _timer->stop();
    // With the callback gone, a later end() finds nothing to call.
    _done = nullptr;
}

void SparkPlayer::end()
{
    // Nothing after the callback may touch a member, since the player may be gone by then. `done`
    // is a local, so the function being run outlives the player.
    _timer->stop();
    // Taken out first: the callback usually ends this player's show, and with it the player.
    if (auto done = std::exchange(_done, nullptr))
        done();
}

} // namespace df
