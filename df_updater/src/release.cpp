/*
 * Turns the text of an update manifest into a checked Release and compares version numbers.
 * fromManifest limits the size, parses, picks the platform's entry, fills some gaps from the root
 * object and lets isValid judge version, address and digest. A refusal in those steps is an empty
 * optional, so the caller learns that the manifest is unusable but not why. isNewer stands apart:
 * it can throw, because a version that passes the pattern may still have more digits than 64 bits
 * hold.
 */
#include <QRegularExpression>
#include <df_core/json_limits.h>
#include <df_updater/release.h>
#include <stdexcept>

namespace df {

using namespace Qt::StringLiterals;

namespace {

bool isSemver(const QString &version)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(uR"([0-9]+\.[0-9]+\.[0-9]+)"_s));
    return pattern.match(version).hasMatch();
}

bool isHex64(const QString &digest)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(u"[a-fA-F0-9]{64}"_s));
    return pattern.match(digest).hasMatch();
}

// The pointer leads into the object, so it is good only while that Json lives and stays unchanged.
const Json *member(const Json &object, const char *key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The entry's value, else the root's when the entry has none (missing or null).
const Json *entryOrRoot(const Json &entry, const Json &root, const char *key)
{
    const Json *value = member(entry, key);
    if (!value || value->is_null())
        value = member(root, key);
    return value;
}

QString text(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

std::optional<Release>
Release::fromManifest(const QString &manifest, const QString &platform, const UpdateSite &site)
{
    if (manifest.size() > kMaxManifestChars)
        return std::nullopt;
    Json root;
    try {
        root = parseJson(manifest.toUtf8());
    } catch (const JsonError &) {
        return std::nullopt;
    }
    if (!root.is_object())
        return std::nullopt;

    const Json *entry = nullptr;
    const Json *platforms = member(root, "platforms");
    if (platforms && platforms->is_object()) {
        const Json *own = member(*platforms, platform.toStdString().c_str());
        if (own && own->is_object())
            entry = own;
    }
    // Only macos may take its address and digest from the root. Another platform without an object
    // of its own gets no release.
    if (!entry && platform == u"macos"_s)
        entry = &root;
    if (!entry)
        return std::nullopt;

    const Json *version = entryOrRoot(*entry, root, "version");
    // These two have no fallback to the root, so address and digest come from the same object. An
    // entry with just url and sha256 still gets the root's version.
    const Json *url = member(*entry, "url");
    const Json *sha256 = member(*entry, "sha256");
    if (!version || !version->is_string() || !url || !url->is_string() || !sha256
        || !sha256->is_string())
        return std::nullopt;
    const QUrl address(text(*url), QUrl::StrictMode);
    if (!address.isValid())
        return std::nullopt;
    QString notes;
    if (const Json *value = entryOrRoot(*entry, root, "notes"); value && !value->is_null()) {
        if (!value->is_string())
            return std::nullopt;
        notes = text(*value);
    }

    Release release(text(*version), address, text(*sha256), notes);
    if (!release.isValid(site))
        return std::nullopt;
    return release;
}

bool Release::isValid(const UpdateSite &site) const
{
    return isSemver(_version) && site.allowsArchive(_url) && isHex64(_sha256);
}

bool Release::isNewer(const QString &a, const QString &b)
{
    // A version such as "local" cannot be ordered, so no release counts as newer than it.
    if (!isSemver(a) || !isSemver(b))
        return false;
    const auto parts = [](const QString &version) {
        std::array<qint64, 3> out {};
        const QStringList split = version.split(u'.');
        for (int i = 0; i < 3; ++i) {
            bool ok = false;
            out[i] = split[i].toLongLong(&ok);
            if (!ok)
                throw std::out_of_range("a version part does not fit 64 bits");
        }
        return out;
    };
    const std::array<qint64, 3> left = parts(a);
    const std::array<qint64, 3> right = parts(b);
    // Parts compare as numbers from the left: 0.10.0 beats 0.9.9, since 10 > 9 decides before the
    // last part is looked at.
    for (int i = 0; i < 3; ++i) {
        if (left[i] != right[i])
            return left[i] > right[i];
    }
    return false;
}

} // namespace df
