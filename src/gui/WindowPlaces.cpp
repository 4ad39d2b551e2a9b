/*
 * Keeps window places by name, and reads and writes them as "left,top,width,height" keys in a
 * section of the settings file of their own. Any line that is malformed or out of range is dropped
 * on load. keepOnScreens picks the screen a place overlaps most, then shrinks the place and moves
 * it inside that screen with its frame. cascadePlace staggers first-time window positions.
 * frameMargins and availableScreens supply the frame and screen areas those two functions take.
 */
#include "gui/WindowPlaces.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <charconv>

#include "settings/IniFile.h"
#include "settings/SettingsTable.h"

namespace orv::gui {

namespace {

// Nothing a desktop offers is this far out or this large: a value beyond it
// is a damaged line, not a place.
constexpr int kLimit = 100000;

// Takes four integers separated by commas, with spaces allowed around each one and nothing else.
// For example, " 10, 20 ,300,200" gives QRect(10,20,300,200). "10,20,300", trailing text, a width
// or height of zero or less, or any value beyond 100000 either way give nullopt.
std::optional<QRect> parsePlace(std::string_view text) {
  int values[4];
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    while (p < end && *p == ' ') ++p;
    auto [next, ec] = std::from_chars(p, end, values[i]);
    if (ec != std::errc() || values[i] < -kLimit || values[i] > kLimit) return std::nullopt;
    p = next;
    while (p < end && *p == ' ') ++p;
    if (i < 3) {
      if (p == end || *p != ',') return std::nullopt;
      ++p;
    }
  }
  if (p != end || values[2] <= 0 || values[3] <= 0) return std::nullopt;
  return QRect(values[0], values[1], values[2], values[3]);
}

// The product is taken in 64 bits because width times height of large rectangles can pass the
// range of int.
std::int64_t overlap(const QRect& a, const QRect& b) {
  const QRect i = a.intersected(b);
  return i.isEmpty() ? 0 : std::int64_t{i.width()} * i.height();
}

}  // namespace

void WindowPlaces::load(const IniFile& file) {
  // A key that is missing or does not parse leaves any place already held under that name
  // unchanged.
  auto take = [&](std::string_view name) {
    if (const auto text = file.read(kSection, name)) {
      if (const auto place = parsePlace(*text)) places_.insert_or_assign(std::string(name), *place);
    }
  };
  take(kMainWindow);
  // Only the main window's key and the settings windows' section names are read; other keys in the
  // section are ignored.
  for (std::size_t w = 0; w < kSettingsWindowCount; ++w) take(kWindowSpecs[w].section);
}

void WindowPlaces::save(IniFile& file) const {
  // std::map keeps the names sorted, so the keys are written in name order.
  for (const auto& [name, r] : places_) {
    file.write(kSection, name,
               std::to_string(r.x()) + "," + std::to_string(r.y()) + "," + std::to_string(r.width()) + "," +
                   std::to_string(r.height()));
  }
}

std::optional<QRect> WindowPlaces::place(std::string_view window) const {
  const auto found = places_.find(window);
  if (found == places_.end()) return std::nullopt;
  return found->second;
}

void WindowPlaces::remember(std::string_view window, const QRect& place) {
  places_.insert_or_assign(std::string(window), place);
}

QRect keepOnScreens(const QRect& wanted, const QMargins& frame, const QList<QRect>& screens,
                    const QSize& minimum) {
  if (screens.isEmpty()) return wanted;
  // The frame rectangle: the frame's top-left corner with the client size grown by the frame
  // margins.
  const QRect outer(wanted.topLeft(), wanted.size().grownBy(frame));
  // Only a strictly larger overlap replaces the choice. With no overlap at all, the first screen
  // in the list is kept; on a tie, the earlier screen is kept.
  QRect screen = screens.front();
  std::int64_t best = 0;
  for (const QRect& s : screens) {
    if (const std::int64_t o = overlap(outer, s); o > best) {
      best = o;
      screen = s;
    }
  }
  // The client size that fits with the frame, then the frame moved inside.
  const QSize room = screen.size().shrunkBy(frame);
  // For example, a 1920-pixel screen with 4-pixel side frames leaves room 1912, so a wanted width
  // of 2500 becomes 1912. A minimum larger than the room still wins, and the window then
  // overhangs.
  const QSize size(std::max(minimum.width(), std::min(wanted.width(), room.width())),
                   std::max(minimum.height(), std::min(wanted.height(), room.height())));
  const QSize outerSize = size.grownBy(frame);
  // The std::max keeps the upper bound at or above screen.left() so the clamp is valid. A window
  // wider than the screen is pinned to the left edge.
  const int x =
      std::clamp(wanted.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - outerSize.width()));
  const int y =
      std::clamp(wanted.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - outerSize.height()));
  return QRect(QPoint(x, y), size);
}

QPoint cascadePlace(int index, const QSize& frameSize, const QPoint& origin, const QRect& available) {
  constexpr int kStep = 24;
  // Counts the steps that fit before the frame would cross the edge. For example, available
  // 1920x1080, frame 800x600 and origin (50,50) give across 45 and down 18, so window 18 starts
  // again at the origin.
  const int across = (available.right() + 1 - frameSize.width() - origin.x()) / kStep + 1;
  const int down = (available.bottom() + 1 - frameSize.height() - origin.y()) / kStep + 1;
  // At least 1, so the modulo below never divides by zero when even the first place does not fit.
  const int run = std::max(1, std::min(across, down));
  const QPoint p = origin + QPoint(kStep, kStep) * (index % run);
  return QPoint(std::clamp(p.x(), available.left(),
                           std::max(available.left(), available.right() + 1 - frameSize.width())),
                std::clamp(p.y(), available.top(),
                           std::max(available.top(), available.bottom() + 1 - frameSize.height())));
}

QMargins frameMargins(const QWidget* window) {
  const QRect outer = window->frameGeometry(), inner = window->geometry();
  // Before the desktop has framed the window, the two geometries coincide. The classic fallback is
  // 4-pixel borders, with 23 on top for the caption.
  if (outer == inner) return {4, 23, 4, 4};
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

QList<QRect> availableScreens() {
  QList<QRect> areas;
  const QScreen* primary = QGuiApplication::primaryScreen();
  // The primary screen goes first, because keepOnScreens falls back to the first area when a place
  // overlaps none.
  if (primary) areas.append(primary->availableGeometry());
  for (const QScreen* s : QGuiApplication::screens()) {
    if (s != primary) areas.append(s->availableGeometry());
  }
  return areas;
}

}  // namespace orv::gui
