#pragma once
// The chip on the stage while the user shares a screen, with a button that stops it.

#include <QWidget>

namespace df {

class WatchRoom;

class SharingChip : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kText = QStringLiteral("You are sharing your screen");

    // `room` outlives the chip.
    explicit SharingChip(WatchRoom &room, QWidget *parent = nullptr);
};

} // namespace df
