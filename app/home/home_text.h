#pragma once
// The home screen's rules that need no view: which section shows, how a pop-up time reads, the
// signs after a friend's name, the friend link in pasted text, and the switch's tooltips.

#include "frame/nav.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace df {

// The section that shows: the assistant's counts as chats while the assistant is off.
Section effectiveSection(Section section, bool assistantOn);

// A pop-up time: "30 seconds", "1 minute", "10 minutes" (whole minutes from 60 on).
QString stayText(int seconds);

// The mood sign of a mood key; empty for a mood without one.
QString moodSign(const QString &moodKey);

// What follows a friend's name, in order: the mood sign, the cake on a birthday, the heart for
// the partner. The heart, when there, is always last.
QStringList friendSigns(const QString &moodKey, bool birthday, bool partner);
inline const QString kPartnerSign = QStringLiteral("♥");

// The first friend link of `host` in `text` (the whole link as matched), or none.
std::optional<QString> friendLinkIn(const QString &text, const QString &host);

// The tooltips of a friend's always-on switch and of the list's header.
QString alwaysOnTip(const QString &name, bool alwaysOn, int popUpSeconds);
QString alwaysOnHeaderTip(int popUpSeconds);

} // namespace df
