#pragma once
// The format and layout of an uploaded avatar picture and the choices the studio offers, read
// from "assets/shared/avatar-spec.json". Each user parses the text itself, so a worker thread can
// be handed the text alone.

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

namespace df {

// The specification cannot be read, or asked for something it does not have.
class AvatarSpecError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct AvatarPose
{
    QString id; // the picture name; "main" is the picture a set is built around
    bool required = false;
    QString hint; // how the character stands, in words for the image tool

    bool operator==(const AvatarPose &) const = default;
};

struct AvatarStyle
{
    QString id;
    QString label; // on the style's choice chip
    QString prompt; // the style's words for the image tool

    bool operator==(const AvatarStyle &) const = default;
};

class AvatarSpec
{
public:
    // Strict: every key must be there with its type; integers must be JSON integers (512.0 is
    // refused), the fractions may be integers or reals. Repairs nothing; throws AvatarSpecError.
    static AvatarSpec fromJson(QByteArrayView text);

    int size() const { return _size; } // side of the square picture in pixels
    int maxBytes() const { return _maxBytes; } // largest accepted PNG file
    double characterHeightFraction() const { return _characterHeightFraction; }
    double baselineFraction() const { return _baselineFraction; } // from the top
    double paddingFraction() const { return _paddingFraction; } // least margin left and right
    const QList<AvatarPose> &poses() const { return _poses; }
    const QList<AvatarStyle> &styles() const { return _styles; }

    // The first required pose; throws AvatarSpecError when none is required.
    AvatarPose main() const;
    // The first pose with that id.
    std::optional<AvatarPose> pose(const QString &id) const;

private:
    AvatarSpec() = default;

    int _size = 0;
    int _maxBytes = 0;
    double _characterHeightFraction = 0;
    double _baselineFraction = 0;
    double _paddingFraction = 0;
    QList<AvatarPose> _poses;
    QList<AvatarStyle> _styles;
};

} // namespace df
