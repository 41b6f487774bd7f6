/*
 * Builds the page on which a user describes a character, copies a prompt for an outside image
 * tool, uploads the resulting picture and saves it as an avatar. User actions change a few state
 * members (the style, the pictures, the error and the working, saving and saved flags), and
 * refresh() then brings the widgets in line with them. Picking and saving are coroutines that set
 * their flag before suspending. When they come back they first check that the widget still exists,
 * and only then touch its members.
 */
#include "studio/avatar_studio.h"

#include "studio/studio_style.h"
#include "widgets/dialog_result.h"
#include "widgets/flow_layout.h"
#include "widgets/glyphs.h"
#include "widgets/message_area.h"
#include "widgets/theme_colors.h"
#include "widgets/wait_ring.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <df_core/async.h>
#include <df_core/log.h>
#include <df_motion/kit/frame_clock.h>
#include <df_picture/avatar_normalizer.h>
#include <memory>

namespace df {
namespace {

// Plain text format keeps characters such as < in a message or title from being read as markup.
// Only the muted variant gets its own palette; otherwise the label keeps the inherited text
// colour.
QLabel *studioText(const QString &text, QWidget *parent, bool muted = false)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (muted) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ThemeColors().muted);
        label->setPalette(palette);
    }
    return label;
}

// Starts empty and hidden; refresh() fills and shows it when there is an error, and hides it again
// when the error is cleared.
QLabel *errorText(QWidget *parent)
{
    QLabel *label = studioText(QString(), parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ThemeColors().rose);
    label->setPalette(palette);
    label->hide();
    return label;
}

// A step's heading: its number in a lavender badge, then its title in bold.
QWidget *stepHeading(int number, const QString &title, QWidget *parent)
{
    const StudioStyle style;
    const ThemeColors colors;
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 0);
    auto *badge = new QLabel(QString::number(number), row);
    badge->setAlignment(Qt::AlignCenter);
    // The side is twice the radius used in the style sheet below, so the rounded corners meet and
    // the badge is a circle.
    badge->setFixedSize(2 * style.badgeRadius, 2 * style.badgeRadius);
    badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px; "
                                        "font-weight: bold;")
                             .arg(colors.lavender.name(), colors.plum.name())
                             .arg(style.badgeRadius));
    layout->addWidget(badge);
    QLabel *text = studioText(title, row);
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    layout->addWidget(text, 1);
    return row;
}

// The preview's square: the picture fitted with a margin, or the faded placeholder.
class StudioPicture : public QWidget
{
public:
    StudioPicture(QImage placeholder, QWidget *parent)
        : QWidget(parent)
        , _placeholder(std::move(placeholder))
    {
        setMinimumSize(160, 160);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The layout asks for a height that follows the width only when the size policy says so;
        // together with heightForWidth() this keeps the preview square as the column changes
        // width.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Decodes only when the bytes differ, because refresh() calls this on every change, even for
    // each key typed in the description. Empty bytes give a null image, and so do bytes that do
    // not decode as PNG; paintEvent() then falls back to the placeholder.
    void setPicture(const QByteArray &png)
    {
        if (png == _bytes)
            return;
        _bytes = png;
        _picture = png.isEmpty() ? QImage() : QImage::fromData(png, "PNG");
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }
    QSize sizeHint() const override { return { 300, 300 }; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const StudioStyle style;
        QPainter canvas(this);
        canvas.setRenderHint(QPainter::Antialiasing);
        canvas.setRenderHint(QPainter::SmoothPixmapTransform);
        const double side = std::min(width(), height());
        // The square is centred across the widget but starts at its top. In a widget 300 wide and
        // 200 high, the side is 200 and the square begins at x = 50, y = 0.
        const QRectF square((width() - side) / 2, 0, side, side);
        QColor tint = ThemeColors().lavender;
        tint.setAlphaF(float(style.pictureTint));
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(tint);
        canvas.drawRoundedRect(square, style.pictureRadius, style.pictureRadius);
        if (!_picture.isNull()) {
            const QRectF room = square.adjusted(style.pictureMargin,
                                                style.pictureMargin,
                                                -style.pictureMargin,
                                                -style.pictureMargin);
            drawPictureFitted(canvas, _picture, room);
        } else if (!_placeholder.isNull()) {
            const double w = style.placeholderWidth;
            // Keeps the placeholder's proportions at the fixed width: an image of 200 by 100 drawn
            // 80 wide would be 40 high. The arithmetic is in doubles, so nothing is rounded.
            const double h = w * _placeholder.height() / std::max(1, _placeholder.width());
            canvas.setOpacity(style.placeholderOpacity);
            canvas.drawImage(QRectF(square.center() - QPointF(w, h) / 2, QSizeF(w, h)),
                             _placeholder);
        }
    }

private:
    QImage _placeholder;
    QByteArray _bytes;
    QImage _picture;
};

// Returns the bytes of the first entry named "main", or nothing when there is none. The rest of
// the studio takes this as its test for whether there is a picture to preview and save.
std::optional<QByteArray> mainOf(const AvatarStudio::Pictures &pictures)
{
    for (const auto &[name, bytes] : pictures)
        if (name == QLatin1String("main"))
            return bytes;
    return std::nullopt;
}

// The picked file's bytes, or the sentence that says why not. A file over the normaliser's limit
// is refused by its size alone, unread.
std::variant<QByteArray, QString> readPickedFile(const QString &path)
{
    const QFileInfo info(path);
    // A folder or a path that has vanished since it was chosen gets the same sentence as a file
    // that fails to open.
    if (!info.exists() || !info.isFile())
        return AvatarStudio::unreadableMessage();
    if (info.size() > AvatarNormalizer::kMaxBytes)
        return avatarProblemMessage(AvatarProblem::tooBigFile);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return AvatarStudio::unreadableMessage();
    // One byte more than allowed, so a file that grew since is still refused as too large.
    QByteArray bytes = file.read(AvatarNormalizer::kMaxBytes + 1);
    // A failed read can still return some bytes, so the file's error state is checked rather than
    // whether the result is empty.
    if (file.error() != QFileDevice::NoError)
        return AvatarStudio::unreadableMessage();
    return bytes;
}

} // namespace

// Scales the picture to the largest size that fits the room with its proportions kept, enlarging
// small ones too, and centres it. A 200 by 100 picture in a 100 by 100 room becomes 100 by 50,
// with 25 left free above and below.
void drawPictureFitted(QPainter &canvas, const QImage &picture, const QRectF &room)
{
    const QSizeF fitted = QSizeF(picture.size()).scaled(room.size(), Qt::KeepAspectRatio);
    canvas.drawImage(QRectF(room.center() - QPointF(fitted.width(), fitted.height()) / 2, fitted),
                     picture);
}

// The order matters: the prompt builder comes first because buildSteps() adds style chips only
// when it exists, and refresh() needs the widgets of both columns. A specification that cannot be
// read is logged and the studio still opens, but without chips and with an empty prompt.
AvatarStudio::AvatarStudio(QByteArray specJson,
                           SavePictures onSave,
                           QImage placeholder,
                           kit::FrameClock &frames,
                           QWidget *parent)
    : QWidget(parent)
    , _specJson(std::move(specJson))
    , _onSave(std::move(onSave))
    , _placeholder(std::move(placeholder))
{
    try {
        _builder.emplace(AvatarSpec::fromJson(_specJson));
    } catch (const AvatarSpecError &e) {
        logLine(QStringLiteral("The avatar specification cannot be read: %1")
                    .arg(QString::fromUtf8(e.what())));
    }
    setMaximumWidth(kMaxWidth);
    _columns = new QBoxLayout(QBoxLayout::TopToBottom, this);
    _columns->setContentsMargins(0, 0, 0, 0);
    _steps = buildSteps(frames);
    _preview = buildPreview();
    // The stretch factors 6 and 4 share out the width when the columns stand side by side. The top
    // alignment keeps the shorter one from being centred against the taller.
    _columns->addWidget(_steps, 6, Qt::AlignTop);
    _columns->addWidget(_preview, 4, Qt::AlignTop);
    refresh();
    place();
}

AvatarStudio::~AvatarStudio() = default;

QString AvatarStudio::unreadableMessage()
{
    return QStringLiteral("That file could not be read. Please choose another one.");
}

// Creates the three numbered steps and stores the widgets that refresh() updates later. Nothing
// here may call refresh(), since the prompt label, the upload row and the whole preview do not
// exist until later.
QWidget *AvatarStudio::buildSteps(kit::FrameClock &frames)
{
    const StudioStyle style;
    const ThemeColors colors;
    auto *steps = new QWidget(this);
    auto *column = new QVBoxLayout(steps);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    QLabel *heading = studioText(QStringLiteral("Use any AI tool you like"), steps);
    QFont big = heading->font();
    big.setBold(true);
    big.setPixelSize(18);
    heading->setFont(big);
    column->addWidget(heading);
    column->addWidget(studioText(
        QStringLiteral(
            "Describe your character, copy the prompt into ChatGPT, Gemini or another AI "
            "image tool, then upload the picture it makes. We tidy it up so it moves "
            "nicely."),
        steps,
        true));

    column->addWidget(stepHeading(1, QStringLiteral("Describe your character"), steps));
    _description = new QPlainTextEdit(steps);
    _description->setPlaceholderText(QStringLiteral("a cozy cat in a lavender scarf"));
    _description->setPlainText(
        QStringLiteral("a curly-haired girl in a yellow hoodie holding a coffee"));
    _description->setAccessibleName(QStringLiteral("Describe your character"));
    // Tab moves on to the next control instead of typing a tab character, so keyboard users are
    // not caught in the field.
    _description->setTabChangesFocus(true);
    const int line = _description->fontMetrics().lineSpacing();
    // Room for two lines of text plus 18 pixels: with a line spacing of 16 the field is 50 high.
    // Longer descriptions scroll.
    _description->setFixedHeight(2 * line + 18);
    // Connected after the example text is set, because that change would otherwise run refresh()
    // while most of its widgets are still missing.
    connect(_description, &QPlainTextEdit::textChanged, this, [this] { refresh(); });
    column->addWidget(_description);

    auto *chips = new QWidget(steps);
    auto *chipRow = new FlowLayout(chips, 8);
    chipRow->setContentsMargins(0, 0, 0, 0);
    if (_builder) {
        // Parsed a second time to list the styles. The constructor has already read these same
        // bytes without an error if _builder is set, so no handler is needed here.
        const AvatarSpec spec = AvatarSpec::fromJson(_specJson);
        for (const AvatarStyle &choice : spec.styles()) {
            auto *chip = new QPushButton(choice.label, chips);
            chip->setCheckable(true);
            chip->setProperty("variant", QStringLiteral("chip"));
            chip->setProperty("styleId", choice.id);
            // The id is captured by value because the style list it comes from is gone once this
            // block ends.
            connect(chip, &QPushButton::clicked, this, [this, id = choice.id] { chooseStyle(id); });
            chipRow->addWidget(chip);
            _styleChips << chip;
        }
    }
    column->addWidget(chips);

    _reference = new QCheckBox(QStringLiteral("I will attach a reference picture"), steps);
    connect(_reference, &QCheckBox::toggled, this, [this] { refresh(); });
    column->addWidget(_reference);
    QLabel *referenceLine = studioText(QStringLiteral("A photo or drawing to base your character "
                                                      "on. Add it in the AI chat together with "
                                                      "the prompt."),
                                       steps,
                                       true);
    referenceLine->setContentsMargins(24, 0, 0, 0);
    column->addWidget(referenceLine);

    column->addWidget(stepHeading(2, QStringLiteral("Copy this prompt into your AI tool"), steps));
    auto *card = new QFrame(steps);
    card->setObjectName(QStringLiteral("promptCard"));
    // The rule selects by object name so that the border and background apply to the card alone; a
    // plain QFrame rule would also match the labels inside, as QLabel derives from QFrame.
    card->setStyleSheet(QStringLiteral("QFrame#promptCard { background: %2; border: 1px solid "
                                       "%1; border-radius: 14px; }")
                            .arg(colors.lineGrey.name(), colors.white.name()));
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(14, 12, 14, 12);
    _promptLabel = new QLabel(card);
    _promptLabel->setTextFormat(Qt::PlainText);
    _promptLabel->setWordWrap(true);
    _promptLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont promptFont = _promptLabel->font();
    promptFont.setPixelSize(int(std::lround(style.promptPixels)));
    _promptLabel->setFont(promptFont);
    _promptLabel->setAccessibleName(QStringLiteral("Prompt"));
    cardColumn->addWidget(_promptLabel);
    _copy = new QPushButton(QStringLiteral("Copy prompt"), card);
    _copy->setAccessibleName(QStringLiteral("Copy prompt"));
    // Drawn, as no font the program installs has a copy sign.
    _copy->setIcon(glyphIcon(Glyph::copy, colors.plum, style.copyIcon));
    _copy->setIconSize(QSize(style.copyIcon, style.copyIcon));
    _copy->setProperty("variant", QStringLiteral("outlined"));
    connect(_copy, &QPushButton::clicked, this, [this] { copyPrompt(); });
    cardColumn->addWidget(_copy, 0, Qt::AlignLeft);
    column->addWidget(card);

    for (const QString &tip : AvatarPrompt::tips())
        column->addWidget(studioText(QStringLiteral("✦  ") + tip, steps, true));

    column->addWidget(stepHeading(3, QStringLiteral("Upload the picture it makes"), steps));
    column->addWidget(studioText(QStringLiteral("One picture is all you need. Your character "
                                                "waves, hugs and cheers with it, just like the "
                                                "built-in ones."),
                                 steps,
                                 true));
    auto *uploadRow = new QHBoxLayout;
    _upload = new QPushButton(steps);
    _upload->setProperty("variant", QStringLiteral("outlined"));
    // The click handler cannot wait for a coroutine, so pick() is detached and runs on after the
    // handler returns.
    connect(_upload, &QPushButton::clicked, this, [this] {
        detach(pick(), QStringLiteral("picking an avatar picture"));
    });
    uploadRow->addWidget(_upload);
    _spinner = new WaitRing({ .side = 16, .stroke = 2, .colour = colors.plum }, frames, steps);
    _spinner->hide();
    uploadRow->addWidget(_spinner);
    uploadRow->addStretch(1);
    column->addLayout(uploadRow);
    // There are two error labels, one here and one in the preview; refresh() writes the same error
    // into both, so it shows in either column.
    _stepError = errorText(steps);
    column->addWidget(_stepError);
    return steps;
}

// Builds the card with the picture, its caption and the save button. Texts that depend on state
// are left empty here and the saved note is not hidden yet; the constructor's call to refresh()
// settles both before the page is first shown.
QWidget *AvatarStudio::buildPreview()
{
    const ThemeColors colors;
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("previewCard"));
    card->setStyleSheet(QStringLiteral("QFrame#previewCard { background: %2; border: 1px solid "
                                       "%1; border-radius: 18px; }")
                            .arg(colors.lineGrey.name(), colors.white.name()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);
    QLabel *title = studioText(QStringLiteral("Preview"), card);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    _picture = new StudioPicture(_placeholder, card);
    column->addWidget(_picture);
    _caption = studioText(QString(), card, true);
    _caption->setAlignment(Qt::AlignHCenter);
    column->addWidget(_caption);
    _previewError = errorText(card);
    column->addWidget(_previewError);
    _use = new QPushButton(card);
    _use->setDefault(true);
    _use->setAccessibleName(QStringLiteral("Use this avatar"));
    connect(_use, &QPushButton::clicked, this, [this] {
        detach(save(), QStringLiteral("saving an avatar picture"));
    });
    column->addWidget(_use);
    _savedNote = studioText(QStringLiteral("Saved ♡ This is your character now. You can see it at "
                                           "the top of this page and on your friends' screens."),
                            card);
    column->addWidget(_savedNote);
    return card;
}

// Builds the prompt afresh from the description, the chosen style and the reference box on each
// call. It returns an empty string when there is no builder or when the builder throws
// AvatarSpecError, so callers such as refresh() need no handling of their own.
QString AvatarStudio::prompt() const
{
    if (!_builder)
        return QString();
    try {
        return _builder->build(_description->toPlainText(), _styleId, _reference->isChecked());
    } catch (const AvatarSpecError &) {
        return QString();
    }
}

void AvatarStudio::chooseStyle(const QString &id)
{
    _styleId = id;
    refresh();
}

void AvatarStudio::copyPrompt()
{
    // Takes the text from prompt(), the same source refresh() uses for the label, so the copy does
    // not depend on what the user has selected there.
    QGuiApplication::clipboard()->setText(prompt());
    say(this, QStringLiteral("Prompt copied. Paste it into your AI tool."));
}

// The one place where state is turned into what the user sees. It only reads the state members, so
// it may be called after any change and any number of times; code that changes one of them must
// call it afterwards.
void AvatarStudio::refresh()
{
    const QString text = prompt();
    if (_promptLabel->text() != text)
        _promptLabel->setText(text);
    // A checkable button flips itself when clicked, so the chips are set again from _styleId.
    // Clicking the chosen chip a second time therefore leaves it checked, and exactly the chips
    // with the chosen id are marked.
    for (QPushButton *chip : _styleChips)
        chip->setChecked(chip->property("styleId").toString() == _styleId);
    const std::optional<QByteArray> main = mainOf(_pictures);
    _upload->setText(main ? QStringLiteral("⇪  Upload a different picture")
                          : QStringLiteral("⇪  Upload your picture"));
    _upload->setAccessibleName(main ? QStringLiteral("Upload a different picture")
                                    : QStringLiteral("Upload your picture"));
    _upload->setEnabled(!_working);
    _spinner->setVisible(_working);
    for (QLabel *label : { _stepError, _previewError }) {
        label->setText(_error.value_or(QString()));
        label->setVisible(_error.has_value());
    }
    // The cast holds because buildPreview() is where _picture is created, as a StudioPicture.
    // Without a main picture the empty bytes bring the placeholder back.
    static_cast<StudioPicture *>(_picture)->setPicture(main.value_or(QByteArray()));
    _caption->setText(main ? QStringLiteral("Looks good. Save it to use it as your character.")
                           : QStringLiteral("Your picture will appear here."));
    _use->setText(_saving ? QStringLiteral("Saving…") : QStringLiteral("Use this avatar"));
    // Saving needs a main picture and no save under way; save() checks the same two conditions
    // itself, for calls that do not come from the button.
    _use->setEnabled(main.has_value() && !_saving);
    _savedNote->setVisible(_saved);
}

// Shows the file dialog without blocking the event loop and hands the chosen path to pickFile().
// Cancelling changes nothing, so an earlier picture or error stays as it was.
QCoro::Task<> AvatarStudio::pick()
{
    if (_working)
        co_return;
    auto *dialog = new QFileDialog(this, QStringLiteral("Choose your picture"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("Pictures (*.png *.jpg *.jpeg *.webp)"));
    dialog->setWindowModality(Qt::WindowModal);
    // Shared with the slot below, so the string it writes to exists for as long as the connection
    // does, even if this coroutine's frame has gone.
    auto chosen = std::make_shared<QString>();
    connect(dialog, &QFileDialog::fileSelected, this, [chosen](const QString &file) {
        *chosen = file;
    });
    const std::optional<int> result
        = co_await whileAlive(this, [dialog] { return dialogResult(dialog); });
    // An empty result means the studio itself has gone, which is tested first; the other two cases
    // are a cancelled dialog and one accepted without a file.
    if (!result || *result != QDialog::Accepted || chosen->isEmpty())
        co_return;
    co_await pickFile(*chosen);
}

// Reads and tidies one picture, then keeps either the result or an error. While _working is set,
// further picks return at once and the upload button is disabled, so each way out with the studio
// still alive has to clear the flag and refresh.
QCoro::Task<> AvatarStudio::pickFile(QString path)
{
    if (_working)
        co_return;
    _working = true;
    _error.reset();
    refresh();
    const std::variant<QByteArray, QString> read = readPickedFile(path);
    // A refused file leaves _pictures alone, so a picture uploaded earlier stays in the preview
    // and can still be saved.
    if (const auto *refusal = std::get_if<QString>(&read)) {
        _working = false;
        _error = *refusal;
        refresh();
        co_return;
    }
    // The job lives in this coroutine's frame, which lasts through the wait below; that is why the
    // lambda may capture it by reference.
    const AvatarJob job { _specJson, std::get<QByteArray>(read) };
    std::optional<AvatarResult> result;
    try {
        const std::optional<AvatarResult> tidied
            = co_await whileAlive(this, [&job] { return normalizeAvatar(job); });
        // With the studio destroyed, even clearing _working would write to freed memory, so this
        // leaves without touching a member.
        if (!tidied)
            co_return; // gone: nothing to apply
        result = tidied;
    } catch (const std::exception &e) {
        // The technical reason goes to the log, while the user sees the general sentence about an
        // unreadable file.
        logLine(QStringLiteral("An avatar picture could not be tidied: %1")
                    .arg(QString::fromUtf8(e.what())));
        _working = false;
        _error = unreadableMessage();
        refresh();
        co_return;
    }
    _working = false;
    if (result->main) {
        // The new picture replaces the whole list, and _saved is cleared because the saved note
        // spoke of the picture before it. When tidying yields no main picture, both stay as they
        // were and only the error changes.
        _pictures = { { QStringLiteral("main"), *result->main } };
        _saved = false;
    } else {
        _error = result->message();
    }
    refresh();
}

// Hands the pictures to the callback given at construction and records its answer. It returns at
// once if a save is running or there is no main picture, and clears the previous error before
// starting.
QCoro::Task<> AvatarStudio::save()
{
    if (_saving || !mainOf(_pictures))
        co_return;
    _saving = true;
    _error.reset();
    refresh();
    // The upload button stays enabled during a save, so pickFile() may replace _pictures
    // meanwhile. The callback works on this copy, which does not change under it.
    const Pictures copy = _pictures;
    std::optional<QString> answer;
    try {
        // Two levels of optional: the outer one is empty when the studio has gone, the inner one
        // is empty when the save succeeded and otherwise holds the sentence to show.
        const std::optional<std::optional<QString>> given
            = co_await whileAlive(this, [this, &copy] { return _onSave(copy); });
        if (!given)
            co_return;
        answer = *given;
    } catch (const std::exception &e) {
        logLine(
            QStringLiteral("Saving an avatar picture failed: %1").arg(QString::fromUtf8(e.what())));
        // An exception ends up as an ordinary refusal, so the lines below treat both kinds of
        // failure alike and _saving is cleared either way.
        answer = QStringLiteral("Could not save your avatar.");
    }
    _saving = false;
    _error = answer;
    // No error means success, so the saved note and an error from this save are not shown
    // together.
    _saved = !_error.has_value();
    refresh();
}

// Reads the direction last set by place() instead of comparing the width again, so it reports the
// arrangement actually in use.
bool AvatarStudio::sideBySide() const
{
    return _columns->direction() == QBoxLayout::LeftToRight;
}

// Chooses the arrangement from the current width. The comparison is strict: at exactly
// kSideBySideAbove the columns are still stacked, and one pixel more puts them side by side. The
// constructor calls it once so that a direction and spacing are set before the first resize event.
void AvatarStudio::place()
{
    const StudioStyle style;
    const bool wide = width() > kSideBySideAbove;
    _columns->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _columns->setSpacing(wide ? style.pictureColumnGap : style.pictureStackedGap);
}

void AvatarStudio::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

} // namespace df
