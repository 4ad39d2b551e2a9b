#pragma once
// Where the program's windows sit between runs, and how a place is made safe
// to show on the screens there are now.
//
// Places live in a section of their own in the settings file, one key per
// window: "Main" and the twelve settings windows by their sections' names,
// each "left,top,width,height" (the frame's top-left corner and the client
// size, in the desktop's logical pixels). A place is only a wish: before a
// window is shown there, it is brought onto a screen that exists, at a size
// that fits it (a screen that is gone, another scale factor, a smaller
// display).

#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace orv {
class IniFile;
}

namespace orv::gui {

class WindowPlaces {
 public:
  static constexpr std::string_view kSection = "Windows";
  static constexpr std::string_view kMainWindow = "Main";  // the settings windows go by their sections

  // Reads every well-formed key of the section (others are ignored: a
  // hand-edited line must not move a window off the screen).
  void load(const IniFile& file);
  // Writes every remembered place into the section, keys in name order.
  void save(IniFile& file) const;

  std::optional<QRect> place(std::string_view window) const;
  void remember(std::string_view window, const QRect& place);

 private:
  std::map<std::string, QRect, std::less<>> places_;
};

// The place `wanted` (frame position, client size) moved and, if need be,
// shrunk so that the whole window with its frame lies on one of `screens`
// (their available areas, the primary first): the screen it overlaps most,
// or the primary when it overlaps none. The client size never goes below
// `minimum`.
QRect keepOnScreens(const QRect& wanted, const QMargins& frame, const QList<QRect>& screens,
                    const QSize& minimum = QSize(1, 1));

// Where the `index`-th settings window opens the first time: a cascade down
// and to the right from `origin`, kept within `available`; a cascade that
// reaches the bottom or the right edge starts again from the top.
QPoint cascadePlace(int index, const QSize& frameSize, const QPoint& origin, const QRect& available);

// The available areas of the screens there are now, the primary first.
QList<QRect> availableScreens();

// The frame around a top-level window: what the desktop reports once it has
// framed it, else a classic frame (4 pixels each side, a 19-pixel caption).
QMargins frameMargins(const QWidget* window);

}  // namespace orv::gui
