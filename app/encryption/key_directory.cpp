/*
 * Folds the relay's directory replies into per-user maps of public keys and answers lookups from
 * them. `apply` builds the next state on the side and installs it at the end. User ids are
 * upper-cased on the way in and in each lookup, while a kid is matched exactly as written.
 */
#include "encryption/key_directory.h"

namespace df {

using crypto::PublicKeys;

namespace {

// A repeated kid overwrites its entry, so replies may list known keys again. A record without a
// text "kid" throws here.
void file(std::map<QString, PublicKeys> &keys, const Json &record)
{
    const QString kid = QString::fromStdString(record.at("kid").get<std::string>());
    keys.insert_or_assign(kid, PublicKeys::fromJson(record));
}

} // namespace

QStringList KeyDirectory::apply(const Json &reply)
{
    // Worked on copies, so a malformed record leaves the directory untouched.
    std::map<QString, PublicKeys> current = _current;
    std::map<QString, std::map<QString, PublicKeys>> all = _all;
    QSet<QString> listed;
    QStringList changed;

    for (const auto &[id, entry] : reply.items()) {
        const QString userId = QString::fromStdString(id).toUpper();
        listed.insert(userId);
        // Creates an empty map for a user named without keys; `find` then misses on the kid
        // instead of on the user.
        std::map<QString, PublicKeys> &seen = all[userId];
        const Json *currentRecord = nullptr;
        if (entry.is_object()) {
            const auto previous = entry.find("previous");
            if (previous != entry.end() && previous->is_array()) {
                for (const Json &record : *previous)
                    file(seen, record);
            }
            const auto found = entry.find("current");
            if (found != entry.end() && found->is_object()) {
                file(seen, *found);
                currentRecord = &*found;
            }
        }
        // Only the current keys go: those already in `all` stay, so `find` still gives them by
        // kid.
        if (!currentRecord) {
            current.erase(userId);
            continue;
        }
        PublicKeys keys = PublicKeys::fromJson(*currentRecord);
        const auto old = current.find(userId);
        // Keys for a user who had no current ones are not reported as a change.
        if (old != current.end() && !(old->second == keys))
            changed.append(userId);
        current.insert_or_assign(userId, std::move(keys));
    }

    _current = std::move(current);
    _all = std::move(all);
    // Replaced as a whole, unlike the two maps, which start from what was there before.
    _listed = std::move(listed);
    return changed;
}

std::optional<PublicKeys> KeyDirectory::current(const QString &userId) const
{
    const auto found = _current.find(userId.toUpper());
    if (found == _current.end())
        return std::nullopt;
    return found->second;
}

std::optional<PublicKeys> KeyDirectory::find(const QString &userId, const QString &kid) const
{
    const auto user = _all.find(userId.toUpper());
    if (user == _all.end())
        return std::nullopt;
    const auto found = user->second.find(kid);
    if (found == user->second.end())
        return std::nullopt;
    return found->second;
}

bool KeyDirectory::listed(const QString &userId) const
{
    return _listed.contains(userId.toUpper());
}

void KeyDirectory::clear()
{
    _current.clear();
    _all.clear();
    _listed.clear();
}

} // namespace df
