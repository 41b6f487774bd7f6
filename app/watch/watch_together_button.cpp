#include "watch/watch_together_button.h"

#include "watch/room/watch_center.h"

#include <QGraphicsOpacityEffect>
#include <df_core/async.h>

namespace df {

WatchTogetherButton::WatchTogetherButton(WatchCenter *centre,
                                         api::Profile friendProfile,
                                         QWidget *parent,
                                         CouchButtonStyle style)
    : QToolButton(parent)
    , _centre(centre)
    , _friend(std::move(friendProfile))
{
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
    _fade = new QGraphicsOpacityEffect(this);
    _fade->setOpacity(style.disabledOpacity);
    setGraphicsEffect(_fade);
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
    _fade->setEnabled(!enabled);
}

} // namespace df
