/*
 * Shows a short tour as a card over its parent, one page at a time, each with a character making a
 * gesture above a title, a text and page dots. The constructor builds the widgets once, and
 * showPage then refills them for the page asked for. Skip and the last page's button both end in
 * the done signal; the tour does not hide or delete itself, so whoever made it must do that.
 * replayIntro does so for a tour laid over a whole window, waiting until it is done or destroyed.
 */
#include "intro_tour.h"

#include "intro/page_dots.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <qcoro/qcorosignal.h>

namespace df {
namespace {

struct TourStyle
{
    CardOverlayStyle overlay { .barrier = ThemeColors {}.tourScrim, .cardWidth = 460 };
    int padding = 24;
    int radius = ThemeShapes {}.cardRadius;
    int stageHeight = 190;
    int stageRadius = ThemeShapes {}.tourStageRadius;
    int stageTopAlpha = 0x99; // the lavender at the stage's top, at 60 %
    int characterWidth = 150;
    int titlePoints = ThemePoints {}.tourTitle;
    int bodyLineHeight = 145; // per cent
    int gap = 14;
};

// A null variant leaves the property unset, as for the Next button. The accessible name is copied
// from the label once, so code that changes the text later must set it again.
QPushButton *button(const QString &label, const char *variant, QWidget *parent)
{
    auto *b = new QPushButton(label, parent);
    b->setAccessibleName(label);
    if (variant)
        b->setProperty("variant", QString::fromLatin1(variant));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// The band the character stands in: rounded, lavender fading into the card's cream, with the
// character at its bottom centre.
class TourStage : public QWidget
{
public:
    using QWidget::QWidget;

    // Puts `character` on the stage in place of the one before, which goes.
    void setCharacter(QWidget *character)
    {
        // Deleted at once, so two characters never share the stage. On the first page the pointer
        // is null and the delete does nothing.
        delete _character;
        _character = character;
        // Giving a widget a new parent hides it, so it is placed first and shown last.
        _character->setParent(this);
        centre();
        _character->show();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const TourStyle style;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, 0, height());
        const ThemeColors colors;
        QColor top = colors.lavender;
        top.setAlpha(style.stageTopAlpha);
        fill.setColorAt(0, top);
        fill.setColorAt(1, colors.cream);
        QPainterPath band;
        band.addRoundedRect(QRectF(rect()), style.stageRadius, style.stageRadius);
        painter.fillPath(band, fill);
    }

    // The character is in no layout, so it must be placed again whenever the stage changes size.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        centre();
    }

private:
    void centre()
    {
        // On a stage 400 by 190, a character of 150 by 170 goes to x 125 and y 20, its feet on the
        // lower edge. One taller than the stage gets a negative y and loses its top, not its feet.
        if (_character)
            _character->move((width() - _character->width()) / 2, height() - _character->height());
    }

    QPointer<QWidget> _character;
};

namespace {

// The page's text, centred, at a line height a QLabel only takes as markup; the text is ours,
// escaped all the same.
QString bodyMarkup(const QString &text)
{
    // Only %1 and %2 are replaced; the per cent sign after %1 stays, giving line-height:145%. The
    // text goes in last, so a per cent sign in it is not taken for a place to fill.
    return QStringLiteral("<div align=\"center\" style=\"line-height:%1%;\">%2</div>")
        .arg(TourStyle {}.bodyLineHeight)
        .arg(text.toHtmlEscaped());
}

// Tells once that a replayed tour is over: done, or gone with its window.
class TourEnd : public QObject
{
    Q_OBJECT
public:
    // It takes no parent, so it does not go with the tour; replayIntro deletes it.
    explicit TourEnd(IntroTour *tour)
    {
        connect(tour, &IntroTour::done, this, &TourEnd::end);
        connect(tour, &QObject::destroyed, this, &TourEnd::end);
    }

Q_SIGNALS:
    void ended();

private:
    void end()
    {
        // A second click on Skip, or the tour's destruction after done, would otherwise tell the
        // end twice.
        if (_done)
            return;
        _done = true;
        Q_EMIT ended();
    }

    bool _done = false;
};

// Keeps a replayed tour over the whole of its window as the window changes size.
class Cover : public QObject
{
public:
    // The tour is its parent, so the filter goes when the tour does and _tour cannot dangle.
    Cover(QWidget *window, IntroTour *tour)
        : QObject(tour)
        , _tour(tour)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The event comes after the window has its new size, so rect() is already the new one.
        if (event->type() == QEvent::Resize)
            _tour->setGeometry(static_cast<QWidget *>(watched)->rect());
        // The window must still handle its own resize.
        return false;
    }

private:
    IntroTour *_tour;
};

} // namespace

// Pages come in the order shown, each giving character, title, text and gesture. There are seven
// either way; only the last depends on captureExclusion.
std::vector<IntroPage> introPages(bool captureExclusion)
{
    std::vector<IntroPage> pages {
        { QStringLiteral("human-0"),
          QStringLiteral("Welcome to Dovel Fennet"),
          QStringLiteral("Your friends live on your desktop as little characters. Here is a quick "
                         "look around. It takes under a minute."),
          QStringLiteral("wave") },
        { QStringLiteral("fox"),
          QStringLiteral("Friends float on your desktop"),
          QStringLiteral("Close or minimise this window and your friends rest by the Dock or "
                         "taskbar. Drag one anywhere, click it to chat, or right-click for a quick "
                         "wave or hug."),
          QStringLiteral("cheer") },
        { QStringLiteral("human-2"),
          QStringLiteral("Send little moments"),
          QStringLiteral("Waves, hugs, hearts and more play on your friend's screen with their "
                         "character. Sparks fill the whole screen for big moments."),
          QStringLiteral("hug") },
        { QStringLiteral("bunny"),
          QStringLiteral("Chats and circles"),
          QStringLiteral("Chat with one friend, or make a circle to talk with a few at once. Your "
                         "Partner can get their own private greetings."),
          QStringLiteral("loveyou") },
        { QStringLiteral("human-5"),
          QStringLiteral("Make yourself in the Studio"),
          QStringLiteral("Design your own person (skin, hair, glasses, outfits), pick an animal "
                         "friend, or make a picture with any AI tool."),
          QStringLiteral("thumbsup") },
        { QStringLiteral("panda"),
          QStringLiteral("Fennet, your AI friend"),
          QStringLiteral("Fennet chats with you, remembers what matters, and can help you send a "
                         "moment. Click your own character on the desktop to talk."),
          QStringLiteral("coffee") },
    };
    if (captureExclusion) {
        pages.push_back({ QStringLiteral("cat"),
                          QStringLiteral("Private when you share your screen"),
                          QStringLiteral("Floating friends stay out of screen shares and "
                                         "recordings, so meetings stay yours. Work mode hides "
                                         "everything for a while when you need quiet."),
                          QStringLiteral("whisper") });
    } else {
        // Promising to stay out of screen shares where the system cannot do it would mislead.
        pages.push_back({ QStringLiteral("cat"),
                          QStringLiteral("Quiet when you need it"),
                          QStringLiteral("Work mode hides everything for a while when you need "
                                         "quiet, and Do not disturb lets messages keep arriving "
                                         "silently."),
                          QStringLiteral("whisper") });
    }
    return pages;
}

IntroTour::IntroTour(bool captureExclusion, motion::CharacterServices services, QWidget *parent)
    : CardOverlay(TourStyle {}.overlay, parent)
    , _pages(introPages(captureExclusion))
    , _services(services)
{
    const TourStyle style;
    const ThemeColors colors;
    QWidget *box = card();
    QVBoxLayout *column
        = faceCard(QStringLiteral("introCard"),
                   { .background = colors.cream,
                     .radius = style.radius,
                     .padding = { style.padding, style.padding / 2, style.padding, style.padding },
                     .gap = style.gap });

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addStretch(1);
    QPushButton *skip = button(QStringLiteral("Skip intro"), "text", box);
    // Skipping sends the same signal as finishing, so IntroGate marks a skipped tour as seen too.
    connect(skip, &QPushButton::clicked, this, &IntroTour::done);
    top->addWidget(skip);
    column->addLayout(top);

    _stage = new TourStage(box);
    _stage->setFixedHeight(style.stageHeight);
    column->addWidget(_stage);

    _title = new QLabel(box);
    _title->setTextFormat(Qt::PlainText);
    _title->setAlignment(Qt::AlignHCenter);
    _title->setWordWrap(true);
    QFont titleFont = _title->font();
    titleFont.setPointSize(style.titlePoints);
    titleFont.setBold(true);
    _title->setFont(titleFont);
    column->addWidget(_title);

    _body = new QLabel(box);
    _body->setTextFormat(Qt::RichText);
    _body->setAlignment(Qt::AlignHCenter);
    _body->setWordWrap(true);
    _body->setProperty("variant", QStringLiteral("muted"));
    column->addWidget(_body);

    // The dots are counted from _pages, which the initialiser list has already filled.
    _dots = new PageDots(pageCount(), services.frames, box);
    column->addWidget(_dots, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    _back = button(QStringLiteral("Back"), "text", box);
    connect(_back, &QPushButton::clicked, this, [this] { showPage(_page - 1); });
    buttons->addWidget(_back);
    buttons->addStretch(1);
    _next = button(QString(), nullptr, box);
    connect(_next, &QPushButton::clicked, this, &IntroTour::forward);
    buttons->addWidget(_next);
    column->addLayout(buttons);

    // Must come after all widgets exist, since it writes to each of them. It also relies on _page
    // not starting at 0, or showPage would return early and leave the card blank.
    showPage(0);
    setCovering(true);
}

IntroTour::~IntroTour() = default;

void IntroTour::showPage(int page)
{
    // With seven pages, -1 becomes 0 and 7 becomes 6, so callers may step past either end.
    page = std::clamp(page, 0, pageCount() - 1);
    // Asking for the current page again must not replace its character and restart the gesture.
    if (page == _page)
        return;
    _page = page;
    const IntroPage &shown = _pages[std::size_t(page)];

    // A new character on every page, so its gesture starts from the beginning.
    motion::DrawnCharacter::State state;
    state.look = motion::CharacterLook(shown.character);
    state.gesture = shown.gesture;
    state.size = TourStyle {}.characterWidth;
    // Made without a parent; the stage adopts it just below and deletes it when the next page
    // comes. _character is replaced before the old one goes, so it is not left pointing at a
    // deleted widget.
    _character = new motion::DrawnCharacter(state, nullptr, _services);
    _stage->setCharacter(_character);

    _title->setText(shown.title);
    _body->setText(bodyMarkup(shown.body));
    _dots->setCurrent(page);
    _back->setVisible(page > 0);
    const bool last = page == pageCount() - 1;
    _next->setText(last ? QStringLiteral("Start") : QStringLiteral("Next"));
    // The button was made with an empty label, so its accessible name has to follow the text here.
    _next->setAccessibleName(_next->text());
}

// On the last page, index 6 of seven, it only tells that the tour is over; the page stays as it
// is.
void IntroTour::forward()
{
    if (_page == pageCount() - 1)
        Q_EMIT done();
    else
        showPage(_page + 1);
}

void IntroTour::showEvent(QShowEvent *event)
{
    CardOverlay::showEvent(event);
    // The keyboard starts on the tour, so nothing under the dimming takes keys.
    _next->setFocus();
}

// The tour is already up when the call returns, as the task runs until its first wait. A null
// place ends it without a tour. The seen mark in the preferences is neither read nor written.
QCoro::Task<> replayIntro(QWidget *place, bool captureExclusion, motion::CharacterServices services)
{
    if (!place)
        co_return;
    QWidget *window = place->window();
    auto *tour = new IntroTour(captureExclusion, services, window);
    new Cover(window, tour);
    auto *end = new TourEnd(tour);
    tour->setGeometry(window->rect());
    tour->show();
    tour->raise();
    // The window owns the tour and may delete it during the wait; the guard is then null and the
    // clean-up below is skipped.
    QPointer<IntroTour> guard(tour);
    co_await qCoro(end, &TourEnd::ended);
    // The wait resumes inside this object's own signal, so it cannot be deleted on the spot.
    end->deleteLater();
    // Let go of later: the wait may end inside the tour's own signal.
    if (guard) {
        // Hidden at once, because the deletion waits for the event loop.
        guard->hide();
        guard->deleteLater();
    }
}

} // namespace df

#include "intro_tour.moc"
