/*
 * Loads the gestures and sparks on offer from JSON and looks them up. fromJson() finds the two
 * lists and passes each entry to readGesture() or readSpark(); a single bad entry throws
 * CatalogueError, so a catalogue is loaded whole or not at all. Optional fields fall back to
 * defaults when missing or null. Entries keep their order from the JSON, which decides the order
 * they are offered in and which of two equal ids is found.
 */
#include "df_core/catalogue.h"

#include "df_core/json_limits.h"

namespace df {
namespace {

// The two parts form one sentence: "gesture 3" and "has no \"title\"" end up as: The catalogue
// cannot be loaded: gesture 3 has no "title".
[[noreturn]] void fail(const std::string &where, const std::string &what)
{
    throw CatalogueError("The catalogue cannot be loaded: " + where + " " + what + ".");
}

// "gesture 3 (\"wave\")", or "gesture 3" while the id is not known yet, counted from 1; an entry
// that is not an object fails under that name.
std::string objectEntryName(const char *kind, std::size_t index, const Json &entry)
{
    std::string name = std::string(kind) + " " + std::to_string(index + 1);
    // This runs before the object check so that the message can carry the id; on a value that is
    // not an object, find() gives end() and the name stays at kind and number.
    if (const auto id = entry.find("id"); id != entry.end() && id->is_string())
        name += " (\"" + id->get<std::string>() + "\")";
    if (!entry.is_object())
        fail(name, "is not an object");
    return name;
}

// Presence and type are checked, not content, so an empty text passes. A null counts as present
// and fails as not being a text.
QString requiredText(const Json &entry, const char *key, const std::string &where)
{
    const auto it = entry.find(key);
    if (it == entry.end())
        fail(where, std::string("has no \"") + key + "\"");
    if (!it->is_string())
        fail(where, std::string("has a \"") + key + "\" that is not a text");
    return QString::fromStdString(it->get<std::string>());
}

// Missing and null both mean "not given", but a value of another type is still an error, not
// ignored.
std::optional<QString> optionalText(const Json &entry, const char *key, const std::string &where)
{
    const auto it = entry.find(key);
    if (it == entry.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        fail(where, std::string("has a \"") + key + "\" that is not a text");
    return QString::fromStdString(it->get<std::string>());
}

// Only the boolean true counts; "true", 1 and everything else is false.
bool flag(const Json &entry, const char *key)
{
    const auto it = entry.find(key);
    return it != entry.end() && it->is_boolean() && it->get<bool>();
}

const Json &list(const Json &root, const char *key)
{
    const auto it = root.find(key);
    if (it == root.end())
        fail("the catalogue", std::string("has no \"") + key + "\" list");
    if (!it->is_array())
        fail("the catalogue", std::string("has a \"") + key + "\" that is not a list");
    return *it;
}

Gesture readGesture(const Json &entry, std::size_t index)
{
    // Has to come first: it also refuses an entry that is not an object, and the readers below
    // rely on that.
    const std::string where = objectEntryName("gesture", index, entry);
    Gesture g;
    g.id = requiredText(entry, "id", where);
    g.title = requiredText(entry, "title", where);
    g.message = requiredText(entry, "message", where);
    g.partnerOnly = flag(entry, "partnerOnly");
    // Without a motion or an effect the gesture keeps the value that Gesture itself starts with.
    if (auto motion = optionalText(entry, "motion", where))
        g.motion = *motion;
    if (auto effect = optionalText(entry, "effect", where))
        g.effect = *effect;
    return g;
}

Spark readSpark(const Json &entry, std::size_t index)
{
    const std::string where = objectEntryName("spark", index, entry);
    Spark s;
    s.id = requiredText(entry, "id", where);
    s.title = requiredText(entry, "title", where);
    s.detail = requiredText(entry, "detail", where);
    s.special = flag(entry, "special");
    // A spark may name a motion; it must be a text, and nothing reads it.
    optionalText(entry, "motion", where);
    const auto palette = entry.find("palette");
    if (palette == entry.end() || palette->is_null()) {
        // Only a missing or null palette gets the default here. An empty list leaves the palette
        // empty, and scenePalette() fills in the colours.
        s.palette = Spark::defaultPalette();
    } else if (!palette->is_array()) {
        fail(where, "has a \"palette\" that is not a list");
    } else {
        for (std::size_t i = 0; i < palette->size(); ++i) {
            const Json &colour = (*palette)[i];
            // The text is not checked for being a colour; the message counts from 1, so the first
            // entry is "palette colour 1".
            if (!colour.is_string())
                fail(where, "has palette colour " + std::to_string(i + 1) + " that is not a text");
            s.palette.append(QString::fromStdString(colour.get<std::string>()));
        }
    }
    return s;
}

} // namespace

QStringList Spark::defaultPalette()
{
    return { QStringLiteral("FFF5E8"), QStringLiteral("D8EACD"), QStringLiteral("714A57") };
}

// Returns exactly as many colours as the default palette, which is three. The spark's own colours
// replace the defaults from the front: one colour "112233" gives "112233", "D8EACD", "714A57", and
// of five colours the last two are left out.
QStringList Spark::scenePalette() const
{
    QStringList colours = defaultPalette();
    for (qsizetype i = 0; i < colours.size() && i < palette.size(); ++i)
        colours[i] = palette[i];
    return colours;
}

Catalogue Catalogue::fromJson(QByteArrayView text)
{
    Json root;
    try {
        root = parseJson(text);
    } catch (const JsonError &e) {
        // Thrown directly because fail() needs a place in the catalogue to name, and text that
        // does not parse has none.
        throw CatalogueError(std::string("The catalogue cannot be loaded: ") + e.what() + ".");
    }
    if (!root.is_object())
        fail("the catalogue", "is not a JSON object");
    // Both lists are looked up before any entry is read, so a missing "sparks" is reported ahead
    // of a mistake in a gesture.
    const Json &gestures = list(root, "gestures");
    const Json &sparks = list(root, "sparks");

    Catalogue catalogue;
    catalogue._gestures.reserve(static_cast<qsizetype>(gestures.size()));
    for (std::size_t i = 0; i < gestures.size(); ++i)
        catalogue._gestures.append(readGesture(gestures[i], i));
    catalogue._sparks.reserve(static_cast<qsizetype>(sparks.size()));
    for (std::size_t i = 0; i < sparks.size(); ++i)
        catalogue._sparks.append(readSpark(sparks[i], i));
    return catalogue;
}

// Returns a copy of the first gesture with exactly this id, or nothing when there is none.
std::optional<Gesture> Catalogue::gesture(const QString &id) const
{
    for (const Gesture &g : _gestures) {
        if (g.id == id)
            return g;
    }
    return std::nullopt;
}

std::optional<Spark> Catalogue::spark(const QString &id) const
{
    for (const Spark &s : _sparks) {
        if (s.id == id)
            return s;
    }
    return std::nullopt;
}

// Two passes put the partner gestures first while each group keeps its catalogue order. With A, B
// (partner only) and C, a partner is offered B, A, C and anyone else A, C.
QList<Gesture> Catalogue::gesturesFor(bool partner) const
{
    QList<Gesture> offered;
    if (partner) {
        for (const Gesture &g : _gestures) {
            if (g.partnerOnly)
                offered.append(g);
        }
    }
    for (const Gesture &g : _gestures) {
        if (!g.partnerOnly)
            offered.append(g);
    }
    return offered;
}

} // namespace df
