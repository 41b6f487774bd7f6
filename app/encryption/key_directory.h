#pragma once
// The engine's copy of the relay's key directory: each user's current public keys, and every key
// ever seen for them (current and previous), so that items sealed under older keys still open.

#include <QSet>
#include <QString>
#include <QStringList>
#include <df_crypto/keys.h>
#include <map>
#include <optional>

namespace df {

class KeyDirectory
{
public:
    // Takes in a directory reply ({user id: {"current": record or null, "previous": [records]}}).
    // Keys are only ever added; users missing from the reply keep what they had. Gives the
    // upper-cased ids of users whose current keys changed from keys seen before. A malformed
    // record throws (CryptoFailure or a JSON error) and leaves the directory as it was.
    QStringList apply(const Json &reply);

    std::optional<crypto::PublicKeys> current(const QString &userId) const;
    // The keys filed for the user under `kid`, current or previous.
    std::optional<crypto::PublicKeys> find(const QString &userId, const QString &kid) const;
    // Whether the last reply taken in named the user at all.
    bool listed(const QString &userId) const;
    void clear();

private:
    std::map<QString, crypto::PublicKeys> _current;
    std::map<QString, std::map<QString, crypto::PublicKeys>> _all;
    QSet<QString> _listed;
};

} // namespace df
