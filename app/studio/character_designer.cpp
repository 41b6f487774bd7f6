/*
 * Lets the user put together a drawn character's look trait by trait, with a live preview,
 * gestures, presets and a save button. Choices, presets, "Surprise me" and "Start over" go through
 * _set, which keeps the previous look for _undo, replaces _look and calls refresh. The widgets
 * hold no look of their own: refresh copies _look, _saving, _error and the open tab into them, so
 * code that changes this state has to call it afterwards. Trait widgets exist just for the open
 * tab and are rebuilt by openTab. _save hands a copy of the look to the callback and moves _saved
 * forward when no error comes back.
 */
#include "studio/character_designer.h"

#include "studio/studio_style.h"
#include "widgets/flow_layout.h"
#include "widgets/theme_colors.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QToolButton>
#include <df_core/async.h>
#include <df_core/log.h>
#include <df_motion/character/drawn_character.h>
#include <df_motion/character/wardrobe.h>
#include <df_motion/kit/frame_clock.h>

namespace df {
namespace {

using namespace Qt::StringLiterals;

// The preview's stage: lavender fading to cream, the character standing on its bottom edge.
class DesignerStage : public QWidget
{
public:
    explicit DesignerStage(QWidget *parent)
        : QWidget(parent)
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const StudioStyle style;
        const ThemeColors colors;
        QPainter canvas(this);
        canvas.setRenderHint(QPainter::Antialiasing);
        // The gradient runs over the current height, so it is built anew in each paint and follows
        // a resize.
        QLinearGradient fill(0, 0, 0, height());
        QColor top = colors.lavender;
        top.setAlphaF(float(style.stageTopOpacity));
        fill.setColorAt(0, top);
        fill.setColorAt(1, colors.cream);
        canvas.setPen(Qt::NoPen);
        canvas.setBrush(fill);
        canvas.drawRoundedRect(rect(), style.stageRadius, style.stageRadius);
    }
};

// The selector names the object because QLabel and the divider are QFrames too; a plain QFrame
// rule would draw the border and rounding around those children as well. The first arg call fills
// %1, the lowest placeholder, with the radius, and the second fills %2 and %3 with the two
// colours.
QFrame *designerPanel(QWidget *parent)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("designerPanel"));
    const ThemeColors colors;
    panel->setStyleSheet(QStringLiteral("QFrame#designerPanel { background: %2; border: 1px "
                                        "solid %3; border-radius: %1px; }")
                             .arg(StudioStyle().panelRadius)
                             .arg(colors.white.name(), colors.lineGrey.name()));
    return panel;
}

// Plain text is forced because QLabel otherwise guesses the format, and _note shows whatever
// sentence the save callback returns; markup in it appears as typed.
QLabel *designerText(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Sets both roles since labels draw their text with WindowText and buttons with ButtonText;
// refresh uses this for the note as well as the tabs.
void colourText(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here, so
// _start, which moves from look, has to be declared after _look and _saved, which copy it. An
// empty uniform falls back to Qt's global generator; passing one makes _surprise repeatable.
CharacterDesigner::CharacterDesigner(CharacterLook look,
                                     SaveLook onSave,
                                     bool reduced,
                                     kit::FrameClock &frames,
                                     QWidget *parent,
                                     Uniform uniform)
    : QWidget(parent)
    , _onSave(std::move(onSave))
    , _uniform(uniform ? std::move(uniform)
                       : Uniform([] { return QRandomGenerator::global()->generateDouble(); }))
    , _frames(frames)
    , _reduced(reduced)
    , _look(look)
    , _saved(look)
    , _start(std::move(look))
{
    const StudioStyle style;
    // The order matters: buildPreview creates _character and the buttons, buildChoices creates the
    // tabs and _sectionsHost, buildSections fills that host, and refresh then uses all of these.
    _panels = new QBoxLayout(QBoxLayout::TopToBottom, this);
    _panels->setContentsMargins(0, 0, 0, 0);
    _previewPanel = buildPreview();
    _panels->addWidget(_previewPanel, 0, Qt::AlignTop);
    _panels->addWidget(buildChoices(), 1, Qt::AlignTop);
    buildSections();
    refresh();
    place();
}

CharacterDesigner::~CharacterDesigner() = default;

// Each key must be a trait name from CharacterLook::traitChoices(), or its section comes out
// without entries. The position in this table is the tab index that _group and openTab use.
const std::vector<CharacterDesigner::Group> &CharacterDesigner::groups()
{
    static const std::vector<Group> table = {
        { u"Body"_s, u"🧍"_s, { u"figure"_s, u"skinTone"_s, u"bodyBuild"_s, u"ageLook"_s } },
        { u"Face"_s, u"☺"_s, { u"faceShape"_s, u"eyeColor"_s, u"faceDetail"_s, u"facialHair"_s } },
        { u"Hair"_s, u"✂"_s, { u"hairStyle"_s, u"hairColor"_s } },
        { u"Outfit"_s,
          u"👕"_s,
          { u"top"_s, u"topColor"_s, u"bottom"_s, u"bottomColor"_s, u"shoes"_s } },
        { u"Extras"_s, u"✦"_s, { u"eyewear"_s, u"headwear"_s, u"earrings"_s, u"neckwear"_s } },
    };
    return table;
}

const std::vector<CharacterDesigner::Gesture> &CharacterDesigner::gestures()
{
    static const std::vector<Gesture> table = {
        { u"wave"_s, u"Wave"_s, u"👋"_s },     { u"hug"_s, u"Hug"_s, u"🤗"_s },
        { u"loveyou"_s, u"Heart"_s, u"💜"_s }, { u"cheer"_s, u"Cheer"_s, u"🎉"_s },
        { u"coffee"_s, u"Coffee"_s, u"☕"_s },
    };
    return table;
}

// A key without an entry is returned as it is, so a trait missing here shows its raw name as the
// title.
QString CharacterDesigner::label(const QString &key)
{
    static const QMap<QString, QString> labels = {
        { u"figure"_s, u"Boy or girl"_s },
        { u"skinTone"_s, u"Skin tone"_s },
        { u"bodyBuild"_s, u"Body"_s },
        { u"ageLook"_s, u"Age"_s },
        { u"faceShape"_s, u"Face shape"_s },
        { u"eyeColor"_s, u"Eye colour"_s },
        { u"faceDetail"_s, u"Face details"_s },
        { u"facialHair"_s, u"Facial hair"_s },
        { u"hairStyle"_s, u"Hairstyle"_s },
        { u"hairColor"_s, u"Hair colour"_s },
        { u"top"_s, u"Top"_s },
        { u"topColor"_s, u"Top colour"_s },
        { u"bottom"_s, u"Bottoms"_s },
        { u"bottomColor"_s, u"Bottoms colour"_s },
        { u"shoes"_s, u"Shoes"_s },
        { u"eyewear"_s, u"Glasses"_s },
        { u"headwear"_s, u"On your head"_s },
        { u"earrings"_s, u"Earrings"_s },
        { u"neckwear"_s, u"Around your neck"_s },
    };
    return labels.value(key, key);
}

// Changes the wording for display alone. Looks, tiles and comparisons keep the stored value: a
// tile reading "Lavender" still selects "Fun colors".
QString CharacterDesigner::shown(const QString &value)
{
    if (value == QLatin1String("Tied up (bun/ponytail/braid)"))
        return QStringLiteral("Top bun");
    if (value == QLatin1String("Fun colors"))
        return QStringLiteral("Lavender");
    if (value == QLatin1String("Grey/white"))
        return QStringLiteral("Grey");
    return value;
}

// Builds the spoken name of a preset from its traits. For a Girl whose ageLook is Senior, with a
// Turban and neither beard nor glasses, it gives "Older woman in a turban". An ageLook other than
// Young or Senior gives "Woman" or "Man".
QString CharacterDesigner::describe(const CharacterLook &look)
{
    const bool girl = look[u"figure"_s] == QLatin1String("Girl");
    const QString age = look[u"ageLook"_s];
    const QString who = age == QLatin1String("Young") ? (girl ? u"Girl"_s : u"Boy"_s)
        : age == QLatin1String("Senior")              ? (girl ? u"Older woman"_s : u"Older man"_s)
                                                      : (girl ? u"Woman"_s : u"Man"_s);
    // A hijab or a turban hides the hair: it is what one sees instead.
    const QString headwear = look[u"headwear"_s];
    const bool covered = headwear == QLatin1String("Hijab") || headwear == QLatin1String("Turban");
    QStringList with;
    if (!covered && look[u"hairStyle"_s] != QLatin1String("Bald")) {
        // Goes through shown first, so "Tied up (bun/ponytail/braid)" with "Fun colors" reads "top
        // bun lavender hair".
        with << shown(look[u"hairStyle"_s]).toLower() + u' ' + shown(look[u"hairColor"_s]).toLower()
                + u" hair"_s;
    }
    const QString beard = look[u"facialHair"_s];
    // Stubble takes no article, while other facial hair is read as "a ...".
    if (beard != QLatin1String("None"))
        with << (beard == QLatin1String("Stubble") ? u""_s : u"a "_s) + beard.toLower();
    if (look[u"eyewear"_s] != QLatin1String("None"))
        with << look[u"eyewear"_s].toLower();
    QString words = who;
    if (covered)
        words += u" in a "_s + headwear.toLower();
    if (!with.isEmpty()) {
        // The last part is taken off so that it can be joined with "and": one part reads "with x",
        // three read "with x, y and z".
        const QString last = with.takeLast();
        words += u" with "_s + (with.isEmpty() ? last : with.join(u", "_s) + u" and "_s + last);
    }
    return words;
}

// Chooses which part of the figure a thumbnail frames, so that a small difference can be seen. The
// age is judged by the face although its section sits under Body; keys not named here show the
// full figure.
ThumbFocus CharacterDesigner::focusOf(const QString &key)
{
    static const QStringList heads
        = { u"faceShape"_s, u"eyeColor"_s, u"faceDetail"_s, u"facialHair"_s, u"hairStyle"_s,
            u"eyewear"_s,   u"headwear"_s, u"earrings"_s,   u"ageLook"_s };
    if (heads.contains(key))
        return ThumbFocus::head;
    if (key == u"shoes")
        return ThumbFocus::feet;
    return ThumbFocus::full;
}

// The result is a reference into the table from traitChoices(), so that table has to outlive the
// call. An unknown key gets the shared empty list, which callers test for or simply loop over.
static const QStringList &choicesOfTrait(const QString &key)
{
    static const QStringList none;
    for (const auto &[name, values] : CharacterLook::traitChoices())
        if (name == key)
            return values;
    return none;
}

// The first choice speaks for the whole trait. Once this is true, buildSection dereferences the
// colour of each choice, so a trait needs a swatch colour for all its choices or for none.
bool CharacterDesigner::swatches(const QString &key)
{
    const QStringList &choices = choicesOfTrait(key);
    return !choices.isEmpty() && motion::Wardrobe::swatch(key, choices.front()).has_value();
}

// Compares choices() alone. Two looks that differ in something choices() leaves out count as the
// same, and _set then ignores the change.
bool CharacterDesigner::_same(const CharacterLook &a, const CharacterLook &b)
{
    return a.choices() == b.choices();
}

QWidget *CharacterDesigner::buildPreview()
{
    const StudioStyle style;
    const ThemeColors colors;
    QFrame *panel = designerPanel(this);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(
        style.panelPadding, style.panelPadding, style.panelPadding, style.panelPadding);
    column->setSpacing(12);

    auto *stage = new DesignerStage(panel);
    stage->setFixedHeight(style.stageHeight);
    auto *stageColumn = new QVBoxLayout(stage);
    // The stretch below pushes the character down to the stage's bottom edge, and this margin
    // lifts it off again by characterLift.
    stageColumn->setContentsMargins(0, 0, 0, style.characterLift);
    stageColumn->addStretch(1);
    motion::DrawnCharacterState drawn;
    drawn.look = _look;
    drawn.size = style.characterSize;
    drawn.reduced = _reduced;
    _character = new motion::DrawnCharacter(drawn, stage);
    _character->setAccessibleName(QStringLiteral("Your character"));
    stageColumn->addWidget(_character, 0, Qt::AlignHCenter | Qt::AlignBottom);
    column->addWidget(stage);

    auto *chips = new QWidget(panel);
    auto *chipRow = new FlowLayout(chips, 6);
    chipRow->setContentsMargins(0, 0, 0, 0);
    for (const Gesture &gesture : gestures()) {
        auto *chip = new QPushButton(gesture.emoji + QLatin1Char(' ') + gesture.title, chips);
        chip->setProperty("variant", QStringLiteral("chip"));
        chip->setAccessibleName(gesture.title);
        connect(chip, &QPushButton::clicked, this, [this, id = gesture.id] { _play(id); });
        chipRow->addWidget(chip);
    }
    column->addWidget(chips);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    _surpriseButton = new QPushButton(QStringLiteral("🎲  Surprise me"), panel);
    _surpriseButton->setAccessibleName(QStringLiteral("Surprise me"));
    _surpriseButton->setProperty("variant", QStringLiteral("outlined"));
    connect(_surpriseButton, &QPushButton::clicked, this, [this] { _surprise(); });
    row->addWidget(_surpriseButton, 1);
    _undoButton = new QToolButton(panel);
    _undoButton->setText(QStringLiteral("↶"));
    _undoButton->setToolTip(QStringLiteral("Undo"));
    _undoButton->setAccessibleName(QStringLiteral("Undo"));
    connect(_undoButton, &QToolButton::clicked, this, [this] { _undo(); });
    row->addWidget(_undoButton);
    _restartButton = new QToolButton(panel);
    _restartButton->setText(QStringLiteral("⟲"));
    _restartButton->setToolTip(QStringLiteral("Start over from your saved look"));
    _restartButton->setAccessibleName(QStringLiteral("Start over from your saved look"));
    // Reads _saved at the time of the click, so it returns to the latest saved look. Going through
    // _set makes starting over undoable.
    connect(_restartButton, &QToolButton::clicked, this, [this] { _set(_saved); });
    row->addWidget(_restartButton);
    column->addLayout(row);

    // Has no text yet; refresh chooses it from the saving and dirty state.
    _saveButton = new QPushButton(panel);
    _saveButton->setDefault(true);
    connect(_saveButton, &QPushButton::clicked, this, [this] {
        detach(_save(), QStringLiteral("saving a designed look"));
    });
    column->addWidget(_saveButton);

    _note = designerText(QString(), panel);
    _note->setAlignment(Qt::AlignHCenter);
    _note->setWordWrap(true);
    column->addWidget(_note);

    auto *heading = designerText(QStringLiteral("Or start from"), panel);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    auto *presets = new QWidget(panel);
    auto *presetRow = new FlowLayout(presets, style.entryGap);
    presetRow->setContentsMargins(0, 0, 0, 0);
    // The position in _presets equals the index given to presetId, and refresh relies on that to
    // redraw each tile.
    for (int i = 0; i < kPresets; ++i) {
        const QString id = presetId(i);
        const CharacterLook preset(id, _look.style());
        auto *thumb = new CharacterThumb(preset, ThumbFocus::head);
        auto *tile = new ThumbTile(style.presetTile, thumb, QString(), _frames, presets, {});
        tile->setAccessibleName(describe(preset));
        connect(tile, &ThumbTile::clicked, this, [this, id] {
            // The look is built again on the click rather than taken from preset, so it carries
            // the style _look has by then.
            _set(CharacterLook(id, _look.style()));
        });
        presetRow->addWidget(tile);
        _presets.push_back(tile);
    }
    column->addWidget(presets);
    return panel;
}

QWidget *CharacterDesigner::buildChoices()
{
    const ThemeColors colors;
    QFrame *panel = designerPanel(this);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(16, 12, 16, 16);
    auto *scroller = new QScrollArea(panel);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    auto *tabs = new QWidget(scroller);
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < int(groups().size()); ++i) {
        const Group &group = groups()[size_t(i)];
        auto *tab = new QPushButton(group.icon + QStringLiteral("  ") + group.label, tabs);
        tab->setCheckable(true);
        tab->setProperty("variant", QStringLiteral("chip"));
        tab->setAccessibleName(group.label);
        connect(tab, &QPushButton::clicked, this, [this, i] { openTab(i); });
        tabRow->addWidget(tab);
        _tabs.push_back(tab);
    }
    tabRow->addStretch(1);
    scroller->setWidget(tabs);
    // Has to come after the tabs are added, since the height is taken from their size hint. With
    // vertical scrolling off, a lower scroller would cut the tabs off.
    scroller->setFixedHeight(tabs->sizeHint().height() + 4);
    column->addWidget(scroller);
    auto *divider = new QFrame(panel);
    divider->setProperty("variant", QStringLiteral("divider"));
    column->addWidget(divider);
    _sectionsHost = new QWidget(panel);
    auto *sections = new QVBoxLayout(_sectionsHost);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(14);
    column->addWidget(_sectionsHost);
    return panel;
}

// Builds the title, the current value and one entry per choice for a trait, and adds them to
// _sectionsHost. Selection and value text are left blank until refresh runs, so callers of
// buildSections must follow it with refresh.
CharacterDesigner::Section CharacterDesigner::buildSection(const QString &key, QWidget *parent)
{
    const StudioStyle style;
    const ThemeColors colors;
    Section section { key };
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *header = new QHBoxLayout;
    auto *title = designerText(label(key), box);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    // The label must stay a direct child of box: buildSections finds the box to delete through
    // this label's parent.
    section.value = designerText(QString(), box);
    QFont small = section.value->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    section.value->setFont(small);
    colourText(section.value, colors.muted);
    header->addWidget(section.value);
    header->addStretch(1);
    column->addLayout(header);
    auto *entries = new QWidget(box);
    auto *flow = new FlowLayout(entries, style.entryGap);
    flow->setContentsMargins(0, 0, 0, 0);
    const bool round = swatches(key);
    for (const QString &choice : choicesOfTrait(key)) {
        const QString text = shown(choice);
        if (round) {
            auto *swatch
                = new Swatch(*motion::Wardrobe::swatch(key, choice), text, _frames, entries);
            // Key and choice are captured by value because the click comes long after these
            // references are gone.
            connect(swatch, &Swatch::clicked, this, [this, key, choice] { _choose(key, choice); });
            flow->addWidget(swatch);
            section.swatches.emplace_back(choice, swatch);
        } else {
            // Shows the current look with just this trait swapped, so the user sees the result
            // before choosing. refresh makes the same picture again whenever the look changes.
            auto *thumb = new CharacterThumb(_look.withTrait(key, choice), focusOf(key));
            auto *tile = new ThumbTile(style.traitTile, thumb, text, _frames, entries, {});
            tile->setToolTip(text);
            tile->setAccessibleName(text);
            connect(tile, &ThumbTile::clicked, this, [this, key, choice] { _choose(key, choice); });
            flow->addWidget(tile);
            section.tiles.emplace_back(choice, tile);
        }
    }
    column->addWidget(entries);
    _sectionsHost->layout()->addWidget(box);
    return section;
}

void CharacterDesigner::buildSections()
{
    // Deleting the box takes its title, entries and connections along, and Qt removes it from the
    // host's layout. The records are cleared right after, as their pointers are then dead. The tab
    // buttons live outside _sectionsHost, so a tab click does not delete its own sender.
    for (const Section &section : _sections)
        if (section.value)
            delete section.value->parentWidget();
    _sections.clear();
    for (const QString &key : groups()[size_t(_group)].keys)
        _sections.push_back(buildSection(key, _sectionsHost));
}

// An index out of range or the tab already open rebuilds nothing. refresh is still needed then:
// the tabs are checkable, so clicking the open one has just unchecked it, and refresh checks it
// again.
void CharacterDesigner::openTab(int group)
{
    if (group < 0 || group >= int(groups().size()) || group == _group) {
        refresh();
        return;
    }
    _group = group;
    buildSections();
    refresh();
}

// Updates the existing widgets and never rebuilds sections. That matters because it runs inside
// clicks of tiles and swatches, which must outlive their own handler.
void CharacterDesigner::refresh()
{
    const ThemeColors colors;
    // Starts from the character's present state so that fields not set here, such as the size from
    // buildPreview, are kept.
    motion::DrawnCharacterState drawn = _character->state();
    drawn.look = _look;
    drawn.gesture = _gesture;
    // The counter makes a repeated gesture a new state: pressing Wave twice leaves gesture at
    // "wave" but raises replay by one.
    drawn.replay = _plays;
    drawn.reduced = _reduced;
    _character->setState(drawn);

    const bool isDirty = dirty();
    _undoButton->setEnabled(!_history.empty());
    _restartButton->setEnabled(isDirty);
    _saveButton->setText(_saving       ? QStringLiteral("Saving…")
                             : isDirty ? QStringLiteral("Save my look")
                                       : QStringLiteral("Saved ♡"));
    // The look can still be edited during a save, which may leave it dirty, so _saving is tested
    // as well to hold off a second save.
    _saveButton->setEnabled(isDirty && !_saving);
    // An error takes the place of the hint and the muted colour until _set accepts another look or
    // a new save begins.
    if (_error) {
        _note->setText(*_error);
        colourText(_note, colors.rose);
    } else {
        _note->setText(isDirty ? QStringLiteral("Friends see your new look once you save.")
                               : QString());
        colourText(_note, colors.muted);
    }
    // A hidden label takes no room in the column, so an empty note leaves no gap.
    _note->setVisible(!_note->text().isEmpty());

    // Presets are drawn in the style of the current look, so they are redone here along with it.
    for (size_t i = 0; i < _presets.size(); ++i)
        _presets[i]->thumb()->setThumb(CharacterLook(presetId(int(i)), _look.style()),
                                       ThumbFocus::head);
    for (int i = 0; i < int(_tabs.size()); ++i) {
        _tabs[size_t(i)]->setChecked(i == _group);
        colourText(_tabs[size_t(i)], i == _group ? colors.plum : colors.muted);
    }
    for (Section &section : _sections) {
        const QString current = _look[section.key];
        section.value->setText(shown(current));
        for (auto &[choice, tile] : section.tiles) {
            tile->thumb()->setThumb(_look.withTrait(section.key, choice), focusOf(section.key));
            tile->setSelected(choice == current);
        }
        for (auto &[choice, swatch] : section.swatches)
            swatch->setSelected(choice == current);
    }
}

void CharacterDesigner::_choose(const QString &key, const QString &value)
{
    _set(_look.withTrait(key, value));
}

// The one way in for a new look that can be undone. An equal look returns early, so choosing the
// selected tile again adds no undo step and leaves a shown error in place.
void CharacterDesigner::_set(const CharacterLook &next)
{
    if (_same(next, _look))
        return;
    _history.push_back(_look);
    // Drops the oldest look, so undo reaches back at most kHistoryLimit changes.
    if (int(_history.size()) > kHistoryLimit)
        _history.erase(_history.begin());
    _look = next;
    _error.reset();
    refresh();
}

// Sets _look directly, as _set would push the undone look back on the history and the next undo
// would return to it. The undone look is not kept, so there is no redo.
void CharacterDesigner::_undo()
{
    if (_history.empty())
        return;
    _look = _history.back();
    _history.pop_back();
    refresh();
}

void CharacterDesigner::_play(const QString &gesture)
{
    _gesture = gesture;
    ++_plays;
    refresh();
}

// Draws one choice of a trait. none is an extra chance of "None", used where that is the first
// choice. With 0.6 and five choices, "None" comes up with 0.6 + 0.4 / 5 = 0.68, since the even
// draw afterwards can land on it too.
QString CharacterDesigner::pick(const QString &key, double none)
{
    const QStringList &choices = choicesOfTrait(key);
    if (choices.isEmpty())
        return QStringLiteral("None");
    // The tests before _uniform() stop early, so a number is drawn here only when the extra chance
    // applies; a scripted source has to count on one or two draws per call.
    if (none > 0 && choices.front() == QLatin1String("None") && _uniform() < none)
        return QStringLiteral("None");
    // A draw of 0.5 over 7 choices gives 3.5, cut to index 3. The upper limit matters for a
    // passed-in source that returns exactly 1.0, which would otherwise give index 7.
    const auto index
        = std::min<qsizetype>(qsizetype(_uniform() * double(choices.size())), choices.size() - 1);
    return choices[index];
}

void CharacterDesigner::_surprise()
{
    CharacterLook::Traits traits;
    for (const auto &entry : CharacterLook::traitChoices())
        traits.insert(entry.first, pick(entry.first, 0));
    static const std::pair<const char *, double> rarer[] = {
        { "facialHair", 0.6 }, { "eyewear", 0.5 },    { "headwear", 0.55 },
        { "neckwear", 0.6 },   { "faceDetail", 0.5 }, { "earrings", 0.4 },
    };
    // These traits are drawn a second time and the new value replaces the first, so their even
    // draw above has no effect beyond using up a number.
    for (const auto &[key, chance] : rarer)
        traits.insert(QString::fromLatin1(key), pick(QString::fromLatin1(key), chance));
    // The character and style are kept; just the traits are random. Should the draw equal the
    // current look, _set does nothing but the cheer still plays.
    _set(CharacterLook(_look.character(), _look.style(), traits));
    _play(QStringLiteral("cheer"));
}

QCoro::Task<> CharacterDesigner::_save()
{
    // One save at a time: a call during a running save ends without reaching the callback.
    if (_saving)
        co_return;
    _saving = true;
    _error.reset();
    refresh();
    // The coroutine keeps its own copy because _look can change while the callback is awaited. The
    // lambda below refers to this copy.
    const CharacterLook handed = _look;
    std::optional<QString> answer;
    try {
        // The outer optional is empty when the designer was destroyed while waiting, and then no
        // member may be touched. The inner one is the callback's answer: none when saved, else the
        // sentence to show.
        const std::optional<std::optional<QString>> result
            = co_await whileAlive(this, [this, &handed] { return _onSave(handed); });
        if (!result)
            co_return;
        answer = *result;
    } catch (const std::exception &e) {
        // A save that throws must not leave the button on "Saving…".
        logLine(QStringLiteral("Saving a look failed: %1").arg(QString::fromUtf8(e.what())));
        answer = QStringLiteral("Could not save your look.");
    }
    _saving = false;
    _error = answer;
    if (!_error) {
        // Takes the look that was handed over, not _look, so edits made during the save still
        // count as unsaved. The undo history starts afresh from here.
        _saved = handed;
        _history.clear();
        _play(QStringLiteral("loveyou"));
    }
    // Needed for the failure path, where _play has not refreshed and the button would still read
    // "Saving…".
    refresh();
}

// Takes a new look from outside without overwriting unsaved edits. _start is noted even when the
// edits win, so the same look handed in again stops at the first check.
void CharacterDesigner::setStartingLook(const CharacterLook &look)
{
    if (_same(look, _start)) {
        _start = look;
        return;
    }
    _start = look;
    if (dirty())
        return;
    _look = look;
    _saved = look;
    refresh();
}

void CharacterDesigner::setReduced(bool reduced)
{
    if (reduced == _reduced)
        return;
    _reduced = reduced;
    refresh();
}

QString CharacterDesigner::presetId(int index)
{
    return QStringLiteral("human-%1").arg(index);
}

bool CharacterDesigner::sideBySide() const
{
    return _panels->direction() == QBoxLayout::LeftToRight;
}

void CharacterDesigner::place()
{
    const StudioStyle style;
    // A width of exactly kSideBySideAbove is still stacked.
    const bool wide = width() > kSideBySideAbove;
    _panels->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _panels->setSpacing(wide ? style.panelGap : style.designerStackedGap);
    if (wide) {
        _previewPanel->setFixedWidth(style.previewColumn + 2 * style.panelPadding);
    } else {
        // setFixedWidth sets both the minimum and the maximum, so both have to be released on the
        // way back to stacked, or the panel would stay at its column width. QWIDGETSIZE_MAX is
        // Qt's value for no limit.
        _previewPanel->setMinimumWidth(0);
        _previewPanel->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void CharacterDesigner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

// Finds tiles in the open tab alone; a trait of another tab, or one shown as swatches, gives an
// empty list. The pointers last until openTab switches to another tab.
std::vector<ThumbTile *> CharacterDesigner::tilesOf(const QString &key) const
{
    std::vector<ThumbTile *> out;
    for (const Section &section : _sections)
        if (section.key == key)
            for (const auto &entry : section.tiles)
                out.push_back(entry.second);
    return out;
}

std::vector<Swatch *> CharacterDesigner::swatchesOf(const QString &key) const
{
    std::vector<Swatch *> out;
    for (const Section &section : _sections)
        if (section.key == key)
            for (const auto &entry : section.swatches)
                out.push_back(entry.second);
    return out;
}

// Null when the trait is not in the open tab, so callers have to check or open its tab first.
QLabel *CharacterDesigner::valueLabel(const QString &key) const
{
    for (const Section &section : _sections)
        if (section.key == key)
            return section.value;
    return nullptr;
}

} // namespace df
