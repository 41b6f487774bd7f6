#pragma once
// The update part of the About page: the newer release when one is known, with its notes and the
// button that installs it, the button that looks for one, and the updater's status line. It
// follows the updater in place and keeps no state of its own; a check from here never opens the
// update prompt.

#include <QWidget>

class QLabel;
class QPushButton;

namespace df {

class Updater;

class UpdateSettingsCard : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kCheck = QStringLiteral("Check for updates");
    static inline const QString kWait = QStringLiteral("Please wait…");

    // `updates` must outlive the card.
    explicit UpdateSettingsCard(Updater &updates, QWidget *parent = nullptr);

    QString status() const;

private:
    void refresh();

    Updater &_updates;
    QLabel *_notes;
    QPushButton *_install;
    QPushButton *_check;
    QLabel *_status;
};

} // namespace df
