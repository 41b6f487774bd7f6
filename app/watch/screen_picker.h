#pragma once
// Choosing a screen or a window to share with the room: the call lists what can be shared, a
// dialog of tiles offers it, and the choice is shared. With nothing offered a help dialog says
// what the desktop needs instead.

#include "watch/room/room_call.h"
#include "widgets/theme_theatre.h"

#include <QDialog>
#include <QList>
#include <df_core/clock.h>
#include <qcoro/qcorotask.h>

namespace df {

class WatchRoom;

struct ScreenPickerStyle
{
    int dialogWidth = 520;
    int helpWidth = 420;
    int tileWidth = 160;
    int tileGap = 10;
    int pictureRadius = TheatreShapes {}.screenPicture;
};

// The dialog of tiles; it closes with kChose + the tile's index, or rejected.
class ScreenPickerDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kChose = 100;
    static inline const QString kTitle = QStringLiteral("Share your screen");

    ScreenPickerDialog(const QList<ScreenChoice> &choices,
                       QWidget *parent = nullptr,
                       ScreenPickerStyle style = {});

    // The tiles in the list's order, for tests and the accessibility tree.
    QList<QWidget *> tiles() const { return _tiles; }

private:
    QList<QWidget *> _tiles;
};

// "Allow screen sharing": said when the desktop offered nothing.
QDialog *screenPermissionHelp(QWidget *parent, ScreenPickerStyle style = {});

// An error of the share stays this long in the message bar.
inline constexpr Millis kShareErrorShown { 8000 };

// Lists, offers and shares. Opens nothing once `context` no longer shows.
QCoro::Task<> pickScreenToShare(QWidget *context, WatchRoom &room);

} // namespace df
