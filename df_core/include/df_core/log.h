#pragma once
// The desktop side's one text log, "dovel.log": each line the local ISO-8601 time, a space and the
// text. A log over 524288 bytes is moved aside to "dovel.log.1" when it is opened. Writing never
// fails as far as callers can tell: a log that cannot be opened or written is simply not written.
// There are no levels. Never write secrets.

#include <QFile>
#include <QMutex>
#include <QString>

namespace df {

class Clock;

class Log
{
public:
    static constexpr qint64 kRotateBytes = 524288;
    static constexpr const char *kFileName = "dovel.log";

    // Time stamps come from `clock`; it must outlive the log.
    explicit Log(Clock &clock);
    ~Log();
    Log(const Log &) = delete;
    Log &operator=(const Log &) = delete;

    // Creates the folder when missing, moves an oversized log aside and opens the log for
    // appending. Returns whether the log is open; a log that is not open drops what it is given.
    // Opening again closes the earlier file first.
    bool open(const QString &folder);
    void close();
    bool isOpen() const;
    // The open log's path, empty when the log is not open.
    QString filePath() const;

    // Appends one line. Line breaks and other control characters in the text are written as
    // escapes ("\n", "\r", "\t" stays), so one call is always exactly one line of the file.
    void write(const QString &text);

    // The process-wide log on the system clock; main opens it on defaultFolder().
    static Log &shared();
    // GenericDataLocation + "/Dovel Fennet/logs" (the home folder, else the working folder, stands
    // in for GenericDataLocation when the platform names none).
    static QString defaultFolder();
    // The text as it goes into the file: one line, without the time stamp.
    static QString oneLine(const QString &text);

private:
    Clock &_clock;
    mutable QMutex _mutex;
    QFile _file;
};

// Writes a line to Log::shared().
void logLine(const QString &text);

} // namespace df
