#pragma once
// Opening an address in the application the system keeps for it, outside this program: a web page
// in the browser, a "mailto:" address in the mail program. The URL-opener plugin publishes it.

#include <QUrl>

namespace df {

class UrlOpener
{
public:
    static constexpr const char *kServiceKey = "df.url_opener";

    virtual ~UrlOpener() = default;

    // Hands `address` to the system; false when nothing took it.
    virtual bool open(const QUrl &address) = 0;
};

} // namespace df
