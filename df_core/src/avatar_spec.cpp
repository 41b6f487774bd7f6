/*
 * Reads the avatar specification from JSON and finds poses in it. Reading is strict: a missing or
 * wrongly typed field throws AvatarSpecError with a sentence that names the place. The typed
 * readers all fetch their field through member(), and fromJson() goes through image, layout, poses
 * and styles in that order, so the first problem met is the one reported. The JSON references
 * passed between the helpers point into the parsed root and must not outlive it.
 */
#include "df_core/avatar_spec.h"

#include "df_core/json_limits.h"

#include <limits>

namespace df {
namespace {

// `what` is the middle of a sentence, without a capital or a full stop. As this never returns, the
// helpers can use a value right after its check.
[[noreturn]] void fail(const std::string &what)
{
    throw AvatarSpecError("The avatar specification cannot be read: " + what + ".");
}

const Json &member(const Json &object, const char *key, const std::string &where)
{
    const auto it = object.find(key);
    if (it == object.end())
        fail(where + " has no \"" + key + "\"");
    return *it;
}

const Json &object(const Json &parent, const char *key, const std::string &where)
{
    const Json &value = member(parent, key, where);
    if (!value.is_object())
        fail(where + " has a \"" + key + "\" that is not an object");
    return value;
}

const Json &list(const Json &parent, const char *key, const std::string &where)
{
    const Json &value = member(parent, key, where);
    if (!value.is_array())
        fail(where + " has a \"" + key + "\" that is not a list");
    return value;
}

// Accepts 1 up to the largest int. A number written as 512.0 is a float to the JSON library and is
// refused, though its value is whole.
int positiveInteger(const Json &parent, const char *key, const std::string &where)
{
    const Json &value = member(parent, key, where);
    if (!value.is_number_integer())
        fail(where + " has a \"" + key + "\" that is not an integer");
    // Unsigned values are compared as unsigned, since one above the int64 range would turn
    // negative when read as signed. So 3000000000 fails here, -5 fails in the signed branch, and 0
    // passes the unsigned branch and is caught by the next test.
    const bool inRange = value.is_number_unsigned()
        ? value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<int>::max())
        : value.get<std::int64_t>() >= 1
            && value.get<std::int64_t>() <= std::numeric_limits<int>::max();
    if (!inRange || value.get<std::int64_t>() < 1)
        fail(where + " has a \"" + key + "\" that is not a positive whole number");
    return int(value.get<std::int64_t>());
}

// A whole number is a number too, so 1 is read as 1.0.
double fraction(const Json &parent, const char *key, const std::string &where)
{
    const Json &value = member(parent, key, where);
    if (!value.is_number())
        fail(where + " has a \"" + key + "\" that is not a number");
    return value.get<double>();
}

QString textOf(const Json &parent, const char *key, const std::string &where)
{
    const Json &value = member(parent, key, where);
    if (!value.is_string())
        fail(where + " has a \"" + key + "\" that is not a text");
    return QString::fromStdString(value.get<std::string>());
}

bool flag(const Json &parent, const char *key, const std::string &where)
{
    const Json &value = member(parent, key, where);
    if (!value.is_boolean())
        fail(where + " has a \"" + key + "\" that is not true or false");
    return value.get<bool>();
}

// `index` must be below the list's size. The message counts from 1, so index 0 is reported as
// "pose 1".
const Json &entry(const Json &items, std::size_t index, const char *kind)
{
    const Json &item = items[index];
    if (!item.is_object())
        fail(std::string(kind) + " " + std::to_string(index + 1) + " is not an object");
    return item;
}

} // namespace

AvatarSpec AvatarSpec::fromJson(QByteArrayView text)
{
    Json root;
    try {
        // A parse error is rethrown as AvatarSpecError, so a caller has one type to catch for
        // unreadable text and for wrong fields.
        root = parseJson(text);
    } catch (const JsonError &e) {
        fail(e.what());
    }
    const std::string top = "the specification";
    if (!root.is_object())
        fail(top + " is not a JSON object");

    AvatarSpec spec;
    const Json &image = object(root, "image", top);
    spec._size = positiveInteger(image, "size", "\"image\"");
    spec._maxBytes = positiveInteger(image, "maxBytes", "\"image\"");
    // Read only for its checks: a specification without a positive "minBytes" is refused, but the
    // value is not kept.
    positiveInteger(image, "minBytes", "\"image\"");

    const Json &layout = object(root, "layout", top);
    spec._characterHeightFraction = fraction(layout, "characterHeightFraction", "\"layout\"");
    spec._baselineFraction = fraction(layout, "baselineFraction", "\"layout\"");
    spec._paddingFraction = fraction(layout, "paddingFraction", "\"layout\"");

    const Json &poses = list(root, "poses", top);
    for (std::size_t i = 0; i < poses.size(); ++i) {
        const Json &pose = entry(poses, i, "pose");
        const std::string where = "pose " + std::to_string(i + 1);
        // Braces evaluate from left to right, so a pose with several bad fields is reported for
        // its "id" first.
        AvatarPose read { textOf(pose, "id", where),
                          flag(pose, "required", where),
                          textOf(pose, "hint", where) };
        // Checked and dropped, like "minBytes": the label must be a text, but AvatarPose is filled
        // without it.
        textOf(pose, "label", where);
        spec._poses.append(std::move(read));
    }
    // An empty list passes here; AvatarPrompt::build() is what refuses to work without a style.
    const Json &styles = list(root, "styles", top);
    for (std::size_t i = 0; i < styles.size(); ++i) {
        const Json &style = entry(styles, i, "style");
        const std::string where = "style " + std::to_string(i + 1);
        spec._styles.append({ textOf(style, "id", where),
                              textOf(style, "label", where),
                              textOf(style, "prompt", where) });
    }
    return spec;
}

// The first required pose in the order of the specification. fromJson() accepts a specification
// without one, so the failure shows up only here, and callers must expect the throw.
AvatarPose AvatarSpec::main() const
{
    for (const AvatarPose &pose : _poses) {
        if (pose.required)
            return pose;
    }
    throw AvatarSpecError("The avatar specification has no required pose.");
}

// The match is exact, including case, and the first of several poses with the same id wins.
std::optional<AvatarPose> AvatarSpec::pose(const QString &id) const
{
    for (const AvatarPose &pose : _poses) {
        if (pose.id == id)
            return pose;
    }
    return std::nullopt;
}

} // namespace df
