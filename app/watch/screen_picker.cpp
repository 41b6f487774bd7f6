/*
 * Lets the user choose a screen or window and hands the choice to the room. The coroutine at the
 * end drives it: it awaits the room's list, opens either the dialog of tiles or the help dialog,
 * turns the dialog's result code back into a list index, and asks the room to share that entry.
 * Widgets and room may be destroyed while it is suspended, so it holds both weakly and checks them
 * again after waiting. The tiles are buttons whose box comes from the style sheet, with a child
 * that draws the thumbnail.
 */
#include "watch/screen_picker.h"

#include "watch/room/watch_room.h"
#include "widgets/dialog_result.h"
#include "widgets/emoji_scope.h"
#include "widgets/emoji_text.h"
#include "widgets/flow_layout.h"
#include "widgets/laid_out_label.h"
#include "widgets/message_area.h"
#include "widgets/theme_colors.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

namespace df {

namespace {

const QString kPickerNote = QStringLiteral(
    "Friends see it instead of your camera. Netflix, Prime and other paid services show black "
    "when shared (they block it); use the browser mode for those. Sound is not shared, so play "
    "videos with your friends using the other modes.");

// Said where the desktop offers nothing to capture: on Linux that means no X11 session.
const QString kNothingOffered = QStringLiteral(
    "This desktop offered no screens or windows to share. Screen sharing needs an X11 session.");

// The picture of one tile: the thumbnail covering a 16:9 box, else a pale box with an icon.
class ScreenTilePicture : public QWidget
{
public:
    ScreenTilePicture(const ScreenChoice &choice, int width, int radius, QWidget *parent)
        : QWidget(parent)
        , _screen(choice.isScreen)
        , _radius(radius)
    {
        // Whole-number arithmetic drops the fraction: the default tile passes 148 here, and 148 *
        // 9 / 16 gives a height of 83.
        setFixedSize(width, width * 9 / 16);
        // A missing thumbnail and bytes that do not decode as PNG both leave the image null, and
        // that is what painting tests to fall back to the icon.
        if (choice.thumbnail)
            _picture = QImage::fromData(*choice.thumbnail, "PNG");
    }

    bool hasPicture() const { return !_picture.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColors colors;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), _radius, _radius);
        // The clip rounds the corners of whatever is painted next, thumbnail or pale box, and also
        // cuts off the part of a thumbnail that overshoots the box.
        painter.setClipPath(clip);
        if (!_picture.isNull()) {
            // Expanding keeps the proportions and fills the box, so one side may come out longer
            // than it; the offset below is then negative and centres the picture. A 400 by 300
            // thumbnail in a 148 by 83 box becomes 148 by 111 and is drawn at y = (83 - 111) / 2 =
            // -14.
            const QImage cover
                = _picture.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            painter.drawImage(
                QPoint((width() - cover.width()) / 2, (height() - cover.height()) / 2), cover);
            return;
        }
        painter.fillRect(rect(), colors.lavender);
        QFont font = this->font();
        font.setPixelSize(height() / 3);
        painter.setFont(font);
        painter.setPen(colors.plum);
        if (!drawEmojiText(EmojiScope::of(this),
                           painter,
                           rect(),
                           Qt::AlignCenter,
                           _screen ? QStringLiteral("🖥️") : QStringLiteral("🪟")))
            paintAgainLater(this);
    }

private:
    const bool _screen;
    const int _radius;
    QImage _picture;
};

// A button to whatever presses it: the mouse, the keyboard or a screen reader's action.
class ScreenTile : public QAbstractButton
{
public:
    ScreenTile(const ScreenChoice &choice, const ScreenPickerStyle &style, QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("screenTile"));
        // Its name, not its text: a window's title may hold '&', which a button's text would take
        // for a shortcut.
        setAccessibleName(choice.name);
        setCursor(Qt::PointingHandCursor);
        setFixedWidth(style.tileWidth);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(6, 6, 6, 6);
        column->setSpacing(6);
        // The 12 taken off is the layout's margin of 6 on both sides, so a tile of 160 leaves 148
        // for the picture and the name. A change to the margins must change both subtractions.
        column->addWidget(
            new ScreenTilePicture(choice, style.tileWidth - 12, style.pictureRadius, this));
        // A window's title, which may hold emoji.
        auto *name = new LaidOutLabel(QString(), this, false);
        // The name is cut once, which is enough because the tile's width is fixed; the accessible
        // name above keeps it whole.
        name->setText(
            elidedEmojiText(EmojiScope::of(name), choice.name, name->font(), style.tileWidth - 12));
        name->setToolTip(QString());
        column->addWidget(name);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The sheet's box for the tile; its picture and name are children.
        QStyleOption option;
        // QAbstractButton paints nothing itself, so the style has to be asked for the sheet's
        // background and border. The option carries the widget's current state, such as enabled or
        // focused, for the rules that depend on it.
        option.initFrom(this);
        QPainter painter(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
};

} // namespace

ScreenPickerDialog::ScreenPickerDialog(const QList<ScreenChoice> &choices,
                                       QWidget *parent,
                                       ScreenPickerStyle style)
    : QDialog(parent)
{
    setWindowTitle(kTitle);
    setModal(true);
    setMinimumWidth(style.dialogWidth);
    auto *column = new QVBoxLayout(this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Has no parent yet: the scroll area takes ownership in setWidget below.
    auto *inside = new QWidget;
    auto *content = new QVBoxLayout(inside);
    auto *heading = new QLabel(kTitle, inside);
    heading->setProperty("variant", QStringLiteral("dialogHeading"));
    content->addWidget(heading);
    auto *note = new QLabel(kPickerNote, inside);
    note->setWordWrap(true);
    content->addWidget(note);
    auto *tilesArea = new QWidget(inside);
    auto *flow = new FlowLayout(tilesArea, style.tileGap);
    for (int i = 0; i < choices.size(); ++i) {
        auto *tile = new ScreenTile(choices[i], style, tilesArea);
        // The index is captured by value, so each tile closes with its own code: the third gives
        // 102. Starting at kChose keeps the codes clear of QDialog's own Rejected (0) and Accepted
        // (1).
        connect(tile, &QAbstractButton::clicked, this, [this, i] { done(kChose + i); });
        flow->addWidget(tile);
        _tiles << tile;
    }
    content->addWidget(tilesArea);
    // Takes the spare height when the scroll area stretches the content, so the tiles stay under
    // the note.
    content->addStretch(1);
    scroll->setWidget(inside);
    column->addWidget(scroll, 1);
    // Sits outside the scroll area, so Cancel stays in view however many tiles there are.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    resize(style.dialogWidth, 460);
}

// Returns the dialog without showing it; the caller does that. Close has the reject role in a
// button box, so the button and Escape end the dialog the same way.
QDialog *screenPermissionHelp(QWidget *parent, ScreenPickerStyle style)
{
    auto *dialog = new QDialog(parent);
    dialog->setWindowTitle(QStringLiteral("Allow screen sharing"));
    dialog->setModal(true);
    auto *column = new QVBoxLayout(dialog);
    auto *heading = new QLabel(QStringLiteral("Allow screen sharing"), dialog);
    heading->setProperty("variant", QStringLiteral("dialogHeading"));
    column->addWidget(heading);
    auto *text = new QLabel(kNothingOffered, dialog);
    text->setWordWrap(true);
    text->setFixedWidth(style.helpWidth);
    column->addWidget(text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    return dialog;
}

QCoro::Task<> pickScreenToShare(QWidget *context, WatchRoom &room)
{
    const QPointer<QWidget> view(context);
    const QPointer<WatchRoom> guard(&room);
    QCoro::Task<QList<ScreenChoice>> listing = room.screens();
    const QList<ScreenChoice> choices = co_await std::move(listing);
    // A hidden or destroyed view, or a room that went away while the list was being made, ends the
    // attempt before a dialog opens.
    if (!view || !view->isVisible() || !guard)
        co_return;
    if (choices.isEmpty()) {
        QCoro::Task<int> helping = dialogResult(screenPermissionHelp(view));
        co_await std::move(helping);
        co_return;
    }
    QCoro::Task<int> picking = dialogResult(new ScreenPickerDialog(choices, view));
    const int result = co_await std::move(picking);
    // Undoes the tile's offset: 102 becomes index 2, while a cancelled dialog's 0 becomes -100 and
    // fails the range check. The list lives in the coroutine's frame, so the index still means the
    // same entry after the wait.
    const int index = result - ScreenPickerDialog::kChose;
    // Only the room is needed from here on; the view matters again just for showing an error.
    if (!guard || index < 0 || index >= choices.size())
        co_return;
    QCoro::Task<std::optional<QString>> sharing = guard->shareScreen(choices[index].id);
    const std::optional<QString> error = co_await std::move(sharing);
    if (error && view && view->isVisible())
        say(view, *error, kShareErrorShown);
}

} // namespace df
