#pragma once
// The two ways the encryption layer refuses: a construction that does not hold (a changed
// envelope, a wrong recovery key) and a code or key the user typed in a form we cannot read.

#include <QByteArray>
#include <QString>
#include <exception>

namespace df::crypto {

class CryptoFailure : public std::exception
{
public:
    explicit CryptoFailure(QString message);

    const QString &message() const { return _message; }
    // "CryptoFailure: " and the message.
    QString toString() const;
    const char *what() const noexcept override { return _what.constData(); }

private:
    QString _message;
    QByteArray _what;
};

// A malformed recovery key or link code; the message is written for the user.
class FormatError : public std::exception
{
public:
    explicit FormatError(QString message);

    const QString &message() const { return _message; }
    const char *what() const noexcept override { return _what.constData(); }

private:
    QString _message;
    QByteArray _what;
};

} // namespace df::crypto
