#pragma once
// The card that asks a newcomer what friends should call them, over the whole app while the
// central state says a name is still needed. The field starts with a name suggested from the
// profile's present one; "Save" keeps the name for good, "Later" puts the question off until the
// next start. At any other time it shows nothing and lets every input through.

#include "widgets/card_overlay.h"

#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QPushButton;

namespace df {

class AppState;

// The name to offer for a profile's present name (a new account's comes from its e-mail
// address): the part before any "@", runs of ".", "_" and "-" as one space, trimmed, the first
// character in capitals. Empty when nothing is left.
QString suggestedName(const QString &name);

class NamePrompt : public CardOverlay
{
    Q_OBJECT
public:
    static inline const QString kNotSaved = QStringLiteral("Could not save your name.");

    explicit NamePrompt(AppState &state, QWidget *parent = nullptr);
    ~NamePrompt() override;

    bool isSaving() const { return _saving; }
    const std::optional<QString> &error() const { return _error; }

    // Saves the field's name; does nothing while a save runs.
    QCoro::Task<> save();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    AppState &_state;
    bool _saving = false;
    std::optional<QString> _error;

    QLineEdit *_field;
    QLabel *_errorLine;
    QPushButton *_later;
    QPushButton *_save;
};

} // namespace df
