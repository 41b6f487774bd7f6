#pragma once
// Pop-up menus as a screen reader finds them. Qt leaves pop-up windows out of the application's
// accessible children, so a menu on the screen was reachable only through the focus events of its
// entries, and an entry pressed through its accessible action ran without closing its menu.

namespace df {

// From now on the application lists each showing pop-up menu among its accessible children
// (after its windows, as other toolkits do), and an entry pressed through its accessible action
// closes its menu as a click does. Call once, before the first window shows.
void exposePopupMenus();

} // namespace df
