#pragma once
// The update part of the About page: whether a newer release is known, and the button that looks
// for one. It follows the updater in place.

#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace df {

class Updater;

class UpdateSettingsCard : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kCheck = QStringLiteral("Check for updates");

    // `updater` must outlive the card.
    explicit UpdateSettingsCard(Updater &updater, QWidget *parent = nullptr);

    QString status() const;

private:
    QCoro::Task<> check();
    void refresh();

    Updater &_updater;
    bool _checking = false;
    QLabel *_status;
    QPushButton *_check;
};

} // namespace df
