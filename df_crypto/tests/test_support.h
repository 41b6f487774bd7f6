#pragma once
// Shared by the crypto tests: a random source whose every byte is known, a way to run a task to
// its end, and a way to read which failure an operation ended with.

#include "df_core/random_source.h"
#include "df_crypto/crypto_failure.h"
#include "df_crypto/keys.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <qcoro/qcorotask.h>

namespace df::crypto {

inline void PrintTo(const PublicKeys &keys, std::ostream *os)
{
    *os << "PublicKeys(" << keys.id().toStdString() << ')';
}

inline void PrintTo(const SecretKey &key, std::ostream *os)
{
    *os << "SecretKey(" << key.toByteArray().toHex().toStdString() << ')';
}

} // namespace df::crypto

namespace df::crypto::test {

// Hands out start, start + 1, start + 2, ... (mod 256), so a test knows each byte drawn.
class CountingRandom final : public RandomSource
{
public:
    explicit CountingRandom(unsigned start = 0)
        : _next(start)
    { }
    void fill(std::span<std::byte> out) override
    {
        for (std::byte &b : out)
            b = std::byte(_next++ & 0xff);
    }

private:
    unsigned _next;
};

// Keys made from the counting bytes start, start + 1, ...: X25519 from the first 32, Ed25519 from
// the next 32.
inline AccountKeys keysFrom(unsigned start)
{
    CountingRandom random(start);
    return AccountKeys::generate(random);
}

// Seeds 00..1f (X25519) and 20..3f (Ed25519).
inline AccountKeys alice()
{
    return keysFrom(0x00);
}

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Runs a task in a nested event loop and gives its result or rethrows its exception.
template<typename T> T runTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    auto wrapper = [](QCoro::Task<T> inner,
                      std::optional<T> &out,
                      std::exception_ptr &failure) -> QCoro::Task<> {
        try {
            out.emplace(co_await std::move(inner));
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QCoro::waitFor(wrapper(std::move(task), result, error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

// "CryptoFailure: <message>", "FormatError: <message>" or the type of whatever else was thrown;
// "no failure" when `action` completes.
inline QString failureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const CryptoFailure &failure) {
        return failure.toString();
    } catch (const FormatError &error) {
        return QStringLiteral("FormatError: ") + error.message();
    } catch (const std::invalid_argument &error) {
        return QStringLiteral("invalid_argument: ") + QString::fromUtf8(error.what());
    } catch (const std::exception &) {
        return QStringLiteral("other exception");
    }
    return QStringLiteral("no failure");
}

} // namespace df::crypto::test
