// Build tool: writes the program's icon as PNG files for installation.
// Usage: orvane-icon FOLDER SIZE...  (writes FOLDER/orvane-SIZE.png)
#include <QDir>
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "gui/ProgramIcon.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: orvane-icon FOLDER SIZE...\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "orvane-icon: cannot create %s\n", argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    const QString file = QStringLiteral("%1/orvane-%2.png").arg(folder).arg(size);
    if (size <= 0 || !orv::gui::programIconImage(size).save(file)) {
      std::fprintf(stderr, "orvane-icon: cannot write %s\n", file.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
