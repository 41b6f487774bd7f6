// Recovery-key and link-code normalisation: any typed text gives the code's characters or a
// FormatError. A normalised code is all alphabet characters of the right count and normalises
// to itself, also in its grouped display form.

#include "fuzz_support.h"

#include <df_crypto/backup.h>
#include <df_crypto/crypto_failure.h>
#include <df_crypto/link.h>

using namespace df::crypto;

namespace {

const QString kAlphabet = QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ");

bool inAlphabet(const QString &text)
{
    for (const QChar c : text) {
        if (!kAlphabet.contains(c))
            return false;
    }
    return true;
}

QString grouped(const QString &characters)
{
    QStringList groups;
    for (qsizetype at = 0; at < characters.size(); at += 4)
        groups += characters.mid(at, 4);
    return groups.join(u'-');
}

void recoveryKey(const QString &typed)
{
    QString key;
    try {
        key = normalizeRecoveryKey(typed);
    } catch (const FormatError &) {
        return;
    }
    DF_FUZZ_CHECK(key.size() == 24);
    DF_FUZZ_CHECK(inAlphabet(key));
    DF_FUZZ_CHECK(normalizeRecoveryKey(key) == key);
    DF_FUZZ_CHECK(normalizeRecoveryKey(grouped(key).toLower()) == key);
}

void linkCode(const QString &typed)
{
    QString lookup;
    try {
        lookup = linkLookup(typed);
    } catch (const FormatError &) {
        return;
    }
    DF_FUZZ_CHECK(lookup.size() == 24);
    static const QString base64Url
        = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
    for (const QChar c : lookup)
        DF_FUZZ_CHECK(base64Url.contains(c));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = df::fuzz::bytesOf(data, size);
    const QString typed = QString::fromUtf8(bytes);
    recoveryKey(typed);
    linkCode(typed);
    // Text pasted from elsewhere may be UTF-16, unpaired surrogates and all.
    const QString wide(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
    recoveryKey(wide);
    linkCode(wide);
    return 0;
}
