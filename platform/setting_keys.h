#pragma once
// The program's name as it shows in captions and stands in the settings' store, and the names of the
// sections and values it keeps there. Stored names are read by earlier versions: never rename them.

namespace zplatform {

inline constexpr char kProgramName[] = "Zorvel MP3";

inline constexpr char kSettingsSection[] = "Settings";
inline constexpr char kFadeSection[] = "FadeOpts";
inline constexpr char kRecentFileSection[] = "Recent File List";

// In "Settings".
inline constexpr char kGrowFramesValue[] = "GrowFrames";
inline constexpr char kDefaultDirValue[] = "DefaultDir";
inline constexpr char kAudioBackendValue[] = "audio backend";
// The chosen device is kept as its number (read by older versions) and beside it its name, which
// is what finds it again when devices before it come or go.
inline constexpr char kAudioDeviceValue[] = "audio device";
inline constexpr char kAudioDeviceNameValue[] = "audio device name";

}  // namespace zplatform
