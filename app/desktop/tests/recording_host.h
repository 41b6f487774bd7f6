/*
 * Lets a test run the controller without a real window. Calls that change the window add a line to
 * the log, while questions are answered from public fields the test sets beforehand. No method
 * waits for anything, so each is done when the call returns. The last box placed becomes the
 * answer about the bounds, which keeps the two sides consistent.
 */
#pragma once
// A window host that answers from its fields at once and writes every call into a log, so a
// test reads what the controller did to the window as a list of lines.

#include "desktop/window_host.h"

#include <QStringList>

namespace df::testing {

class RecordingHost final : public WindowHost
{
public:
    // The area is 40 shorter than the frame at the bottom, so a box worked out from the wrong one
    // of the two shows in the log.
    Box frame { 0, 0, 1920, 1080 };
    Box area { 0, 0, 1920, 1040 };
    std::optional<QPointF> cursorAt;
    // What currentBounds() answers; by default where the window was last put.
    std::optional<Box> boundsAt;
    bool rescues = false;
    bool exclusionWorks = false;
    bool sharingNowAnswer = false;
    QStringList calls;
    // Reads of the cursor and of sharing are counted and kept out of the log, so repeated reads do
    // not disturb a test that compares its lines.
    int cursorReads = 0;
    int sharingReads = 0;
    QList<bool> rescueAsked; // the restoreMinimised of each rescue call

    // The default frame reads "0,0 1920x1080".
    static QString text(const Box &b)
    {
        return QStringLiteral("%1,%2 %3x%4").arg(b.x).arg(b.y).arg(b.width).arg(b.height);
    }

    QCoro::Task<> init() override
    {
        calls << QStringLiteral("init");
        co_return;
    }
    QCoro::Task<Box> screenFrame() override { co_return frame; }
    QCoro::Task<Box> screenArea() override { co_return area; }
    QCoro::Task<Box> showOverlay(Box box) override
    {
        calls << QStringLiteral("showOverlay ") + text(box);
        // Overwrites bounds a test has set, so a test that wants the window elsewhere sets them
        // after this call.
        boundsAt = box;
        co_return box;
    }
    QCoro::Task<> showNormal() override
    {
        calls << QStringLiteral("showNormal");
        co_return;
    }
    QCoro::Task<> hide() override
    {
        calls << QStringLiteral("hide");
        co_return;
    }
    QCoro::Task<> setOverlayBounds(Box box) override
    {
        calls << QStringLiteral("bounds ") + text(box);
        boundsAt = box;
        co_return;
    }
    QCoro::Task<> setClickThrough(bool through) override
    {
        calls << QStringLiteral("clickThrough %1")
                     .arg(through ? QLatin1String("on") : QLatin1String("off"));
        co_return;
    }
    QCoro::Task<> focus() override
    {
        calls << QStringLiteral("focus");
        co_return;
    }
    QCoro::Task<std::optional<QPointF>> cursor() override
    {
        ++cursorReads;
        co_return cursorAt;
    }
    QCoro::Task<std::optional<Box>> currentBounds() override { co_return boundsAt; }
    QCoro::Task<bool> rescue(bool restoreMinimised) override
    {
        rescueAsked << restoreMinimised;
        co_return rescues;
    }
    QCoro::Task<bool> excludeFromCapture(bool exclude) override
    {
        calls << QStringLiteral("exclude %1")
                     .arg(exclude ? QLatin1String("on") : QLatin1String("off"));
        // With exclusionWorks off, asking for exclusion answers false and excluded() stays false.
        // Turning it off succeeds either way.
        _excluded = exclude && exclusionWorks;
        co_return exclude ? exclusionWorks : true;
    }
    QCoro::Task<bool> sharingNow() override
    {
        ++sharingReads;
        co_return sharingNowAnswer;
    }
    bool excluded() const override { return _excluded; }
    void allowClose() override { calls << QStringLiteral("allowClose"); }

private:
    bool _excluded = false;
};

} // namespace df::testing
