#pragma once

#include "df_crypto/primitives.h"

#include <QByteArray>
#include <string>

namespace df::crypto {

// Wipes a buffer of secret bytes on every way out of a scope, thrown failures included.
class WipeGuard
{
public:
    explicit WipeGuard(QByteArray &bytes)
        : _bytes(&bytes)
    { }
    explicit WipeGuard(std::string &text)
        : _text(&text)
    { }
    WipeGuard(const WipeGuard &) = delete;
    WipeGuard &operator=(const WipeGuard &) = delete;
    ~WipeGuard()
    {
        if (_bytes)
            wipe(*_bytes);
        if (_text && !_text->empty())
            wipe(_text->data(), _text->size());
    }

private:
    QByteArray *_bytes = nullptr;
    std::string *_text = nullptr;
};

} // namespace df::crypto
