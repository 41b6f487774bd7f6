/*
 * A tool button that hands its friend to the watch centre on a click and mirrors the centre's
 * state back. Each change the centre signals runs present(), which picks the tip and whether the
 * button can be pressed. The constructor runs it once itself, so the first showing needs no
 * signal.
 */
#include "watch/watch_together_button.h"

#include "watch/room/watch_center.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <df_core/async.h>

namespace df {

WatchTogetherButton::WatchTogetherButton(WatchCenter *centre,
                                         api::Profile friendProfile,
                                         QWidget *parent,
                                         CouchButtonStyle style)
    : QToolButton(parent)
    , _centre(centre)
    , _friend(std::move(friendProfile))
    , _disabledOpacity(style.disabledOpacity)
{
    // Returning before the connections leaves no path to present() or the click handler, which
    // both dereference the centre.
    if (!_centre) {
        hide();
        return;
    }
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The couch, shown as an emoji rather than as the plain sign.
    setText(QStringLiteral("\U0001F6CB\uFE0F"));
    QFont emoji = font();
    emoji.setPixelSize(style.emojiPixels);
    setFont(emoji);
    // The friend is read at the click, so setFriend() takes effect without connecting anew.
    connect(this, &QToolButton::clicked, this, [this] {
        detach(_centre->start(_friend), QStringLiteral("watch: the couch button"));
    });
    connect(_centre, &WatchCenter::changed, this, &WatchTogetherButton::present);
    present();
}

void WatchTogetherButton::present()
{
    const QString tip = _centre->room() ? kInvite : kStart;
    if (toolTip() != tip) {
        setToolTip(tip);
        setAccessibleName(tip);
    }
    const bool enabled = !_centre->busy();
    setEnabled(enabled);
}

void WatchTogetherButton::paintEvent(QPaintEvent *)
{
    // The tool button's own painting, faded while disabled.
    QStylePainter painter(this);
    // The opacity must be set before the control is drawn, as it covers only later painting.
    if (!isEnabled())
        painter.setOpacity(_disabledOpacity);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

} // namespace df
