#pragma once
// The colours of the app's views, named by role.

#include <QColor>

namespace df::theme {

inline constexpr QRgb kPlum = 0xFF79618A; // primary: selection, accents
inline constexpr QRgb kRose = 0xFFD1364B; // the partner, destructive actions, error text
inline constexpr QRgb kCream = 0xFFFAF7F1; // window, drawer and dialog surface
inline constexpr QRgb kInk = 0xFF463C48; // text
inline constexpr QRgb kMuted = 0xFF756C78; // secondary text
inline constexpr QRgb kLineGrey = 0xFFE4DCE1; // borders, dividers
inline constexpr QRgb kLavender = 0xFFE8DDED; // selected rows, notice strips, own bubbles
inline constexpr QRgb kPaleRose = 0xFFF8E4E7; // error strips
inline constexpr QRgb kOutline = 0xFFB7A7BE; // outlined buttons

} // namespace df::theme
