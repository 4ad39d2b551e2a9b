// The seven-band kernel, written once for every SIMD width with the lane
// primitives (see dsp/SimdLanes.h); compiled by LimiterBands.cpp.

constexpr int kRegisters = 8 / kLanes;  // per section: seven bands and a spare lane
constexpr int kFilterSections = static_cast<int>(kLimiterBandSections);

// One filter (the five sections of the high-pass, or of the low-pass) of
// the kLanes bands of one register, as a wavefront: section s works on
// frame t − s while the first works on frame t. The sections run from the
// last to the first within a step, so each takes the result its
// predecessor made one step earlier before the predecessor moves on. Each
// pass runs one filter of one register so that its state fits in the
// registers.
struct Filter {
  VD cross[kFilterSections], gain[kFilterSections], b1[kFilterSections], b2[kFilterSections];
  VD x1[kFilterSections], x2[kFilterSections], y1[kFilterSections], y2[kFilterSections];

  // r: the register (bands r·kLanes onwards); first: 0 for the high-pass,
  // kLimiterBandSections for the low-pass.
  void load(const LimiterBandsDesign& d, const LimiterBandsState& st, int r, std::size_t first) {
    for (int s = 0; s < kFilterSections; ++s) {
      const std::size_t stage = first + static_cast<std::size_t>(s);
      for (int j = 0; j < kLanes; ++j) {
        const auto k = static_cast<std::size_t>(r * kLanes + j);
        // The spare lane has all-zero coefficients and state; its results
        // are never read.
        const bool used = k < kLimiterBandCount;
        const SectionLane& c = d.band[used ? k : 0][stage];
        const BiquadState& b = st.band[used ? k : 0][stage];
        cross[s][j] = used ? c.cross : 0.0;
        gain[s][j] = used ? c.gain : 0.0;
        b1[s][j] = used ? c.b1 : 0.0;
        b2[s][j] = used ? c.b2 : 0.0;
        x1[s][j] = used ? b.x1 : 0.0f;
        x2[s][j] = used ? b.x2 : 0.0f;
        y1[s][j] = used ? b.y1 : 0.0f;
        y2[s][j] = used ? b.y2 : 0.0f;
      }
    }
  }

  void store(LimiterBandsState& st, int r, std::size_t first) const {
    for (int j = 0; j < kLanes; ++j) {
      const auto k = static_cast<std::size_t>(r * kLanes + j);
      if (k >= kLimiterBandCount) break;
      for (int s = 0; s < kFilterSections; ++s) {
        // Every value was stored as float32 on its way in: exact.
        st.band[k][first + static_cast<std::size_t>(s)] =
            BiquadState{static_cast<float>(x1[s][j]), static_cast<float>(x2[s][j]),
                        static_cast<float>(y1[s][j]), static_cast<float>(y2[s][j])};
      }
    }
  }

  // One section's step: y = ((cross·x1 + x) + x2)·gain + b1·y1 − b2·y2,
  // evaluated in double, rounded to float32.
  inline VD section(int s, VD x) {
    VD a = cross[s] * x1[s];
    a = a + x;
    a = a + x2[s];
    a = a * gain[s];
    a = a + b1[s] * y1[s];
    a = a - b2[s] * y2[s];
    const VD y = roundToF32(a);
    x2[s] = x1[s];
    x1[s] = x;
    y2[s] = y1[s];
    y1[s] = y;
    return y;
  }

  // One step over frames 0..n-1: input(t) gives the input of frame t,
  // output(f, y) takes the last section's result of frame f. On the edge
  // steps (the first and last kFilterSections − 1) a section outside its
  // frames keeps its state.
  template <bool Edge, class Input, class Output>
  inline void step(int t, int n, Input& input, Output& output) {
#pragma GCC unroll 8
    for (int s = kFilterSections - 1; s >= 0; --s) {
      if (Edge && !(t >= s && t - s < n)) continue;
      const VD y = section(s, s == 0 ? input(t) : y1[s - 1]);
      if (s == kFilterSections - 1) output(t - s, y);
    }
  }

  // Runs frames 0..n-1 on a copy held in locals, so that the compiler keeps
  // the state in registers.
  template <class Input, class Output>
  void run(int n, Input input, Output output) {
    Filter f = *this;
    const int lag = kFilterSections - 1;
    int t = 0;
    for (; t < lag; ++t) f.step<true>(t, n, input, output);
    for (; t < n; ++t) f.step<false>(t, n, input, output);
    for (; t < n + lag; ++t) f.step<true>(t, n, input, output);
    *this = f;
  }
};

// The band results of `count` frames added to their sums in band order,
// each addition saturating like the accumulator's. Integer work, kept out
// of the vector registers' way. While every term lies within ±2^27 no
// partial sum of eight terms can reach the int32 limits, so the plain sum
// is the saturating one; that check runs over the whole chunk at once.
void accumulate(const std::int32_t (*rows)[8], int count, std::int32_t* sum, std::int32_t* last) {
  // Beyond ±2^27: as unsigned, v + 2^27 above 2^28 (wrapping for no v).
  constexpr std::uint32_t kBound = 1u << 27;
  std::uint32_t far = 0;
  for (int f = 0; f < count; ++f) {
    far |= static_cast<std::uint32_t>(static_cast<std::uint32_t>(sum[f]) + kBound > 2 * kBound);
    for (std::size_t k = 0; k < 8; ++k)
      far |= static_cast<std::uint32_t>(static_cast<std::uint32_t>(rows[f][k]) + kBound > 2 * kBound);
  }
  if (far) {
    for (int f = 0; f < count; ++f) {
      std::int64_t a = sum[f];
#pragma GCC unroll 8
      for (std::size_t k = 0; k < kLimiterBandCount; ++k) {
        a += rows[f][k];
        a = a > INT32_MAX ? INT32_MAX : (a < INT32_MIN ? INT32_MIN : a);
      }
      sum[f] = static_cast<std::int32_t>(a);
    }
  } else {
    for (int f = 0; f < count; ++f) {
      std::int32_t a = sum[f];
#pragma GCC unroll 8
      for (std::size_t k = 0; k < kLimiterBandCount; ++k) a += rows[f][k];
      sum[f] = a;
    }
  }
  for (int f = 0; f < count; ++f) last[f] = rows[f][kLimiterBandCount - 1];
}

void runBands(const LimiterBandsDesign& d, LimiterBandsState& st, const float* driven, int n,
              std::int32_t limit, std::int32_t* sum, std::int32_t* last) {
  if (n <= 0) return;
  Filter highPass[kRegisters], lowPass[kRegisters];
  for (int r = 0; r < kRegisters; ++r) {
    highPass[r].load(d, st, r, 0);
    lowPass[r].load(d, st, r, kLimiterBandSections);
  }
  const VD upper = splat(static_cast<double>(limit));
  // Negated as an integer: with a limit of 0, -0.0 would reach the low-pass
  // where the clipper hands it +0.
  const VD lower = splat(static_cast<double>(-static_cast<std::int64_t>(limit)));

  // Up to kChunk frames at a time through the high-passes, the clipper, the
  // low-passes and the sum; a pass over part of the frames carries its
  // state into the next like a call of its own.
  constexpr int kChunk = 256;
  alignas(64) float clipped[kChunk][kLanes];
  alignas(64) std::int32_t rows[kChunk][8];
  for (int first = 0; first < n; first += kChunk) {
    const int count = n - first < kChunk ? n - first : kChunk;
    const float* in = driven + first;
    for (int r = 0; r < kRegisters; ++r) {
      // Every band drives the same input.
      auto drivenInput = [in](int t) { return splat(in[t]); };
      // The high-pass's write-back, the clipper (the upper test first), and
      // the low-pass's float32 load of the clipped integer.
      auto clip = [&](int f, VD y) {
        VD v = truncated(saturated(y));
        v = v > upper ? upper : v;
        v = v < lower ? lower : v;
        storeF32(v, clipped[f]);
      };
      highPass[r].run(count, drivenInput, clip);
      auto clippedInput = [&](int t) { return loadF32(clipped[t]); };
      auto writeBack = [&](int f, VD y) { storeTruncated(saturated(y), &rows[f][r * kLanes]); };
      lowPass[r].run(count, clippedInput, writeBack);
    }
    accumulate(rows, count, sum + first, last + first);
  }
  for (int r = 0; r < kRegisters; ++r) {
    highPass[r].store(st, r, 0);
    lowPass[r].store(st, r, kLimiterBandSections);
  }
}
