#include "df_core/async.h"

#include "df_core/log.h"

#include <exception>

namespace df {
namespace {

QCoro::Task<> guarded(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        logLine(what + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logLine(what + QStringLiteral(" failed"));
    }
}

} // namespace

void detach(QCoro::Task<> task, const QString &what)
{
    // The guarded coroutine starts at once and owns the task until it ends.
    (void)guarded(std::move(task), what);
}

} // namespace df
