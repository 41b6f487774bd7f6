/*
 * Builds two panels: a list of start steps whose marks follow the app state, and a fixed hint with
 * a picture. GettingStarted makes its cards once; after that refresh() only sets step marks, at
 * the end of construction and whenever the app state or the avatar store reports a change. The
 * step buttons call functions handed in through Parts. The paste button runs pasteLink(), a
 * coroutine that asks the state to add the friend and then tells the user how it went.
 */
#include "getting_started.h"

#include "avatars/avatar_sources.h"
#include "avatars/avatar_store.h"
#include "home/home_text.h"
#include "state/app_state.h"
#include "widgets/message_area.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <df_core/async.h>

namespace df {
namespace {

struct GettingStartedStyle
{
    int maxWidth = 560;
    int titlePixels = ThemeType {}.title;
    int mark = 28;
    int markPixels = ThemeType {}.stepMark;
    int padding = 16;
    int spacing = 12;
    int margin = 24;
};

const QString kCatAsset = QStringLiteral("assets/characters/cat.png");

} // namespace

// The small circle at the start of a step: its number until done, then a check mark.
class StepMark : public QWidget
{
public:
    // The class stays outside the unnamed namespace because the header declares df::StepMark for
    // its list of marks.
    StepMark(int number, QWidget *parent)
        : QWidget(parent)
        , _number(number)
    {
        const int side = GettingStartedStyle().mark;
        setFixedSize(side, side);
    }
    bool done() const { return _done; }
    void setDone(bool done)
    {
        // refresh() calls this on each change it hears of, so an equal value returns without a
        // repaint.
        if (done == _done)
            return;
        _done = done;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColors colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_done ? colors.plum : colors.lavender);
        p.drawEllipse(QRectF(rect()));
        if (_done) {
            // The check mark is laid out in a 28 unit box and scaled to the widget. At the present
            // side of 28 the scale is 1; a side of 56 would give 2, moving the first point from
            // (8.5, 14.5) to (17, 29) and widening the pen from 2.4 to 4.8.
            const double s = width() / 28.0;
            p.setPen(QPen(colors.onPlum, 2.4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF(
                { QPointF(8.5, 14.5) * s, QPointF(12.5, 18.5) * s, QPointF(19.5, 10) * s }));
            return;
        }
        QFont font = this->font();
        font.setPixelSize(GettingStartedStyle().markPixels);
        font.setBold(true);
        p.setFont(font);
        p.setPen(colors.plum);
        p.drawText(rect(), Qt::AlignCenter, QString::number(_number));
    }

private:
    int _number;
    bool _done = false;
};

GettingStarted::GettingStarted(Parts parts, QWidget *parent)
    : QWidget(parent)
    , _parts(std::move(parts))
{
    const GettingStartedStyle style;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(style.margin, style.margin, style.margin, style.margin);
    outer->addStretch(1);
    auto *column = new QWidget(this);
    column->setMaximumWidth(style.maxWidth);
    auto *list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(style.spacing);
    auto *title = new QLabel(QStringLiteral("Welcome to Dovel Fennet ♡"), column);
    QFont titleFont = title->font();
    titleFont.setPixelSize(style.titlePixels);
    titleFont.setBold(true);
    title->setFont(titleFont);
    list->addWidget(title);
    auto *intro = new QLabel(QStringLiteral("Three little steps to your first hello. Your friends "
                                            "will appear on your desktop once they accept."),
                             column);
    intro->setProperty("variant", QStringLiteral("muted"));
    intro->setWordWrap(true);
    list->addWidget(intro);

    // Adds one card to the list and its mark to _marks. The calls must run in step order, because
    // refresh() finds a mark by its position. Capturing locals by reference works because the
    // helper is used only inside the constructor; connect keeps its own copy of onClick.
    const auto step = [&](int number,
                          const QString &heading,
                          const QString &explanation,
                          const QString &button,
                          const std::function<void()> &onClick) {
        auto *card = new QFrame(column);
        card->setProperty("variant", QStringLiteral("card"));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(style.padding, style.padding, style.padding, style.padding);
        row->setSpacing(style.spacing);
        auto *mark = new StepMark(number, card);
        _marks.push_back(mark);
        row->addWidget(mark, 0, Qt::AlignTop);
        auto *words = new QVBoxLayout;
        words->setSpacing(2);
        auto *headline = new QLabel(heading, card);
        QFont bold = headline->font();
        bold.setBold(true);
        headline->setFont(bold);
        words->addWidget(headline);
        auto *text = new QLabel(explanation, card);
        text->setProperty("variant", QStringLiteral("muted"));
        text->setWordWrap(true);
        words->addWidget(text);
        row->addLayout(words, 1);
        // Step 2 passes no button text, so its empty function is never connected. Calling an empty
        // std::function would throw.
        if (!button.isEmpty()) {
            auto *open = new QPushButton(button, card);
            open->setProperty("variant", QStringLiteral("outlined"));
            open->setCursor(Qt::PointingHandCursor);
            connect(open, &QPushButton::clicked, this, onClick);
            row->addWidget(open, 0, Qt::AlignVCenter);
        }
        list->addWidget(card);
    };
    step(1,
         QStringLiteral("Choose your character"),
         QStringLiteral("How you will appear on your friends' screens."),
         QStringLiteral("Open Studio"),
         [this] { _parts.openStudio(); });
    step(2,
         QStringLiteral("Invite your first friend"),
         QStringLiteral("Tap \"Add a friend\" and search for your friend's Dovel ID."),
         QString(),
         {});
    auto *paste = new QPushButton(QStringLiteral("📋  Paste a friend's link"), column);
    paste->setProperty("variant", QStringLiteral("text"));
    paste->setAccessibleName(QStringLiteral("Paste a friend's link"));
    paste->setCursor(Qt::PointingHandCursor);
    // A click handler cannot wait for a coroutine, so the task goes to detach, with a text that
    // names the work.
    connect(paste, &QPushButton::clicked, this, [this] {
        detach(pasteLink(), QStringLiteral("pasting a friend's link"));
    });
    list->addWidget(paste, 0, Qt::AlignLeft);
    step(3,
         QStringLiteral("Say hi to Fennet meanwhile"),
         QStringLiteral("Your tiny AI friend is here while you wait."),
         QStringLiteral("Open Fennet"),
         [this] { _parts.openFennet(); });
    // Centred between stretches rather than aligned, so the wrapped texts get their height.
    auto *middle = new QHBoxLayout;
    middle->addStretch(1);
    // The column gets 100 of 102 parts of the width until it reaches its maximum of 560, and the
    // two stretches share what is left. In a space 510 wide it is about 500 wide.
    middle->addWidget(column, 100);
    middle->addStretch(1);
    outer->addLayout(middle);
    outer->addStretch(1);

    connect(&_parts.state, &AppState::changed, this, &GettingStarted::refresh);
    connect(&_parts.avatars, &AvatarStore::changed, this, &GettingStarted::refresh);
    // The signals tell only of later changes, so the first state is read here, once _marks holds
    // the steps.
    refresh();
}

GettingStarted::~GettingStarted() = default;

// Reads the marks and not the state, so the result is what the cards show, in step order.
std::vector<bool> GettingStarted::stepsDone() const
{
    std::vector<bool> done;
    for (const StepMark *mark : _marks)
        done.push_back(mark->done());
    return done;
}

void GettingStarted::refresh()
{
    const auto &snapshot = _parts.state.snapshot();
    // Without a snapshot the step counts as open. With one, a main picture in the avatar store or
    // a character other than "fox" completes it: "fox" with no picture is open, "cat" is done.
    const bool character = snapshot
        && (_parts.avatars.hasMain(snapshot->profile.id())
            || snapshot->profile.character() != QLatin1String("fox"));
    _marks[0]->setDone(character);
    // Follows the list as it is now: if the last outgoing request goes away, the step shows its
    // number again.
    _marks[1]->setDone(!_parts.state.outgoingRequests().isEmpty());
}

QCoro::Task<> GettingStarted::pasteLink()
{
    AppState &state = _parts.state;
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    // There is no link when the text holds no match and also when the configured host is empty;
    // both give the same message.
    const std::optional<QString> link = friendLinkIn(text, state.auth().config().siteHost());
    if (!link) {
        say(this, kNoLink);
        co_return;
    }
    // The lambda refers to locals of this coroutine, which stay alive in its frame during the
    // wait. The result has to be checked before this is used again: on false the coroutine ends
    // without calling say(), which needs the widget.
    const bool stayed
        = co_await whileAlive(this, [&state, &link] { return state.addFriend(*link); });
    if (!stayed)
        co_return;
    // An empty error text is taken as success, so it has to be read after the wait and not before.
    say(this, state.error().isEmpty() ? kSent : state.error());
}

EmptyHint::EmptyHint(QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->addStretch(1);
    const QImage cat = AssetPictures::defaults().picture(kCatAsset);
    // A picture that cannot be had leaves _picture null and adds no label, so the hint text stands
    // alone. Otherwise the width follows the fixed height: 200 by 260 becomes 100 by 130.
    if (!cat.isNull()) {
        _picture = cat.scaledToHeight(kPictureHeight, Qt::SmoothTransformation);
        auto *picture = new QLabel(this);
        picture->setPixmap(QPixmap::fromImage(_picture));
        picture->setAlignment(Qt::AlignCenter);
        column->addWidget(picture);
    }
    auto *hint = new QLabel(QStringLiteral("Pick a friend to send a little something."), this);
    hint->setProperty("variant", QStringLiteral("muted"));
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    column->addStretch(1);
}

} // namespace df
