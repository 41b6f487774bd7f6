/*
 * Guides the user through adding the browser extension, either from a store page or by saving its
 * folder to disk and loading it by hand. The folders, packed files, key and link opener come in
 * one ExtensionSources value. The widget builds its controls once; after that refresh rewrites
 * their texts from three things, the chosen browser, the progress of a save and the bridge's
 * state, and a change to any of them must end in a refresh. Without a bridge only a line of advice
 * is built, so the accessors have to cope with missing controls and an empty step list. Saving is
 * a coroutine that may finish after the widget is gone.
 */
#include "watch/extension_setup.h"

#include "watch/room/browser_bridge.h"
#include "watch/room/watch_center.h"
#include "widgets/dialog_result.h"
#include "widgets/message_area.h"
#include "widgets/segmented_row.h"
#include "widgets/theme_colors.h"
#include "widgets/theme_theatre.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>
#include <df_core/async.h>
#include <df_engine/asset_bundle.h>
#include <df_motion/character/painter.h>
#include <df_motion/kit/tween.h>
#include <df_plugins/url_opener.h>
#include <stdexcept>

namespace df {

namespace {

// The static is made on first use and handed out by reference, so the setter and the getter below
// work on the same value.
ExtensionSources &currentExtensionSources()
{
    static ExtensionSources sources;
    return sources;
}

QString standardFolder(QStandardPaths::StandardLocation where)
{
    return QStandardPaths::writableLocation(where);
}

const QString kSaveDetail
    = QStringLiteral("It goes in your Downloads, in a folder called “Dovel Fennet Extension”.");

} // namespace

// Replaces the whole value, so a member left unset goes back to its fallback: no folder function
// means the platform's standard folder, no assets means no files are copied, and no link opener
// means nothing is opened.
void setExtensionSources(ExtensionSources sources)
{
    currentExtensionSources() = std::move(sources);
}

const ExtensionSources &extensionSources()
{
    return currentExtensionSources();
}

// Takes the sources by value, so the coroutine owns its copy whatever happens to the caller's.
// Failures are thrown and reach whoever awaits the task. It does not suspend on its own, so the
// files are written on the calling thread. A folder from an earlier save is reused: files of the
// same name are replaced and others stay.
QCoro::Task<QString> saveExtensionFolder(ExtensionSources sources)
{
    QString base = sources.downloads ? sources.downloads()
                                     : standardFolder(QStandardPaths::DownloadLocation);
    // Documents is asked for only when there is no Downloads folder.
    if (base.isEmpty())
        base = sources.documents ? sources.documents()
                                 : standardFolder(QStandardPaths::DocumentsLocation);
    if (base.isEmpty())
        throw std::runtime_error("no folder to save into");
    // The platform's own separator: on Linux a backslash is part of a file name.
    const QString target = QDir(base).filePath(kExtensionFolderName);
    // mkpath also succeeds when the folder is already there, which is what lets a second save go
    // through.
    if (!QDir().mkpath(target))
        throw std::runtime_error("cannot make the extension's folder");
    if (sources.assets) {
        const std::string prefix = kExtensionAssets.toStdString();
        for (const std::string &key : sources.assets->list(prefix)) {
            // Cuts the prefix off to get the path inside the folder: with a prefix "ext/", the key
            // "ext/icons/a.png" becomes "icons/a.png". This relies on list returning only keys
            // that begin with the prefix.
            const QString inside = QString::fromStdString(key.substr(prefix.size()));
            const QString path = QDir(target).filePath(inside);
            // Makes the subfolder first, since opening a file does not create the folders above
            // it.
            if (!QDir().mkpath(QFileInfo(path).absolutePath()))
                throw std::runtime_error("cannot make a folder for " + key);
            const std::optional<std::vector<std::uint8_t>> bytes = sources.assets->load(key);
            if (!bytes)
                throw std::runtime_error("cannot read " + key);
            // QSaveFile writes to a temporary file and puts it in place on commit, so a failed
            // write leaves the earlier file whole. A short write counts as a failure too. Files
            // committed earlier in the loop stay, so a throw here can leave a folder of mixed age.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly)
                || file.write(reinterpret_cast<const char *>(bytes->data()), qint64(bytes->size()))
                    != qint64(bytes->size())
                || !file.commit())
                throw std::runtime_error("cannot write " + path.toStdString());
        }
    }
    // The key is written last, so an asset of the same name cannot replace it. An empty key writes
    // nothing.
    if (const QByteArray key = sources.key ? sources.key() : QByteArray(); !key.isEmpty())
        BrowserBridge::writeKey(QDir(target).filePath(BrowserBridge::kKeyFile), key);
    co_return target;
}

// One numbered step: a circle (green with a tick when done), a bold title over a small grey
// detail, and a button at the end when it has one.
class ExtensionStep : public QWidget
{
public:
    ExtensionStep(int number,
                  const ExtensionSetupStyle &style,
                  kit::FrameClock &frames,
                  QWidget *parent)
        : QWidget(parent)
        , _number(number)
        , _style(style)
        , _fade(frames, Millis(300), QEasingCurve::Linear, [this] { update(); })
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        // The circle is painted and not a widget, so the layout only leaves space for it: its
        // width and a gap of 10 pixels.
        row->addSpacing(style.stepCircle + 10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        _title = new QLabel(this);
        _title->setTextFormat(Qt::PlainText);
        _title->setWordWrap(true);
        _title->setProperty("variant", QStringLiteral("extensionStep"));
        _detail = new QLabel(this);
        _detail->setTextFormat(Qt::PlainText);
        _detail->setWordWrap(true);
        _detail->setProperty("variant", QStringLiteral("extensionDetail"));
        texts->addWidget(_title);
        texts->addWidget(_detail);
        row->addLayout(texts, 1);
        _row = row;
        // The tick answers the extension connecting, so it fades even with reduced motion.
        _fade.setPlaysWhenReduced(true);
    }

    // Adds the button after the texts and remembers it; button() stays null for a step that never
    // calls this. Only one pointer is kept, so call it once for each step.
    QPushButton *addButton(const QString &label, const QString &variant)
    {
        _button = new QPushButton(label, this);
        _button->setProperty("variant", variant);
        _row->addWidget(_button, 0, Qt::AlignVCenter);
        return _button;
    }

    // Called for every step on each refresh, mostly with unchanged values. The texts are simply
    // set again, but the fade starts only when `done` really changes, so a refresh does not
    // disturb a fade under way.
    void set(const QString &title, const QString &detail, bool done)
    {
        _title->setText(title);
        _detail->setText(detail);
        if (done != _done) {
            _done = done;
            // Each change fades all the way, from the other end.
            _fade.jump(done ? 0.0 : 1.0);
            _fade.aim(done ? 1.0 : 0.0);
        }
    }

    QString title() const { return _title->text(); }
    QString detail() const { return _detail->text(); }
    bool done() const { return _done; }
    QPushButton *button() const { return _button; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ThemeColors colors;
        const double green = _fade.value();
        const QColor done = theatreColors().stepDone;
        // The ground follows the fade, while the tick and its colour below switch at once with
        // _done.
        const QColor ground = motion::mix(colors.lavender, done, green);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centres the circle on the step's height, which grows as the texts wrap: a height of 60
        // and a circle of 28 put its top at 16.
        const QRectF circle(
            0, (height() - _style.stepCircle) / 2.0, _style.stepCircle, _style.stepCircle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ground);
        painter.drawEllipse(circle);
        painter.setPen(_done ? theatreColors().light : colors.plum);
        QFont font = this->font();
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(
            circle, Qt::AlignCenter, _done ? QStringLiteral("✓") : QString::number(_number));
    }

private:
    const int _number;
    const ExtensionSetupStyle _style;
    QHBoxLayout *_row;
    QLabel *_title;
    QLabel *_detail;
    QPushButton *_button = nullptr;
    bool _done = false;
    kit::Tween _fade;
};

// The bridge pointer is kept for later refreshes, so a bridge that is given must outlive this
// widget or its last refresh.
ExtensionSetup::ExtensionSetup(BrowserBridge *bridge,
                               kit::FrameClock &frames,
                               QWidget *parent,
                               ExtensionSources sources,
                               ExtensionSetupStyle style)
    : QWidget(parent)
    , _bridge(bridge)
    , _sources(std::move(sources))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto grey = [&](const QString &text) {
        auto *label = new QLabel(text, this);
        label->setWordWrap(true);
        label->setProperty("variant", QStringLiteral("extensionDetail"));
        return label;
    };
    // Returns before any control is made; refresh and the accessors test for this case themselves.
    if (!_bridge) {
        column->addWidget(grey(QStringLiteral(
            "Streaming sites work in Chrome or Edge on a Mac or Windows computer. On iPad, use "
            "“On a TV or phone” to start together.")));
        return;
    }
    auto *intro = new QLabel(
        QStringLiteral("Everyone watches with their own account. A small Dovel Fennet extension "
                       "keeps your players in step. It only sees the film you are watching, and "
                       "talks only to this app."),
        this);
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto *addRow = new QHBoxLayout;
    _add = new QPushButton(QStringLiteral("🧩 Add to Chrome"), this);
    _add->setProperty("variant", QStringLiteral("filled"));
    // The browser choice is read at the click, so this one button serves both stores.
    connect(_add, &QPushButton::clicked, this, [this] {
        if (_sources.urls)
            _sources.urls->open(QUrl(storePage(_edge)));
    });
    addRow->addWidget(_add);
    _connected = new QLabel(QStringLiteral("Connected 🎉"), this);
    _connected->setProperty("variant", QStringLiteral("extensionConnected"));
    addRow->addWidget(_connected);
    addRow->addStretch(1);
    column->addLayout(addRow);
    auto *then = new QLabel(
        QStringLiteral("Then keep the browser open: this turns green by itself. If the store page "
                       "does not open, use the steps below."),
        this);
    then->setWordWrap(true);
    column->addWidget(then);

    // One segmented choice: only the chosen browser is filled.
    auto *segments = new SegmentedRow(this);
    _chrome = new QPushButton(QStringLiteral("Chrome, Brave, Arc"));
    _edgeChoice = new QPushButton(QStringLiteral("Edge"));
    auto *group = new QButtonGroup(this);
    // A button group is exclusive by default, so checking one option unchecks the other.
    for (QPushButton *option : { _chrome, _edgeChoice }) {
        option->setCheckable(true);
        group->addButton(option);
        segments->addSegment(option);
    }
    // Checked before the connection below is made, so this first choice does not call chooseEdge.
    _chrome->setChecked(true);
    // One connection is enough: in an exclusive group Edge toggles whenever either choice changes,
    // with `on` false when Chrome is picked.
    connect(_edgeChoice, &QPushButton::toggled, this, [this](bool on) { chooseEdge(on); });
    column->addWidget(segments);

    // Refresh addresses the steps by position, with step 1 at index 0, so the number and order
    // made here must match the texts set there.
    for (int number = 1; number <= 5; ++number) {
        auto *step = new ExtensionStep(number, style, frames, this);
        _steps << step;
        column->addWidget(step);
    }
    connect(_steps[0]->addButton(QStringLiteral("Save it"), QStringLiteral("tonal")),
            &QPushButton::clicked,
            this,
            [this] {
                // Lets only one save run at a time, so two never write the same folder together.
                if (!_saving)
                    detach(save(), QStringLiteral("watch: saving the extension"));
            });
    connect(_steps[1]->addButton(QStringLiteral("Copy"), QStringLiteral("outlined")),
            &QPushButton::clicked,
            this,
            &ExtensionSetup::copy);
    column->addWidget(grey(QStringLiteral("Works with Netflix, Prime Video, JioHotstar, JioCinema, "
                                          "YouTube, Disney+, ZEE5, SonyLIV and more.")));
    // Room to spare stays below the guide instead of stretching its rows and the choice.
    column->addStretch(1);
    // Connected only after all the controls exist, because refresh uses them without checking.
    connect(_bridge, &BrowserBridge::changed, this, &ExtensionSetup::refresh);
    refresh();
}

ExtensionSetup::~ExtensionSetup() = default;

// The order of extensionIds matters: Chrome's id comes first and Edge's second. Using value()
// means a list that is too short gives a link without an id and not a crash.
QString ExtensionSetup::storePage(bool edge)
{
    const QStringList ids = BrowserBridge::extensionIds();
    if (edge)
        return QStringLiteral("https://microsoftedge.microsoft.com/addons/detail/") + ids.value(1);
    return QStringLiteral("https://chromewebstore.google.com/detail/") + ids.value(0);
}

// This address is shown and copied for the user to paste, and the widget does not try to open it.
QString ExtensionSetup::extensionsPage() const
{
    return _edge ? QStringLiteral("edge://extensions") : QStringLiteral("chrome://extensions");
}

// _edge is set before the buttons are touched. Checking them fires toggled, which calls this
// method again, and that inner call then finds nothing changed and returns at once.
void ExtensionSetup::chooseEdge(bool edge)
{
    if (edge == _edge)
        return;
    _edge = edge;
    if (_edgeChoice) {
        _edgeChoice->setChecked(edge);
        // Both buttons are set because an exclusive group refuses to uncheck its checked button.
        // Going back to Chrome therefore works by checking Chrome, which unchecks Edge.
        _chrome->setChecked(!edge);
    }
    refresh();
}

QList<QAbstractButton *> ExtensionSetup::browserChoices() const
{
    if (!_chrome)
        return {};
    return { _chrome, _edgeChoice };
}

QPushButton *ExtensionSetup::saveButton() const
{
    return _steps.isEmpty() ? nullptr : _steps[0]->button();
}

QPushButton *ExtensionSetup::copyButton() const
{
    return _steps.size() < 2 ? nullptr : _steps[1]->button();
}

// Numbers start at 1, as on screen. value() gives null outside the list, so 0, 6 or a widget
// without steps returns an empty string.
QString ExtensionSetup::stepTitle(int number) const
{
    return _steps.value(number - 1) ? _steps[number - 1]->title() : QString();
}

QString ExtensionSetup::stepDetail(int number) const
{
    return _steps.value(number - 1) ? _steps[number - 1]->detail() : QString();
}

bool ExtensionSetup::stepDone(int number) const
{
    return _steps.value(number - 1) && _steps[number - 1]->done();
}

// Asks isHidden and not isVisible, so the answer is right even while the dialog around the widget
// is not on screen.
bool ExtensionSetup::showsConnected() const
{
    return _connected && !_connected->isHidden();
}

// Rewrites every changing text from the current state and may be called at any time. Steps 1 to 4
// are passed as not done and keep their numbers; only step 5 can turn green.
void ExtensionSetup::refresh()
{
    if (!_bridge)
        return;
    const bool connected = _bridge->connected();
    _connected->setVisible(connected);
    _add->setText(_edge ? QStringLiteral("🧩 Add to Edge")
                        : QStringLiteral("🧩 Add to Chrome"));
    _steps[0]->set(QStringLiteral("Save the extension"),
                   _saved ? QStringLiteral("Saved in ") + *_saved : kSaveDetail,
                   false);
    _steps[0]->button()->setText(_saved ? QStringLiteral("Save again") : QStringLiteral("Save it"));
    _steps[0]->button()->setEnabled(!_saving);
    _steps[1]->set(QStringLiteral("Open ") + extensionsPage() + QStringLiteral(" in your browser"),
                   QStringLiteral("Paste it into the address bar."),
                   false);
    _steps[2]->set(QStringLiteral("Turn on “Developer mode”"),
                   _edge ? QStringLiteral("It is on the left side of the page.")
                         : QStringLiteral("It is the switch at the top right."),
                   false);
    _steps[3]->set(QStringLiteral("Click “Load unpacked”"),
                   QStringLiteral("Choose the “Dovel Fennet Extension” folder from step 1."),
                   false);
    // Step 5 follows the bridge alone. If a connection is lost, `done` goes back to false and the
    // circle fades from green to its number again.
    switch (_bridge->extension()) {
    case ExtensionState::connected:
        _steps[4]->set(QStringLiteral("Connected! 🎉"),
                       QStringLiteral("Open Netflix, Prime Video, JioHotstar or YouTube and start "
                                      "watching together on the Vezor."),
                       true);
        break;
    case ExtensionState::unproved:
        // A folder saved by an earlier build, or with a key the app no longer holds; after a
        // reload the browser keeps an unpacked extension off while developer mode is off.
        _steps[4]->set(QStringLiteral("The extension in your browser is out of date"),
                       QStringLiteral("Save it again in step 1, then click the reload arrow on "
                                      "Dovel Fennet in ")
                           + extensionsPage()
                           + QStringLiteral(". Keep “Developer mode” on: without it the browser "
                                            "turns the extension off."),
                       false);
        break;
    case ExtensionState::absent:
        _steps[4]->set(QStringLiteral("Waiting for your browser…"),
                       QStringLiteral("Keep the browser open. This turns green by itself."),
                       false);
        break;
    }
}

// The button is disabled through _saving for as long as this runs. A failure is not passed on: it
// becomes an empty result, and step 1 returns to its first wording, even after an earlier
// successful save.
QCoro::Task<> ExtensionSetup::save()
{
    // Both locals are taken before the wait: the pointer tells whether the widget still exists
    // afterwards, and the copy of the sources can be used even when it does not.
    const QPointer<ExtensionSetup> self(this);
    const ExtensionSources sources = _sources;
    _saving = true;
    refresh();
    std::optional<QString> saved;
    try {
        // The call and the wait share one try block, so it does not matter at which of them a
        // failure is thrown.
        QCoro::Task<QString> saving = saveExtensionFolder(sources);
        saved = co_await std::move(saving);
    } catch (...) {
        saved.reset();
    }
    // The folder is written whether or not a file manager opens it (often none on Linux).
    if (saved && sources.urls)
        sources.urls->open(QUrl::fromLocalFile(*saved));
    // From here on members are touched, so a deleted widget must end the coroutine first.
    if (!self)
        co_return;
    _saved = saved;
    _saving = false;
    refresh();
}

void ExtensionSetup::copy()
{
    const QString address = extensionsPage();
    QApplication::clipboard()->setText(address);
    say(this, QStringLiteral("Copied ") + address, kCopiedShown);
}

// Finishes when the dialog does, so a caller can await the closing. The centre is read only once,
// before the wait, but the guide keeps its bridge, which must last as long as the dialog.
QCoro::Task<> showExtensionSetup(QWidget *context, WatchCenter &center, kit::FrameClock &frames)
{
    auto *dialog = new QDialog(context);
    dialog->setWindowTitle(QStringLiteral("Watch Netflix, Prime & more together"));
    dialog->setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(dialog);
    auto *heading = new QLabel(QStringLiteral("Watch Netflix, Prime & more together"), dialog);
    heading->setProperty("variant", QStringLiteral("dialogHeading"));
    column->addWidget(heading);
    auto *scroll = new QScrollArea(dialog);
    // Lets the guide take the width of the view, so its long labels wrap.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Made without a parent because the scroll area takes ownership of the widget it is given.
    scroll->setWidget(new ExtensionSetup(center.bridge(), frames));
    scroll->setMinimumWidth(480);
    column->addWidget(scroll, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // Close has the reject role, so the box emits rejected for it and the dialog ends as it does
    // with Escape.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    dialog->resize(520, 620);
    QCoro::Task<int> showing = dialogResult(dialog);
    co_await std::move(showing);
}

} // namespace df
