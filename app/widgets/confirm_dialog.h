#pragma once
// Alert dialogs: a title, what the dialog says, and its actions in a row at the bottom right, on
// the window's cream surface. confirmDialog asks one yes-or-no question with them.

#include <QDialog>
#include <QString>
#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace df {

class AlertDialog : public QDialog
{
    Q_OBJECT
public:
    // Window-modal over `parent`'s window; `title` also names the window.
    AlertDialog(const QString &title, QWidget *parent);

    QVBoxLayout *content() const { return _content; }
    // How an action looks: a text button, or a button filled with the primary colour or with
    // the colour of what cannot be undone.
    enum class Look { text, primary, destructive };
    // Adds an action at the end of the row.
    QPushButton *addAction(const QString &label, Look look = Look::text);

    // A widget with this property set true is what a person sees of the app (the panel over the
    // desktop's overlay): dialogs opened inside it are centred on it, not on its whole window.
    static constexpr char kCentresDialogs[] = "centresDialogs";

    void setVisible(bool visible) override;

private:
    QVBoxLayout *_content;
    QHBoxLayout *_actions;
};

// True when the user pressed the confirming button; false for the other button ("Cancel" unless
// named) and for any other way the dialog went away (Escape, the window closed, its parent gone).
QCoro::Task<bool> confirmDialog(QWidget *context,
                                QString confirmLabel,
                                QString message,
                                QString title,
                                QString cancelLabel = QStringLiteral("Cancel"));

} // namespace df
