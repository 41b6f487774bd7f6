#pragma once
// The layer over the whole app while the encryption engine needs the user: to link this device
// or to save a new recovery key. At any other time it shows nothing and lets every input through.

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace df::kit {
class FrameClock;
} // namespace df::kit

namespace df {

class CodeBox;
class E2ee;

class E2eeGate : public QWidget
{
    Q_OBJECT
public:
    // The waiting ring turns on `frames`.
    E2eeGate(E2ee &engine, kit::FrameClock &frames, QWidget *parent = nullptr);
    ~E2eeGate() override;

    // True while a step shows, over everything.
    bool covers() const;
    bool isBusy() const { return _busy; }
    // The gate's own failure line; the engine's shows when there is none.
    const std::optional<QString> &error() const { return _error; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Action { unlock, startFresh };

    QWidget *buildLinkStep(QWidget *parent, kit::FrameClock &frames);
    QWidget *buildRecoveryStep(QWidget *parent);
    void refresh();
    void place();
    void setEntry(bool entry);
    QCoro::Task<> run(Action action);
    QCoro::Task<> confirmFresh();

    E2ee &_engine;
    bool _saved = false;
    bool _hidden = false;
    bool _busy = false;
    bool _entry = false;
    std::optional<QString> _error;
    bool _covering = false;
    bool _recoveryShown = false;
    bool _placing = false;

    QFrame *_card;
    QScrollArea *_scroll;
    QWidget *_content;
    QLabel *_title;
    QWidget *_linkStep;
    QWidget *_codeMode;
    CodeBox *_linkCode;
    QWidget *_entryMode;
    QLineEdit *_keyField;
    QPushButton *_unlock;
    QLabel *_errorLine;
    QPushButton *_fresh;
    QWidget *_recoveryStep;
    CodeBox *_recoveryKey;
    QCheckBox *_savedBox;
    QPushButton *_done;
};

} // namespace df
