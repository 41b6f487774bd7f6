#pragma once
// The seat row along the bottom of the theatre, each person present in a velvet seat as their
// character (and an empty seat for each invited friend not yet there), and the small panel of
// camera pictures that can be dragged and resized over the theatre.

#include "watch/theatre_house.h"
#include "watch/theatre_motion.h"
#include "watch/theatre_rules.h"

#include <QMap>
#include <QPointer>
#include <QWidget>
#include <functional>

class QGraphicsEffect;
class QLabel;
class QPushButton;
class QToolButton;

namespace df {

namespace api {
class Profile;
}

class AppState;
class CharacterView;
class WatchCenter;

namespace theatre {

class MutedBadge : public QWidget
{
    Q_OBJECT
public:
    explicit MutedBadge(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class Seat : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 128;
    static constexpr int kCharacterBox = 96;
    // Where a person sits whose profile nobody here knows: no character can be drawn for them.
    static constexpr QSize kEmptyPlace { 80, 90 };

    Seat(RoomReads &room,
         AppState &state,
         const QString &id,
         int index,
         bool still,
         kit::FrameClock &frames,
         QWidget *parent = nullptr);

    void present(const std::optional<QString> &reaction);
    QString label() const;
    const QString &id() const { return _id; }
    bool showsMuted() const;
    // The gesture the character acts out now, none while it idles.
    std::optional<QString> gesture() const { return _gesture; }
    // The person's character, none while their profile is unknown (or on its way out).
    CharacterView *character() const;
    // The muted badge's place in the seat.
    QRect badgeRect() const;
    bool isBobbing() const { return _bob.isRunning(); }
    // Vertical offset of the character now.
    double bobOffset() const;
    // The character's turn now, in radians, and how far it has grown into the seat (or shrunk
    // out of it, once their profile is no longer known).
    double turn() const;
    double arrivalScale() const;
    // How many times the person has been drawn afresh for their turn or growth; a repaint while
    // they look the same reuses the last.
    int freshPictures() const;

    static constexpr Millis kArrival { 350 };

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void place();
    // The character for `person`, grown in when one appears and shrunk out when it goes.
    void showPerson(const std::optional<api::Profile> &person);
    void placeCharacter(QRect box);

    RoomReads &_room;
    AppState &_state;
    QString _id;
    bool _still;
    Loop _bob;
    kit::Tween _arrival;
    CharacterView *_character = nullptr;
    QGraphicsEffect *_pose = nullptr;
    bool _leaving = false; // the character shrinks out: the profile is no longer known
    MutedBadge *_badge;
    QWidget *_cushion;
    QLabel *_name;
    std::optional<QString> _gesture;
};

class EmptySeat : public QWidget
{
    Q_OBJECT
public:
    EmptySeat(const QString &name, bool still, kit::FrameClock &frames, QWidget *parent = nullptr);
    void setName(const QString &name);
    QString label() const;
    bool isHopping() const { return _hop.isRunning(); }
    // Where the waiting dots hop: all the hop repaints.
    QRect dotsRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool _still;
    Loop _hop;
    QLabel *_name;
};

class Seats : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kBand = 168;

    explicit Seats(const House &house, QWidget *parent = nullptr);

    QList<Seat *> seats() const;
    QList<EmptySeat *> emptySeats() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void place();

    const House _house;
    QStringList _people;
    QMap<QString, Seat *> _seats;
    QStringList _waitingIds;
    QMap<QString, EmptySeat *> _empty;
};

class CamTilePill;

class CamTile : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kFailed = QStringLiteral(
        "📵 Could not connect the call. One of your networks blocks direct calls; try another "
        "Wi-Fi or a phone hotspot.");
    static inline const QString kNoSound
        = QStringLiteral("🔇 Their sound is not reaching you, though their microphone is on.");
    static inline const QString kConnecting = QStringLiteral("Connecting the call…");
    static inline const QString kTryAgain = QStringLiteral("Try again");

    // `retries`: a failed link, or one that brings no sound, offers to try again.
    CamTile(const CamTileSpec &spec,
            const QString &label,
            int side,
            QWidget *parent = nullptr,
            bool retries = false);
    void present(const CamTileSpec &spec, const QString &label, int side);
    void setSide(int side);
    const CamTileSpec &spec() const { return _spec; }
    QString label() const { return _label; }
    bool showsVideo() const { return _view != nullptr; }
    // What a failed link or one without sound says, and its way to try again (null without one).
    QLabel *failedLine() const { return _failedLine; }
    QPushButton *tryAgainButton() const { return _tryAgain; }

Q_SIGNALS:
    void triedAgain();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    CamTileSpec _spec;
    QString _label;
    QWidget *_view = nullptr;
    CamTilePill *_pill;
    MutedBadge *_badge;
    QLabel *_failedLine;
    QLabel *_connectingLine; // under the spinner while the link comes
    QPushButton *_tryAgain = nullptr;
};

} // namespace theatre

// The camera panel over the theatre; outside it, input goes through. A new tile size is grown or
// shrunk into over a quarter second, still flag or not: the panel wraps its tiles all the way.
class FloatingCams : public QWidget
{
    Q_OBJECT
public:
    // `redial` tries a friend's failed link again; without it a failed tile only says so.
    FloatingCams(RoomReads &room,
                 AppState &state,
                 kit::FrameClock &frames,
                 QWidget *parent = nullptr,
                 std::function<void(const QString &id)> redial = {});

    static constexpr Millis kResize { 250 };

    // The size chosen, and the side the tiles have now, on their way to it.
    int tileSize() const { return theatre::kTileSizes[_sizeIndex]; }
    int shownTileSize() const { return _side; }
    bool isResizing() const { return _resize.isRunning(); }
    QRect panelRect() const { return _panel ? _panel->geometry() : QRect(); }
    QList<theatre::CamTile *> tiles() const;
    QToolButton *sizeButton() const { return _sizeButton; }
    void dragBy(QPointF movement);
    // What the panel's first place keeps clear of, in its own area: the stage's picture and the
    // top of the control row.
    void keepClear(QRect frame, int controlsTop);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void place();
    int sideNow() const;

    RoomReads &_room;
    AppState &_state;
    std::function<void(const QString &)> _redial;
    int _sizeIndex = 1;
    int _side = theatre::kTileSizes[1]; // as last laid out
    int _fromSide = _side;
    kit::Tween _resize;
    std::optional<QPointF> _stored;
    bool _sizeChosen = false; // the size button was tapped
    std::optional<std::pair<QRect, int>> _clear; // the picture and the control row's top
    QWidget *_panel;
    QToolButton *_sizeButton;
    QWidget *_column;
    QMap<QString, theatre::CamTile *> _tiles;
    QStringList _order;
    std::optional<QPointF> _grab;
};

} // namespace df
