#pragma once
// The sealed envelope that carries one moment or reminder to its readers: the payload encrypted
// once under a fresh content key, that key wrapped for each reader's X25519 key, and the whole
// signed with the sender's Ed25519 key.

#include "df_crypto/keys.h"

#include <QList>
#include <QString>

namespace df::crypto {

// Names one sealed item; an envelope opens only for the same id, sender and target.
struct MessageContext
{
    QString id;
    QString sender;
    QString target;

    // UTF-8 of the context label, then id, sender and target upper-cased and joined with "|".
    QByteArray bytes() const;
};

// Seals `payload` (a JSON object) for the readers; readers with the same key id get one entry.
// Throws std::invalid_argument "no readers" when the list is empty.
Json seal(const Json &payload,
          const MessageContext &context,
          const AccountKeys &sender,
          const QList<PublicKeys> &readers,
          RandomSource &random = RandomSource::system());

// Opens an envelope with the reader's own keys, checking it against the sender's keys from the
// key directory. Throws CryptoFailure naming the first check that fails.
Json open(const MessageContext &context,
          const Json &envelope,
          const AccountKeys &reader,
          const PublicKeys &senderKeys);

// The envelope's "from": the key id under which to look the sender's keys up.
QString envelopeSigner(const Json &envelope);

} // namespace df::crypto
