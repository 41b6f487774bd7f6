// The main of every test executable: GoogleTest on a QApplication, so widgets, timers and
// coroutines work. The platform is offscreen unless the test environment asks for another.
#include <QApplication>
#include <gtest/gtest.h>

namespace {

// What a test leaves queued runs once it ends, as the program's event loop would run it: a
// coroutine resumed because its owner has gone, an object deleted later. Otherwise their frames
// and objects would outlive the test unfreed.
class RunLeftoverEvents : public testing::EmptyTestEventListener
{
    void OnTestEnd(const testing::TestInfo &) override
    {
        // A handful of rounds: what runs may queue a little more (a resumed chain, its deletes).
        for (int round = 0; round < 8; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new RunLeftoverEvents);
    return RUN_ALL_TESTS();
}
