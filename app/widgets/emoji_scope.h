#pragma once
// The emoji pictures (df_motion/kit/emoji_pictures.h) handed to every view below a widget, as the
// avatar store is: the root view provides the program's one set for the whole app, and each
// window of its own provides it again. A view not placed under provided pictures (one shown alone,
// a test's, or one measured before it was placed) takes a set the top of its chain keeps for the
// views under it, and keeps finding that set once placed.

#include <df_motion/kit/emoji_pictures.h>

class QWidget;

namespace df {

// The widget above `widget`: its parent, or for a widget shown in a graphics scene (the overlay
// turns its characters that way) the view that shows the scene.
// The scopes handed down to views (the emoji pictures, the avatar store) walk up by it.
const QWidget *scopeParentOf(const QWidget *widget);

class EmojiScope
{
public:
    // `pictures` null takes provided pictures away; they must outlive the views below `root`.
    static void provide(QWidget *root, kit::EmojiPictures *pictures);
    // The nearest pictures among `view` (not null) and its ancestors, provided or kept; else a
    // set the top of its chain then keeps.
    static kit::EmojiPictures &of(const QWidget *view);
};

} // namespace df
