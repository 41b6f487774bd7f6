/*
 * Builds the dialog that names a circle and ticks its members, and turns what was entered into one
 * save request. The constructor fills `_chosen` from the circle being edited, buildChecklist()
 * ticks the boxes from that list, and each later toggle goes back into it through choose(). save()
 * sends `_chosen` and never reads the boxes, which is how members without a row survive an edit.
 * It checks the name, locks the buttons while the state answers, then either accepts the dialog or
 * unlocks it and shows the error.
 */
#include "circle_editor.h"

#include "avatars/avatar_image.h"
#include "friends/friend_widgets.h"
#include "state/app_state.h"
#include "widgets/character_limit.h"
#include "widgets/dialog_result.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <df_core/async.h>
#include <df_core/text.h>

namespace df {
namespace {

// A friend to tick: the box, the picture and the name; a click anywhere on it ticks the box.
class MemberRow : public QWidget
{
public:
    MemberRow(const api::Profile &person,
              const QString &name,
              const FriendsStyle &style,
              QWidget *parent)
        : QWidget(parent)
        , _box(new QCheckBox(this))
    {
        setCursor(Qt::PointingHandCursor);
        _box->setAccessibleName(name);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(style.spacing);
        line->addWidget(_box);
        auto *avatar = new AvatarImage(person, style.memberAvatar, this);
        avatar->setFixedSize(style.memberAvatar, style.memberAvatar);
        line->addWidget(avatar);
        line->addWidget(pixelLabel(name, style.namePixels, TextTone::plain, this), 1);
    }

    QCheckBox *box() const { return _box; }

protected:
    // The box handles clicks on itself, so they do not toggle twice. A pressed widget still gets
    // the release when the pointer has left it, hence the test: dragging off the row before
    // letting go changes nothing.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (rect().contains(event->position().toPoint()))
            _box->toggle();
    }

private:
    QCheckBox *_box;
};

} // namespace

// With own id "A" and chosen "B", "A", "B" the result is "A", "B". Ids are compared exactly, so
// both arguments must use the same letter case; save() passes both upper-cased. An empty `ownId`
// adds nothing.
QStringList circleMembers(const QString &ownId, const QStringList &chosen)
{
    QStringList members;
    if (!ownId.isEmpty())
        members << ownId;
    for (const QString &id : chosen) {
        if (!members.contains(id))
            members << id;
    }
    return members;
}

// Both tests use the trimmed text, so a name of spaces alone counts as empty and spaces at the
// ends do not use up the limit. A name exactly at the limit passes. With a limit of 4, three emoji
// of two code units each count as 3 in the field but have size 6 here, and are refused.
std::optional<QString> circleNameProblem(const QString &name, int limit)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Give your circle a name.");
    // The field counts user-perceived characters; the relay counts code units, so a name with
    // emoji can pass the field and still be too long.
    if (trimmed.size() > limit)
        return QStringLiteral("Use a name up to %1.")
            .arg(counted(limit, QStringLiteral("character"), QStringLiteral("characters")));
    return std::nullopt;
}

CircleEditor::CircleEditor(AppState &state,
                           std::optional<api::FriendCircle> circle,
                           QWidget *parent,
                           FriendsStyle style)
    : AlertDialog(circle ? QStringLiteral("Edit circle") : QStringLiteral("New circle"), parent)
    , _state(state)
    , _circle(std::move(circle))
    , _style(style)
    , _name(new QLineEdit(this))
    , _counter(pixelLabel(QString(), _style.smallPixels, TextTone::muted, this))
    , _noFriends(pixelLabel(
          QStringLiteral("Add some friends first."), _style.namePixels, TextTone::muted, this))
    , _error(pixelLabel(QString(), _style.errorPixels, TextTone::error, this))
{
    // Must run before buildChecklist(), which ticks a box when its friend's id is in `_chosen`.
    // Both sides are upper-cased so that ids differing only in case still match.
    if (_circle) {
        for (const QString &member : _circle->members())
            _chosen << member.toUpper();
    }

    auto *body = new QWidget(this);
    body->setFixedWidth(_style.editorWidth);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(_style.spacing);

    column->addWidget(
        pixelLabel(QStringLiteral("Circle name"), _style.smallPixels, TextTone::muted, body));
    _name->setAccessibleName(QStringLiteral("Circle name"));
    _name->setPlaceholderText(QStringLiteral("Circle name"));
    _name->setText(_circle ? _circle->name() : QString());
    limitCharacters(_name, _style.nameLimit);
    column->addWidget(_name);
    _counter->setAlignment(Qt::AlignRight);
    column->addWidget(_counter);
    const auto count = [this] {
        _counter->setText(QString::number(graphemeCount(_name->text())) + QLatin1Char('/')
                          + QString::number(_style.nameLimit));
    };
    // The name was set before this connection existed, so the counter needs the one direct call
    // below to show its first value.
    connect(_name, &QLineEdit::textChanged, this, count);
    count();

    column->addWidget(pixelLabel(QStringLiteral("Who is in it?"),
                                 _style.namePixels,
                                 TextTone::plain,
                                 body,
                                 QFont::DemiBold));
    column->addWidget(_noFriends);
    column->addWidget(buildChecklist(body));
    // `_boxes` is filled by buildChecklist(), so this can be decided only after that call. The
    // hint and the checklist are never shown together.
    _noFriends->setVisible(_boxes.isEmpty());

    _error->setWordWrap(true);
    _error->hide();
    column->addWidget(_error);
    content()->addWidget(body);

    // Both buttons get their values only here, and setSaving() uses them, so nothing may call it
    // earlier in the constructor.
    _cancel = addAction(QStringLiteral("Cancel"));
    _save = addAction(QStringLiteral("Save"), Look::primary);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save, &QPushButton::clicked, this, [this] {
        detach(save(), QStringLiteral("saving a circle"));
    });
}

// Makes one row per friend and records its box in `_boxes`. The friends are read once, while the
// dialog is built; a later change to the list does not alter the rows.
QWidget *CircleEditor::buildChecklist(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const api::Profile &person : _state.friends()) {
        const QString id = person.id().toUpper();
        auto *row = new MemberRow(person, _state.displayName(person), _style, list);
        // Ticked before the connection below is made, so the starting ticks do not run choose().
        row->box()->setChecked(_chosen.contains(id));
        connect(row->box(), &QCheckBox::toggled, this, [this, id](bool on) { choose(id, on); });
        rows->addWidget(row);
        _boxes << row->box();
    }
    // Takes up spare height, so that a few rows stay together at the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    scroll->setMaximumHeight(_style.checklistHeight);
    scroll->setVisible(!_boxes.isEmpty());
    return scroll;
}

// Keeps the order of choosing: with "A", "B" chosen, unticking and ticking "A" again gives "B",
// "A". Choosing an id already in the list leaves its place unchanged.
void CircleEditor::choose(const QString &id, bool on)
{
    if (on && !_chosen.contains(id))
        _chosen << id;
    else if (!on)
        _chosen.removeAll(id);
}

void CircleEditor::setSaving(bool saving)
{
    _saving = saving;
    _save->setText(saving ? QStringLiteral("Saving…") : QStringLiteral("Save"));
    _save->setAccessibleName(_save->text());
    _save->setEnabled(!saving);
    _cancel->setEnabled(!saving);
}

void CircleEditor::showError(const QString &error)
{
    _error->setText(error);
    _error->setVisible(!error.isEmpty());
}

// Failure leaves the dialog open with the name and ticks as they were, so the user can try again.
// The lock is set before the wait and released only on failure; on success the dialog closes
// instead.
QCoro::Task<> CircleEditor::save()
{
    if (_saving)
        co_return;
    const QString name = _name->text();
    if (const std::optional<QString> problem = circleNameProblem(name, _style.nameLimit)) {
        showError(*problem);
        co_return;
    }
    setSaving(true);
    showError(QString());
    // Without a snapshot the own id is unknown and stays empty, and circleMembers() then leaves it
    // out.
    const QString ownId = _state.snapshot() ? _state.snapshot()->profile.id().toUpper() : QString();
    const std::optional<QString> id
        = _circle ? std::optional<QString>(_circle->id()) : std::nullopt;
    const QStringList members = circleMembers(ownId, _chosen);
    // The lambda may refer to these locals because they live in the coroutine for as long as it
    // waits. An empty result means that the editor went away meanwhile, so no member may be
    // touched after it.
    const std::optional<bool> saved = co_await whileAlive(
        this, [this, &id, &members, &name] { return _state.saveCircle(id, members, name); });
    if (!saved)
        co_return;
    if (*saved) {
        accept();
        co_return;
    }
    setSaving(false);
    showError(_state.error());
}

QCoro::Task<bool>
showCircleEditor(QWidget *context, AppState &state, std::optional<api::FriendCircle> circle)
{
    auto *editor = new CircleEditor(state, std::move(circle), context);
    // The dialog is deleted once it has closed, so `editor` must not be used after this wait; only
    // the result code is left to read.
    const int result = co_await dialogResult(editor);
    co_return result == QDialog::Accepted;
}

} // namespace df
