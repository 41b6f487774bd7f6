/*
 * Makes, reads back and lays out the codes people copy by hand. Random bytes become characters,
 * which are grouped for display; normalizeCode undoes the grouping and the usual misreadings, so
 * that both sides derive from the same text.
 */
#include "codes.h"

#include "df_crypto/crypto_failure.h"

#include <QStringList>

namespace df::crypto {

QString codeCharacters(QByteArrayView randomBytes)
{
    QString characters;
    characters.reserve(randomBytes.size());
    // The alphabet has 32 characters and 256 is a multiple of 32, so each is equally likely. Byte
    // 42 gives 42 & 31 = 10, which is "A".
    for (const char byte : randomBytes)
        characters += QLatin1Char(kCodeAlphabet[static_cast<unsigned char>(byte) & 31]);
    return characters;
}

QString normalizeCode(const QString &typed, qsizetype length, const QString &message)
{
    static const QString alphabet = QString::fromLatin1(kCodeAlphabet);
    QString normalized;
    // Upper-casing first lets the tests below cover small letters too: "ab1o-l" becomes "AB101".
    for (QChar c : typed.toUpper()) {
        if (c.isSpace() || c == u'-')
            continue;
        if (c == u'O')
            c = u'0';
        else if (c == u'I' || c == u'L')
            c = u'1';
        normalized += c;
    }
    // The length counts what is left after the dropping, so hyphens and spaces may stand anywhere.
    if (normalized.size() != length)
        throw FormatError(message);
    for (const QChar c : normalized) {
        // Among the letters A to Z only U can fail here, as I, L and O have been replaced by
        // digits.
        if (!alphabet.contains(c))
            throw FormatError(message);
    }
    return normalized;
}

QString groupedCode(const QString &characters, qsizetype groupSize)
{
    QStringList groups;
    // groupSize must be above zero, because the loop advances by it. Ten characters in fours give
    // groups of 4, 4 and 2.
    for (qsizetype at = 0; at < characters.size(); at += groupSize)
        groups += characters.mid(at, groupSize);
    return groups.join(u'-');
}

} // namespace df::crypto
