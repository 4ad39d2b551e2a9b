#pragma once
// The SIMD width the fast kernels run at, chosen at run time from what the
// CPU offers: the program is built for the x86-64 baseline (SSE2) and only
// the kernels themselves are compiled for wider registers (dsp/SimdLanes.h).

#include <cstdint>

namespace orv {

enum class SimdWidth : std::uint8_t {
  Plain,   // no wavefront or interleaving: the plain reference kernels
  Sse2,    // 2 doubles per register, every x86-64 CPU
  Avx2,    // 4 doubles
  Avx512,  // 8 doubles
};

// The kernels whose width is chosen by measurement rather than by the
// register size: the wider one is not always the faster.
enum class SimdKernel : std::uint8_t {
  SectionWavefront,  // cascades of second-order sections
  LimiterBands,      // the seven limiter bands
  LmsWeights,        // the notch's and noise reduction's weight update
  CompressorGain,    // the compressor's detector roots and gain law
};

// The widest width this CPU (and its operating system) supports.
SimdWidth widestSimdWidth();

// Whether this CPU can run kernels of width w.
bool simdWidthSupported(SimdWidth w);

// The width the blocks use: the widest unless a test or benchmark set one.
SimdWidth activeSimdWidth();

// Makes every kernel run at exactly w (or the plain kernels), so that tests
// and benchmarks can compare the widths; a width the CPU lacks falls back to
// the widest. Set it between blocks.
void setActiveSimdWidth(SimdWidth w);

// Back to the default: each kernel at the width measured fastest for it on
// this CPU.
void useMeasuredSimdWidths();

// The width kernel k runs at now: the width set by setActiveSimdWidth(), or
// by default the one measured fastest for k among those the CPU offers.
SimdWidth kernelWidth(SimdKernel k);

const char* simdWidthName(SimdWidth w);

}  // namespace orv
