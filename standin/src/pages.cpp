#include "pages.h"

#include <QDateTime>

namespace df::standin {

using namespace Qt::StringLiterals;

namespace {

const QString kStyle = uR"(<style>
body { font-family: sans-serif; background: #faf7f1; color: #463c48; margin: 0; }
main { max-width: 40em; margin: 3em auto; padding: 0 1em; }
.error { color: #a0304a; }
input { font-size: 1em; padding: 0.3em; width: 20em; }
button { font-size: 1em; padding: 0.4em 1.2em; margin: 0.5em 0.5em 0 0; }
table { border-collapse: collapse; }
td, th { text-align: left; padding: 0.3em 1em 0.3em 0; border-bottom: 1px solid #ddd; }
code { font-size: 1.2em; }
</style>)"_s;

// Escapes the title but inserts the body as it is, since the body is markup. A caller has to
// escape every text it puts into the body.
QByteArray document(const QString &title, const QString &body)
{
    return (u"<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            "<title>"_s
            + escapeHtml(title) + u"</title>"_s + kStyle + u"</head><body><main>"_s + body
            + u"</main></body></html>\n"_s)
        .toUtf8();
}

} // namespace

// Goes over the text once, character by character, so the ampersand of a replacement is not
// escaped again: "a<b&c" gives "a&lt;b&amp;c". Both kinds of quote are replaced too, because the
// results also stand inside attribute values.
QString escapeHtml(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += u"&amp;"_s;
            break;
        case u'<':
            out += u"&lt;"_s;
            break;
        case u'>':
            out += u"&gt;"_s;
            break;
        case u'"':
            out += u"&quot;"_s;
            break;
        case u'\'':
            out += u"&#39;"_s;
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray consentPageHtml(const ConsentPage &page)
{
    QString body = u"<h1>Sign in with Google</h1>"
                   "<p>This is the local stand-in: no Google account is asked. Choose the e-mail "
                   "address to sign in as. Afterwards your browser returns to <strong>"_s
        + escapeHtml(page.returnsTo) + u"</strong>.</p>"_s;
    if (!page.error.isEmpty())
        body += u"<p class=\"error\">"_s + escapeHtml(page.error) + u"</p>"_s;
    // The flow id travels in a hidden field, so the post brings it back along with the address.
    // Both buttons submit the same form and differ in the value of "action". Cancel skips the
    // browser's validation, so it works with an empty or malformed address.
    body += u"<form method=\"post\" action=\"/auth/v1/callback\">"
            "<input type=\"hidden\" name=\"flow\" value=\""_s
        + escapeHtml(page.flowId)
        + u"\"><p><label>Continue as<br><input type=\"email\" name=\"email\" required value=\""_s
        + escapeHtml(page.email)
        + u"\"></label></p>"
          "<button type=\"submit\" name=\"action\" value=\"continue\">Continue</button>"
          "<button type=\"submit\" name=\"action\" value=\"cancel\" formnovalidate>Cancel</button>"
          "</form>"_s;
    return document(u"Sign in with Google"_s, body);
}

QByteArray messagePageHtml(const QString &title, const QString &text)
{
    return document(title,
                    u"<h1>"_s + escapeHtml(title) + u"</h1><p>"_s + escapeHtml(text) + u"</p>"_s);
}

QByteArray mailPageHtml(const std::vector<Mail> &mail)
{
    QString body = u"<h1>Mailbox</h1>"_s;
    if (mail.empty()) {
        body += u"<p>No mail yet.</p>"_s;
    } else {
        body += u"<table><tr><th>To</th><th>Kind</th><th>Code</th><th>Sent</th></tr>"_s;
        // Walked from the back, so the entry added last heads the table.
        for (auto it = mail.rbegin(); it != mail.rend(); ++it) {
            body += u"<tr><td>"_s + escapeHtml(it->to) + u"</td><td>"_s + escapeHtml(it->kind)
                + u"</td><td><code>"_s + escapeHtml(it->code) + u"</code></td><td>"_s
                + escapeHtml(isoTime(it->sentAtMs)) + u"</td></tr>"_s;
        }
        body += u"</table>"_s;
    }
    return document(u"Mailbox"_s, body);
}

QString isoTime(qint64 ms)
{
    // The UTC spec is what makes the text end in "Z" and keeps it free of the machine's time zone:
    // 0 gives "1970-01-01T00:00:00.000Z".
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

} // namespace df::standin
