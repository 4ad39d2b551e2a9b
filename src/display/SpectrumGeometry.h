#pragma once
// What the spectrum panel draws, as numbers: the vertices of the two traces,
// the grid lines, the decibel labels' places and the colours. Pure functions
// without any graphics, so the picture can be checked without a window and
// the panel only hands these numbers to OpenGL.
//
// Coordinates are OpenGL's normalised device coordinates of the panel: x from
// -1 (left edge) to +1 (right edge), y from -1 (bottom) to +1 (top). The
// receive spectrum fills the left half, the transmit spectrum the right half.

#include <array>
#include <cstdint>
#include <string_view>

#include "base/RealArray.h"

namespace orv {

// One vertex as the graphics interface takes it (z is always 0).
struct Vertex2 {
  float x = 0.0f;
  float y = 0.0f;
};

// A trace walks the first 1024 spectrum entries (bins 0..511, 0 to ~6 kHz)
// in steps of eight entries and draws the first two bins of each step: 128
// steps of two vertices, one connected line strip.
constexpr std::int32_t kTraceEntries = 1024;
constexpr std::int32_t kTraceStride = 2;  // in groups of four entries
constexpr std::int32_t kTraceVertices = 2 * kTraceEntries / (4 * kTraceStride);

// Horizontal offsets of the two traces.
constexpr double kReceiveTraceX = -1.0;
constexpr double kTransmitTraceX = 0.0;

// The height a bin of magnitude 0 is drawn at. Its level is minus infinity,
// and a vertex at -inf makes the driver drop both segments that touch it; a
// finite height well below the bottom edge keeps the line running down out
// of the panel and back instead.
constexpr float kBelowPanel = -2.0f;

using TraceVertices = std::array<Vertex2, kTraceVertices>;

// Height of a bin with the given real and imaginary part: a magnitude of
// 2500 lies on the top edge (y = 1), every 20 dB less 0.333 lower. -inf for
// a zero bin (the caller clamps it).
double traceHeight(double re, double im);

// The trace of one spectrum (element 2k = real part, 2k+1 = imaginary part of
// bin k; elements past the array's end read 0), shifted by `xOffset`.
// Computed in double, handed over as float.
void spectrumTrace(const RealArray& spectrum, double xOffset, TraceVertices& out);

// The grid, in drawing order: six grey frequency lines in the left half
// (1..6 kHz), six grey level lines across the whole panel (the sixth lies
// above the top edge), six yellow frequency lines in the right half (the
// first at the centre, over the left half's sixth). Each position is
// accumulated from a start value by a fixed step, so the left half's sixth
// line lies a hair left of the centre.
constexpr std::int32_t kGridLines = 6;
struct SpectrumGrid {
  std::array<float, kGridLines> leftFrequencyX{};
  std::array<float, kGridLines> levelY{};
  std::array<float, kGridLines> rightFrequencyX{};
};
SpectrumGrid spectrumGrid();

// A decibel label: its text and the pixel position of its top-left corner
// in a panel of the given outer size.
struct DbLabel {
  std::string_view text;
  std::int32_t x = 0;
  std::int32_t y = 0;
};
constexpr std::int32_t kDbLabels = 5;
// "-20dB" .. "-100dB", in drawing order, at the left edge beside the level
// lines (350 x 100: rows 12, 31, 49, 67 and 84).
std::array<DbLabel, kDbLabels> dbLabels(std::int32_t width, std::int32_t height);

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
constexpr Rgb kGridGrey{128, 128, 128};
constexpr Rgb kYellow{255, 255, 0};   // right half's frequency lines, receive trace
constexpr Rgb kMagenta{255, 0, 255};  // transmit trace
constexpr Rgb kLabelWhite{255, 255, 255};
constexpr Rgb kBackground{0, 0, 0};

}  // namespace orv
