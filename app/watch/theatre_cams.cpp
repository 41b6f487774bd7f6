// The camera panel over the theatre: a tile for each camera picture or call still on its way,
// with the person's name and muted badge over it, grown into each new size on the frame clock.

#include "state/app_state.h"
#include "watch/theatre_seats.h"
#include "widgets/emoji_scope.h"
#include "widgets/emoji_text.h"
#include "widgets/plain_label.h"
#include "widgets/theme_theatre.h"

#include <QEasingCurve>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

namespace df::theatre {

// The tile's name in its pill: a child of its own, so it stays over the video view.
class CamTilePill final : public QWidget
{
public:
    explicit CamTilePill(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont bold = font();
        bold.setPixelSize(TheatreType().camLabel);
        bold.setBold(true);
        setFont(bold);
    }

    void setLabel(const QString &label)
    {
        _label = label;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(theatreColors().dark, 153));
        const int radius = TheatreShapes().camName;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        painter.setPen(theatreColors().light);
        _shown.setText(elidedEmojiText(EmojiScope::of(this), _label, font(), width() - 14));
        if (!_shown.draw(EmojiScope::of(this),
                         painter,
                         QRectF(rect()).adjusted(8, 0, -8, 0),
                         Qt::AlignVCenter | Qt::AlignLeft))
            paintAgainLater(this);
    }

private:
    QString _label;
    EmojiText _shown; // the label as its width holds it
};

CamTile::CamTile(
    const CamTileSpec &spec, const QString &label, int side, QWidget *parent, bool retries)
    : QWidget(parent)
    , _pill(new CamTilePill(this))
    , _badge(new MutedBadge(this))
    // A label, not paint: what went wrong is read out like the rest of the theatre.
    , _failedLine(plainLabel(kFailed, this))
    , _connectingLine(plainLabel(kConnecting, this))
{
    _failedLine->setProperty("variant", QStringLiteral("camFailed"));
    _failedLine->setAlignment(Qt::AlignCenter);
    _failedLine->hide();
    _connectingLine->setProperty("variant", QStringLiteral("camConnecting"));
    _connectingLine->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    _connectingLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    _connectingLine->hide();
    if (retries) {
        _tryAgain = new QPushButton(kTryAgain, this);
        _tryAgain->setProperty("variant", QStringLiteral("camRetry"));
        _tryAgain->setCursor(Qt::PointingHandCursor);
        _tryAgain->hide();
        connect(_tryAgain, &QPushButton::clicked, this, &CamTile::triedAgain);
    }
    present(spec, label, side);
}

void CamTile::present(const CamTileSpec &spec, const QString &label, int side)
{
    // The room tells of every change of anyone: a tile that shows the same stays as it is.
    if (spec == _spec && label == _label && side == width() && side == height()
        && (_view || !spec.view))
        return;
    if (spec.view != _spec.view || (spec.view && !_view)) {
        delete _view;
        _view = nullptr;
        if (spec.view && spec.view->renderer)
            _view = spec.view->renderer->newView(spec.view->fit, spec.view->mirrored, this);
        if (_view)
            _view->show();
    }
    _spec = spec;
    _label = label;
    setAccessibleName(label);
    _badge->setVisible(spec.muted);
    // No sound is told over the picture, which may still come.
    const bool soundless = spec.soundMissing;
    const bool failed = soundless || (!_view && spec.link == watch::CallLink::failed);
    _failedLine->setText(soundless ? kNoSound : kFailed);
    _failedLine->setVisible(failed);
    _connectingLine->setVisible(!_view && spec.link == watch::CallLink::connecting);
    if (_tryAgain)
        _tryAgain->setVisible(failed);
    setSide(side);
    place();
    update();
}

void CamTile::setSide(int side)
{
    setFixedSize(side, side);
}

void CamTile::place()
{
    if (_view) {
        const QRect face = rect().adjusted(3, 3, -3, -3);
        _view->setGeometry(face);
        QPainterPath rounded;
        const int radius = TheatreShapes().camFace;
        rounded.addRoundedRect(QRectF(QPointF(0, 0), face.size()), radius, radius);
        _view->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    }
    const int pill = std::max(
        std::min(_pill->fontMetrics().horizontalAdvance(_label) + 20, width() - 12 - 22), 0);
    _pill->setLabel(_label);
    _pill->setGeometry(6, height() - 6 - 20, pill, 20);
    _pill->raise();
    _badge->move(6 + pill + 4, height() - 6 - 20 + 1);
    _badge->raise();
    // The failed line above its button, together in the middle of the face over the pill.
    const QRect room = rect().adjusted(8, 6, -8, -(6 + 20 + 2));
    const QSize button = _tryAgain ? _tryAgain->sizeHint() : QSize(0, 0);
    const int gap = _tryAgain ? 4 : 0;
    const int line = std::min(_failedLine->heightForWidth(room.width()),
                              std::max(room.height() - button.height() - gap, 0));
    const int top = room.top() + std::max(room.height() - line - gap - button.height(), 0) / 2;
    _failedLine->setGeometry(room.left(), top, room.width(), line);
    _failedLine->raise();
    // Under the spinner, in the face's lower half above the name.
    const QRect face = rect().adjusted(8, height() / 2, -8, -30);
    _connectingLine->setGeometry(
        face.left(),
        face.top(),
        face.width(),
        std::min(_connectingLine->heightForWidth(face.width()), std::max(face.height(), 0)));
    if (_tryAgain) {
        _tryAgain->setGeometry(
            QRect(QPoint(room.center().x() - button.width() / 2, top + line + gap), button));
        _tryAgain->raise();
    }
}

void CamTile::resizeEvent(QResizeEvent *)
{
    place();
}

void CamTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient rim(0, 0, width(), 0);
    rim.setColorAt(0, theatreColors().bulbLilac);
    rim.setColorAt(1, theatreColors().peach);
    painter.setPen(Qt::NoPen);
    painter.setBrush(rim);
    const TheatreShapes shapes;
    painter.drawRoundedRect(rect(), shapes.camTile, shapes.camTile);
    painter.setBrush(theatreColors().night);
    const QRectF face = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    painter.drawRoundedRect(face, shapes.camFace, shapes.camFace);
    if (!_view && _spec.link == watch::CallLink::connecting) {
        // The spinner; the words under it are a label of their own, read out.
        painter.setPen(QPen(theatreColors().lightInk, 2.5));
        painter.drawArc(
            QRectF(face.center().x() - 11, face.center().y() - 26, 22, 22), 90 * 16, 270 * 16);
    }
}

} // namespace df::theatre

namespace df {

FloatingCams::FloatingCams(RoomReads &room,
                           AppState &state,
                           kit::FrameClock &frames,
                           QWidget *parent,
                           std::function<void(const QString &)> redial)
    : QWidget(parent)
    , _room(room)
    , _state(state)
    , _redial(std::move(redial))
    , _resize(
          frames, kResize, QEasingCurve::Linear, [this] { place(); }, 1)
    , _panel(new QWidget(this))
    , _sizeButton(new QToolButton(_panel))
    , _column(new QWidget(_panel))
{
    _panel->setObjectName(QStringLiteral("camPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    _panel->installEventFilter(this);
    // The tiles grow or shrink even with reduced motion: it answers the tap.
    _resize.setPlaysWhenReduced(true);
    connect(_sizeButton, &QToolButton::clicked, this, [this] {
        // A tap while the tiles still move carries on from where they are.
        _fromSide = _side;
        _sizeChosen = true;
        _sizeIndex = (_sizeIndex + 1) % 3;
        theatre::replay(_resize);
        refresh();
    });
    connect(&_room, &RoomReads::changed, this, &FloatingCams::refresh);
    // A tile's name follows the person becoming known.
    connect(&_state, &AppState::changed, this, &FloatingCams::refresh);
    refresh();
}

QList<theatre::CamTile *> FloatingCams::tiles() const
{
    QList<theatre::CamTile *> ordered;
    for (const QString &id : _order)
        ordered.append(_tiles.value(id));
    return ordered;
}

int FloatingCams::sideNow() const
{
    if (!_resize.isRunning())
        return tileSize();
    const double eased = QEasingCurve(QEasingCurve::OutBack).valueForProgress(_resize.valueNow());
    return int(std::lround(_fromSide + (tileSize() - _fromSide) * eased));
}

void FloatingCams::dragBy(QPointF movement)
{
    const QList<theatre::CamTile *> shown = tiles();
    const std::optional<QPointF> from
        = _stored ? _stored : std::optional<QPointF>(_panel->geometry().topLeft());
    _stored = theatre::panelPlace(from, size(), _side, int(shown.size())) + movement;
    place();
}

void FloatingCams::keepClear(QRect frame, int controlsTop)
{
    const std::pair<QRect, int> clear { frame, controlsTop };
    if (_clear == clear)
        return;
    _clear = clear;
    place();
}

void FloatingCams::refresh()
{
    const QList<theatre::CamTileSpec> specs = theatre::camTiles(_room);
    QStringList order;
    for (const theatre::CamTileSpec &spec : specs) {
        const QString label
            = spec.id == _room.me() ? QStringLiteral("You") : theatre::nameOf(_state, spec.id);
        theatre::CamTile *tile = _tiles.value(spec.id);
        if (!tile) {
            tile = new theatre::CamTile(spec, label, _side, _column, bool(_redial));
            const QString id = spec.id;
            connect(tile, &theatre::CamTile::triedAgain, this, [this, id] { _redial(id); });
            _tiles.insert(spec.id, tile);
            tile->show();
        } else {
            tile->present(spec, label, _side);
        }
        order.append(spec.id);
    }
    for (auto it = _tiles.begin(); it != _tiles.end();) {
        if (order.contains(it.key())) {
            ++it;
        } else {
            delete it.value();
            it = _tiles.erase(it);
        }
    }
    _order = order;
    const bool bigger = _sizeIndex != 2;
    _sizeButton->setText(bigger ? QStringLiteral("⤢") : QStringLiteral("⤡"));
    _sizeButton->setToolTip(bigger ? QStringLiteral("Bigger") : QStringLiteral("Smaller"));
    _sizeButton->setAccessibleName(_sizeButton->toolTip());
    place();
}

void FloatingCams::place()
{
    _side = sideNow();
    const int count = int(_order.size());
    _panel->setVisible(count > 0);
    if (count == 0) {
        setMask(QRegion(0, 0, 1, 1));
        return;
    }
    // Until it is dragged or sized, the panel starts where it leaves the picture and the controls
    // clear.
    std::optional<QPointF> first;
    if (!_stored && !_sizeChosen && _clear) {
        const theatre::PanelStart start
            = theatre::panelStart(size(), count, QRectF(_clear->first), _clear->second);
        if (start.sizeIndex != _sizeIndex && !_resize.isRunning()) {
            _sizeIndex = start.sizeIndex;
            _side = _fromSide = tileSize();
        }
        first = start.place;
    }
    // While the tiles grow or shrink the panel is laid out round the side they have now.
    const int s = _side;
    const QPointF at = first ? *first : theatre::panelPlace(_stored, size(), s, count);
    const int tall = std::min(count * (s + 8) + 40, int(height() - at.y()));
    _panel->setGeometry(QRect(at.toPoint(), QSize(s + 16, std::max(tall, 0))));
    _sizeButton->setGeometry(s + 16 - 8 - 24, 6, 24, 24);
    _column->setGeometry(8, 34, s, count * (s + 8));
    int y = 0;
    for (theatre::CamTile *tile : tiles()) {
        tile->setSide(s);
        tile->move(0, y);
        y += s + 8;
    }
    // Outside the panel every press reaches the theatre below.
    setMask(QRegion(_panel->geometry()));
}

void FloatingCams::resizeEvent(QResizeEvent *)
{
    place();
}

bool FloatingCams::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _panel)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        _grab = static_cast<QMouseEvent *>(event)->globalPosition();
        return true;
    }
    if (event->type() == QEvent::MouseMove && _grab) {
        const QPointF now = static_cast<QMouseEvent *>(event)->globalPosition();
        dragBy(now - *_grab);
        _grab = now;
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        _grab.reset();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace df
