/*
 * Shows one settings page at a time in a scrolling frame, with a side list to choose from when the
 * app is wide and a strip of chips when it is narrow. Both choosers are built once and call
 * select, while requests from Nav arrive through followNav; both paths lead to open. That replaces
 * the page, remembers how far the old one was scrolled and brings rows and chips in line with
 * _category. The scroll position is restored in steps, because a new page reaches its full height
 * only after layout. Resize and show events decide which chooser is visible.
 */
#include "settings_screen.h"

#include "frame/place.h"
#include "settings/settings_category.h"
#include "state/app_state.h"
#include "widgets/settings_card.h"
#include "widgets/theme.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <df_updater/updater.h>

namespace df {
namespace {

struct SettingsStyle
{
    int headingPixels = ThemeType {}.screenTitle;
    int rowPixels = ThemeType {}.settingsRow;
    int rowIcon = 20;
    int rowHeight = 44;
    int rowRadius = ThemeShapes {}.rowRadius;
    int rowPadding = 12;
    int listPadding = 16;
    int chipGap = 8;
    int stripPadding = 16;
    int sheetMargin = 24;
    int titlePixels = ThemeType {}.settingsPageTitle;
    int subtitlePixels = ThemeType {}.settingsPageSubtitle;
    int pageGap = 16; // between the frame's subtitle and the page
};

QLabel *boldText(const QString &text, int pixels, QWidget *parent)
{
    QLabel *label = plainText(text, pixels, parent);
    QFont bold = label->font();
    bold.setWeight(QFont::Bold);
    label->setFont(bold);
    return label;
}

QFrame *divider(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QFrame(parent);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, ThemeColors {}.lineGrey);
    line->setPalette(palette);
    // A child widget does not paint its own background by default; without this the palette colour
    // set above would not show.
    line->setAutoFillBackground(true);
    if (orientation == Qt::Vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

// One row of the side list: the category's icon, its label and, on the about row while a newer
// release is known, the "Update" pill. The row showing is highlighted.
class CategoryRow : public QAbstractButton
{
public:
    CategoryRow(SettingsCategory category, const QString &label, QWidget *parent)
        : QAbstractButton(parent)
        , _category(category)
    {
        const SettingsStyle style;
        setAccessibleName(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // Focus comes by the Tab key and not by a click, so the dotted focus outline does not
        // appear for mouse users.
        setFocusPolicy(Qt::TabFocus);
        setFixedHeight(style.rowHeight);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(style.rowPadding, 0, style.rowPadding, 0);
        row->setSpacing(style.rowPadding);
        _icon = new QLabel(this);
        _icon->setFixedSize(style.rowIcon, style.rowIcon);
        row->addWidget(_icon);
        auto *text = plainText(label, style.rowPixels, this);
        // plainText turns wrapping on; the row has a fixed height with room for a single line.
        text->setWordWrap(false);
        row->addWidget(text, 1);
        _pill = new QLabel(QStringLiteral("Update"), this);
        _pill->setTextFormat(Qt::PlainText);
        _pill->setProperty("variant", QStringLiteral("tag"));
        _pill->setFixedHeight(ThemeShapes {}.pillHeight);
        _pill->hide();
        row->addWidget(_pill, 0, Qt::AlignVCenter);
        // The icon is a pixmap drawn in one colour, so it has to be made again when the row is
        // checked or unchecked. toggled fires only on a change, hence the direct call for the
        // first icon.
        connect(this, &QAbstractButton::toggled, this, [this] { showIcon(); });
        showIcon();
    }

    SettingsCategory category() const { return _category; }
    // Asks for the pill's own flag, so the answer also holds while the whole list is hidden in the
    // narrow layout.
    bool pillShown() const { return !_pill->isHidden(); }
    void setPill(bool shown) { _pill->setVisible(shown); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const SettingsStyle style;
        const ThemeColors colors;
        // A row that is neither showing nor focused has no background or outline; its labels paint
        // themselves.
        if (!isChecked() && !hasFocus())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(hasFocus() ? QPen(colors.plum, 1, Qt::DotLine) : QPen(Qt::NoPen));
        p.setBrush(isChecked() ? QBrush(colors.lavender) : QBrush(Qt::NoBrush));
        // The half-pixel inset keeps the one-pixel outline inside the row instead of being cut off
        // at its edges.
        p.drawRoundedRect(
            QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), style.rowRadius, style.rowRadius);
    }
    // A second press on the row showing keeps it showing.
    void nextCheckState() override { setChecked(true); }

private:
    void showIcon()
    {
        const SettingsStyle style;
        const ThemeColors colors;
        const QColor colour = isChecked() ? colors.plum : colors.ink;
        _icon->setPixmap(
            glyphIcon(settingsIcon(_category), colour, style.rowIcon).pixmap(style.rowIcon));
    }

    SettingsCategory _category;
    QLabel *_icon;
    QLabel *_pill;
};

} // namespace

// The initialisers after _parts read from the member, because the parameter has been moved from;
// _parts must therefore be declared before them. The request count and the section are taken from
// Nav here, so the first change signal does not reopen a page for a request already answered.
SettingsScreen::SettingsScreen(SettingsParts parts, QWidget *parent)
    : QWidget(parent)
    , _parts(std::move(parts))
    , _category(firstCategory())
    , _requestsSeen(_parts.nav.settingsRequests())
    , _settingsShown(_parts.nav.section() == Section::settings)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(makeStrip());
    _stripDivider = divider(Qt::Horizontal, this);
    outer->addWidget(_stripDivider);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    outer->addLayout(row, 1);
    row->addWidget(makeList());
    _listDivider = divider(Qt::Vertical, this);
    row->addWidget(_listDivider);
    row->addWidget(makeFrame(), 1);

    QScrollBar *bar = _frame->verticalScrollBar();
    // Each change of the scroll range is another chance to reach the remembered position, since
    // the range grows as the new page is laid out.
    connect(bar, &QScrollBar::rangeChanged, this, &SettingsScreen::restoreScroll);
    // Once the user scrolls, the page stays where they put it.
    connect(bar, &QScrollBar::actionTriggered, this, [this] { _restoring.reset(); });

    connect(&_parts.nav, &Nav::changed, this, &SettingsScreen::followNav);
    connect(&_parts.updates, &Updater::changed, this, &SettingsScreen::refreshChoices);
    // Needs the frame, the rows and the chips to exist: open inserts the page into the column and
    // then marks the current choice.
    open(_category);
    arrange();
}

SettingsScreen::~SettingsScreen() = default;

QWidget *SettingsScreen::makeStrip()
{
    const SettingsStyle style;
    _strip = new QScrollArea(this);
    _strip->setFrameShape(QFrame::NoFrame);
    _strip->setFixedHeight(kStripHeight);
    _strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the chip row fill the strip when there is room; when there is not, it keeps its minimum
    // width and scrolls sideways.
    _strip->setWidgetResizable(true);
    auto *chips = new QWidget;
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(style.stripPadding, 0, style.stripPadding, 0);
    chipRow->setSpacing(style.chipGap);
    for (const SettingsCategory category : visibleSettings()) {
        const QString label = settingsChoiceLabel(category, _parts.state.tablet());
        // "&" would mark a shortcut letter on a button.
        auto *chip
            = new QPushButton(QString(label).replace(QLatin1Char('&'), QLatin1String("&&")), chips);
        chip->setProperty("variant", QStringLiteral("chip"));
        chip->setAccessibleName(label);
        chip->setCheckable(true);
        chip->setAutoDefault(false);
        chip->setCursor(Qt::PointingHandCursor);
        // A click has already flipped the chip's checked state by the time this runs. select puts
        // it right, also when the chip pressed is the one showing.
        connect(chip, &QPushButton::clicked, this, [this, category] { select(category); });
        chipRow->addWidget(chip);
        _chips << chip;
    }
    chipRow->addStretch(1);
    _strip->setWidget(chips);
    return _strip;
}

QWidget *SettingsScreen::makeList()
{
    const SettingsStyle style;
    auto *list = new QScrollArea(this);
    list->setFrameShape(QFrame::NoFrame);
    list->setFixedWidth(kListWidth);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setWidgetResizable(true);
    auto *entries = new QWidget;
    auto *column = new QVBoxLayout(entries);
    column->setContentsMargins(
        style.listPadding, style.listPadding, style.listPadding, style.listPadding);
    column->setSpacing(2);
    column->addWidget(boldText(QStringLiteral("Settings"), style.headingPixels, entries));
    column->addSpacing(style.listPadding / 2);
    for (const SettingsCategory category : visibleSettings()) {
        auto *entry = new CategoryRow(
            category, settingsChoiceLabel(category, _parts.state.tablet()), entries);
        connect(entry, &QAbstractButton::clicked, this, [this, category] { select(category); });
        column->addWidget(entry);
        // Rows are kept as plain buttons but are made here as CategoryRow, which the casts in
        // rowWithPill and refreshChoices rely on.
        _rows << entry;
    }
    column->addStretch(1);
    list->setWidget(entries);
    _list = list;
    return _list;
}

QWidget *SettingsScreen::makeFrame()
{
    const SettingsStyle style;
    _frame = new QScrollArea(this);
    _frame->setFrameShape(QFrame::NoFrame);
    // A page that cannot get narrower than the room left scrolls sideways rather than lose its
    // right edge.
    _frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _frame->setWidgetResizable(true);
    auto *sheet = new QWidget;
    auto *sheetRow = new QHBoxLayout(sheet);
    sheetRow->setContentsMargins(
        style.sheetMargin, style.sheetMargin, style.sheetMargin, style.sheetMargin);
    _column = new QWidget(sheet);
    // On a wide window the page stops growing at this width and the space left over stays on its
    // right.
    _column->setMaximumWidth(kPageWidth);
    auto *pageColumn = new QVBoxLayout(_column);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(2);
    _title = boldText(QString(), style.titlePixels, _column);
    pageColumn->addWidget(_title);
    _subtitle = mutedText(QString(), style.subtitlePixels, _column);
    pageColumn->addWidget(_subtitle);
    pageColumn->addSpacing(style.pageGap);
    // The page goes in above this stretch.
    pageColumn->addStretch(1);
    // The column takes the width up to its maximum, from the left.
    sheetRow->addWidget(_column, 1000);
    // With factors of 1000 to 1 the column takes nearly all the width until it reaches its
    // maximum; only then does this stretch get the rest.
    sheetRow->addStretch(1);
    _frame->setWidget(sheet);
    return _frame;
}

SettingsCategory SettingsScreen::firstCategory() const
{
    const SettingsCategory asked = _parts.nav.settingsCategory();
    // Nav may name a category that the table does not list; the profile page then opens instead.
    return visibleSettings().contains(asked) ? asked : SettingsCategory::profile;
}

QString SettingsScreen::frameTitle() const
{
    return _title->text();
}

QWidget *SettingsScreen::chipStrip() const
{
    return _strip;
}

QList<QAbstractButton *> SettingsScreen::rows() const
{
    return _rows;
}

QAbstractButton *SettingsScreen::rowWithPill() const
{
    for (QAbstractButton *entry : _rows)
        if (static_cast<CategoryRow *>(entry)->pillShown())
            return entry;
    return nullptr;
}

void SettingsScreen::select(SettingsCategory category)
{
    // Choosing the page already open keeps it, with whatever the user has typed there. The refresh
    // is still needed to check a chip again that the click has just unchecked.
    if (category == _category && _page) {
        refreshChoices();
        return;
    }
    open(category);
}

void SettingsScreen::followNav()
{
    // A new request, or a return to the settings, starts again from the page Nav names.
    const bool shown = _parts.nav.section() == Section::settings;
    // Compares a counter rather than the category, so asking again for the same page also counts.
    // With 3 seen and 4 now, the page is opened afresh.
    const bool requested = _parts.nav.settingsRequests() != _requestsSeen;
    const bool returned = shown && !_settingsShown;
    // Both values are stored before open runs, so each request or return is acted on once, and
    // other Nav changes leave the page alone.
    _requestsSeen = _parts.nav.settingsRequests();
    _settingsShown = shown;
    if (requested || returned)
        open(firstCategory());
}

void SettingsScreen::open(SettingsCategory category)
{
    QScrollBar *bar = _frame->verticalScrollBar();
    if (_page) {
        // Must come before _category changes, or the old page's position would be stored under the
        // new category.
        _scrolledTo[_category] = bar->value();
        // Hiding takes the old page out of the layout at once, while deleteLater keeps the object
        // until control is back in the event loop, so a handler of that page that led here can
        // still finish.
        _page->hide();
        _page->deleteLater();
    }
    _category = category;
    _title->setText(settingsLabel(category));
    _subtitle->setText(settingsSubtitle(category));
    _page = makePage(category);
    auto *pageColumn = static_cast<QVBoxLayout *>(_column->layout());
    // Before the closing stretch.
    pageColumn->insertWidget(pageColumn->count() - 1, _page);
    refreshChoices();
    const auto kept = _scrolledTo.find(category);
    // A category not opened before starts at the top. The map lives as long as the screen, so a
    // position survives the page object it came from.
    _restoring = kept == _scrolledTo.end() ? 0 : kept->second;
    restoreScroll();
}

QWidget *SettingsScreen::makePage(SettingsCategory category)
{
    const SettingsPage *page = settingsPage(category);
    // An empty widget stands in for a category without a table line, so open always has a page to
    // insert.
    return page ? page->make(_parts, _column) : new QWidget(_column);
}

void SettingsScreen::restoreScroll()
{
    if (!_restoring)
        return;
    QScrollBar *bar = _frame->verticalScrollBar();
    // The bar would cut a value down to its current maximum. Example: with 600 remembered and a
    // maximum of 0 or 400, this waits; once the range reaches 900, the value is set to 600 and the
    // request is cleared.
    if (bar->maximum() < *_restoring)
        return;
    // setValue does not emit actionTriggered, so this move is not taken for the user's own
    // scrolling.
    bar->setValue(*_restoring);
    _restoring.reset();
}

// Makes rows and chips agree with _category and the known update. setChecked emits toggled but not
// clicked, so this does not lead back into select.
void SettingsScreen::refreshChoices()
{
    const bool updateReady = _parts.updates.available().has_value();
    for (QAbstractButton *entry : std::as_const(_rows)) {
        auto *categoryRow = static_cast<CategoryRow *>(entry);
        categoryRow->setChecked(categoryRow->category() == _category);
        // The pill needs both an available update and the about row; when the update is gone, the
        // next call hides it again.
        categoryRow->setPill(updateReady && categoryRow->category() == SettingsCategory::about);
    }
    // Chip i belongs to category i of this list, because makeStrip created the chips by walking
    // the same list.
    const QList<SettingsCategory> shown = visibleSettings();
    for (qsizetype i = 0; i < _chips.size(); ++i)
        _chips.at(i)->setChecked(shown.at(i) == _category);
}

int SettingsScreen::appWidth() const
{
    // Floating in the app panel, the window is the screen-wide overlay: the app is the panel.
    for (const QWidget *up = parentWidget(); up; up = up->parentWidget())
        if (const auto *holds = dynamic_cast<const HoldsLayers *>(up))
            return holds->layerArea()->width();
    // With no such holder among the parents, the window's width is the app's width.
    return window()->width();
}

void SettingsScreen::arrange()
{
    // The limit itself still counts as narrow: a width equal to kChipsUpTo shows the chips, one
    // pixel more shows the list.
    const bool wide = appWidth() > kChipsUpTo;
    _wide = wide;
    _list->setVisible(wide);
    _listDivider->setVisible(wide);
    _strip->setVisible(!wide);
    _stripDivider->setVisible(!wide);
}

void SettingsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void SettingsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The screen may have been given another parent or window since it was built, which can change
    // appWidth without a resize of the screen itself.
    arrange();
}

} // namespace df
