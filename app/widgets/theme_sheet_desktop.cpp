#include "widgets/theme_desktop.h"
#include "widgets/theme_sheets.h"

namespace df {

// The overlay's windows are top-level widgets of the app, so these rules reach them; each is keyed
// by a variant or an object name of the desktop's own, so none reaches the app's window. They come
// after the app's rules: a variant ties with `QPushButton:disabled` and must win.
QString desktopSheet(const ThemeColors &c, const ThemeShapes &s)
{
    const DesktopShapes d;
    // With its alpha, for what lies over other programs' windows.
    const auto argb = [](const QColor &colour) { return colour.name(QColor::HexArgb); };
    return fillSheet(
        QStringLiteral(
            // A friend's speech bubble on the overlay and its hug-back button (its fill moves
            // on the frame clock, so the button sets that alone).
            "QLabel[variant=\"overlayBubble\"] { background: %bubbleglass; color: %onglass;"
            " border-radius: %bubbleRpx; padding: %bubblePadpx; }\n"
            "QPushButton[variant=\"hugBack\"] { color: %onglass; border: none;"
            " border-radius: %hugRpx; padding: 6px 12px; font-size: %hugPxpx;"
            " font-weight: bold; }\n"
            "QMenu[variant=\"overlayMenu\"]::item { min-height: 32px; padding: 8px 24px; }\n"
            "QMenu[variant=\"overlayMenu\"]::separator { height: 16px; }\n"
            "QFrame#fennetPanel { background: %white; border: %bpx solid %line;"
            " border-radius: %panelRpx; }\n"
            // The characters' turned views show the desktop through them.
            "QGraphicsView[variant=\"turnedCharacter\"],"
            " QGraphicsView[variant=\"turnedCharacter\"] * { background: transparent;"
            " border: none; }\n"
            "QWidget[variant=\"overlayCharacter\"], QWidget[variant=\"overlayCharacter\"] *"
            " { background: transparent; }\n"

            // The app's window as a card on the desktop: the frame, the title bar inside its
            // border, Quit and the window buttons.
            "QFrame#appFrame[variant=\"hostCard\"] { background: %cream; border: %bpx solid"
            " %line; border-radius: %hostRpx; }\n"
            "QWidget#panelTitle { background: %white; border-top-left-radius: %titleRpx;"
            " border-top-right-radius: %titleRpx; }\n"
            "QPushButton#panel-quit { color: %muted; font-size: %quitPxpx; border: none;"
            " background: transparent; min-height: 0; padding: 0 10px; }\n"
            "QToolButton[variant=\"hostTitle\"] { border: none; background: transparent; }\n"
            "QToolButton[variant=\"hostTitle\"]:hover { background: %press; }\n"
            "QToolButton#panel-close:hover { background: %closehover; }\n"

            // The small desktop chat, named by class: the overlay names each after its friend.
            "df--MiniChat { background: %white; border: %bpx solid %line;"
            " border-radius: %chatRpx; }\n"
            "QWidget#miniChatHeader { background: %lilac; border-top-left-radius: %chatRpx;"
            " border-top-right-radius: %chatRpx; }\n"
            "QScrollArea[variant=\"miniChat\"],"
            " QScrollArea[variant=\"miniChat\"] > QWidget > QWidget"
            " { background: transparent; }\n"
            "QFrame[variant=\"miniChatDivider\"] { color: %line; }\n"
            "QLabel[variant=\"miniChatOwn\"] { background: %lilac; color: %ink;"
            " border-radius: %chatLineRpx; }\n"
            "QLabel[variant=\"miniChatFriend\"] { background: %paleCream; color: %ink;"
            " border-radius: %chatLineRpx; }\n"
            "QPushButton[variant=\"miniChatChip\"] { background: %white; color: %ink;"
            " border: %bpx solid %outline; border-radius: %chipRpx; min-height: %chipHpx;"
            " max-height: %chipHpx; padding: 0 12px; }\n"
            "QPushButton[variant=\"miniChatChip\"]:disabled { color: %muted; }\n"

            // The tablet's arrival banner.
            "QLabel[variant=\"arrivalName\"] { color: %ink; font-size: %namePxpx;"
            " font-weight: 600; }\n"
            "QLabel[variant=\"arrivalHint\"] { color: %muted; font-size: %hintPxpx; }\n"

            // The chat's tabs, underlined in the chat's accent: the partner's or the app's.
            "QTabBar[variant=\"chatTabs\"]::tab, QTabBar[variant=\"partnerTabs\"]::tab"
            " { padding: 8px 14px; background: transparent; border: none;"
            " border-bottom: 2px solid transparent; }\n"
            "QTabBar[variant=\"chatTabs\"]::tab:selected { border-bottom: 2px solid %plum;"
            " font-weight: 600; }\n"
            "QTabBar[variant=\"partnerTabs\"]::tab:selected { border-bottom: 2px solid %rose;"
            " font-weight: 600; }\n"),
        {
            { QStringLiteral("%bubbleglass"), argb(c.bubbleGlass) },
            { QStringLiteral("%onglass"), cssColor(c.onGlass) },
            { QStringLiteral("%press"), argb(c.press) },
            { QStringLiteral("%closehover"), cssColor(c.closeHover) },
            { QStringLiteral("%lilac"), cssColor(c.paleLilac) },
            { QStringLiteral("%paleCream"), cssColor(c.paleCream) },
            { QStringLiteral("%white"), cssColor(c.white) },
            { QStringLiteral("%cream"), cssColor(c.cream) },
            { QStringLiteral("%line"), cssColor(c.lineGrey) },
            { QStringLiteral("%outline"), cssColor(c.outline) },
            { QStringLiteral("%muted"), cssColor(c.muted) },
            { QStringLiteral("%ink"), cssColor(c.ink) },
            { QStringLiteral("%rose"), cssColor(c.rose) },
            { QStringLiteral("%plum"), cssColor(c.plum) },
            { QStringLiteral("%bubbleR"), QString::number(d.bubbleRadius) },
            { QStringLiteral("%bubblePad"), QString::number(d.bubblePadding) },
            { QStringLiteral("%hugR"), QString::number(d.hugRadius) },
            { QStringLiteral("%hugPx"), QString::number(d.hugPixels) },
            { QStringLiteral("%panelR"), QString::number(d.panelRadius) },
            { QStringLiteral("%hostR"), QString::number(d.hostRadius) },
            // Inside the card's border.
            { QStringLiteral("%titleR"), QString::number(d.hostRadius - s.border) },
            { QStringLiteral("%quitPx"), QString::number(d.hostQuitPixels) },
            { QStringLiteral("%chatR"), QString::number(d.chatRadius) },
            { QStringLiteral("%chatLineR"), QString::number(d.chatLineRadius) },
            { QStringLiteral("%chipR"), QString::number(d.chatChipRadius) },
            { QStringLiteral("%chipH"), QString::number(d.chatChipHeight) },
            { QStringLiteral("%namePx"), QString::number(d.arrivalNamePixels) },
            { QStringLiteral("%hintPx"), QString::number(d.arrivalHintPixels) },
            { QStringLiteral("%b"), QString::number(s.border) },
        });
}

} // namespace df
