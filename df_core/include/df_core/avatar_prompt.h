#pragma once
// The text a user copies into an outside image tool, so that the picture it makes is one the
// normaliser can turn into an avatar: the square, the character's share of the height and the
// empty margin all come from the avatar specification.

#include <QString>
#include <QStringList>
#include <df_core/avatar_spec.h>

namespace df {

class AvatarPrompt
{
public:
    explicit AvatarPrompt(AvatarSpec spec);

    // The whole prompt, lines joined by "\n" with none at the end. An unknown style id takes the
    // first style. Throws AvatarSpecError when the specification has neither a "main" pose nor
    // a required one.
    QString build(const QString &description, const QString &styleId, bool withReference) const;
    // Three short tips shown under the prompt, in order.
    static QStringList tips();

    // The description as the prompt quotes it: whitespace runs as one space, trimmed, without a
    // closing run of full stops and exclamation marks.
    static QString _clean(const QString &text);

private:
    AvatarSpec _spec;
};

} // namespace df
