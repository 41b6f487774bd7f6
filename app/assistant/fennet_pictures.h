#pragma once

#include <QPixmap>

namespace df {

// Fennet's picture (the shipped panda) at `side` logical pixels; empty when the asset is absent.
QPixmap fennetPicture(int side);

} // namespace df
