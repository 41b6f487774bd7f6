#pragma once
// Placeholder until the updater's own headers arrive.
#include <QString>
#include <exception>

namespace df {

class UpdateException : public std::exception
{
public:
    explicit UpdateException(QString message)
        : _message(std::move(message))
    { }
    const QString &message() const { return _message; }
    const char *what() const noexcept override { return "update failed"; }

private:
    QString _message;
};

} // namespace df
