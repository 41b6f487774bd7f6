#pragma once
// Finding and adding friends.

#include <qcoro/qcorotask.h>

class QWidget;

namespace df {

class AppState;

// A modal dialog with one field for an e-mail address, a handle or a link, whose "Add" asks the
// state to add that friend and then shows the state's error or notice. Completes once it closed.
QCoro::Task<> showAddFriend(QWidget *context, AppState &state);

} // namespace df
