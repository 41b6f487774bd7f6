/*
 * Lists a friend's planned sends as chips in a row, or shows a notice with an OK button when there
 * are none. The store of sends holds the truth: its changed signal and setFriend both lead to
 * refresh, which reads the plans and the notice again and brings the widgets in line. The buttons
 * only ask the store to act and leave the chips alone; what they did shows at the next refresh.
 * With neither plans nor a notice the strip hides itself.
 */
#include "planned_strip.h"

#include "chat/chat_text.h"
#include "chat/chat_widgets.h"
#include "reminders/reminders.h"
#include "widgets/chat_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <df_core/async.h>

namespace df {
namespace {

// The property under which a chip keeps its whole text, so chipTexts can read it back without
// looking for the label.
const char *const kChipText = "chipText";

} // namespace

PlannedStrip::PlannedStrip(ScheduledSends &sends,
                           const Catalogue &catalogue,
                           QString friendId,
                           QWidget *parent,
                           ChatStyle style)
    : QWidget(parent)
    , _sends(sends)
    , _catalogue(catalogue)
    , _friendId(std::move(friendId))
    , _style(style)
    , _row(new QHBoxLayout(this))
    , _title(chatLabel(this, TextTone::plain, style.stripPixels, QFont::DemiBold))
    , _notice(chatLabel(this, TextTone::error, style.stripPixels))
    , _ok(new QPushButton(QStringLiteral("OK"), this))
{
    _row->setContentsMargins(16, 6, 16, 6);
    _row->setSpacing(_style.tileSpacing);
    _title->setText(QStringLiteral("Planned:"));
    _notice->setWordWrap(true);
    _ok->setProperty("variant", QStringLiteral("text"));
    _ok->setCursor(Qt::PointingHandCursor);
    _row->addWidget(_title);
    _row->addWidget(_notice, 1);
    _row->addStretch(1);
    _row->addWidget(_ok);
    connect(_ok, &QPushButton::clicked, this, [this] { _sends.clearNotice(); });
    // Connected before the first refresh, so the strip follows the store from the start.
    connect(&_sends, &ScheduledSends::changed, this, &PlannedStrip::refresh);
    refresh();
}

PlannedStrip::~PlannedStrip() = default;

void PlannedStrip::setFriend(QString friendId)
{
    if (friendId == _friendId)
        return;
    _friendId = std::move(friendId);
    refresh();
}

void PlannedStrip::refresh()
{
    const QList<ScheduledSend> planned = _sends.forFriend(_friendId);
    const std::optional<QString> notice = _sends.notice();
    // While the friend has planned sends the notice waits.
    const bool showsNotice = planned.isEmpty() && notice.has_value();

    // Chips are rebuilt only when the list differs, so a change that leaves this friend's plans
    // alone keeps the buttons under the pointer.
    if (planned != _shown) {
        // A chip may go while its own delete control is still reporting the click.
        for (QWidget *chip : std::as_const(_chips)) {
            // Deletion waits for the event loop, so without hiding, the old chip would stay on
            // screen beside the new ones until then.
            chip->hide();
            _row->removeWidget(chip);
            chip->deleteLater();
        }
        _chips.clear();
        _shown = planned;
        // Chips go right after the title and before the notice; counting up keeps them in the
        // list's order.
        int at = _row->indexOf(_title) + 1;
        for (const ScheduledSend &send : planned) {
            // A spark the catalogue does not know still gets a chip, titled "Spark", so it can be
            // taken back.
            const auto spark = _catalogue.spark(send.sparkId);
            const QString text = (spark ? spark->title : QStringLiteral("Spark"))
                + QStringLiteral(" · ") + whenText(send.at);
            auto *chip = new QFrame(this);
            chip->setProperty("variant", QStringLiteral("card"));
            chip->setProperty(kChipText, text);
            auto *line = new QHBoxLayout(chip);
            line->setContentsMargins(12, 2, 4, 2);
            line->setSpacing(4);
            auto *label = new QLabel(text, chip);
            label->setTextFormat(Qt::PlainText);
            line->addWidget(label);
            auto *remove = new QToolButton(chip);
            remove->setIcon(chatIcon(ChatGlyph::cross, _style.colors.muted, 14));
            remove->setToolTip(QStringLiteral("Do not send"));
            remove->setAccessibleName(QStringLiteral("Do not send"));
            remove->setAutoRaise(true);
            remove->setCursor(Qt::PointingHandCursor);
            line->addWidget(remove);
            // The id is copied because `send` refers to an element of a list local to refresh,
            // long gone when the click comes.
            connect(remove, &QToolButton::clicked, this, [this, id = send.id] {
                detach(_sends.remove(id), QStringLiteral("Taking back a planned spark"));
            });
            _row->insertWidget(at++, chip);
            _chips << chip;
        }
    }
    _title->setVisible(!planned.isEmpty());
    _notice->setText(showsNotice ? *notice : QString());
    _notice->setVisible(showsNotice);
    _ok->setVisible(showsNotice);
    // The ground colour depends on this flag, so a repaint is asked for only when it flips.
    if (showsNotice != _showsNotice) {
        _showsNotice = showsNotice;
        update();
    }
    setVisible(!planned.isEmpty() || showsNotice);
}

QStringList PlannedStrip::chipTexts() const
{
    QStringList texts;
    for (const QWidget *chip : _chips)
        texts << chip->property(kChipText).toString();
    return texts;
}

QList<QToolButton *> PlannedStrip::removeButtons() const
{
    QList<QToolButton *> buttons;
    for (QWidget *chip : _chips)
        buttons << chip->findChild<QToolButton *>();
    return buttons;
}

QString PlannedStrip::noticeText() const
{
    // Visibility is asked relative to the strip, so the text is found even while the window around
    // it is not shown.
    return _notice->isVisibleTo(this) ? _notice->text() : QString();
}

void PlannedStrip::paintEvent(QPaintEvent *)
{
    QColor ground = _style.colors.lavender;
    ground.setAlphaF(_style.plannedOpacity);
    // A notice replaces the translucent lavender with its own ground, as a colour of its own
    // rather than a blend.
    if (_showsNotice)
        ground = _style.colors.paleRose;
    QPainter(this).fillRect(rect(), ground);
}

} // namespace df
