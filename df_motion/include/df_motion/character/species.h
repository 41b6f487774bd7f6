#pragma once
// The animals that have no drawing code of their own: each is one constant row of colours and
// kind names, and one routine of the renderer draws any row. The studio lists the rows in table
// order and shows their names.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace df::motion {

struct Species
{
    QString name;
    // Colours are six hexadecimal digits.
    QString body; // body, head, outer ears, arms, eye bumps, trunk, tuft
    QString belly; // also the puff tail, the owl's face disc, the eye discs, the cream marking
    QString ear; // "pointy", "floppy", "round", "big", "tiny", "side", "tufts", "elephant", "none"
    QString innerEar; // the whole hanging ear for "floppy"
    // "cream", "dark", "mask", "slothmask", "snout", "capy", "bill", "beak", "trunk", "none"
    QString face;
    QString nose; // also the bill, the beak, the trunk's tip and the snout
    QString tail; // "thin", "bushy", "puff", "curly", "flat", "mane", "none"
    QString pattern; // "stripes", "spots", "dots", "feathers", "curls", "rings", "none"
    QString patternColor; // also the dark face, the masks, the spikes and the bushy tail's rings
    QString eyeColor;
    std::optional<QString> limbColor; // paws and feet, when they differ from the body
    std::optional<QString> neck; // "pashmina", "bandana", "bow", "scarf", "bell"
    // "stanley", "boba", "honey", "leaf", "cookie", "seed", "flower", "book", "balloon",
    // "coffee", "apple"
    std::optional<QString> hold;
    std::optional<QString> hat; // "flowers", "crown", "beanie", "yuzu"
    // Extra shapes: "whiskers", "bignose", "cheeks", "lionmane", "horn", "mane", "horns",
    // "antlers", "gills", "discs", "tuft", "eyetops", "spikes"; other words are ignored.
    QStringList features;

    bool has(QStringView feature) const { return features.contains(feature); }

    // Hands and paws: the limb colour, else the body a little toward ink.
    QColor pawColour() const;
    // Feet: the limb colour, else the body a little more toward ink. A bill's wearer stands on
    // nose-coloured feet, but its toe lines still follow this colour.
    QColor footColour() const;
    QColor armColour() const;

    bool operator==(const Species &) const = default;
};

struct SpeciesRow
{
    QString id;
    Species species;
};

// The 26 animals in the order the studio lists them.
const QList<SpeciesRow> &speciesTable();
// The row of `id`, or null when the id is not an animal's.
const Species *findSpecies(QStringView id);

} // namespace df::motion
