#pragma once
// A failure of a check or an install that the user reads: one finished sentence.

#include <QString>
#include <exception>

namespace df {

class UpdateException : public std::exception
{
public:
    explicit UpdateException(QString message)
        : _message(std::move(message))
        , _utf8(_message.toUtf8())
    { }
    const QString &message() const { return _message; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    QString _message;
    QByteArray _utf8;
};

} // namespace df
