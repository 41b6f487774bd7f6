/*
 * Builds the pop-up card for one invitation and keeps its text and buttons current. The
 * constructor lays out the host's figure, the line and the buttons, then puts the card in place or
 * starts a tween. A tween step stores the entrance, sets the opacity and emits entranceMoved, upon
 * which the owner moves the card by drop(). The buttons hand the stored party to the watch centre.
 * The card listens to neither the centre nor the app state, so its owner must call refresh() when
 * they change.
 */
#include "watch/watch_invite_card.h"

#include "state/app_state.h"
#include "watch/person_box.h"
#include "watch/room/watch_center.h"
#include "widgets/emoji_scope.h"
#include "widgets/flow_layout.h"
#include "widgets/laid_out_label.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <df_core/async.h>
#include <df_core/text.h>
#include <df_motion/kit/tween.h>

namespace df {

// Ids are compared in upper case, so letter case alone never makes the host or this user one of
// the others. A party of the host, this user and two more ends in " and 2 more". Without a
// snapshot the own id is empty, and this user, if a member, is counted too.
QString WatchInviteCard::invitationLine(const AppState &state, const api::WatchParty &party)
{
    const std::optional<api::Profile> host = state.personById(party.host);
    const QString name = host ? state.displayName(*host) : QStringLiteral("A friend");
    const QString own = state.snapshot() ? state.snapshot()->profile.id().toUpper() : QString();
    int others = 0;
    for (const api::WatchMember &member : party.members) {
        const QString id = member.id.toUpper();
        if (id != party.host.toUpper() && id != own)
            ++others;
    }
    if (others == 0)
        return name + QStringLiteral(" wants to watch something with you");
    return name + QStringLiteral(" wants to watch something with you and ")
        + QString::number(others) + QStringLiteral(" more");
}

WatchInviteCard::WatchInviteCard(WatchCenter &center,
                                 AppState &state,
                                 api::WatchParty party,
                                 bool still,
                                 kit::FrameClock &frames,
                                 QWidget *parent,
                                 InviteCardStyle style)
    : QFrame(parent)
    , _center(center)
    , _state(state)
    , _party(std::move(party))
    , _style(style)
    , _fade(new QGraphicsOpacityEffect(this))
    , _rise(std::make_unique<kit::Tween>(
          frames, Millis(_style.entranceMs), QEasingCurve::OutElastic, [this] {
              // The elastic curve passes 1 before it settles. The raw value is kept for drop(), so
              // the card swings above its place, while the opacity must stay within 0 to 1.
              _entrance = _rise->value();
              _fade->setOpacity(std::clamp(_entrance, 0.0, 1.0));
              Q_EMIT entranceMoved();
          }))
{
    setObjectName(QStringLiteral("inviteCard"));
    setFixedWidth(_style.width);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(_style.padding, _style.padding, _style.padding, _style.padding);
    row->setSpacing(_style.gap);

    auto *figure = new QWidget(this);
    figure->setFixedSize(_style.personBox);
    _host = new PersonBox(_style.personBox,
                          _style.personSize,
                          _state.catalogue().gesture(QStringLiteral("wave")),
                          figure);
    auto *popcorn = new LaidOutLabel(QStringLiteral("🍿"), figure, false);
    popcorn->setProperty("variant", QStringLiteral("invitePopcorn"));
    // No layout sizes this label, so it takes its own size before move() reads it.
    popcorn->adjustSize();
    // Over the figure's bottom-right corner, a little beyond its right edge.
    popcorn->move(_style.personBox.width() + 4 - popcorn->width(),
                  _style.personBox.height() - popcorn->height());
    popcorn->raise();
    row->addWidget(figure, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    auto *caption = new LaidOutLabel(QStringLiteral("🛋️ Vezor"), this, false);
    caption->setProperty("variant", QStringLiteral("inviteCaption"));
    column->addWidget(caption);
    column->addSpacing(2);
    _line = new LaidOutLabel(QString(), this);
    // A font rather than a style sheet, so the metrics that cut the line are the ones drawn.
    QFont lineFont = _line->font();
    lineFont.setPixelSize(_style.linePixels);
    lineFont.setBold(true);
    _line->setFont(lineFont);
    column->addWidget(_line);
    column->addSpacing(6);
    auto *buttons = new QWidget(this);
    auto *flow = new FlowLayout(buttons, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    _join = new QPushButton(QStringLiteral("Join"), buttons);
    _join->setProperty("variant", QStringLiteral("filled"));
    _camera = new QPushButton(QStringLiteral("📹 With camera"), buttons);
    _camera->setProperty("variant", QStringLiteral("outlined"));
    _notNow = new QPushButton(QStringLiteral("Not now"), buttons);
    _notNow->setProperty("variant", QStringLiteral("text"));
    for (QPushButton *button : { _join, _camera, _notNow }) {
        button->setProperty("compact", true);
        flow->addWidget(button);
    }
    column->addWidget(buttons);
    row->addLayout(column, 1);

    connect(_join, &QPushButton::clicked, this, [this] {
        detach(_center.accept(_party, false), QStringLiteral("watch: joining"));
    });
    connect(_camera, &QPushButton::clicked, this, [this] {
        detach(_center.accept(_party, true), QStringLiteral("watch: joining with the camera"));
    });
    connect(_notNow, &QPushButton::clicked, this, [this] {
        detach(_center.decline(_party), QStringLiteral("watch: not now"));
    });

    setGraphicsEffect(_fade);
    // A still card never starts the tween, so its final values are set here by hand.
    if (still) {
        _entrance = 1.0;
        _fade->setOpacity(1.0);
    } else {
        _entrance = 0.0;
        _fade->setOpacity(0.0);
        _rise->jump(0);
        _rise->aim(1);
    }
    refresh();
}

// Defined here, where kit::Tween is a complete type: the header only declares it, and the
// unique_ptr needs the whole type to delete it.
WatchInviteCard::~WatchInviteCard() = default;

QString WatchInviteCard::line() const
{
    return _line->text();
}

bool WatchInviteCard::showsHost() const
{
    return _host->person() != nullptr;
}

int WatchInviteCard::drop() const
{
    // With a rise of 40, an entrance of 0 gives 40 pixels below the place, 0.5 gives 20, and an
    // overshoot to 1.1 gives -4, which is above it.
    return int(std::lround((1.0 - _entrance) * _style.rise));
}

void WatchInviteCard::refresh()
{
    _host->setPerson(_state.personById(_party.host));
    const QString line = invitationLine(_state, _party);
    // At most three lines, the last cut with an ellipsis; the host's name is a friend's text, so
    // only what can show is measured. A line that shows whole is left to the label to wrap.
    const QFont font = _line->font();
    // What the paddings, the figure and the gap leave for text: 340 - 28 - 64 - 10 = 238 pixels
    // with the default style.
    const int width = _style.width - 2 * _style.padding - _style.personBox.width() - _style.gap;
    kit::EmojiPictures &pictures = EmojiScope::of(_line);
    const QStringList lines
        = elidedLines(line, _style.lines, width, [&pictures, &font](const QString &part) {
              return pictures.advanceOf(part, font);
          });
    // If the pieces joined by spaces give back the whole line, nothing was cut. Otherwise the
    // breaks measured above are kept as line feeds, so the label shows the same lines.
    const QString shown
        = lines.join(QLatin1Char(' ')) == line ? line : lines.join(QLatin1Char('\n'));
    _line->setText(shown);
    // Not now stays enabled while the centre is busy; only the two ways of joining wait.
    const bool busy = _center.busy();
    _join->setEnabled(!busy);
    _camera->setEnabled(!busy);
}

} // namespace df
