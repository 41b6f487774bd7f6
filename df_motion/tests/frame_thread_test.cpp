// The pool thread that frames drawn in one piece run on: it starts at once however busy the pool
// is, stays between frames without holding up the pool, and draws on the core of the thread that
// waits for it.
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <df_motion/kit/group_layer.h>
#include <df_testkit/testkit.h>
#include <sched.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

struct Seen
{
    QThread *thread = nullptr;
    pid_t id = 0;
    int core = -1;
    int allowedCores = 0;
    cpu_set_t callerCores {}; // where the waiting caller may run meanwhile
};

// The cores `thread` may run on (none when the system does not say).
cpu_set_t coresOf(pid_t thread)
{
    cpu_set_t cores;
    if (sched_getaffinity(thread, sizeof cores, &cores) != 0)
        CPU_ZERO(&cores);
    return cores;
}

int allowedCores(pid_t thread)
{
    const cpu_set_t cores = coresOf(thread);
    return CPU_COUNT(&cores);
}

// Draws one frame through paintInOnePiece, noting where the drawing ran.
Seen frame(const std::function<void()> &also = {})
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    const pid_t caller = pid_t(syscall(SYS_gettid));
    Seen seen;
    df::kit::paintInOnePiece(p, [&](QPainter &q) {
        seen.thread = QThread::currentThread();
        seen.id = pid_t(syscall(SYS_gettid));
        seen.core = sched_getcpu();
        seen.allowedCores = allowedCores(0);
        seen.callerCores = coresOf(caller);
        q.fillRect(QRect(8, 8, 48, 48), Qt::darkCyan);
        if (also)
            also();
    });
    return seen;
}

// Keeps the calling thread on one core while it lives, then lets it go where it could before.
class OnOneCore
{
public:
    OnOneCore()
    {
        sched_getaffinity(0, sizeof _before, &_before);
        _core = sched_getcpu();
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(_core, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OnOneCore() { sched_setaffinity(0, sizeof _before, &_before); }
    int core() const { return _core; }

private:
    cpu_set_t _before;
    int _core = -1;
};

TEST(FrameThread, FramesRunOnThePoolThreadOnTheWaitingThreadsCore)
{
    // Threads the pool starts take the cores of the thread that starts them: the frame thread is
    // there before the caller keeps to one core.
    const int processCores = allowedCores(getpid());
    frame();
    Seen first, second;
    int core = -1;
    {
        const OnOneCore here;
        core = here.core();
        first = frame();
        second = frame();
    }
    EXPECT_TRUE(QThreadPool::globalInstance()->contains(first.thread));
    EXPECT_NE(first.thread, QThread::currentThread());
    // One thread, kept on the core the caller waited on while it drew.
    EXPECT_EQ(second.thread, first.thread);
    EXPECT_EQ(first.core, core);
    EXPECT_EQ(second.core, core);
    EXPECT_EQ(first.allowedCores, 1);
    // Between frames it may run wherever it could before.
    EXPECT_EQ(allowedCores(first.id), processCores);
}

TEST(FrameThread, TheWaitingThreadKeepsToTheFramesCoreUntilItIsDrawn)
{
    // Woken while the frame thread still runs on their core, a caller free to move would be put
    // on an idle core and take the next frame there. It keeps to the frame's core while it
    // waits, and may run wherever it could before once the frame is drawn.
    const cpu_set_t before = coresOf(0);
    ASSERT_GT(CPU_COUNT(&before), 0);
    const Seen seen = frame();
    ASSERT_GE(seen.core, 0);
    EXPECT_EQ(CPU_COUNT(&seen.callerCores), 1);
    EXPECT_TRUE(CPU_ISSET(seen.core, &seen.callerCores));
    const cpu_set_t after = coresOf(0);
    EXPECT_TRUE(CPU_EQUAL(&after, &before));
}

TEST(FrameThread, WaitingForTheNextFrameDoesNotHoldUpThePool)
{
    // With a pool of one thread (one core), work queued during a frame still runs while the
    // frame thread waits for the next one, on a thread of its own.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore ran;
    QThread *worker = nullptr;
    const Seen seen = frame([&] {
        pool->start([&] {
            worker = QThread::currentThread();
            ran.release();
        });
    });
    const bool done = ran.tryAcquire(1, 30000);
    pool->setMaxThreadCount(threads);
    ASSERT_TRUE(done);
    EXPECT_NE(worker, seen.thread);
}

TEST(FrameThread, CallersOnSeveralThreadsEachGetTheirFrame)
{
    // Frames from two threads at once take turns on the one frame thread.
    constexpr int kFrames = 40;
    QImage images[2];
    std::thread callers[2];
    for (int i = 0; i < 2; ++i) {
        images[i] = QImage(48, 48, QImage::Format_ARGB32_Premultiplied);
        callers[i] = std::thread([&image = images[i], i] {
            for (int n = 0; n < kFrames; ++n) {
                image.fill(Qt::transparent);
                QPainter p(&image);
                df::kit::paintInOnePiece(p, [i](QPainter &q) {
                    q.fillRect(QRect(0, 0, 48, 48), i == 0 ? Qt::red : Qt::blue);
                });
            }
        });
    }
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(images[0].pixelColor(24, 24), QColor(Qt::red));
    EXPECT_EQ(images[1].pixelColor(24, 24), QColor(Qt::blue));
}

TEST(FrameThread, APoolBusyWithOtherWorkDoesNotHoldUpAFrame)
{
    // Every thread of the pool busy until the frame is drawn, and more work queued behind them.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int busy = pool->maxThreadCount();
    const int queued = 2;
    QSemaphore started, gate, finished;
    for (int i = 0; i < busy + queued; ++i) {
        pool->start([&] {
            started.release();
            gate.acquire();
            finished.release();
        });
    }
    ASSERT_TRUE(started.tryAcquire(busy, 30'000));

    // A frame with fills tall enough that Qt would share them out to the busy pool, asked for
    // by a thread of its own so that a frame held up cannot hold up the test.
    QSemaphore drawn;
    QImage image(400, 460, QImage::Format_ARGB32_Premultiplied);
    std::thread caller([&] {
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QImage picture(100, 115, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::magenta);
        df::kit::paintInOnePiece(p, [&picture](QPainter &q) {
            q.setRenderHint(QPainter::SmoothPixmapTransform);
            q.drawImage(QRectF(0, 0, 400, 460), picture);
            QLinearGradient shade(0, 0, 0, 460);
            shade.setColorAt(0, Qt::darkCyan);
            shade.setColorAt(1, Qt::darkBlue);
            q.fillRect(QRect(0, 0, 400, 230), shade);
            q.setBrush(Qt::yellow);
            q.drawEllipse(QRectF(20, 20, 360, 420));
        });
        p.end();
        drawn.release();
    });
    // Drawn while the pool is still busy; the wait only keeps a held-up frame from hanging.
    const bool drawnFirst = drawn.tryAcquire(1, 30'000);
    gate.release(busy + queued);
    caller.join();
    ASSERT_TRUE(finished.tryAcquire(busy + queued, 30'000));
    EXPECT_TRUE(drawnFirst) << "the frame waited for the pool's other work";
    EXPECT_EQ(image.pixelColor(200, 230), QColor(Qt::yellow));
}

} // namespace
