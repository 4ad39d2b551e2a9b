#pragma once
// The program's icon, drawn at any size: a dark panel with a blue-to-cyan
// level bar, a green receive trace and a red lamp. The window uses it, and
// the build renders the installed icon files from it.

#include <QIcon>
#include <QImage>

namespace orv::gui {

QImage programIconImage(int size);
QIcon programIcon();

}  // namespace orv::gui
