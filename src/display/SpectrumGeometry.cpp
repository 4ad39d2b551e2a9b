#include "display/SpectrumGeometry.h"

#include <cmath>

#include "base/Numeric.h"

namespace orv {

namespace {

// An entry of the spectrum; past the array's end it reads 0, as the array
// handle's get does.
double entry(const RealArray& a, std::int32_t i) { return i < a.size() ? a[i] : 0.0; }

// A height handed to the graphics interface: a zero bin's -inf becomes the
// fixed height below the panel.
float vertexY(double y) { return std::isinf(y) && y < 0.0 ? kBelowPanel : toF32(y); }

// Adds `step` to `start` once per line, in double as the drawing loop's
// accumulator does; the coordinate reaches the graphics interface as float.
std::array<float, kGridLines> accumulated(double start, double step) {
  std::array<float, kGridLines> lines{};
  double v = start;
  for (float& line : lines) {
    v += step;
    line = toF32(v);
  }
  return lines;
}

}  // namespace

double traceHeight(double re, double im) {
  const double magnitude = 2.0 * std::sqrt(re * re + im * im);
  const double level = 20.0 * std::log10(magnitude / 5000.0);  // dB below a full 2500
  return 0.333 * level / 20.0 + 1.0;
}

void spectrumTrace(const RealArray& spectrum, double xOffset, TraceVertices& out) {
  constexpr double d = 1.0 / kTraceEntries;
  std::size_t v = 0;
  for (std::int32_t c = 0; c <= kTraceEntries - 1; c += 4 * kTraceStride) {
    // Two neighbouring bins of every four: c/2 and c/2 + 1.
    out[v++] = {toF32(c * d + xOffset), vertexY(traceHeight(entry(spectrum, c), entry(spectrum, c + 1)))};
    out[v++] = {toF32((c + 3) * d + xOffset),
                vertexY(traceHeight(entry(spectrum, c + 2), entry(spectrum, c + 3)))};
  }
}

SpectrumGrid spectrumGrid() {
  SpectrumGrid g;
  g.leftFrequencyX = accumulated(-1.0, 0.16666666);
  g.levelY = accumulated(-1.0909, 0.3636);
  g.rightFrequencyX = accumulated(-0.16666666, 0.16666666);
  return g;
}

std::array<DbLabel, kDbLabels> dbLabels(std::int32_t width, std::int32_t height) {
  constexpr std::string_view texts[kDbLabels] = {"-20dB", "-40dB", "-60dB", "-80dB", "-100dB"};
  // Beside the level lines: y = 0.75, 0.3864, ... in the panel's coordinates.
  constexpr double ys[kDbLabels] = {0.75, 0.3864, 0.0228, -0.3408, -0.69};
  constexpr double x = -1.0;
  const double h = height;
  std::array<DbLabel, kDbLabels> labels{};
  for (std::int32_t n = 0; n < kDbLabels; ++n) {
    // Pixel rows count down from the top; nearbyint rounds ties to even.
    labels[n] = {texts[n], static_cast<std::int32_t>(std::nearbyint((x + 1.0) * (width / 2))),
                 static_cast<std::int32_t>(std::nearbyint(h - (ys[n] + 1.0) * h / 2.0))};
  }
  return labels;
}

}  // namespace orv
