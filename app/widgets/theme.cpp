#include "theme.h"

#include "widgets/theme_sheets.h"

#include <QApplication>

namespace df {
namespace {

QString css(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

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
    p.setColor(QPalette::Highlight, c.plum);
    p.setColor(QPalette::HighlightedText, c.onPlum);
    p.setColor(QPalette::Link, c.plum);
    p.setColor(QPalette::ToolTipBase, c.white);
    p.setColor(QPalette::ToolTipText, c.ink);
    p.setColor(QPalette::Disabled, QPalette::Text, c.muted);
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.muted);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.muted);
    return p;
}

QString styleSheetFor(const ThemeColors &c, const ThemeShapes &s)
{
    const int stadium = s.controlHeight / 2;
    const int chip = s.chipHeight / 2;
    return QStringLiteral(
               "QWidget { color: %ink; }\n"
               "QLabel[variant=\"muted\"] { color: %muted; }\n"
               "QLabel[variant=\"errorLine\"] { color: %rose; }\n"
               "QLabel[variant=\"error\"] { color: %rose; background: %palerose;"
               " border-radius: 10px; padding: 8px 12px; }\n"
               "QWidget[variant=\"snackbar\"] { background: %ink; border-radius: 10px; }\n"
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
               " selection-background-color: %plum; selection-color: %onplum; }\n")
        .replace(QStringLiteral("%white"), css(c.white))
        .replace(QStringLiteral("%cream"), css(c.cream))
        .replace(QStringLiteral("%line"), css(c.lineGrey))
        .replace(QStringLiteral("%lavender"), css(c.lavender))
        .replace(QStringLiteral("%outline"), css(c.outline))
        .replace(QStringLiteral("%onplum"), css(c.onPlum))
        .replace(QStringLiteral("%plum"), css(c.plum))
        .replace(QStringLiteral("%ink"), css(c.ink))
        .replace(QStringLiteral("%muted"), css(c.muted))
        .replace(QStringLiteral("%palerose"), css(c.paleRose))
        .replace(QStringLiteral("%rose"), css(c.rose))
        .replace(QStringLiteral("%card"), QString::number(s.cardRadius))
        .replace(QStringLiteral("%input"), QString::number(s.inputRadius))
        .replace(QStringLiteral("%stadium"), QString::number(stadium))
        .replace(QStringLiteral("%height"), QString::number(s.controlHeight))
        .replace(QStringLiteral("%chiph"), QString::number(s.chipHeight))
        .replace(QStringLiteral("%chip"), QString::number(chip))
        .replace(QStringLiteral("%b"), QString::number(s.border));
}

} // namespace

Theme makeTheme()
{
    Theme t;
    t.palette = paletteFor(t.colors);
    t.styleSheet = styleSheetFor(t.colors, t.shapes) + desktopSheet(t.colors, t.shapes)
        + watchSheet(t.colors, t.shapes);
    return t;
}

void applyTheme(QApplication &app)
{
    const Theme t = makeTheme();
    app.setPalette(t.palette);
    app.setStyleSheet(t.styleSheet);
}

} // namespace df
