/*
 * Keeps the name card in step with the central state and saves the name typed into it. Each state
 * change runs refresh(), which raises or drops the cover and then copies the saving flag and the
 * error into the widgets. save() checks the typed text, asks the state to store it and leaves its
 * outcome in those same two members, calling refresh() after each step. The card therefore comes
 * down when the state no longer needs a name, not because save() closes it.
 */
#include "name_prompt.h"

#include "settings/name_rule.h"
#include "state/app_state.h"
#include "widgets/plain_label.h"
#include "widgets/theme.h"
#include "widgets/theme_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <algorithm>
#include <df_core/async.h>
#include <df_core/log.h>

namespace df {
namespace {

// Built twice: once for the base class, which is set up before the constructor body has any
// locals, and once in the body for the heading size.
struct PromptStyle
{
    CardOverlayStyle overlay = promptOverlay(420);
    int headingPoints = ThemePoints {}.namePromptHeading;
};

} // namespace

QString suggestedName(const QString &name)
{
    static const QRegularExpression separators(QStringLiteral("[._-]+"));
    QString text = name.section(QLatin1Char('@'), 0, 0);
    text.replace(separators, QStringLiteral(" "));
    text = text.trimmed();
    if (text.isEmpty())
        return text;
    // The whole first character, so a letter with its marks or beyond 16 bits stays whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary() gives -1 when there is no boundary, which first() cannot take. The text is
    // not empty here, so a length of 1 is in range.
    const qsizetype first = std::max<qsizetype>(finder.toNextBoundary(), 1);
    return text.first(first).toUpper() + text.mid(first);
}

NamePrompt::NamePrompt(AppState &state, QWidget *parent)
    : CardOverlay(PromptStyle {}.overlay, parent)
    , _state(state)
{
    const PromptStyle style;
    const ThemeColors colors;
    QWidget *box = card();
    QVBoxLayout *column = faceCard(QStringLiteral("nameCard"), { .background = colors.cream });
    QLabel *heading = plainLabel(QStringLiteral("What should friends call you? ♡"), box);
    QFont headingFont = heading->font();
    headingFont.setPointSize(style.headingPoints);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    column->addWidget(heading);
    QLabel *hint
        = plainLabel(QStringLiteral("You can change it any time in Settings → Profile."), box);
    hint->setProperty("variant", QStringLiteral("muted"));
    column->addWidget(hint);

    _field = new QLineEdit(box);
    _field->setPlaceholderText(QStringLiteral("Your name"));
    _field->setAccessibleName(QStringLiteral("Your name"));
    // Counted as friends see it: an emoji family is one character, never half of one.
    limitNameField(_field);
    connect(_field, &QLineEdit::returnPressed, this, [this] {
        detach(save(), QStringLiteral("Name prompt: save"));
    });
    column->addWidget(_field);

    _errorLine = plainLabel(QString(), box);
    _errorLine->setProperty("variant", QStringLiteral("errorLine"));
    _errorLine->hide();
    column->addWidget(_errorLine);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    _later = new QPushButton(QStringLiteral("Later"), box);
    _later->setAccessibleName(_later->text());
    _later->setProperty("variant", QStringLiteral("text"));
    connect(_later, &QPushButton::clicked, this, [this] {
        if (!_saving)
            _state.skipNamePrompt();
    });
    buttons->addWidget(_later);
    _save = new QPushButton(box);
    connect(_save, &QPushButton::clicked, this, [this] {
        detach(save(), QStringLiteral("Name prompt: save"));
    });
    buttons->addWidget(_save);
    column->addLayout(buttons);

    // Connected after the widgets exist, since refresh() uses all four of them. The direct call
    // sets the cover and the button's label without waiting for a first change of state.
    connect(&_state, &AppState::changed, this, &NamePrompt::refresh);
    refresh();
}

NamePrompt::~NamePrompt() = default;

void NamePrompt::refresh()
{
    const bool covering = _state.needsName();
    // The field is filled only when the cover goes up, so a state change that arrives while the
    // user is typing does not overwrite the text.
    if (covering != covers()) {
        setCovering(covering);
        if (covering) {
            // Each time the question comes up, it starts from the profile's present name.
            const QString present
                = _state.snapshot() ? _state.snapshot()->profile.name() : QString();
            _field->setText(suggestedName(present));
            _error.reset();
            _field->setFocus();
        }
    }
    if (!covers())
        return;
    _save->setText(_saving ? QStringLiteral("Saving…") : QStringLiteral("Save"));
    _save->setAccessibleName(_save->text());
    _save->setEnabled(!_saving);
    _later->setEnabled(!_saving);
    _errorLine->setText(_error.value_or(QString()));
    _errorLine->setVisible(_error.has_value());
}

QCoro::Task<> NamePrompt::save()
{
    // Enter in the field and the button both lead here, so a second press during a save ends at
    // this check and sends nothing.
    if (_saving || !covers())
        co_return;
    const std::optional<QString> name = chosenName(_field->text());
    if (!name) {
        _error = kNameRule;
        refresh();
        co_return;
    }
    AppState &state = _state;
    _saving = true;
    _error.reset();
    refresh();
    bool saved = false;
    try {
        // The lambda refers to locals of this coroutine, which stay in its frame across the wait.
        // An empty result ends the coroutine before it touches a member again.
        const std::optional<bool> done = co_await whileAlive(this, [&state, &name] {
            return state.saveProfile({ { "name", name->toStdString() }, { "nameChosen", true } });
        });
        if (!done)
            co_return;
        saved = *done;
    } catch (const std::exception &problem) {
        // A failure the state does not put into words still ends the wait.
        logLine(QStringLiteral("Saving the chosen name failed: ")
                + QString::fromUtf8(problem.what()));
        saved = false;
    }
    _saving = false;
    // The state's own words come first; kNotSaved stands in when it has none.
    if (saved)
        _error.reset();
    else
        _error = state.error().isEmpty() ? kNotSaved : state.error();
    refresh();
}

// The refresh() in the constructor asks for focus before the card is on screen, so it is asked for
// again here, but not while the card covers nothing and the keys belong to the app.
void NamePrompt::showEvent(QShowEvent *event)
{
    CardOverlay::showEvent(event);
    if (covers())
        _field->setFocus();
}

} // namespace df
