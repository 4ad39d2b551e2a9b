// The seven-band kernel for one SIMD width. Included by LimiterBands.cpp once
// per width, inside a namespace that defines kLanes (doubles per register),
// VD (the register of kLanes doubles), roundToF32 (to float32 and back) and
// truncated (toward zero, for values inside the int32 range), under a target
// pragma for that width; written with GCC vector extensions, whose
// arithmetic is the plain IEEE operation lane by lane.

constexpr int kRegisters = 8 / kLanes;  // per section: seven bands and a spare lane
constexpr int kStages = static_cast<int>(kLimiterBandStages);
constexpr int kClipStage = static_cast<int>(kLimiterBandSections);  // the low-pass's first section

inline VD splat(double v) {
  VD r;
  for (int j = 0; j < kLanes; ++j) r[j] = v;  // never `VD{} + v`: that turns -0.0 into +0.0
  return r;
}

// A filter's write-back to the integer work copy, the integer as a double:
// truncated toward zero, saturating at the int32 limits, NaN giving 0.
inline VD writeBack(VD v) {
  VD s = v >= 2147483647.0 ? splat(2147483647.0) : v;
  s = s <= -2147483648.0 ? splat(-2147483648.0) : s;
  s = v == v ? s : splat(0.0);
  return truncated(s);
}

// Between the filters: the high-pass's write-back, the clipper (the upper
// test first), and the low-pass's float32 load of the clipped integer.
inline VD clipBetweenFilters(VD y, VD upper, VD lower) {
  VD v = writeBack(y);
  v = v > upper ? upper : v;
  v = v < lower ? lower : v;
  return roundToF32(v);
}

struct Cascade {
  VD cross[kStages][kRegisters], gain[kStages][kRegisters], b1[kStages][kRegisters], b2[kStages][kRegisters];
  VD x1[kStages][kRegisters], x2[kStages][kRegisters], y1[kStages][kRegisters], y2[kStages][kRegisters];
  VD upper, lower;

  void load(const LimiterBandsDesign& d, const LimiterBandsState& st, std::int32_t limit) {
    upper = splat(static_cast<double>(limit));
    // Negated as an integer: with a limit of 0, -0.0 would reach the
    // low-pass where the clipper hands it +0.
    lower = splat(static_cast<double>(-static_cast<std::int64_t>(limit)));
    for (int s = 0; s < kStages; ++s) {
      for (int r = 0; r < kRegisters; ++r) {
        for (int j = 0; j < kLanes; ++j) {
          const auto k = static_cast<std::size_t>(r * kLanes + j);
          // The spare lane has all-zero coefficients and state: its result
          // stays 0 and is never read.
          const bool used = k < kLimiterBandCount;
          const SectionLane& c = d.band[used ? k : 0][static_cast<std::size_t>(s)];
          const BiquadState& b = st.band[used ? k : 0][static_cast<std::size_t>(s)];
          cross[s][r][j] = used ? c.cross : 0.0;
          gain[s][r][j] = used ? c.gain : 0.0;
          b1[s][r][j] = used ? c.b1 : 0.0;
          b2[s][r][j] = used ? c.b2 : 0.0;
          x1[s][r][j] = used ? b.x1 : 0.0f;
          x2[s][r][j] = used ? b.x2 : 0.0f;
          y1[s][r][j] = used ? b.y1 : 0.0f;
          y2[s][r][j] = used ? b.y2 : 0.0f;
        }
      }
    }
  }

  void store(LimiterBandsState& st) const {
    for (std::size_t k = 0; k < kLimiterBandCount; ++k) {
      const int r = static_cast<int>(k) / kLanes, j = static_cast<int>(k) % kLanes;
      for (int s = 0; s < kStages; ++s) {
        // Every value was stored as float32 on its way in: exact.
        st.band[k][static_cast<std::size_t>(s)] =
            BiquadState{static_cast<float>(x1[s][r][j]), static_cast<float>(x2[s][r][j]),
                        static_cast<float>(y1[s][r][j]), static_cast<float>(y2[s][r][j])};
      }
    }
  }

  // One section's step: y = ((cross·x1 + x) + x2)·gain + b1·y1 − b2·y2,
  // evaluated in double, rounded to float32.
  inline VD section(int s, int r, VD x) {
    VD a = cross[s][r] * x1[s][r];
    a = a + x;
    a = a + x2[s][r];
    a = a * gain[s][r];
    a = a + b1[s][r] * y1[s][r];
    a = a - b2[s][r] * y2[s][r];
    const VD y = roundToF32(a);
    x2[s][r] = x1[s][r];
    x1[s][r] = x;
    y2[s][r] = y1[s][r];
    y1[s][r] = y;
    return y;
  }

  // One step: section s works on frame t − s. The sections run from the
  // last to the first, so each takes the result its predecessor made one
  // step earlier before the predecessor moves on. On the edge steps (the
  // first and last kStages − 1) a section outside its frames keeps its state.
  template <bool Edge>
  inline void step(int t, int n, const float* driven, std::int32_t* sum, std::int32_t* last) {
    VD out[kRegisters];
    bool done = false;
#pragma GCC unroll 16
    for (int s = kStages - 1; s >= 0; --s) {
      if (Edge && !(t >= s && t - s < n)) continue;
#pragma GCC unroll 8
      for (int r = 0; r < kRegisters; ++r) {
        VD x;
        if (s == 0) {
          x = splat(driven[t]);
        } else if (s == kClipStage) {
          x = clipBetweenFilters(y1[s - 1][r], upper, lower);
        } else {
          x = y1[s - 1][r];
        }
        const VD y = section(s, r, x);
        if (s == kStages - 1) out[r] = writeBack(y);
      }
      if (s == kStages - 1) done = true;
    }
    if (done) accumulate(out, sum[t - (kStages - 1)], last[t - (kStages - 1)]);
  }

  // The seven band results of one frame added to its sum in band order,
  // each addition saturating like the accumulator's.
  static inline void accumulate(const VD* out, std::int32_t& sum, std::int32_t& last) {
    std::int64_t a = sum;
    std::int32_t o = 0;
#pragma GCC unroll 8
    for (std::size_t k = 0; k < kLimiterBandCount; ++k) {
      o = static_cast<std::int32_t>(out[k / kLanes][k % kLanes]);  // an integer in the int32 range
      a += o;
      a = a > INT32_MAX ? INT32_MAX : (a < INT32_MIN ? INT32_MIN : a);
    }
    sum = static_cast<std::int32_t>(a);
    last = o;
  }
};

void runBands(const LimiterBandsDesign& d, LimiterBandsState& st, const float* driven, int n, std::int32_t limit,
              std::int32_t* sum, std::int32_t* last) {
  if (n <= 0) return;
  Cascade c;
  c.load(d, st, limit);
  const int lag = kStages - 1;
  const int steps = n + lag;
  int t = 0;
  for (; t < lag; ++t) c.step<true>(t, n, driven, sum, last);
  for (; t < n; ++t) c.step<false>(t, n, driven, sum, last);
  for (; t < steps; ++t) c.step<true>(t, n, driven, sum, last);
  c.store(st);
}
