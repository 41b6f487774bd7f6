#pragma once
// Turns a picture a user picks into the avatar picture: a square PNG in which the character
// stands transparent-backed, centred, at the set height on the set baseline. A plain, flat
// background is removed on the way. Runs off the UI thread (normalizeAvatar).

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <df_core/avatar_spec.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace df {

enum class AvatarProblem {
    tooSmallFile,
    tooBigFile,
    notAnImage,
    tooManyPixels, // the header declares more pixels than we decode
    tooTiny,
    empty,
    cropped, // kept for a future check; nothing yields it yet
};

QString avatarProblemMessage(AvatarProblem problem);

// Exactly one of the two is set.
struct AvatarResult
{
    std::optional<QByteArray> main; // the finished PNG
    std::optional<AvatarProblem> problem;

    // The text shown to the user; empty without a problem.
    QString message() const { return problem ? avatarProblemMessage(*problem) : QString(); }
};

class AvatarNormalizer
{
public:
    static constexpr qint64 kMinBytes = 64;
    static constexpr qint64 kMaxBytes = 20 * 1024 * 1024;
    static constexpr int kMinSide = 256;
    static constexpr int kWorkingSide = 1600; // longer pictures are shrunk to this first
    static constexpr int kPaletteColours = 192;

    // The opaque bounds of a picture, in pixels.
    struct Box
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool operator==(const Box &) const = default;
    };

    explicit AvatarNormalizer(AvatarSpec spec);

    // Never throws for bad input: every refusal is a result with a problem.
    AvatarResult normalize(const QByteArray &bytes) const;

    // The size a picture is shrunk to before the background is looked at.
    static QSize _workingSize(QSize size);
    // Clears the plain background connected to the edge, in place; the picture comes out as
    // RGBA8888. Leaves a picture that already has a transparent border untouched.
    static void _removePlainBackground(QImage &rgba);
    // None when nothing is opaque or the opaque box covers under 1 % of the picture.
    static std::optional<Box> _opaqueBounds(const QImage &picture);

private:
    QImage place(const QImage &character) const;
    AvatarResult encode(const QImage &canvas) const;

    AvatarSpec _spec;
};

// What the worker receives, by copy: the specification's JSON text and the picture's bytes.
struct AvatarJob
{
    QByteArray specJson;
    QByteArray picture;
};

// Parses the specification and normalises the picture. Throws AvatarSpecError for a bad
// specification. Meant for a worker thread: it touches nothing shared.
AvatarResult _normalizeOnWorker(const AvatarJob &job);

// Runs _normalizeOnWorker on the thread pool and resumes on the caller's thread.
QCoro::Task<AvatarResult> normalizeAvatar(AvatarJob job);

} // namespace df
