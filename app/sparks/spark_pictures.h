#pragma once
// The pictures a spark show plays with: the sender's and the parade's companions. Each is a
// source that the player runs on a pool thread, so nothing here touches the UI thread's objects.

#include <QStringList>
#include <df_scenes/spark_player.h>

namespace df {

class AvatarStore;
namespace api {
class Profile;
}

// "assets/characters/<id>.png" of the parade's four companions, in their order.
QStringList castAssets();
// The shipped pictures behind castAssets(), read and decoded by the player.
QList<scenes::PictureSource> castPictures();
// The sender's uploaded picture when the store holds one; else the picture their profile names:
// a shipped character picture, or their drawn character at 512 pixels (also in place of a
// picture at an address, which is not fetched for a show).
scenes::PictureSource senderPicture(AvatarStore *store, const api::Profile &sender);

} // namespace df
