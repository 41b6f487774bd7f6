#pragma once
// One release of the program as the maker's manifest describes it: its version x.y.z, the
// address of its archive, the archive's SHA-256 digest and its notes.
//
// The manifest is a JSON object: "platforms" maps a platform key ("linux", "windows") to an
// entry with "version", "url", "sha256" and "notes"; "version" and "notes" may come from the
// root instead when the entry has none.

#include "update_site.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace df {

class Release
{
public:
    // The longest manifest text read.
    static constexpr qsizetype kMaxManifestChars = 16384;

    Release(QString version, QUrl url, QString sha256, QString notes)
        : _version(std::move(version))
        , _url(std::move(url))
        , _sha256(std::move(sha256))
        , _notes(std::move(notes))
    { }

    // The valid release the manifest gives for `platform`, or none for anything else.
    static std::optional<Release>
    fromManifest(const QString &text, const QString &platform, const UpdateSite &site);

    // The version is x.y.z, the archive lies on `site` (UpdateSite::allowsArchive) and the
    // digest is 64 hexadecimal digits of either case.
    bool isValid(const UpdateSite &site) const;

    // Whether version `a` is newer than `b`; false unless both are x.y.z. Throws
    // std::out_of_range for a part too large for 64 bits.
    static bool isNewer(const QString &a, const QString &b);

    const QString &version() const { return _version; }
    const QUrl &url() const { return _url; }
    const QString &sha256() const { return _sha256; }
    const QString &notes() const { return _notes; } // "" when none

    bool operator==(const Release &) const = default;

private:
    QString _version;
    QUrl _url;
    QString _sha256;
    QString _notes;
};

} // namespace df
