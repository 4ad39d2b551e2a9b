#pragma once
// The SIMD width the fast kernels run at, chosen at run time from what the
// CPU offers: the program is built for the x86-64 baseline (SSE2) and only
// the kernels themselves are compiled for wider registers.

#include <cstdint>

namespace orv {

enum class SimdWidth : std::uint8_t {
  Plain,   // no wavefront or interleaving: the plain reference kernels
  Sse2,    // 2 doubles per register, every x86-64 CPU
  Avx2,    // 4 doubles
  Avx512,  // 8 doubles
};

// The widest width this CPU (and its operating system) supports.
SimdWidth widestSimdWidth();

// Whether this CPU can run kernels of width w.
bool simdWidthSupported(SimdWidth w);

// The width the blocks use: the widest, unless a test or benchmark chose a
// narrower one (or the plain kernels, to compare). Set it between blocks.
SimdWidth activeSimdWidth();
void setActiveSimdWidth(SimdWidth w);  // a width the CPU lacks falls back to the widest

const char* simdWidthName(SimdWidth w);

}  // namespace orv
