#pragma once
// The vocabulary of moments: the gestures a user can send and the sparks (full-window scenes) that
// can travel with them, read once at start from "assets/shared/catalogue.json" and never changed.

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <string>

namespace df {

// Loading the catalogue failed; the message says where and why.
class CatalogueError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Gesture
{
    QString id; // the gesture id a moment's "gesture" carries
    QString title; // the label on the gesture's button
    QString message; // sent when the user types no text
    bool partnerOnly = false;
    QString motion = QStringLiteral("sway"); // the motion a picture avatar plays for it
    QString effect; // an emoji shown with the character, or empty

    bool operator==(const Gesture &) const = default;
};

struct Spark
{
    QString id; // the scene id, carried as a moment's "surprise"
    QString title; // the name on the spark's tile and in the scene
    QString detail; // the scene's message when the moment has no text of its own
    bool special = false;
    // The colours exactly as the asset gives them (or the default three when it gives none), each
    // meant to be six hexadecimal digits. A scene reads scenePalette() instead.
    QStringList palette;

    // Always exactly three colours for a scene: the palette's first three, with any missing place
    // filled from the default palette at the same place.
    QStringList scenePalette() const;

    // "FFF5E8", "D8EACD", "714A57".
    static QStringList defaultPalette();

    bool operator==(const Spark &) const = default;
};

class Catalogue
{
public:
    // An empty catalogue: no gestures, no sparks.
    Catalogue() = default;

    // Reads the asset text (UTF-8 JSON, bounded by parseJson's default limits). Throws
    // CatalogueError when the text is not a JSON object, when "gestures" or "sparks" is missing or
    // not a list, when an entry is not an object, when a required key is missing or not a text,
    // when an optional key holds the wrong kind of value, or when a palette element is not a text.
    // An optional key holding null counts as absent.
    static Catalogue fromJson(QByteArrayView text);

    const QList<Gesture> &gestures() const { return _gestures; }
    const QList<Spark> &sparks() const { return _sparks; }

    // The first gesture (spark) whose id equals `id` exactly, letter case included.
    std::optional<Gesture> gesture(const QString &id) const;
    std::optional<Spark> spark(const QString &id) const;

    // The gestures offered in a one-to-one chat. For a partner every gesture, the partner-only
    // ones first, then the others, each group in asset order; otherwise only those that are not
    // partner-only, in asset order.
    QList<Gesture> gesturesFor(bool partner) const;

private:
    QList<Gesture> _gestures;
    QList<Spark> _sparks;
};

} // namespace df
