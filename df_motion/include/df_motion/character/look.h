#pragma once
// What a drawn character looks like: which character, in which drawing style, with which traits.
// An immutable value; every change makes a new look.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <utility>

namespace df::motion {

class CharacterLook
{
public:
    using Traits = QMap<QString, QString>;
    // Trait names with a value each, in the order of the trait choices.
    using TraitList = QList<std::pair<QString, QString>>;

    // The traits are the defaults, overlaid by the id's human preset, overlaid by `traits`.
    // The id and style are kept as given.
    explicit CharacterLook(QString character, int style = 0, const Traits &traits = {});

    // Reads a profile's avatar object; never fails. Unknown or mistyped keys fall back to "fox",
    // style 0 and no stored traits; "mood" and "birthday" come from the profile.
    static CharacterLook fromAvatar(const nlohmann::ordered_json &avatar,
                                    const QString &mood = QStringLiteral("default"),
                                    bool birthday = false);

    const QString &character() const { return _character; }
    int style() const { return _style; }
    const Traits &traits() const { return _traits; }

    CharacterLook withTrait(const QString &name, const QString &value) const;
    // Every trait name of the choices table with this look's value, "None" where it has none.
    TraitList choices() const;
    bool isHuman() const;
    // The trait's value, "None" when the look has no such trait.
    QString operator[](const QString &name) const;

    bool operator==(const CharacterLook &) const = default;

    // The 38 known character ids, humans first, then the creatures, then the animals.
    static const QStringList &characterIds();
    static QString fallbackId() { return QStringLiteral("fox"); }
    // The 19 trait names with their allowed values, in display order.
    static const QList<std::pair<QString, QStringList>> &traitChoices();
    static const Traits &defaultTraits();
    static const QMap<QString, Traits> &humanPresets();

private:
    QString _character;
    int _style = 0;
    Traits _traits;
};

} // namespace df::motion
