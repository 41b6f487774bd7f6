/*
 * Turns a short character description and a chosen style into the prompt a user pastes into an AI
 * image tool, and offers tips to go with it. The user's words fill only the character line, while
 * the size, height and margin come from the specification held by the object. build() settles the
 * style and the pose first, each with a fallback, then joins the lines with newlines. It throws
 * AvatarSpecError when the specification has no style, or has neither a pose "main" nor a required
 * one.
 */
#include <QRegularExpression>
#include <cmath>
#include <df_core/avatar_prompt.h>

namespace df {

AvatarPrompt::AvatarPrompt(AvatarSpec spec)
    : _spec(std::move(spec))
{ }

QString AvatarPrompt::_clean(const QString &text)
{
    // The "$" limits this to the run of marks at the end: "A cat. With a hat!!" becomes "A cat.
    // With a hat". The prompt's template adds its own full stop.
    static const QRegularExpression closingMarks(QStringLiteral("[.!]+$"));
    // Trimming comes first, or the space in "a cat. " would keep the full stop from being at the
    // end.
    QString cleaned = text.simplified();
    cleaned.remove(closingMarks);
    return cleaned;
}

QStringList AvatarPrompt::tips()
{
    return {
        QStringLiteral("Copy the prompt, paste it into ChatGPT, Gemini or any AI image tool, and "
                       "add the picture it makes here."),
        QStringLiteral(
            "No transparent background? That is fine. We remove a plain background for you."),
        QStringLiteral("Do not use a photo of a real person you do not have permission to use."),
    };
}

QString
AvatarPrompt::build(const QString &description, const QString &styleId, bool withReference) const
{
    const QString character = _clean(description);
    const QList<AvatarStyle> &styles = _spec.styles();
    // front() on an empty list is undefined, so this has to come before it.
    if (styles.isEmpty())
        throw AvatarSpecError("the avatar specification offers no style");
    // An unknown or empty style id keeps the first style instead of failing.
    const AvatarStyle *style = &styles.front();
    for (const AvatarStyle &candidate : styles)
        if (candidate.id == styleId) {
            style = &candidate;
            break;
        }
    // The id "main" wins even when that pose is not marked as required; main() is the fallback and
    // gives the first required pose.
    const std::optional<AvatarPose> named = _spec.pose(QStringLiteral("main"));
    const AvatarPose pose = named ? *named : _spec.main();
    // std::lround rounds halves away from zero.
    const long height = std::lround(_spec.characterHeightFraction() * 100);
    // A fraction of 0.125 becomes 12.5 and is written as 13.
    const long margin = std::lround(_spec.paddingFraction() * 100);
    const QString side = QString::number(_spec.size());

    QStringList lines {
        QStringLiteral("Create ONE image of a character for a small desktop companion app."),
        QString(),
        QStringLiteral("Character: %1.")
            .arg(character.isEmpty() ? QStringLiteral("a friendly, cute character") : character),
        QStringLiteral("Style: %1.").arg(style->prompt),
        QStringLiteral("Pose: %1.").arg(pose.hint),
    };
    if (withReference)
        lines << QStringLiteral(
            "I am attaching a reference image. Base the character on it (face, hair, outfit and "
            "colours), but draw it in the style above and follow every format rule below.");
    // Each arg() fills every copy of the lowest marker left, so one call sets both sides of the
    // square, and the height has to be given before the margin.
    lines << QString() << QStringLiteral("Strict format rules (follow every one):")
          << QStringLiteral("- A single square image, %1 x %1 pixels, PNG.").arg(side)
          << QStringLiteral("- ONE character only, full body from head to feet, facing the "
                            "camera, standing upright. Nothing cropped.")
          << QStringLiteral("- Centred horizontally. The character is about %1% of the image "
                            "height, with feet near the bottom and at least %2% empty space on "
                            "every side.")
                 .arg(height)
                 .arg(margin)
          << QStringLiteral("- Transparent background. If you cannot make it transparent, use one "
                            "flat, plain white background with no gradient, shadow, floor, border "
                            "or scenery.")
          << QStringLiteral("- No text, letters, logos, watermarks, speech bubbles or extra "
                            "objects floating around.")
          << QStringLiteral("- Soft, clean edges. Keep the same simple look for the whole body.")
          << QString() << QStringLiteral("Return only the image file.");
    return lines.join(QLatin1Char('\n'));
}

} // namespace df
