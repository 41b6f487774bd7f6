#pragma once
// Which friends' characters the desktop companion shows, and when: a small immutable value kept
// with this device's settings under "visibility".

#include "df_core/json_limits.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <optional>

namespace df {

// In the order the settings page offers them.
enum class AvatarDisplay { always, onGreeting, hidden };

// The segmented choice's label and the text under it.
QString avatarDisplayLabel(AvatarDisplay display);
QString avatarDisplayDescription(AvatarDisplay display);

class AvatarVisibility
{
public:
    // The parts copyWith replaces; an empty part keeps the old one.
    struct Changes
    {
        std::optional<AvatarDisplay> display;
        std::optional<QSet<QString>> hiddenPeople;
        std::optional<QSet<QString>> popUpPeople;
        std::optional<bool> showOwn;
    };

    // Always, own character shown, nobody hidden or popping up.
    AvatarVisibility() = default;

    // Reads the stored object. Anything unreadable (not an object, "hidden" or "popUp" not a
    // list of texts) gives the whole default value, never a partial one; an unknown or missing
    // "display" gives always; "showOwn" is false only when it is exactly false.
    static AvatarVisibility fromJson(QByteArrayView text);
    static AvatarVisibility fromJsonValue(const Json &value);
    // "display", "showOwn", "hidden", "popUp"; both lists sorted, so equal values give equal text.
    QByteArray toJson() const;
    Json toJsonValue() const;

    AvatarDisplay display() const { return _display; }
    bool showOwn() const { return _showOwn; }
    // Upper-cased ids.
    const QSet<QString> &hiddenPeople() const { return _hiddenPeople; }
    const QSet<QString> &popUpPeople() const { return _popUpPeople; }

    // Ids compare without regard to letter case.
    bool isPersonVisible(const QString &personId) const;
    bool isAlwaysOn(const QString &personId) const;

    AvatarVisibility withPerson(const QString &personId, bool visible) const;
    AvatarVisibility withAlwaysOn(const QString &personId, bool alwaysOn) const;
    AvatarVisibility copyWith(const Changes &changes) const;

    bool operator==(const AvatarVisibility &) const = default;

private:
    AvatarDisplay _display = AvatarDisplay::always;
    bool _showOwn = true;
    QSet<QString> _hiddenPeople;
    QSet<QString> _popUpPeople;
};

} // namespace df
