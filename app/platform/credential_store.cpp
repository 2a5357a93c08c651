#include "platform/credential_store.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace torvane {

namespace {

template <typename Job> QCoro::Task<bool> runJob(Job* job) {
    // The job goes only after this coroutine resumed: the awaiter resumes through a queued call
    // to the job, and a job that deleted itself on `finished` could go first when deferred
    // deletes are run on their own (QTest's waits do), leaving the coroutine waiting for good.
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    const bool ok = job->error() == QKeychain::NoError;
    job->deleteLater();
    co_return ok;
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service)
    : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::readSecret(QString key) {
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    std::optional<QString> secret;
    if (job->error() == QKeychain::NoError)
        secret = job->textData();
    job->deleteLater();
    co_return secret;
}

QCoro::Task<bool> KeychainCredentialStore::writeSecret(QString key, QString secret) {
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(secret);
    const bool ok = co_await runJob(job);
    co_return ok;
}

QCoro::Task<bool> KeychainCredentialStore::deleteSecret(QString key) {
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setInsecureFallback(false);
    job->setKey(key);
    const bool ok = co_await runJob(job);
    co_return ok;
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::readSecret(QString key) {
    if (unavailable)
        co_return std::nullopt;
    const auto it = secrets.find(key);
    if (it == secrets.end())
        co_return std::nullopt;
    co_return it->second;
}

QCoro::Task<bool> MemoryCredentialStore::writeSecret(QString key, QString secret) {
    if (unavailable)
        co_return false;
    secrets[key] = secret;
    co_return true;
}

QCoro::Task<bool> MemoryCredentialStore::deleteSecret(QString key) {
    if (unavailable)
        co_return false;
    secrets.erase(key);
    co_return true;
}

} // namespace torvane
