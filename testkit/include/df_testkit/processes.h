#pragma once
// Helpers for tests that run real programs: a private X server and screenshots of it.

#include <QProcess>
#include <QSize>
#include <QString>
#include <memory>

namespace df::testing {

// An Xvfb server on a free display number, alive for the lifetime of the object.
class Xvfb
{
public:
    explicit Xvfb(QSize size = QSize(1600, 900));
    ~Xvfb();
    bool running() const { return !_display.isEmpty(); }
    QString display() const { return _display; } // ":N"

private:
    std::unique_ptr<QProcess> _server;
    QString _display;
};

// Writes a PNG of the whole screen of `display`. False when the capture failed.
bool screenshot(const QString &display, const QString &pngPath);

// Waits (spinning the event loop) until `done` holds or `timeoutMs` passes.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);

} // namespace df::testing
