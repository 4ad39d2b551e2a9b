// The compressor's per-frame arithmetic that does not lie on the envelope's
// chain, written once for every SIMD width with the lane primitives (see
// dsp/SimdLanes.h); compiled by Compressor.cpp.

// The lanes' square roots: the width's own instruction (correctly rounded,
// like std::sqrt).
template <class V>
[[gnu::always_inline]] inline V sqrtLanes(V v) {
  if constexpr (sizeof(V) == 16)
    return _mm_sqrt_pd(v);
  else if constexpr (sizeof(V) == 32)
    return _mm256_sqrt_pd(v);
  else
    return _mm512_maskz_sqrt_pd(0xff, v);  // every lane: the plain form, without its unset operand
}

inline VD loadLanes(const double* p) {
  VD v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

inline void storeLanes(VD v, double* p) { __builtin_memcpy(p, &v, sizeof v); }

inline VD absLanes(VD v) { return v < 0.0 ? -v : v; }

inline bool allLanes(VL m) {
  bool all = true;
  for (int j = 0; j < kLanes; ++j) all = all && m[j] != 0;
  return all;
}

// r[i] = sqrt(sums[i] / n): the same two correctly rounded operations as
// the detector's, lane by lane.
void rootMeanSquares(const double* sums, double n, double* r, int count) {
  int i = 0;
  const VD frames = splat(n);
  for (; i + kLanes <= count; i += kLanes) storeLanes(sqrtLanes(loadLanes(sums + i) / frames), r + i);
  for (; i < count; ++i) r[i] = std::sqrt(sums[i] / n);
}

// Natural logarithm of e (positive, normal), to within about 1e-14 absolute
// wherever applyGains() uses it: e = 2^E·m with m in [√½, √2), ln m =
// 2·atanh(s) = 2·(s + s³/3 + ... + s¹⁵/15) with s = (m − 1)/(m + 1),
// |s| ≤ 0.1716; the terms left out add up to less than 2·s¹⁷/17 < 1.3e-14.
inline VD estimatedLog(VD e) {
  const VL bits = reinterpret_cast<VL>(e);
  const VL fraction = (bits & 0x000FFFFFFFFFFFFF) | 0x3FF0000000000000;
  // The biased exponent (11 bits) as a double, by the 2^52 trick.
  const VD biased = reinterpret_cast<VD>((bits >> 52) | 0x4330000000000000) - splat(4503599627370496.0);
  VD m = reinterpret_cast<VD>(fraction);  // [1, 2)
  const VL high = m > 1.4142135623730951;
  m = high ? m * 0.5 : m;
  const VD exponent = (high ? biased + 1.0 : biased) - 1023.0;
  const VD s = (m - 1.0) / (m + 1.0);
  const VD z = s * s;
  VD q = splat(1.0 / 15.0);
  q = q * z + 1.0 / 13.0;
  q = q * z + 1.0 / 11.0;
  q = q * z + 1.0 / 9.0;
  q = q * z + 1.0 / 7.0;
  q = q * z + 1.0 / 5.0;
  q = q * z + 1.0 / 3.0;
  q = q * z + 1.0;
  return exponent * 0.6931471805599453 + 2.0 * s * q;
}

// The gain law estimated (see CompressorGainLaw) for the lanes, each lane's
// result float32(x · g) and whether it is certain.
struct EstimatedFrames {
  VD out;
  VL certain;
};

inline EstimatedFrames estimatedFrames(const CompressorGainLaw& law, VD e, VD x, VD makeUp) {
  const double t = law.params.threshold, slope = law.params.slope;
  const VD level = law.levelPerLn * estimatedLog(e) + law.levelAtOne;
  VD g = level > t ? makeUp - (level - t) * slope : makeUp;
  const VD floorSlope = splat(law.floorSlope);
  const VD floor = floorSlope < makeUp ? floorSlope : makeUp;
  g = g < floor ? floor : g;
  // How far the exact gain can lie from g: the level's error (under 1e-12
  // here against about 1e-14 estimated) times the slope, and a few units in
  // the last place of each rounded step of the law.
  const VD far =
      absLanes(splat(slope)) * 0x1p-40 +
      (absLanes(makeUp) + absLanes(splat(slope)) * (absLanes(level) + absLanes(splat(t)))) * 0x1p-46;
  const VD product = x * g;
  // The exact product is x·g_exact rounded once; ours is x·g rounded once.
  const VD spread = absLanes(x) * far + absLanes(product) * 0x1p-49;
  const VD lo = roundToF32(product - spread);
  const VD hi = roundToF32(product + spread);
  // In range: e where the logarithm's bound holds, a finite make-up gain, a
  // gain whose sign is certain.
  const VL inRange = (e >= 1e-30) & (e <= 1e30) & (absLanes(makeUp) <= 1e30) & (absLanes(g) > far);
  return {lo, (lo == hi) & inRange};
}

void applyGains(const CompressorGainLaw& law, const double* envelope, const double* makeUp, float* x,
                int count) {
  const VD quietBound = splat(law.below);
  int i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    const VD e = loadLanes(envelope + i);
    const VD g = loadLanes(makeUp + i);
    const VD v = loadF32(x + i);
    const VL below = e < quietBound;
    // Below the threshold: the make-up gain, exactly as frame by frame.
    VD out = v * g;
    VL done = below;
    if (law.estimates && !allLanes(below)) {
      const EstimatedFrames est = estimatedFrames(law, e, v, g);
      out = below ? out : est.out;
      done = below | est.certain;
    }
    storeF32(out, x + i);
    if (!allLanes(done)) {
      for (int j = 0; j < kLanes; ++j)
        if (!done[j]) x[i + j] = toF32(v[j] * compressorGain(makeUp[i + j], envelope[i + j], law.params));
    }
  }
  for (; i < count; ++i) {
    const double g = envelope[i] < law.below ? makeUp[i] : compressorGain(makeUp[i], envelope[i], law.params);
    x[i] = toF32(x[i] * g);
  }
}
