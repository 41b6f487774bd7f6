// How one operation's work ends for a store with a failure type of its own: that failure gives its
// sentence; anything else gives the store's sentence for the unexpected, logged only under a
// prefix, or goes on to the caller.

#include <QFile>
#include <QTemporaryDir>
#include <df_core/log.h>
#include <df_core/operation_step.h>
#include <df_testkit/await_task.h>
#include <df_testkit/testkit.h>
#include <stdexcept>

namespace df {
namespace {

// Derives from std::exception and not from std::runtime_error, so the handler in the test below
// would not catch it if it escaped tryWork. what() and message() differ on purpose of the check: a
// result built from what() would not match the expected sentence.
class StoreFailure : public std::exception
{
public:
    explicit StoreFailure(QString message)
        : _message(std::move(message))
    { }
    const QString &message() const { return _message; }
    const char *what() const noexcept override { return "store failure"; }

private:
    QString _message;
};

enum class WorkEnd { answer, ownFailure, otherFailure };

// The co_return makes this a coroutine, so a throw in the switch is kept in the task and comes out
// where the task is awaited, not at the call.
QCoro::Task<int> workEndingAs(WorkEnd end)
{
    switch (end) {
    case WorkEnd::ownFailure:
        throw StoreFailure(QStringLiteral("The key was refused"));
    case WorkEnd::otherFailure:
        throw std::runtime_error("socket closed");
    case WorkEnd::answer:
        break;
    }
    co_return 7;
}

struct TryWorkCase
{
    const char *name;
    WorkEnd end;
    // Three states: a sentence with a prefix ends the work and logs, a sentence alone ends it
    // quietly, and no value lets the exception go on to the caller.
    std::optional<Unexpected> unexpected;
    std::optional<int> answer;
    std::optional<QString> failure;
    bool throws;
    QByteArray logged; // the end of the log, empty: nothing logged
};

TEST(TryWork, EndsWithTheStoresOwnFailureAndLogsTheUnexpectedOnlyUnderAPrefix)
{
    const QString sentence = QStringLiteral("Check your connection");
    const Unexpected logged { sentence, QStringLiteral("store: ") };
    const Unexpected quiet { sentence };
    const TryWorkCase cases[] = {
        { "an answer", WorkEnd::answer, logged, 7, {}, false, {} },
        { "the store's failure",
          WorkEnd::ownFailure,
          logged,
          {},
          QStringLiteral("The key was refused"),
          false,
          {} },
        { "another failure, logged",
          WorkEnd::otherFailure,
          logged,
          {},
          sentence,
          false,
          "store: socket closed\n" },
        { "another failure, quiet", WorkEnd::otherFailure, quiet, {}, sentence, false, {} },
        { "another failure, not the store's to end", WorkEnd::otherFailure, {}, {}, {}, true, {} },
    };
    for (const TryWorkCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        // Each row opens the shared log in a fresh folder, so a line logged by one row cannot be
        // read by the next.
        ASSERT_TRUE(Log::shared().open(folder.path()));
        // Stays empty if the await throws, which is how the checks below tell an exception from a
        // result that carries a failure.
        std::optional<Tried<int>> tried;
        bool threw = false;
        try {
            tried = testing::await(tryWork<StoreFailure>(workEndingAs(c.end), c.unexpected));
        } catch (const std::runtime_error &) {
            threw = true;
        }
        // Closed before the file is read and before the folder goes at the end of the round.
        Log::shared().close();
        QFile log(folder.filePath(QString::fromLatin1(Log::kFileName)));
        // A file that cannot be opened counts as nothing logged.
        const QByteArray written = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();

        EXPECT_EQ(threw, c.throws);
        EXPECT_EQ(tried.has_value(), !c.throws);
        if (tried) {
            EXPECT_EQ(tried->value, c.answer);
            EXPECT_EQ(tried->failure, c.failure);
        }
        // Every array ends with an empty one, so endsWith alone would accept any log for the quiet
        // rows. For the logged row only the end is compared, because a time stamp comes first.
        if (c.logged.isEmpty())
            EXPECT_TRUE(written.isEmpty()) << written.toStdString();
        else
            EXPECT_TRUE(written.endsWith(c.logged)) << written.toStdString();
    }
}

} // namespace
} // namespace df
