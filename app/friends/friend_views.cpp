/*
 * Keeps a column of friend requests in step with the state. Each change signal runs refresh, which
 * finds rows by request id, reuses those still open, builds the missing ones and drops the rest. A
 * button starts its answer as a detached task and leaves the row alone; the row changes when the
 * state next signals. The circle widgets only store what they are given.
 */
#include "friend_views.h"

#include "state/app_state.h"
#include "widgets/dialog_result.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <df_core/async.h>

namespace df {
namespace {

struct FriendViewsStyle
{
    int dialogWidth = 380;
    int titlePixels = 16;
    int spacing = 10;
    int captionPixels = 11;
    int rowPadding = 12;
};

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("variant", QStringLiteral("muted"));
    QFont font = label->font();
    font.setPixelSize(FriendViewsStyle().captionPixels);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    return label;
}

} // namespace

// Static, so it can be asked before a section is built.
bool RequestsSection::wanted(const AppState &state)
{
    return !state.incomingRequests().isEmpty() || !state.outgoingRequests().isEmpty();
}

RequestsSection::RequestsSection(AppState &state, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _rows(new QVBoxLayout(this))
{
    const FriendViewsStyle style;
    _rows->setContentsMargins(
        style.rowPadding, style.rowPadding / 2, style.rowPadding, style.rowPadding / 2);
    _rows->addWidget(caption(QStringLiteral("REQUESTS"), this));
    connect(&_state, &AppState::changed, this, &RequestsSection::refresh);
    // The signal reports later changes only, so the requests already open get their rows here.
    refresh();
}

RequestsSection::~RequestsSection() = default;

// Moves each surviving row from _kept into a new map. Whatever is still in _kept after both lists
// belongs to a request that is gone.
void RequestsSection::refresh()
{
    const QList<api::FriendRequest> incoming = _state.incomingRequests();
    const QList<api::FriendRequest> outgoing = _state.outgoingRequests();
    std::map<QString, QWidget *> kept;
    int at = 1; // after the caption
    // Runs once per request in display order, with `at` as the layout index the next row must
    // take: two incoming requests and one outgoing take 1, 2 and 3.
    const auto place = [&](const api::FriendRequest &request, bool isIncoming) {
        QWidget *row = nullptr;
        if (const auto found = _kept.find(request.id()); found != _kept.end()) {
            row = found->second;
            _kept.erase(found);
        } else {
            row = new QWidget(this);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto *name = new QLabel(row);
            // Plain text, so a display name that contains markup is shown as typed.
            name->setTextFormat(Qt::PlainText);
            name->setObjectName(QStringLiteral("name"));
            line->addWidget(name, 1);
            // Holds its own copy of the request, because the row outlives the list this one came
            // from.
            const auto answer = [this, request](api::RequestDecision decision) {
                // The coroutine lambda captures nothing on purpose. Its parameters live in the
                // coroutine's frame, while captures would go with the temporary lambda at the end
                // of this statement, before a suspended answer resumes. The state is passed by
                // reference and must outlive the task.
                detach([](AppState &state, api::FriendRequest r, api::RequestDecision d)
                           -> QCoro::Task<> { co_await state.answerRequest(std::move(r), d); }(
                               _state, request, decision),
                       QStringLiteral("answering a friend request"));
            };
            const auto button = [row, line](const QString &label, auto onClick, bool filled) {
                auto *b = new QPushButton(label, row);
                if (!filled)
                    b->setProperty("variant", QStringLiteral("outlined"));
                // With the row as context, the connection ends when the row is deleted.
                QObject::connect(b, &QPushButton::clicked, row, onClick);
                line->addWidget(b);
            };
            if (isIncoming) {
                button(
                    QStringLiteral("Accept"),
                    [answer] { answer(api::RequestDecision::accept); },
                    true);
                button(
                    QStringLiteral("Decline"),
                    [answer] { answer(api::RequestDecision::decline); },
                    false);
            } else {
                button(
                    QStringLiteral("Cancel"),
                    [answer] { answer(api::RequestDecision::cancel); },
                    false);
            }
        }
        // Runs for kept rows too, so a changed display name reaches a row that was built earlier.
        const QString name = _state.displayName(request.sender())
            + (isIncoming ? QString() : QStringLiteral(" (sent)"));
        auto *label = row->findChild<QLabel *>(QStringLiteral("name"));
        if (label->text() != name)
            label->setText(name);
        // A new row gives -1 here and is inserted. A kept row moves only if its place changed:
        // when the row at 1 is going, the one at 2 is taken out and put in at 1, ahead of it.
        if (_rows->indexOf(row) != at) {
            _rows->removeWidget(row);
            _rows->insertWidget(at, row);
        }
        ++at;
        kept.emplace(request.id(), row);
    };
    for (const api::FriendRequest &request : incoming)
        place(request, true);
    for (const api::FriendRequest &request : outgoing)
        place(request, false);
    for (const auto &[id, row] : _kept) {
        // Deletion waits for the event loop, so the row is hidden and taken out of the layout at
        // once.
        row->hide();
        _rows->removeWidget(row);
        row->deleteLater(); // it may be the row whose button brought this change
    }
    _kept = std::move(kept);
}

CirclesSection::CirclesSection(AppState &state, std::function<void()> open, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _open(std::move(open))
{ }

CircleChat::CircleChat(AppState &state, api::FriendCircle circle, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _circle(std::move(circle))
{ }

void CircleChat::setCircle(const api::FriendCircle &circle)
{
    _circle = circle;
}

} // namespace df
