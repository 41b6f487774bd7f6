#pragma once
// The assistant Fennet's state. For now it has no chat, provider or history: it is switched on
// and loads nothing, until the assistant arrives.

#include <QObject>
#include <qcoro/qcorotask.h>

namespace df {

class FennetStore : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Reads the stored key and the chat history.
    QCoro::Task<> init() { co_return; }
    // Reloads the history when the signed-in user changed (or always, with `force`).
    void reload(bool force = false) { Q_UNUSED(force); }

    bool enabled() const { return _enabled; }
    void setEnabled(bool on)
    {
        if (on == _enabled)
            return;
        _enabled = on;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    bool _enabled = true;
};

} // namespace df
