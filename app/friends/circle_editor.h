#pragma once
// The circle editor: a dialog that names a circle and chooses which friends are in it, for a new
// circle or an existing one. Members who are not (or no longer) friends are not listed and stay.

#include "friends/friends_style.h"
#include "widgets/confirm_dialog.h"

#include <QStringList>
#include <df_api/relay_models.h>
#include <optional>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace df {

class AppState;

// The members a circle is saved with: the user's own id first, then the chosen ids in the order
// they were chosen, each once.
QStringList circleMembers(const QString &ownId, const QStringList &chosen);

// Why a circle cannot be saved under `name`, as the sentence to show, or nothing.
std::optional<QString> circleNameProblem(const QString &name, int limit);

class CircleEditor : public AlertDialog
{
    Q_OBJECT
public:
    // `circle` is none for a new circle.
    CircleEditor(AppState &state,
                 std::optional<api::FriendCircle> circle,
                 QWidget *parent,
                 FriendsStyle style = {});

    QLineEdit *nameField() const { return _name; }
    QLabel *counter() const { return _counter; }
    QLabel *noFriends() const { return _noFriends; }
    // One box per friend, in the order of the friends list; each box's accessible name is the
    // friend's display name.
    const QList<QCheckBox *> &boxes() const { return _boxes; }
    QLabel *errorLabel() const { return _error; }
    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *saveButton() const { return _save; }
    // Upper-cased ids in the order they were chosen.
    const QStringList &chosen() const { return _chosen; }

private:
    QWidget *buildChecklist(QWidget *parent);
    void choose(const QString &id, bool on);
    void setSaving(bool saving);
    void showError(const QString &error);
    QCoro::Task<> save();

    AppState &_state;
    std::optional<api::FriendCircle> _circle;
    FriendsStyle _style;
    QStringList _chosen;
    bool _saving = false;
    QLineEdit *_name;
    QLabel *_counter;
    QLabel *_noFriends;
    QList<QCheckBox *> _boxes;
    QLabel *_error;
    QPushButton *_cancel;
    QPushButton *_save;
};

// Shows the editor, modal over `context`'s window; true once the circle was saved, false when the
// dialog was cancelled or dismissed.
QCoro::Task<bool> showCircleEditor(QWidget *context,
                                   AppState &state,
                                   std::optional<api::FriendCircle> circle = std::nullopt);

} // namespace df
