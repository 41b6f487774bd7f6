/*
 * Reads, writes and deletes secrets through one-shot qtkeychain jobs, each run as a coroutine.
 * Every operation builds a job with makeJob, waits for it in finish, then checks its error code,
 * which failure turns into an exception. The only state kept between calls is the service name, so
 * nothing is cached and each read asks the keychain again.
 */
#include "df_secure_storage/keychain_storage.h"

#include "keychain_leftover.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace df::plugins {
namespace {

// The coroutine may resume while the job is still emitting its finished signal, so destruction is
// left to the event loop.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

template<typename JobType> using JobPtr = std::unique_ptr<JobType, DeleteLater>;

template<typename JobType> JobPtr<JobType> makeJob(const QString &service, const QString &key)
{
    JobPtr<JobType> job(new JobType(service));
    // We own the job: it must still be there when the coroutine resumes to read its result.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Starts the job and completes when it has finished, with or without an error.
QCoro::Task<> finish(QKeychain::Job *job)
{
    // A job may finish inside start(). The flag records that, since awaiting a signal that has
    // already fired would never complete.
    auto finished = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [finished] { *finished = true; });
    job->start();
    if (!*finished)
        co_await qCoro(job, &QKeychain::Job::finished);
}

SecureStorageError failure(const char *what, const QKeychain::Job &job)
{
    return SecureStorageError(std::string(what) + ": " + job.errorString().toStdString());
}

class KeychainStorage final : public SecureStorage
{
public:
    explicit KeychainStorage(QString service)
        : _service(std::move(service))
    { }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        auto job = makeJob<QKeychain::ReadPasswordJob>(_service, key);
        co_await finish(job.get());
        // A missing entry is an ordinary answer, not a failure: the caller gets nothing instead of
        // an exception.
        if (job->error() == QKeychain::EntryNotFound)
            co_return std::nullopt;
        if (job->error() != QKeychain::NoError)
            throw failure("Keychain read failed", *job);
        co_return job->textData();
    }

    QCoro::Task<> write(QString key, QString value) override
    {
        auto job = makeJob<QKeychain::WritePasswordJob>(_service, key);
        job->setTextData(value);
        co_await finish(job.get());
        if (job->error() != QKeychain::NoError)
            throw failure("Keychain write failed", *job);
    }

    QCoro::Task<> remove(QString key) override
    {
        auto job = makeJob<QKeychain::DeletePasswordJob>(_service, key);
        co_await finish(job.get());
        // Deleting an entry that is not there counts as success, so removing the same key twice
        // does not throw.
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
            throw failure("Keychain delete failed", *job);
        // A locked keychain lets the delete pass over the entry and still report success.
        if (co_await lockedEntryRemains(_service, key))
            throw SecureStorageError("Keychain delete failed: the keychain is locked");
    }

private:
    QString _service;
};

} // namespace

std::shared_ptr<SecureStorage> makeKeychainStorage(const QString &service)
{
    return std::make_shared<KeychainStorage>(service);
}

} // namespace df::plugins
