/*
 * Appends time-stamped lines to one log file, which has to be opened first; until then, and after
 * close, writes are dropped. A mutex guards the file, so threads may share a Log. logLine goes
 * through the process-wide instance, which is built on first use with the system clock.
 */
#include "df_core/log.h"

#include "df_core/clock.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace df {

Log::Log(Clock &clock)
    : _clock(clock)
{ }

Log::~Log() = default;

// The old file is closed first, so a false result leaves the log closed even if it was open
// before.
bool Log::open(const QString &folder)
{
    QMutexLocker lock(&_mutex);
    _file.close();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    const QString path = QDir(folder).filePath(QLatin1String(kFileName));
    const QFileInfo info(path);
    if (info.exists() && info.size() > kRotateBytes) {
        // Failures here are ignored like every other log failure: at worst the log grows on.
        const QString aside = path + QLatin1String(".1");
        // QFile::rename does not overwrite, so the previous copy must go first; one older log is
        // kept.
        QFile::remove(aside);
        QFile::rename(path, aside);
    }
    _file.setFileName(path);
    return _file.open(QIODevice::WriteOnly | QIODevice::Append);
}

void Log::close()
{
    QMutexLocker lock(&_mutex);
    _file.close();
}

bool Log::isOpen() const
{
    QMutexLocker lock(&_mutex);
    return _file.isOpen();
}

QString Log::filePath() const
{
    QMutexLocker lock(&_mutex);
    return _file.isOpen() ? _file.fileName() : QString();
}

void Log::write(const QString &text)
{
    // The line is built before the lock is taken, which keeps the locked part short; lines from
    // two threads may therefore land slightly out of stamp order.
    const QString stamp = _clock.now().toLocalTime().toString(Qt::ISODateWithMs);
    const QByteArray line = (stamp + QLatin1Char(' ') + oneLine(text) + QLatin1Char('\n')).toUtf8();
    QMutexLocker lock(&_mutex);
    if (!_file.isOpen())
        return;
    // Whole lines in one write, flushed at once, so a crash loses nothing already logged.
    _file.write(line);
    _file.flush();
}

QString Log::oneLine(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n') {
            out.append(QLatin1String("\\n"));
        } else if (u == u'\r') {
            out.append(QLatin1String("\\r"));
        } else if (u == u'\t') {
            out.append(c);
        } else if (u < 0x20 || u == 0x7F || u == 0x85 || u == 0x2028 || u == 0x2029) {
            // Other controls and the Unicode line and paragraph separators, which some viewers
            // also break lines on.
            out.append(QLatin1String("\\u"));
            out.append(QString::number(u, 16).rightJustified(4, QLatin1Char('0')));
        } else {
            out.append(c);
        }
    }
    return out;
}

Log &Log::shared()
{
    static Log log(Clock::system());
    return log;
}

QString Log::defaultFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    if (base.isEmpty())
        base = QDir::currentPath();
    return base + QLatin1String("/Dovel Fennet/logs");
}

void logLine(const QString &text)
{
    Log::shared().write(text);
}

} // namespace df
