/*
 * Builds the style rules of the watching-together views as one text, which makeTheme puts after
 * the app's and the desktop's rules. Each rule is a selector and a body whose numbered markers are
 * filled on the spot, so the %names of the other sheets play no part here. Colours come from two
 * tables, the theatre's own and the app's, while radii and font sizes come from the theatre's
 * tables. The rules lean on the app's sheet for what they leave out, such as the ink of a plain
 * label, and override it by weight or by standing later.
 */
#include "widgets/theme_sheets.h"
#include "widgets/theme_theatre.h"

namespace df {

namespace {

// Writes a size with its unit: 14 gives 14px and 12.5 gives 12.5px. It takes a double so that
// whole and fractional sizes share it, and QString::number writes a decimal point in any locale,
// as a style sheet needs.
QString px(double value)
{
    return QString::number(value) + QStringLiteral("px");
}

} // namespace

// Appends the rules in the order written, which counts where two weigh the same. Theatre pieces
// take their colours from the theatre's table; cards and labels that share the look of the rest of
// the app take theirs from the colours passed in.
QString watchSheet(const ThemeColors &colors, const ThemeShapes &)
{
    const TheatreColors &t = theatreColors();
    const TheatreShapes r;
    const TheatreType f;
    // Ready as text for the rules that use it at its own alpha. Rules that need it fainter go back
    // to the colour itself through withAlpha, which changes a copy.
    const QString light = cssColor(t.light);
    QString sheet;
    // Captures the sheet by reference, so each call adds to the text returned at the end. The
    // braces are added here and the body brings its own semicolons: "QFrame" with "color: red;"
    // gives "QFrame { color: red; }" and a line break.
    const auto rule = [&sheet](const QString &selector, const QString &body) {
        sheet += selector + QStringLiteral(" { ") + body + QStringLiteral(" }\n");
    };

    // The theatre's top bar: its round-ended invite and leave, their tall menus and its lines.
    const QString pill = QStringLiteral("background: %1; color: %2; border: none;"
                                        " border-radius: %3; padding: 6px 14px; font-weight: 600;");
    // The template is reused: arg returns a new string and leaves it as it was. Given three
    // strings at once, it fills the three markers in a single pass. An alpha of 26 out of 255
    // leaves a tint of about 10%.
    rule(QStringLiteral("QToolButton[variant=\"pill\"]"),
         pill.arg(cssColor(withAlpha(t.light, 26)), light, px(r.pill)));
    // Differs from the plain pill in its fill alone: 217 of 255 is about 85% opaque.
    rule(QStringLiteral("QToolButton[variant=\"pillDanger\"]"),
         pill.arg(cssColor(withAlpha(t.velvet, 217)), light, px(r.pill)));
    // A tool button with a menu would otherwise draw an arrow inside the pill. The comma makes one
    // body serve both variants.
    rule(QStringLiteral("QToolButton[variant=\"pill\"]::menu-indicator,"
                        " QToolButton[variant=\"pillDanger\"]::menu-indicator"),
         QStringLiteral("image: none;"));
    // The menu needs a variant of its own, because the button's rules don't extend to the menu it
    // opens.
    rule(QStringLiteral("QMenu[variant=\"pillMenu\"]::item"),
         QStringLiteral("min-height: 48px; padding: 0 18px;"));
    rule(QStringLiteral("QLabel[variant=\"barTitle\"]"),
         QStringLiteral("color: %1; font-weight: 700; font-size: %2;").arg(light, px(f.barTitle)));
    rule(QStringLiteral("QLabel[variant=\"barLine\"]"),
         QStringLiteral("color: %1; font-size: %2;").arg(cssColor(t.dimInk), px(f.barLine)));
    // Uses the bar line's size, so a label can switch between the two variants without its text
    // changing height.
    rule(QStringLiteral("QLabel[variant=\"barError\"]"),
         QStringLiteral("color: %1; font-size: %2;").arg(cssColor(t.warmError), px(f.barLine)));

    // The floating cameras' panel, and the buttons on it.
    rule(QStringLiteral("QWidget#camPanel"),
         QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3;")
             .arg(cssColor(withAlpha(t.night, 184)),
                  cssColor(withAlpha(t.light, 30)),
                  px(r.camPanel)));
    // Reaches tool buttons at any depth inside the panel. The panel's object name gives this rule
    // more weight than one that goes by variant alone.
    rule(QStringLiteral("QWidget#camPanel QToolButton"),
         QStringLiteral("color: %1; border: none;").arg(light));
    // A camera tile whose call could not connect or brings no sound: what happened, over the
    // picture where one still comes, and trying again.
    rule(QStringLiteral("QLabel[variant=\"camFailed\"]"),
         QStringLiteral("color: %1; font-size: %2; background: %3; border-radius: %4;"
                        " padding: 2px 4px;")
             .arg(cssColor(t.lightInk),
                  px(f.camLabel),
                  cssColor(withAlpha(t.night, 184)),
                  px(r.camName)));
    // Same ink and size as the failed label, but without a ground of its own.
    rule(QStringLiteral("QLabel[variant=\"camConnecting\"]"),
         QStringLiteral("color: %1; font-size: %2;").arg(cssColor(t.lightInk), px(f.camLabel)));
    // The zero lifts the 40px minimum height that the app's QPushButton rule would otherwise
    // impose, so text and padding set the height. The fill also stays when the button is disabled,
    // because this rule ties with QPushButton:disabled and comes later.
    rule(QStringLiteral("QPushButton[variant=\"camRetry\"]"),
         QStringLiteral("background: %1; color: %2; border: none; border-radius: %3;"
                        " min-height: 0; padding: 3px 12px; font-weight: 600; font-size: %4;")
             .arg(cssColor(t.velvet), light, px(r.camName), px(f.camLabel)));

    // The seats' names.
    rule(QStringLiteral("QLabel[variant=\"seatName\"]"),
         QStringLiteral("color: %1; font-weight: 700; font-size: %2;")
             .arg(cssColor(t.lightInk), px(f.personSeatName)));
    rule(QStringLiteral("QLabel[variant=\"emptySeatName\"]"),
         QStringLiteral("color: %1; font-size: %2;").arg(cssColor(t.dimInk), px(f.seatName)));

    // The stage: its chip, its notice, and the theatre's card with its lines and choices. The
    // card's own lines are scoped by the card, as the card's ink is.
    rule(QStringLiteral("QLabel[variant=\"stageChip\"]"),
         QStringLiteral("background: %1; color: %2; border-radius: %3;"
                        " padding: 6px 6px 6px 12px; font-weight: 600; font-size: %4;")
             .arg(cssColor(withAlpha(t.card, 240)),
                  cssColor(t.cardInk),
                  px(r.stageChip),
                  px(f.stageChip)));
    rule(QStringLiteral("QLabel[variant=\"stageNotice\"]"),
         QStringLiteral("background: %1; color: %2; border-radius: %3; padding: 8px 12px;"
                        " font-size: %4;")
             .arg(cssColor(withAlpha(t.card, 245)),
                  cssColor(t.cardInk),
                  px(r.stageNotice),
                  px(f.stageNotice)));
    rule(QStringLiteral("QScrollArea[variant=\"stageScroll\"]"),
         QStringLiteral("background: transparent;"));
    rule(QStringLiteral("QFrame#theatreCard"),
         QStringLiteral("background: %1; border-radius: %2;")
             .arg(cssColor(t.card), px(r.stageCard)));
    // Colours each label in the card. With an object name in it, this selector outweighs a plain
    // QLabel[variant=...] rule, so a label that wants another colour here has to name the card as
    // well.
    rule(QStringLiteral("QFrame#theatreCard QLabel"),
         QStringLiteral("color: %1;").arg(cssColor(t.cardInk)));
    // Can do without the card in its selector: it sets no colour, so it has no quarrel with the
    // card's ink.
    rule(QStringLiteral("QLabel[variant=\"stageHeading\"]"),
         QStringLiteral("font-size: %1; font-weight: 700;").arg(px(f.stageHeading)));
    rule(QStringLiteral("QLabel[variant=\"stageBody\"]"),
         QStringLiteral("font-size: %1;").arg(px(f.stageBody)));
    // Names the card because it sets a colour: as QLabel[variant="stageSmall"] alone it would lose
    // to the card's ink and only its size would show. The error line below does the same.
    rule(QStringLiteral("QFrame#theatreCard QLabel[variant=\"stageSmall\"]"),
         QStringLiteral("font-size: %1; color: %2;").arg(px(f.stageSmall), cssColor(t.cardMuted)));
    rule(QStringLiteral("QFrame#theatreCard QLabel[variant=\"stageError\"]"),
         QStringLiteral("color: %1; font-size: %2;").arg(cssColor(t.cardError), px(f.stageError)));
    // After the app's buttons, whose disabled rule they tie with: a choice keeps its colours.
    const QString choice = QStringLiteral("min-height: 20px; font-weight: 600;");
    // The shared part is added after the markers are filled. Its 20px replaces the app's minimum
    // of 40px and covers the content only, so with 9px of padding above and below the button is at
    // least 38px high.
    rule(QStringLiteral("QPushButton[variant=\"stageFilled\"]"),
         QStringLiteral("background: %1; color: %2; border: none; border-radius: %3;"
                        " padding: 9px 16px; ")
                 .arg(cssColor(t.velvet), light, px(r.stageButton))
             + choice);
    // Padding is 1px less than on the filled choice to make room for the border: 20 + 2 × 8 + 2 ×
    // 1 is again 38px, and 15 + 1 matches its 16px at the sides. Change the two rules together or
    // buttons side by side stop lining up.
    rule(QStringLiteral("QPushButton[variant=\"stageOutlined\"]"),
         QStringLiteral("background: transparent; color: %1; border: 1px solid %2;"
                        " border-radius: %3; padding: 8px 15px; ")
                 .arg(cssColor(t.deepWine), cssColor(t.cardLine), px(r.stageButton))
             + choice);
    // Has neither fill nor border and a smaller padding, so its minimum is 20 + 2 × 6 = 32px.
    rule(QStringLiteral("QPushButton[variant=\"stageText\"]"),
         QStringLiteral("background: transparent; color: %1; border: none; padding: 6px; ")
                 .arg(cssColor(t.deepWine))
             + choice);

    // The cards on the stage for a countdown or a stream, and what they hold.
    rule(QStringLiteral("QFrame#stageCard"),
         QStringLiteral("background: %1; border-radius: %2;")
             .arg(cssColor(colors.cream), px(r.stageCard)));
    // Gives no colour, so the text keeps the ink that the app's QWidget rule sets. The dialog,
    // step and couch headings rely on this too.
    rule(QStringLiteral("QLabel[variant=\"cardHeading\"]"),
         QStringLiteral("font-weight: 700; font-size: %1;").arg(px(f.cardHeading)));
    rule(QStringLiteral("QLabel[variant=\"cardNote\"]"),
         QStringLiteral("color: %1; font-size: %2;").arg(cssColor(colors.muted), px(f.cardNote)));
    rule(QStringLiteral("QLabel[variant=\"countdownState\"]"),
         QStringLiteral("color: %1; font-size: %2;")
             .arg(cssColor(colors.muted), px(f.countdownState)));
    // Done and waiting differ in colour only, so a step that changes state keeps its size and the
    // layout doesn't move.
    rule(QStringLiteral("QLabel[variant=\"checkDone\"]"),
         QStringLiteral("color: %1;").arg(cssColor(colors.ink)));
    rule(QStringLiteral("QLabel[variant=\"checkWaiting\"]"),
         QStringLiteral("color: %1;").arg(cssColor(colors.muted)));
    rule(QStringLiteral("QLabel[variant=\"streamEmoji\"]"),
         QStringLiteral("font-size: %1;").arg(px(f.streamEmoji)));

    // The extension's setup and the screen picker.
    rule(QStringLiteral("QLabel[variant=\"dialogHeading\"]"),
         QStringLiteral("font-weight: 700; font-size: %1;").arg(px(f.dialogHeading)));
    rule(QStringLiteral("QLabel[variant=\"extensionStep\"]"),
         QStringLiteral("font-weight: 700; font-size: %1;").arg(px(f.extensionStep)));
    rule(QStringLiteral("QLabel[variant=\"extensionDetail\"]"),
         QStringLiteral("color: %1; font-size: %2;")
             .arg(cssColor(colors.muted), px(f.extensionSmall)));
    rule(QStringLiteral("QLabel[variant=\"extensionConnected\"]"),
         QStringLiteral("font-weight: 700;"));
    rule(QStringLiteral("QWidget#screenTile"),
         QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3;")
             .arg(cssColor(colors.white), cssColor(colors.lineGrey), px(r.screenTile)));

    // The chip that says a screen is shared.
    rule(QStringLiteral("QFrame#sharingChip"),
         QStringLiteral("background: %1; border-radius: %2;")
             .arg(cssColor(withAlpha(colors.cream, 240)), px(r.sharingChip)));
    rule(QStringLiteral("QLabel[variant=\"sharingText\"]"),
         QStringLiteral("color: %1; font-size: %2; font-weight: 600;")
             .arg(cssColor(colors.ink), px(f.sharingChip)));
    // Border and minimum height are left to the app's QPushButton rule, which gives none and 40px.
    // The chip's object name makes this rule outweigh QPushButton:disabled, so the rose fill stays
    // on a disabled button.
    rule(QStringLiteral("QFrame#sharingChip QPushButton[variant=\"rose\"]"),
         QStringLiteral("background: %1; color: %2; border-radius: %3; padding: 3px 12px;")
             .arg(cssColor(colors.rose), light, px(r.sharingAction)));

    // The invitation card and the room's short notice over the app.
    rule(QStringLiteral("QFrame#inviteCard"),
         QStringLiteral("background: %1; border: 1px solid %2; border-radius: %3;")
             .arg(cssColor(colors.white), cssColor(colors.lineGrey), px(r.inviteCard)));
    rule(QStringLiteral("QLabel[variant=\"invitePopcorn\"]"),
         QStringLiteral("font-size: %1;").arg(px(f.invitePopcorn)));
    rule(QStringLiteral("QLabel[variant=\"inviteCaption\"]"),
         QStringLiteral("color: %1; font-size: %2;")
             .arg(cssColor(colors.muted), px(f.inviteCaption)));
    // Goes by object name, so a label gets this look without a variant. At 235 of 255 the ground
    // is about 92% opaque.
    rule(QStringLiteral("QLabel#watchToast"),
         QStringLiteral("background: %1; color: %2; font-size: %3; border-radius: %4;"
                        " padding: 8px 14px;")
             .arg(cssColor(withAlpha(t.toast, 235)), light, px(f.toast), px(r.toast)));
    rule(QStringLiteral("QLabel[variant=\"miniName\"]"),
         QStringLiteral("color: %1; font-size: %2;").arg(cssColor(colors.cream), px(f.miniName)));

    // The Vezor page: its banner's lines, its headings, its ways to watch and its chips.
    rule(QStringLiteral("QLabel[variant=\"couchTitle\"]"),
         QStringLiteral("color: %1; font-size: %2; font-weight: 900;")
             .arg(cssColor(t.bannerInk), px(f.couchTitle)));
    rule(QStringLiteral("QLabel[variant=\"couchLine\"]"),
         QStringLiteral("color: %1;").arg(cssColor(t.bannerInk)));
    rule(QStringLiteral("QLabel[variant=\"couchHeading\"]"),
         QStringLiteral("font-weight: 700; font-size: %1;").arg(px(f.couchHeading)));
    rule(QStringLiteral("QLabel[variant=\"couchWayEmoji\"]"),
         QStringLiteral("font-size: %1;").arg(px(f.couchWayEmoji)));
    rule(QStringLiteral("QLabel[variant=\"couchWayTitle\"]"), QStringLiteral("font-weight: 700;"));
    rule(QStringLiteral("QLabel[variant=\"couchWayDetail\"]"),
         QStringLiteral("color: %1; font-size: %2;").arg(cssColor(colors.muted), px(f.couchSmall)));
    // Beats the app's chip padding: the friend's face sits at the chip's start.
    rule(QStringLiteral("QPushButton#couchFriendChip[variant=\"chip\"]"),
         QStringLiteral("padding-left: %1;").arg(px(r.couchChipAvatar + 12)));
    // The two states share this shape and differ in the ground passed as the first marker. Neither
    // names a text colour, so both keep the app's ink, and another ground has to stay pale enough
    // for it.
    const QString couchPill
        = QStringLiteral("background: %1; border-radius: %2; padding: 3px 10px;");
    rule(QStringLiteral("QLabel[variant=\"couchConnected\"]"),
         couchPill.arg(cssColor(t.paleGreen), px(r.couchPill)));
    rule(QStringLiteral("QLabel[variant=\"couchNotAdded\"]"),
         couchPill.arg(cssColor(t.paleLilac), px(r.couchPill)));
    return sheet;
}

} // namespace df
