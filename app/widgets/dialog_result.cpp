#include "dialog_result.h"

#include <QDialog>
#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace df {
namespace {

// Tells the end of a dialog once, however it ends: closed with a result, or destroyed with its
// parent while open. It is not the dialog's child, so it outlives it.
class DialogEnd : public QObject
{
    Q_OBJECT
public:
    explicit DialogEnd(QDialog *dialog)
    {
        connect(dialog, &QDialog::finished, this, &DialogEnd::end);
        connect(dialog, &QObject::destroyed, this, [this] { end(QDialog::Rejected); });
    }

Q_SIGNALS:
    void ended(int result);

private:
    void end(int result)
    {
        if (_done)
            return;
        _done = true;
        Q_EMIT ended(result);
    }

    bool _done = false;
};

} // namespace

QCoro::Task<int> dialogResult(QDialog *dialog)
{
    // Let go of later: it may be inside its own signal when the wait ends.
    auto *end = new DialogEnd(dialog);
    QPointer<QDialog> guard(dialog);
    if (dialog->isModal())
        dialog->open();
    else
        dialog->show();
    const int result = co_await qCoro(end, &DialogEnd::ended);
    end->deleteLater();
    if (guard)
        guard->deleteLater();
    co_return result;
}

} // namespace df

#include "dialog_result.moc"
