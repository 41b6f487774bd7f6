/*
 * Turns the colour, shape and font-size tables into the palette and the single style sheet the
 * application wears. applyTheme asks makeTheme for a fresh value and hands its two results to the
 * QApplication. The app's rules are a text with %names, which fillSheet swaps for the tables'
 * values; the desktop's rules go through the same function, while the watch rules are put together
 * without it. The three sheets are joined in a fixed order, since Qt lets the later of two equally
 * specific rules win. Nothing is kept between calls.
 */
#include "theme.h"

#include "widgets/theme_sheets.h"

#include <QApplication>
#include <algorithm>
#include <utility>
#include <vector>

namespace df {
namespace {

// Maps the colour roles onto Qt's palette roles, for what is drawn from the palette and not from a
// style sheet rule. setColor without a group writes the active, inactive and disabled groups
// alike, so a widget keeps its colours when its window loses the focus.
QPalette paletteFor(const ThemeColors &c)
{
    QPalette p;
    p.setColor(QPalette::Window, c.cream);
    p.setColor(QPalette::WindowText, c.ink);
    p.setColor(QPalette::Base, c.white);
    p.setColor(QPalette::AlternateBase, c.cream);
    p.setColor(QPalette::Text, c.ink);
    p.setColor(QPalette::PlaceholderText, c.muted);
    p.setColor(QPalette::Button, c.white);
    p.setColor(QPalette::ButtonText, c.ink);
    // Fill and text of a selection belong together: onPlum is white, so another plum has to stay
    // dark enough to read white on it.
    p.setColor(QPalette::Highlight, c.plum);
    p.setColor(QPalette::HighlightedText, c.onPlum);
    p.setColor(QPalette::Link, c.plum);
    p.setColor(QPalette::ToolTipBase, c.white);
    p.setColor(QPalette::ToolTipText, c.ink);
    // These three have to follow the calls above: those write the disabled group too, and placed
    // later they would turn the muted text back to ink. Roles not repeated here, such as Base and
    // Highlight, look the same when disabled.
    p.setColor(QPalette::Disabled, QPalette::Text, c.muted);
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.muted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.muted);
    return p;
}

// Fills a sheet's %names with the tables' values.
QString filled(QString sheet, const ThemeColors &c, const ThemeShapes &s, const ThemeType &t)
{
    // A copy, so the table's own lavender stays opaque. Half alpha comes out as 128, hex 80, and
    // HexArgb writes it in front of the colour: #80e8dded. The six-digit form would lose it.
    QColor halfLavender = c.lavender;
    halfLavender.setAlphaF(0.5);
    // Sizes go in as bare numbers and the sheet adds the unit, so %bpx turns into 1px. Entries for
    // round ends hold half a height: controlHeight 40 gives %stadium 20, and chipHeight 32 gives
    // %chip 16 beside %chiph 32. These are integer divisions, so an odd height rounds down. Some
    // names begin with a shorter one, as %box does with %b; they may still be listed in any order,
    // because fillSheet sorts them.
    std::vector<std::pair<QString, QString>> values {
        { QStringLiteral("%white"), cssColor(c.white) },
        { QStringLiteral("%cream"), cssColor(c.cream) },
        { QStringLiteral("%line"), cssColor(c.lineGrey) },
        { QStringLiteral("%lavender"), cssColor(c.lavender) },
        { QStringLiteral("%halflavender"), halfLavender.name(QColor::HexArgb) },
        { QStringLiteral("%outline"), cssColor(c.outline) },
        { QStringLiteral("%onplum"), cssColor(c.onPlum) },
        { QStringLiteral("%plum"), cssColor(c.plum) },
        { QStringLiteral("%ink"), cssColor(c.ink) },
        { QStringLiteral("%muted"), cssColor(c.muted) },
        { QStringLiteral("%palerose"), cssColor(c.paleRose) },
        { QStringLiteral("%rose"), cssColor(c.rose) },
        { QStringLiteral("%card"), QString::number(s.cardRadius) },
        { QStringLiteral("%input"), QString::number(s.inputRadius) },
        { QStringLiteral("%stadium"), QString::number(s.controlHeight / 2) },
        { QStringLiteral("%height"), QString::number(s.controlHeight) },
        { QStringLiteral("%chiph"), QString::number(s.chipHeight) },
        { QStringLiteral("%chip"), QString::number(s.chipHeight / 2) },
        { QStringLiteral("%b"), QString::number(s.border) },
        { QStringLiteral("%strip"), QString::number(s.stripRadius) },
        { QStringLiteral("%box"), QString::number(s.boxRadius) },
        { QStringLiteral("%innercard"), QString::number(s.innerCardRadius) },
        { QStringLiteral("%bubble"), QString::number(s.bubbleRadius) },
        { QStringLiteral("%panel"), QString::number(s.panelRadius) },
        { QStringLiteral("%pill"), QString::number(s.pillHeight / 2) },
        { QStringLiteral("%round"), QString::number(s.roundButton / 2) },
        { QStringLiteral("%compact"), QString::number(s.compactHeight) },
        { QStringLiteral("%tiny"), QString::number(t.tiny) },
        { QStringLiteral("%small"), QString::number(t.small) },
        { QStringLiteral("%text"), QString::number(t.text) },
        { QStringLiteral("%heading"), QString::number(t.heading) },
        { QStringLiteral("%title"), QString::number(t.title) },
    };
    // Moved because fillSheet takes both by value and changes them; neither is used here
    // afterwards.
    return fillSheet(std::move(sheet), std::move(values));
}

// Holds the app's rules, whose order is part of the result. An attribute such as
// [variant="primary"] weighs the same as :disabled, so the primary rule, standing below
// QPushButton:disabled, keeps its plum on a disabled button. A rule with both an attribute and a
// state, like the chip's :checked one, beats a rule with just one of them wherever it stands. Put
// a new rule below those it must override at equal weight.
QString styleSheetFor(const ThemeColors &c, const ThemeShapes &s, const ThemeType &t)
{
    // Once filled, the chip's "border-radius: %chippx; min-height: %chiphpx" reads 16px and 32px.
    // The segmented rules first square their buttons with a radius of 0; those that also name a
    // segment carry one more attribute, outweigh that, and round two corners by 20px. A segment
    // with none of the four names stays square. When a widget's variant changes after it was
    // polished, its style has to be polished again before the new rule shows.
    return filled(
        QStringLiteral(
            "QWidget { color: %ink; }\n"
            "QLabel[variant=\"muted\"] { color: %muted; }\n"
            "QLabel[variant=\"errorLine\"] { color: %rose; }\n"
            "QLabel[variant=\"accent\"] { color: %rose; }\n"
            "QLabel[variant=\"error\"] { color: %rose; background: %palerose;"
            " border-radius: %strippx; padding: 8px 12px; }\n"
            "QWidget[variant=\"snackbar\"] { background: %ink; border-radius: %strippx; }\n"
            "QLabel[variant=\"snackbar\"] { color: %onplum; background: transparent;"
            " padding: 4px 8px; }\n"
            "QFrame[variant=\"divider\"] { border: none; border-top: %bpx solid %line;"
            " max-height: %bpx; }\n"
            "QFrame[variant=\"card\"] { background: %white; border: %bpx solid %line;"
            " border-radius: %cardpx; }\n"
            "QPushButton { background: %plum; color: %onplum; border: none;"
            " border-radius: %stadiumpx; min-height: %heightpx; padding: 0 20px; }\n"
            "QPushButton:disabled { background: %outline; }\n"
            "QPushButton[variant=\"outlined\"] { background: transparent; color: %ink;"
            " border: %bpx solid %outline; }\n"
            "QPushButton[variant=\"text\"] { background: transparent; color: %plum;"
            " border: none; padding: 0 8px; }\n"
            // After the variants, which name their own colours: a button that waits must
            // not look like one that works.
            "QPushButton[variant=\"outlined\"]:disabled { color: %muted;"
            " border-color: %line; }\n"
            "QPushButton[variant=\"text\"]:disabled { color: %muted; }\n"
            "QPushButton[variant=\"chip\"] { background: %white; color: %ink;"
            " border: %bpx solid %line; border-radius: %chippx; min-height: %chiphpx;"
            " padding: 0 12px; }\n"
            "QPushButton[variant=\"chip\"]:checked { background: %lavender; }\n"
            "QLineEdit, QTextEdit, QPlainTextEdit { background: %white; color: %ink;"
            " border: %bpx solid %line; border-radius: %inputpx; min-height: %heightpx;"
            " padding: 0 12px; selection-background-color: %plum; }\n"
            "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border-color: %plum; }\n"
            // The calendar: its month bar on the surface, its days on white with the
            // selected one in the primary colour.
            "QCalendarWidget QWidget#qt_calendar_navigationbar { background: %cream; }\n"
            "QCalendarWidget QToolButton { background: transparent; color: %ink; border: none;"
            " border-radius: %chippx; padding: 4px 10px; font-weight: 600; }\n"
            "QCalendarWidget QToolButton:hover { background: %lavender; }\n"
            "QCalendarWidget QToolButton::menu-indicator { image: none; }\n"
            "QCalendarWidget QSpinBox { background: %white; color: %ink;"
            " border: %bpx solid %line; border-radius: %chippx; padding: 2px 8px; }\n"
            "QCalendarWidget QAbstractItemView { background: %white; border: none; outline: "
            "none;"
            " selection-background-color: %plum; selection-color: %onplum; }\n"
            // Text by role: a title, small print, a pill.
            "QLabel[variant=\"heading\"] { font-size: %headingpx; font-weight: bold; }\n"
            "QLabel[variant=\"bold\"] { font-weight: bold; }\n"
            "QLabel[variant=\"smallMuted\"] { color: %muted; font-size: %smallpx; }\n"
            "QLabel[variant=\"smallNotice\"] { color: %muted; font-size: %smallpx;"
            " font-style: italic; }\n"
            "QLabel[variant=\"tag\"] { background: %plum; color: %onplum;"
            " border-radius: %pillpx; padding: 0 8px; font-size: %tinypx; font-weight: 700; }\n"
            "QLabel[variant=\"stepBadge\"] { background: %lavender; color: %plum;"
            " border-radius: %boxpx; font-weight: bold; }\n"
            // The lines of a chat with Fennet: the user's own tinted, Fennet's on white.
            "QLabel[variant=\"ownBubble\"] { background: %lavender; color: %ink;"
            " border-radius: %bubblepx; padding: 10px; font-size: %textpx; }\n"
            "QLabel[variant=\"bubble\"] { background: %white; color: %ink;"
            " border-radius: %bubblepx; padding: 10px; font-size: %textpx;"
            " border: %bpx solid %line; }\n"
            // These tie with "QPushButton:disabled" and come later: their own fill stays on
            // while they wait, as it always did.
            "QPushButton[variant=\"primary\"] { background: %plum; }\n"
            "QPushButton[variant=\"destructive\"] { background: %rose; }\n"
            "QPushButton[variant=\"tonal\"] { background: %lavender; color: %ink; }\n"
            "QPushButton#deleteAccount { color: %rose; border-color: %rose; }\n"
            // After "text", whose padding it replaces.
            "QPushButton[compact=\"true\"] { min-height: %compactpx; max-height: %compactpx;"
            " padding: 0 14px; }\n"
            "QToolButton[variant=\"answer\"] { background: transparent; border: none;"
            " border-radius: %roundpx; }\n"
            "QToolButton[variant=\"answer\"]:disabled { background: transparent; }\n"
            "QToolButton[variant=\"answerFilled\"] { background: %plum; border: none;"
            " border-radius: %roundpx; }\n"
            "QToolButton[variant=\"answerFilled\"]:disabled { background: %outline; }\n"
            // A bullet for every character, whatever the style would draw.
            "QLineEdit[variant=\"secret\"] { lineedit-password-character: 8226; }\n"
            // Each segment has its whole outline; neighbours overlap by one border, so the line
            // they share is drawn once and a segment's size does not depend on where it stands.
            "QWidget[variant=\"segmented\"] QPushButton { background: %white; color: %ink;"
            " border: %bpx solid %outline; border-radius: 0; min-height: %heightpx;"
            " padding: 0 8px; }\n"
            "QWidget[variant=\"segmented\"] QPushButton:checked { background: %lavender; }\n"
            "QWidget[variant=\"segmented\"] QPushButton[segment=\"first\"]"
            " { border-top-left-radius: %stadiumpx; border-bottom-left-radius: %stadiumpx; }\n"
            "QWidget[variant=\"segmented\"] QPushButton[segment=\"last\"]"
            " { border-top-right-radius: %stadiumpx; border-bottom-right-radius: %stadiumpx; }\n"
            "QWidget[variant=\"segmented\"] QPushButton[segment=\"top\"]"
            " { border-top-left-radius: %stadiumpx; border-top-right-radius: %stadiumpx; }\n"
            "QWidget[variant=\"segmented\"] QPushButton[segment=\"bottom\"]"
            " { border-bottom-left-radius: %stadiumpx; border-bottom-right-radius: %stadiumpx; }\n"
            // The profile's drop-downs drawn like the text fields beside them.
            "#profilePage QComboBox { background: %white; color: %ink; border: %bpx solid %line;"
            " border-radius: %inputpx; min-height: %heightpx; padding: 0 12px; }\n"
            "#profilePage QComboBox:focus { border-color: %plum; }\n"
            "#profilePage QComboBox::drop-down { border: none; width: 28px; }\n"
            // Cards and panels by name.
            "QFrame#gateCard { background: %cream; border-radius: %cardpx; }\n"
            "QScrollArea#gateScroll, QScrollArea#gateScroll > QWidget > QWidget"
            " { background: transparent; }\n"
            "QFrame#codeBox { background: %white; border: %bpx solid %line;"
            " border-radius: %boxpx; }\n"
            "#friendLinkCard { border: %bpx solid %plum; border-radius: %innercardpx; }\n"
            "#handleCard { background: %halflavender; border-radius: %innercardpx; }\n"
            "QFrame#promptCard { background: %white; border: %bpx solid %line;"
            " border-radius: %innercardpx; }\n"
            "QFrame#previewCard { background: %white; border: %bpx solid %line;"
            " border-radius: %cardpx; }\n"
            "QFrame#designerPanel { background: %white; border: %bpx solid %line;"
            " border-radius: %panelpx; }\n"),
        c,
        s,
        t);
}

} // namespace

// Replaces names as plain, case-sensitive text, with no notion of where a name ends. Hence the
// longest go first: with %b = 1 done early, %boxpx would become 1oxpx, while %box = 12 done first
// gives 12px. An entry the sheet doesn't use changes nothing. A %name without an entry raises no
// error: it stays in the text, or loses its beginning to a shorter name.
QString fillSheet(QString sheet, std::vector<std::pair<QString, QString>> values)
{
    // Length alone is enough, since a name can only be the beginning of a longer one. The sort is
    // stable, so of two entries with the same name the first listed takes effect.
    std::stable_sort(values.begin(), values.end(), [](const auto &a, const auto &b) {
        return a.first.size() > b.first.size();
    });
    // Each pass searches the whole text, values already put in included, so a value must not
    // contain a %name. Hex colours, rgba(...) and numbers have no percent sign and come through
    // unchanged.
    for (const auto &[name, value] : values)
        sheet.replace(name, value);
    return sheet;
}

// The tables start from the defaults in their structs, and the palette and sheet are computed from
// them once. Changing a colour in the returned value therefore reaches neither; a different look
// has to be in the tables before the two are built.
Theme makeTheme()
{
    Theme t;
    t.palette = paletteFor(t.colors);
    // The app's part has to come first: variants in the other two can tie with its
    // QPushButton:disabled and win only by standing later. Without that, a disabled stageFilled
    // button would take the outline grey.
    t.styleSheet = styleSheetFor(t.colors, t.shapes, t.type) + desktopSheet(t.colors, t.shapes)
        + watchSheet(t.colors, t.shapes);
    return t;
}

// Both calls replace what the application had, so applying the theme again doesn't pile up rules.
// Where a rule and the palette both give a colour, the rule wins.
void applyTheme(QApplication &app)
{
    const Theme t = makeTheme();
    app.setPalette(t.palette);
    app.setStyleSheet(t.styleSheet);
}

} // namespace df
