#pragma once
// A linear gradient's colour by device pixel, for the kit's fills that write straight into an
// image's pixels.

#include <QBrush>
#include <QRgb>
#include <QTransform>
#include <algorithm>
#include <array>
#include <optional>

namespace df::kit {

// A padded linear gradient's colour at each device pixel: its share along the gradient steps by
// a fixed amount per pixel across and per pixel down.
struct LinearShades
{
    double first = 0; // the share at the centre of device pixel (0, 0)
    double across = 0;
    double down = 0;
    std::array<QRgb, 256> colours {}; // premultiplied, by share in 255ths

    QRgb at(double share) const
    {
        // Clamped before it becomes an integer: a share far outside 0..1 would not fit one.
        return colours[size_t(std::clamp(share * 255 + 0.5, 0.0, 255.0))];
    }

    // For a plain linear gradient in the brush's own coordinates, padded, seen through
    // `device`; anything else is left to Qt.
    static std::optional<LinearShades> of(const QBrush &brush, const QTransform &device);
};

} // namespace df::kit
