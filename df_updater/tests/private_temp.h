#pragma once
// The system's temporary folder, while this lives, is a fresh folder of its own: an update's try
// clears the "df-update-" folders it finds there, and other tests keep theirs in the shared one.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace df::testing {

class PrivateTemp
{
public:
    PrivateTemp()
        : _before(qgetenv("TMPDIR"))
        , _had(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", _folder.path().toUtf8());
    }
    ~PrivateTemp()
    {
        if (_had)
            qputenv("TMPDIR", _before);
        else
            qunsetenv("TMPDIR");
    }
    PrivateTemp(const PrivateTemp &) = delete;
    PrivateTemp &operator=(const PrivateTemp &) = delete;

    bool isValid() const { return _folder.isValid(); }
    QString path() const { return _folder.path(); }
    QString filePath(const QString &name) const { return _folder.filePath(name); }

private:
    QTemporaryDir _folder;
    QByteArray _before;
    bool _had;
};

} // namespace df::testing
