#pragma once
// Starts the desktop's volume mixer: a new instance at every call, never
// waiting for it and never through a shell.

#include <QString>

namespace orv::gui {

enum class MixerPage { Recording, Playback };

// Starts the first mixer found on the PATH at the page for recording or
// playback. Returns an empty string when one started, otherwise what to
// tell the user.
QString launchMixer(MixerPage page);

}  // namespace orv::gui
