#include "widgets/emoji_scope.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QVariant>
#include <QWidget>

namespace df {

const QWidget *scopeParentOf(const QWidget *widget)
{
    if (const QWidget *parent = widget->parentWidget())
        return parent;
    const QGraphicsProxyWidget *proxy = widget->graphicsProxyWidget();
    if (!proxy || !proxy->scene() || proxy->scene()->views().isEmpty())
        return nullptr;
    return proxy->scene()->views().constFirst();
}

namespace {

constexpr const char *kScopeProperty = "df.emojiPictures";

// Pictures a window keeps for the views in it while none are provided above them, and frees with
// it.
class OwnPictures : public QObject
{
public:
    using QObject::QObject;

    kit::EmojiPictures pictures;
};

// The pictures nearest `view`: provided on it or an ancestor, or kept by one for the views under
// it. A view measured before it was placed keeps finding the set it was measured with.
kit::EmojiPictures *nearestFor(const QWidget *view)
{
    for (const QWidget *widget = view; widget; widget = scopeParentOf(widget)) {
        const QVariant provided = widget->property(kScopeProperty);
        if (provided.isValid())
            return static_cast<kit::EmojiPictures *>(provided.value<void *>());
        for (QObject *child : widget->children()) {
            if (auto *own = dynamic_cast<OwnPictures *>(child))
                return &own->pictures;
        }
    }
    return nullptr;
}

} // namespace

void EmojiScope::provide(QWidget *root, kit::EmojiPictures *pictures)
{
    if (!root)
        return;
    // An invalid value removes the property, so the views look further up again.
    root->setProperty(kScopeProperty,
                      pictures ? QVariant::fromValue(static_cast<void *>(pictures)) : QVariant());
}

kit::EmojiPictures &EmojiScope::of(const QWidget *view)
{
    if (kit::EmojiPictures *nearest = nearestFor(view))
        return *nearest;
    // The top of the view's chain keeps a set for the views under it.
    const QWidget *top = view;
    while (const QWidget *above = scopeParentOf(top))
        top = above;
    return (new OwnPictures(const_cast<QWidget *>(top)))->pictures;
}

} // namespace df
