#pragma once
// A button that opens a menu below itself. A tool button's own menu (QToolButton::setMenu) cannot
// be opened by a screen reader when it pops up at once: Qt gives such a button no accessible
// action that opens it; in the other modes the menu runs in a loop of its own, holding the
// reader's call until the menu closes. A click that pops the menu up is pressed like any button.

class QAbstractButton;
class QMenu;

namespace df {

// A click on `button` pops `menu` up below it; a click on the button while the menu shows only
// closes the menu.
void opensMenu(QAbstractButton *button, QMenu *menu);

} // namespace df
