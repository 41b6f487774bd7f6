#pragma once
// Where the floating app panel lies on the overlay, in overlay pixels: its first place, and how
// moving, resizing and the maximise toggle change it. Pure sums, so the app host's frame only
// applies what they give.

#include <QRectF>
#include <QSizeF>
#include <optional>

namespace df::panel {

inline constexpr QSizeF kFirstSize { 1100, 780 };
inline constexpr QSizeF kSmallest { 720, 520 };
inline constexpr double kTitleHeight = 34;
// How much of the panel stays on the overlay sideways.
inline constexpr double kKeptOnScreen = 120;
inline constexpr double kGrip = 22;

// The first rectangle in `area`: 1100 × 780 with some room round it, centred; never below
// 720 × 520 unless the area itself is smaller, which it then fills.
QRectF place(const QRectF &area);
// The rectangle moved by `by`: 120 px stay on the overlay sideways, the title bar stays on it.
QRectF moved(const QRectF &rect, QPointF by, QSizeF overlay);
// The rectangle resized by `by` from its bottom-right corner: never below 720 × 520, never past
// the overlay's right or bottom edge (720 × 520 is always allowed).
QRectF resized(const QRectF &rect, QPointF by, QSizeF overlay);
// The maximise toggle: a panel that is the work area goes back to `last` (or its first place);
// any other takes the work area and is remembered in `last`.
QRectF maximiseToggled(const QRectF &rect, const QRectF &workArea, std::optional<QRectF> &last);

} // namespace df::panel
