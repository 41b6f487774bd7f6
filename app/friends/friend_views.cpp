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

// Asks the state to add the friend typed into `dialog`, then shows what came of it there.
QCoro::Task<> addTyped(
    QPointer<QDialog> dialog, AppState &state, QString typed, QPushButton *add, QLabel *outcome)
{
    add->setEnabled(false);
    co_await state.addFriend(typed);
    if (!dialog)
        co_return;
    add->setEnabled(true);
    const QString error = state.error();
    outcome->setProperty("variant",
                         error.isEmpty() ? QStringLiteral("muted") : QStringLiteral("error"));
    outcome->style()->unpolish(outcome); // takes the variant's look anew
    outcome->style()->polish(outcome);
    outcome->setText(error.isEmpty() ? state.notice() : error);
    outcome->setVisible(!outcome->text().isEmpty());
}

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

QCoro::Task<> showAddFriend(QWidget *context, AppState &state)
{
    const FriendViewsStyle style;
    auto *dialog = new QDialog(context);
    dialog->setModal(true);
    dialog->setWindowTitle(QStringLiteral("Add a friend"));
    dialog->setMinimumWidth(style.dialogWidth);
    auto *column = new QVBoxLayout(dialog);
    column->setSpacing(style.spacing);
    auto *title = new QLabel(QStringLiteral("Add a friend"), dialog);
    QFont titleFont = title->font();
    titleFont.setPixelSize(style.titlePixels);
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);
    auto *field = new QLineEdit(dialog);
    field->setPlaceholderText(QStringLiteral("E-mail, Dovel ID or link"));
    column->addWidget(field);
    auto *outcome = new QLabel(dialog);
    outcome->setTextFormat(Qt::PlainText);
    outcome->setWordWrap(true);
    outcome->hide();
    column->addWidget(outcome);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setProperty("variant", QStringLiteral("text"));
    auto *add = new QPushButton(QStringLiteral("Add"), dialog);
    add->setDefault(true);
    buttons->addWidget(close);
    buttons->addWidget(add);
    column->addLayout(buttons);

    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(add, &QPushButton::clicked, dialog, [dialog, &state, field, add, outcome] {
        const QString typed = field->text().trimmed();
        if (typed.isEmpty() || state.busy())
            return;
        detach(addTyped(dialog, state, typed, add, outcome), QStringLiteral("adding a friend"));
    });
    co_await dialogResult(dialog);
}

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
    refresh();
}

RequestsSection::~RequestsSection() = default;

void RequestsSection::refresh()
{
    const QList<api::FriendRequest> incoming = _state.incomingRequests();
    const QList<api::FriendRequest> outgoing = _state.outgoingRequests();
    std::map<QString, QWidget *> kept;
    int at = 1; // after the caption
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
            name->setTextFormat(Qt::PlainText);
            name->setObjectName(QStringLiteral("name"));
            line->addWidget(name, 1);
            const auto answer = [this, request](api::RequestDecision decision) {
                detach([](AppState &state, api::FriendRequest r, api::RequestDecision d)
                           -> QCoro::Task<> { co_await state.answerRequest(std::move(r), d); }(
                               _state, request, decision),
                       QStringLiteral("answering a friend request"));
            };
            const auto button = [row, line](const QString &label, auto onClick, bool filled) {
                auto *b = new QPushButton(label, row);
                if (!filled)
                    b->setProperty("variant", QStringLiteral("outlined"));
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
        const QString name = _state.displayName(request.sender())
            + (isIncoming ? QString() : QStringLiteral(" (sent)"));
        auto *label = row->findChild<QLabel *>(QStringLiteral("name"));
        if (label->text() != name)
            label->setText(name);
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
