#include "gui/MixerLauncher.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace orv::gui {

namespace {

struct Mixer {
  const char* program;
  const char* recordingArgument;  // nullptr: the program has no page to pick
  const char* playbackArgument;
};

// In order of preference: the PulseAudio/PipeWire mixer opens on its input
// or output devices page; the others open as they are.
constexpr Mixer kMixers[] = {
    {"pavucontrol", "--tab=4", "--tab=3"},
    {"pavucontrol-qt", "--tab=4", "--tab=3"},
    {"qasmixer", nullptr, nullptr},
};

}  // namespace

QString launchMixer(MixerPage page) {
  QStringList names;
  for (const Mixer& m : kMixers) {
    const QString name = QString::fromLatin1(m.program);
    names << name;
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) continue;
    const char* argument = page == MixerPage::Recording ? m.recordingArgument : m.playbackArgument;
    QStringList arguments;
    if (argument) arguments << QString::fromLatin1(argument);
    if (QProcess::startDetached(path, arguments)) return {};
  }
  return QStringLiteral("No volume mixer could be started: none of %1 was found on the PATH or would start.")
      .arg(names.join(QStringLiteral(", ")));
}

}  // namespace orv::gui
