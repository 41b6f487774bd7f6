#pragma once
// The stage of the theatre: the largest 16:9 picture area that fits, showing the film, a friend's
// shared screen, the stream or countdown panel, or the card where the user chooses what everyone
// watches. Which layers show follows from the room alone (stageLayers); the card turns a choice
// into one of the room's choose operations.

#include "watch/theatre_house.h"
#include "watch/theatre_rules.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace df {

class AppState;
class CountdownStage;
class Curtains;
class Popcorn;
class SharingChip;
class StreamStage;
class WatchCenter;
class WatchRoom;

namespace kit {
class FrameClock;
}

// A friend's shared screen, whole inside the stage, named by a chip.
class ScreenStage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kOnItsWay = QStringLiteral("Their screen is on its way…");

    ScreenStage(RoomReads &room,
                AppState &state,
                kit::FrameClock &frames,
                QWidget *parent = nullptr);
    QString chipText() const;
    bool showsPicture() const { return _view != nullptr; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void placePopcorn();
    // Between the open curtains, on one line where it fits and on more where it does not.
    void placeChip();

    RoomReads &_room;
    AppState &_state;
    Popcorn *_popcorn;
    QLabel *_chip;
    std::optional<CallView> _shown;
    QWidget *_view = nullptr;
};

namespace theatre {

class Banner : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kText = QStringLiteral(
        "Your copy is a different length from your friends’. It may drift; try the same version "
        "of the film.");
    explicit Banner(QWidget *parent = nullptr);

    // One line at any width, cut with an ellipsis where the frame is narrow: wrapped, it covered
    // half a small window's picture. The whole sentence is its name for a screen reader.
    QString shownText() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *_line;
};

// Where the user chooses what everyone watches, or the popcorn while a choice is under way.
class StageCard : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kFinding = QStringLiteral("Finding your seats…");
    static inline const QString kGettingReady = QStringLiteral("Getting the film ready…");
    static inline const QString kDidNotWork
        = QStringLiteral("That did not work. Please try again.");
    // What a choice runs: an error text or none.
    using Choice = std::function<QCoro::Task<std::optional<QString>>()>;
    // Asks the user for a file; none when cancelled. The app's is the system's file dialog.
    using FilePicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *)>;
    // Asks for a line of text in a dialog; none when cancelled.
    using TextAsker = std::function<QCoro::Task<std::optional<QString>>(QWidget *, bool link)>;

    explicit StageCard(const House &house, QWidget *parent = nullptr);

    void setFilePicker(FilePicker picker) { _pickFile = std::move(picker); }
    void setTextAsker(TextAsker asker) { _askText = std::move(asker); }

    bool isBusy() const { return _busy; }
    const std::optional<QString> &error() const { return _error; }
    // The popcorn's message while no card shows.
    std::optional<QString> popcornMessage() const;
    QString heading() const;

    // The card's own steps, reachable for tests as for the buttons. `action` lives until the
    // step has ended.
    QCoro::Task<> go(const Choice &action);
    QCoro::Task<> file(bool ownCopy);
    QCoro::Task<> link();
    QCoro::Task<> countdown();
    QCoro::Task<> stream();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Look;
    void refresh();
    void build(const Look &look);
    void placeBody();
    // The card as wide as the stage lets it be, each wrapped line as tall as that width needs.
    void fitCard();

    const House _house;
    bool _busy = false;
    std::optional<QString> _error;
    FilePicker _pickFile;
    TextAsker _askText;
    std::optional<QString> _shownKey;
    QWidget *_body = nullptr;
    Popcorn *_popcorn = nullptr;
    QFrame *_card = nullptr;
    QWidget *_choices = nullptr; // the wrapping group of buttons, when the card has one
    QString _heading;
};

// The stage: frame, glow and layers, rebuilt from the room on every change.
class Stage : public QWidget
{
    Q_OBJECT
public:
    explicit Stage(const House &house, QWidget *parent = nullptr);

    StageLayers layers() const { return _layers; }
    // The 16:9 frame inside the stage's area.
    QRect frameRect() const;
    StageCard *card() const { return _card; }
    Curtains *curtains() const { return _curtains; }
    double glowOpacity() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void place();

    const House _house;
    StageLayers _layers;
    // The glow round the frame, blurred once per size and brightness.
    QImage _glow;
    QSize _glowSize;
    double _glowOpacity = -1;
    QWidget *_frame;
    QPointer<QWidget> _film;
    ScreenStage *_screen = nullptr;
    Curtains *_curtains;
    StreamStage *_stream = nullptr;
    CountdownStage *_countdown = nullptr;
    SharingChip *_chip = nullptr;
    StageCard *_card = nullptr;
    Banner *_banner = nullptr;
};

} // namespace theatre
} // namespace df
