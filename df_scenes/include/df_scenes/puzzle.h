#pragma once
// The puzzle scene: twelve jigsaw pieces, each carrying its part of one pastel picture, fly in
// and settle into a 4 x 3 board while the sender slides in and jumps; when the last piece is in
// the seams close, the board flashes, stars burst out and the message is written across it.

#include <QPointF>
#include <QSizeF>
#include <array>
#include <df_scenes/cinema_kit.h>

namespace df::scenes {

inline constexpr int kPuzzlePieces = 12;

// Slot i of the landing order: the piece g that lands then and when its landing starts.
struct PuzzleLanding
{
    int piece;
    double start;
};
PuzzleLanding puzzleLanding(int slot);

// The centre of piece g's cell on the board.
QPointF puzzleCell(int piece);

struct PuzzlePiece
{
    int g = 0;
    double l = 0; // the landing, 0..1 (overshoots)
    double k = 1; // 1 - l
    QPointF offset; // from its cell at the start of its landing
    double spin = 0; // radians, about its cell's centre
    double drift = 0; // floating, down
    QPointF centre; // where its cell's centre is drawn
};

// The values one frame of the scene computes once and shares with its layers (design units,
// seconds, radians).
struct PuzzleFrame
{
    double T = 0; // scene time: 5.2 when still
    double M = 1; // motion factor: 0 when still
    double zoom = 1; // from the shot's time, so it moves in still shows too
    double snap = 0; // the board completing, 0..1: at 1 the seams are gone
    std::array<PuzzlePiece, kPuzzlePieces> pieces {}; // in landing order
    double ax = -220; // the avatar's feet, at y 840
    Jump hop; // both jumps together
    double rot = 0;
    double reveal = 0; // the message
};

PuzzleFrame puzzleFrame(double t, bool still, QSizeF size);

void puzzle(const Shot &shot);

} // namespace df::scenes
