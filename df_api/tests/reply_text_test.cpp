/*
 * Pins the two steps from a reply's raw bytes to JSON: the Content-Type value chooses how the
 * bytes become text, then the text is parsed, with bad text giving nothing rather than an
 * exception.
 */
#include <df_api/reply_text.h>
#include <df_testkit/testkit.h>

using df::api::decodeReplyText;
using df::api::readReplyJson;

TEST(ReplyText, DecodesByCharsetElseJsonAsUtf8ElseLatin1)
{
    const QByteArray utf8 = "caf\xc3\xa9";
    const QByteArray latin1 = "caf\xe9";
    const QString cafe = QStringLiteral("caf\u00e9");
    const QString misread = QString::fromLatin1(utf8); // UTF-8 bytes taken one byte per letter
    struct Case
    {
        const char *contentType;
        QByteArray body;
        QString text;
    };
    // A known charset wins, quoted or not. An unknown one falls back to Latin-1 even for JSON, so
    // the bytes c3 a9 come out as two letters instead of one.
    const Case cases[] = {
        { "application/json", utf8, cafe },
        { "Application/JSON", utf8, cafe },
        { "application/json; charset=utf-8", utf8, cafe },
        { "application/json; charset=ISO-8859-1", latin1, cafe },
        { "text/plain; charset=\"UTF-8\"", utf8, cafe },
        { "text/plain", utf8, misread },
        { "", utf8, misread },
        { "text/html; charset=no-such-charset", utf8, misread },
        { "application/json; charset=no-such-charset", utf8, misread },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.contentType);
        EXPECT_EQ(decodeReplyText(c.contentType, c.body), c.text);
    }
}

TEST(ReplyText, EmptyTextIsAnEmptyObjectAndNonJsonIsNothing)
{
    EXPECT_EQ(readReplyJson(QString()), df::Json::object());
    EXPECT_EQ(readReplyJson(QStringLiteral("[1]")), df::Json::array({ 1 }));
    EXPECT_EQ(readReplyJson(QStringLiteral("<html>Bad gateway</html>")), std::nullopt);
    // JSON cut off midway gives nothing, so a caller can tell it from an empty body.
    EXPECT_EQ(readReplyJson(QStringLiteral("{\"msg\":")), std::nullopt);
}
