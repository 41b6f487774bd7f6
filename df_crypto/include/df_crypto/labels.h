#pragma once
// Fixed texts that keep each derivation apart. They are part of the wire formats: every
// installation must use the same bytes, so they never change within version 1.

namespace df::crypto {

inline constexpr char kContextLabel[] = "DF1|";
inline constexpr char kWrapLabel[] = "DF-wrap-v1|";
inline constexpr char kBackupLabel[] = "DF-backup-v1";
inline constexpr char kSafetyLabel[] = "DF-safety-v1";
inline constexpr char kLinkLabel[] = "DF-link-v1|";

} // namespace df::crypto
