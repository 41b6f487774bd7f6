/*
 * Turns two people's public keys into 60 digits that both can compare, sorting the pairs by
 * signing key first so that the argument order does not matter.
 */
#include "df_crypto/safety_code.h"

#include "df_crypto/labels.h"

namespace df::crypto {

QString safetyCode(const PublicKeys &a, const PublicKeys &b)
{
    const bool aFirst = b64(a.sig()) <= b64(b.sig());
    const PublicKeys &first = aFirst ? a : b;
    const PublicKeys &second = aFirst ? b : a;
    const QByteArray digest = sha256(QByteArray(kSafetyLabel) + first.sig() + first.enc()
                                     + second.sig() + second.enc());
    const auto h = [&digest](int i) { return quint32(quint8(digest[i % 32])); };

    QString code;
    for (int i = 0; i < 12; ++i) {
        // Three digest bytes make a number up to 16777215, cut to five digits with leading zeros.
        // The last group reads bytes 22, 23 and 46 % 32 = 14.
        const quint32 number = h(2 * i) * 65536 + h(2 * i + 1) * 256 + h(2 * i + 24);
        code += QStringLiteral("%1").arg(number % 100000, 5, 10, QLatin1Char('0'));
        if (i == 3 || i == 7)
            code += QLatin1Char('\n');
        else if (i < 11)
            code += QLatin1Char(' ');
    }
    return code;
}

} // namespace df::crypto
