/*
 * Turns plain values into a section, signs or text, without widgets or stored state. Both tooltip
 * functions take their time wording from stayText, and friendSigns takes the mood from moodSign,
 * so each of those rules is changed in one place.
 */
#include "home_text.h"

#include "state/social_text.h"

#include <df_core/text.h>

namespace df {

Section effectiveSection(Section section, bool assistantOn)
{
    return section == Section::fennet && !assistantOn ? Section::chats : section;
}

QString stayText(int seconds)
{
    if (seconds < 60)
        return counted(seconds, QStringLiteral("second"), QStringLiteral("seconds"));
    // Whole minutes, rounded down: 59 stays in seconds, 119 reads as 1 minute and 120 as 2.
    return counted(seconds / 60, QStringLiteral("minute"), QStringLiteral("minutes"));
}

QString moodSign(const QString &moodKey)
{
    if (moodKey == QLatin1String("happy"))
        return QStringLiteral("😊");
    if (moodKey == QLatin1String("sad"))
        return QStringLiteral("🥺");
    if (moodKey == QLatin1String("plans"))
        return QStringLiteral("\U0001F5D3\uFE0F");
    // The comparison is exact, so an unknown key, an empty one or one in other letter case ends
    // here, and friendSigns then adds no mood.
    return {};
}

QStringList friendSigns(const QString &moodKey, bool birthday, bool partner)
{
    QStringList signs;
    if (const QString mood = moodSign(moodKey); !mood.isEmpty())
        signs << mood;
    if (birthday)
        signs << QStringLiteral("🎂");
    // Must stay last: FriendRow::set looks only at the final sign to show the heart apart.
    if (partner)
        signs << kPartnerSign;
    return signs;
}

std::optional<QString> friendLinkIn(const QString &text, const QString &host)
{
    if (host.isEmpty())
        return std::nullopt;
    const QRegularExpressionMatch found = friendLinkPattern(host).match(text);
    if (!found.hasMatch())
        return std::nullopt;
    return found.captured(0);
}

// The name goes in as it is, so a caller showing the tip has to keep it from being read as markup,
// as FriendRow does with plainToolTip.
QString alwaysOnTip(const QString &name, bool alwaysOn, int popUpSeconds)
{
    if (alwaysOn)
        return name
            + QStringLiteral(" is always on your screen. Turn off to see them only when they send "
                             "something.");
    return name + QStringLiteral(" pops up for ") + stayText(popUpSeconds)
        + QStringLiteral(" when they send something. Turn on to keep them on your screen.");
}

QString alwaysOnHeaderTip(int popUpSeconds)
{
    return QStringLiteral("On: the friend stays on your screen.\nOff: they pop up for ")
        + stayText(popUpSeconds)
        + QStringLiteral(" when they send something (change the time in Settings → Desktop).");
}

} // namespace df
