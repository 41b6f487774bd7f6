#pragma once
// The tour that shows a newcomer around: seven pages, each a drawn character acting out a
// gesture over a title and a short text, with dots for the pages and buttons to go on. It lies
// over the whole window behind a dimming that swallows clicks, and never closes itself: "Skip
// intro" and "Start" on the last page only say that it is done.

#include "widgets/card_overlay.h"

#include <df_motion/character/drawn_character.h>
#include <qcoro/qcorotask.h>
#include <vector>

class QLabel;
class QPushButton;

namespace df {

class PageDots;
class TourStage;

struct IntroPage
{
    QString character; // a built-in character id, in its default style and traits
    QString title;
    QString body;
    QString gesture;
};

// The seven pages in order. Where windows cannot be kept out of screen captures, the last page
// speaks of quiet instead, with the same character and gesture.
std::vector<IntroPage> introPages(bool captureExclusion);

class IntroTour : public CardOverlay
{
    Q_OBJECT
public:
    explicit IntroTour(bool captureExclusion,
                       motion::CharacterServices services = motion::CharacterServices::defaults(),
                       QWidget *parent = nullptr);
    ~IntroTour() override;

    // The index of the page shown; every tour starts at the first.
    int page() const { return _page; }
    int pageCount() const { return int(_pages.size()); }
    // The character of the page shown: a new one on every change of page.
    const motion::DrawnCharacter *character() const { return _character; }
    const PageDots &dots() const { return *_dots; }

Q_SIGNALS:
    // The user skipped the tour or pressed "Start" on its last page.
    void done();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showPage(int page);
    void forward();

    std::vector<IntroPage> _pages;
    motion::CharacterServices _services;
    int _page = -1;

    TourStage *_stage;
    motion::DrawnCharacter *_character = nullptr;
    QLabel *_title;
    QLabel *_body;
    PageDots *_dots;
    QPushButton *_back;
    QPushButton *_next;
};

// Shows the tour again over the window of `place`, whether or not it was seen, and completes
// when the user skips or finishes it (or the window goes). Nothing stored changes.
QCoro::Task<> replayIntro(QWidget *place,
                          bool captureExclusion,
                          motion::CharacterServices services
                          = motion::CharacterServices::defaults());

} // namespace df
