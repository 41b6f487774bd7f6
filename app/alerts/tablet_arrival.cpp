#include "tablet_arrival.h"

#include "avatars/character_view.h"
#include "desktop/device_prefs.h"
#include "state/app_state.h"

#include <QAccessibleWidget>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <df_motion/kit/tween.h>

namespace df {
namespace {

// The light veil over the app that holds the banner's content.
class Veil : public QWidget
{
public:
    Veil(QColor colour, QWidget *parent)
        : QWidget(parent)
        , _colour(colour)
    { }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), _colour); }

private:
    QColor _colour;
};

// The friend's words in a speech bubble: centred lines at a fixed line height, never rich text.
class SpeechBubble : public QWidget
{
public:
    SpeechBubble(const QString &text, const TabletArrivalStyle &style, QWidget *parent)
        : QWidget(parent)
        , _text(text)
        , _style(style)
    {
        _font = font();
        _font.setPixelSize(style.bubbleTextPx);
        _lineHeight = qRound(style.bubbleTextPx * style.bubbleLineHeight);
        layOut();
        setFixedSize(sizeHint());
    }

    const QString &text() const { return _text; }
    QSize sizeHint() const override
    {
        return { _widest + 2 * _style.bubblePaddingX + 2,
                 _lines * _lineHeight + 2 * _style.bubblePaddingY + 2 };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(_style.colors.lineGrey, 1));
        painter.setBrush(_style.colors.white);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                _style.bubbleRadius,
                                _style.bubbleRadius);
        painter.setPen(_style.colors.ink);
        // The lines are centred in the room they were laid out in; the bubble is as wide as the
        // widest of them.
        const int room = _style.bubbleWidest - 2 * _style.bubblePaddingX - 2;
        _layout->draw(
            &painter,
            QPointF(1 + _style.bubblePaddingX - (room - _widest) / 2.0, 1 + _style.bubblePaddingY));
    }

private:
    // Breaks the text into lines that fit the widest the bubble may be.
    void layOut()
    {
        const int room = _style.bubbleWidest - 2 * _style.bubblePaddingX - 2;
        _layout = std::make_unique<QTextLayout>(_text, _font);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        _layout->setTextOption(option);
        // Kept with its glyphs for painting: shaping again decodes every colour emoji again.
        _layout->setCacheEnabled(true);
        _layout->beginLayout();
        int y = 0;
        for (QTextLine line = _layout->createLine(); line.isValid(); line = _layout->createLine()) {
            line.setLineWidth(room);
            // Each line centred in its fixed line height.
            line.setPosition(QPointF(0, y + (_lineHeight - line.height()) / 2));
            y += _lineHeight;
            ++_lines;
            _widest = std::max(_widest, int(std::ceil(line.naturalTextWidth())));
        }
        _layout->endLayout();
        _widest = std::min(_widest, room);
    }

    QString _text;
    TabletArrivalStyle _style;
    QFont _font;
    int _lineHeight = 0;
    std::unique_ptr<QTextLayout> _layout;
    int _lines = 0;
    int _widest = 0;
};

// For assistive technology the whole banner is one button, named with what arrived.
QAccessibleInterface *bannerAccessible(const QString &key, QObject *object)
{
    if (key != QLatin1String("df::TabletArrival") || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Button);
}

// Its look is the app's rule for the variant.
QLabel *label(const QString &text, const QString &variant, QWidget *parent)
{
    auto *made = new QLabel(text, parent);
    made->setTextFormat(Qt::PlainText);
    made->setAlignment(Qt::AlignCenter);
    made->setProperty("variant", variant);
    return made;
}

} // namespace

TabletArrival::TabletArrival(CompanionFeed &feed,
                             AppState &state,
                             kit::FrameClock &frames,
                             bool reduceMotion,
                             QWidget *parent,
                             Style style)
    : QWidget(parent)
    , _feed(feed)
    , _state(state)
    , _frames(frames)
    , _reduceMotion(reduceMotion)
    , _style(std::move(style))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    static const bool accessible = [] {
        QAccessible::installFactory(bannerAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    connect(&_feed, &CompanionFeed::changed, this, &TabletArrival::feedChanged);
    _fade = std::make_unique<kit::Tween>(
        _frames, Millis(_style.fade), QEasingCurve::Linear, [this] { fadeStep(); }, 1);
}

TabletArrival::~TabletArrival() = default;

double TabletArrival::fadedIn() const
{
    return _fade->value();
}

int TabletArrival::characterSize(QSize space, const Style &style)
{
    const int side = std::min(space.width(), space.height());
    return std::clamp(
        int(side * style.characterShare), style.smallestCharacter, style.largestCharacter);
}

std::optional<QString> TabletArrival::bubbleText() const
{
    if (!_bubble)
        return std::nullopt;
    return static_cast<const SpeechBubble *>(_bubble.data())->text();
}

QWidget *TabletArrival::bubble() const
{
    return _bubble;
}

QLabel *TabletArrival::nameLine() const
{
    return _banner ? _banner->findChild<QLabel *>(QStringLiteral("name")) : nullptr;
}

CharacterView *TabletArrival::character() const
{
    return _banner ? _banner->findChild<CharacterView *>() : nullptr;
}

void TabletArrival::feedChanged()
{
    QString own;
    if (const auto &snapshot = _state.snapshot())
        own = snapshot->profile.id().toUpper();
    // The friend who entered the feed last wins; the user's own sends are in the feed too.
    std::optional<CompanionEvent> latest;
    for (const QString &id : _feed.orderedIds()) {
        if (id == own)
            continue;
        std::optional<CompanionEvent> event = _feed.eventFor(id);
        if (!event || event->serial == _dismissed)
            continue;
        latest = std::move(event);
    }
    const bool same = latest && _shown ? latest->serial == _shown->serial : !latest && !_shown;
    if (same)
        return;
    _shown = std::move(latest);
    rebuild();
}

void TabletArrival::rebuild()
{
    // What showed until now fades out under what comes.
    _previous = _reduceMotion || !_covers ? QPixmap() : grab();
    delete _banner;
    _banner = nullptr;

    const std::optional<api::Profile> person
        = _shown ? _state.personById(_shown->personId) : std::nullopt;
    _covers = person.has_value();
    setAttribute(Qt::WA_TransparentForMouseEvents, !_covers);
    setAccessibleName(QString());
    if (_covers) {
        const QString name = _state.displayName(*person);
        const QString announced = name + QStringLiteral(": ") + _shown->gesture.title
            + QStringLiteral(". ") + _shown->text;
        setAccessibleName(announced);
        QAccessibleEvent told(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&told);

        QColor veil = _style.colors.cream;
        veil.setAlphaF(float(_style.veilOpacity));
        _banner = new Veil(veil, this);
        _banner->setGeometry(rect());
        // Every click lands on the layer, which closes the banner.
        _banner->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *column = new QVBoxLayout(_banner);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addStretch();
        if (!_shown->text.trimmed().isEmpty()) {
            _bubble = new SpeechBubble(_shown->text, _style, _banner);
            column->addWidget(_bubble, 0, Qt::AlignHCenter);
            column->addSpacing(_style.aboveCharacter);
        }
        CharacterView::State acting;
        acting.gesture = _shown->gesture;
        acting.size = characterSize(size(), _style);
        acting.still = _reduceMotion;
        auto *character = new CharacterView(*person, acting, _banner);
        column->addItem(character->boxItem(Qt::AlignHCenter));
        column->addSpacing(_style.belowCharacter);
        auto *nameLine = label(name + QStringLiteral(" · ") + _shown->gesture.title,
                               QStringLiteral("arrivalName"),
                               _banner);
        nameLine->setObjectName(QStringLiteral("name"));
        column->addWidget(nameLine, 0, Qt::AlignHCenter);
        column->addSpacing(_style.aboveHint);
        column->addWidget(
            label(QStringLiteral("Tap anywhere to close"), QStringLiteral("arrivalHint"), _banner),
            0,
            Qt::AlignHCenter);
        column->addStretch();
        _banner->show();
    }
    startFade();
}

void TabletArrival::startFade()
{
    if (_reduceMotion) {
        _fade->jump(1);
        update();
        return;
    }
    _fade->jump(0);
    if (_banner) {
        // An effect, not the painter's opacity: the bubble, the acting character and the lines
        // are widgets of their own and must fade with the veil.
        auto *effect = new QGraphicsOpacityEffect(_banner);
        effect->setOpacity(0);
        _banner->setGraphicsEffect(effect);
    }
    _fade->aim(1);
    update();
}

void TabletArrival::fadeStep()
{
    const double fadedIn = _fade->value();
    if (_banner)
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(_banner->graphicsEffect()))
            effect->setOpacity(fadedIn);
    if (!_fade->isRunning()) {
        _previous = QPixmap();
        // Drawn directly again once it is fully in.
        if (_banner)
            _banner->setGraphicsEffect(nullptr);
    }
    update();
}

void TabletArrival::paintEvent(QPaintEvent *)
{
    const double fadedIn = _fade->value();
    if (_previous.isNull() || fadedIn >= 1)
        return;
    QPainter painter(this);
    painter.setOpacity(1 - fadedIn);
    painter.drawPixmap(0, 0, _previous);
}

void TabletArrival::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (!_covers || !_shown)
        return;
    // Closed for good: a newer event of the same person is another event and shows again.
    _dismissed = _shown->serial;
    _shown.reset();
    rebuild();
}

void TabletArrival::resizeEvent(QResizeEvent *)
{
    if (!_banner)
        return;
    _banner->setGeometry(rect());
    if (CharacterView *view = character()) {
        CharacterView::State acting = view->state();
        acting.size = characterSize(size(), _style);
        view->setState(acting);
    }
}

} // namespace df
