/*
 * Plain C strings that are inline constexpr, so sources including them share one definition; some
 * hold characters beyond Latin-1, so they are to be read with QString::fromUtf8.
 */
#pragma once
// The fixed sentences of the relay client, shown to the user as they are.

namespace df::api {

inline constexpr const char *kTooLong = "The connection service took too long. Please try again.";
inline constexpr const char *kUnreachable
    = "Could not reach the connection service. Check your connection.";
inline constexpr const char *kUnreadable
    = "The connection service returned an unreadable reply. Update the app and try again.";
inline constexpr const char *kLinkFirst
    = "Link this device first, so your messages stay end-to-end encrypted.";
inline constexpr const char *kStillUnlocking
    = "Your chats are still unlocking. Try again in a moment.";
inline constexpr const char *kUnlocking = "🔒 Unlocking this message…";
inline constexpr const char *kLinkToRead = "🔒 Link this device to read this message.";
// segment() throws this while a path is being built, before the request, which keeps its last
// words true.
inline constexpr const char *kBadId
    = "This item has an id the connection service cannot take, so nothing was sent.";

} // namespace df::api
