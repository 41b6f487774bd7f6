#pragma once
// The "Privacy" page of the settings: the user's availability (online, away, do not disturb) and
// three switches that follow the account to every device. Each change is saved at once through
// the central state; the controls always show the stored profile, so a failed save leaves them
// where they were.

#include <QList>
#include <QString>
#include <QWidget>
#include <df_core/json_limits.h>
#include <qcoro/qcorotask.h>

class QAbstractButton;
class QLabel;

namespace df {

class AppState;
class SwitchRow;

class PrivacyPage : public QWidget
{
    Q_OBJECT
public:
    // The availability choices in display order: the stored value and the label.
    struct Availability
    {
        const char *value;
        QString label;
    };
    static const QList<Availability> &availabilities();

    // `state` must outlive the page.
    explicit PrivacyPage(AppState &state, QWidget *parent = nullptr);

    // The status segments, in display order, and the three switches.
    const QList<QAbstractButton *> &segments() const { return _segments; }
    const QList<SwitchRow *> &switches() const { return _switches; }

private:
    QCoro::Task<> store(Json changes);
    void refresh();

    AppState &_state;
    QWidget *_content;
    QList<QAbstractButton *> _segments;
    QList<SwitchRow *> _switches;
};

} // namespace df
