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

// Whether every lane of a comparison's result is set.
template <class M>
[[gnu::always_inline]] inline bool allLanesOf(M m) {
  if constexpr (sizeof(M) == 16)
    return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) == 0x3;
  else if constexpr (sizeof(M) == 32)
    return _mm256_movemask_pd(reinterpret_cast<__m256d>(m)) == 0xf;
  else
    return _mm512_test_epi64_mask(reinterpret_cast<__m512i>(m), reinterpret_cast<__m512i>(m)) == 0xff;
}
inline bool allLanes(VL m) { return allLanesOf(m); }

// Whether x[0..n) holds only integers of at most 2^26 in magnitude, and the
// largest magnitude among them.
bool smallIntegers(const float* x, int n, double& largest) {
  VL ok = splat(0.0) == 0.0;
  VD most = splat(0.0);
  int i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const VD v = loadF32(x + i);
    const VD a = absLanes(v);
    // A not-a-number fails the first test; the truncation of a value
    // beyond the int32 range gives the integer indefinite, not the value.
    ok &= (a <= 67108864.0) & (truncated(v) == v);
    most = a > most ? a : most;
  }
  if (!allLanes(ok)) return false;
  double m = 0.0;
  for (int j = 0; j < kLanes; ++j) m = most[j] > m ? most[j] : m;
  for (; i < n; ++i) {
    const float a = std::fabs(x[i]);
    if (!(a <= 67108864.0f) || static_cast<float>(static_cast<std::int32_t>(x[i])) != x[i]) return false;
    m = a > m ? a : m;
  }
  largest = m;
  return true;
}

// r[i] = sqrt(sums[i] / n): the same two correctly rounded operations as
// the detector's, lane by lane.
void rootMeanSquares(const double* sums, double n, double* r, int count) {
  int i = 0;
  const VD frames = splat(n);
  for (; i + kLanes <= count; i += kLanes) storeLanes(sqrtLanes(loadLanes(sums + i) / frames), r + i);
  for (; i < count; ++i) r[i] = std::sqrt(sums[i] / n);
}

namespace prefix {
template <int K, std::int64_t... J>
constexpr VL shiftMask(std::integer_sequence<std::int64_t, J...>) {
  return VL{(J < K ? 0 : kLanes + J - K)...};
}
}  // namespace prefix

// The lanes moved up by K, zeros coming in at the bottom.
template <int K>
[[gnu::always_inline]] inline VD shiftedUp(VD v) {
  return __builtin_shuffle(splat(0.0), v,
                           prefix::shiftMask<K>(std::make_integer_sequence<std::int64_t, kLanes>{}));
}

// The detector's running window sum over frames where both the leaving and
// the entering frame lie in the buffer: frame i's sum is sum0 plus the
// differences of the squares that entered and left before it, its root
// sqrt(sum / n) goes to r[i]. The samples are integers of at most 2^26 in
// magnitude and every window sum stays below 2^53 (the detector checks
// both), so every square, difference and partial sum is an integer a double
// holds exactly, added in whatever order: the sums are the running integer
// sums bit for bit. Returns the sum after the last frame.
double runningRootMeanSquares(const float* leaving, const float* entering, int count, double sum0, double n,
                              double* r) {
  const VD frames = splat(n);
  VD carry = splat(sum0);
  int i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    const VD in = loadF32(entering + i), out = loadF32(leaving + i);
    const VD d = in * in - out * out;
    VD p = d + shiftedUp<1>(d);
    if constexpr (kLanes > 2) p = p + shiftedUp<2>(p);
    if constexpr (kLanes > 4) p = p + shiftedUp<4>(p);
    const VD through = carry + p;  // the sums after each lane's frame
    storeLanes(sqrtLanes((through - d) / frames), r + i);
    carry = splat(through[kLanes - 1]);
  }
  double sum = carry[0];
  for (; i < count; ++i) {
    r[i] = std::sqrt(sum / n);
    const double in = entering[i], out = leaving[i];
    sum = sum + (in * in - out * out);
  }
  return sum;
}

// Natural logarithm of e (positive, normal), to within about 1e-14 absolute
// wherever applyGains() uses it: e = 2^E·m with m in [√½, √2), ln m =
// 2·atanh(s) = 2·(s + s³/3 + ... + s¹⁵/15) with s = (m − 1)/(m + 1),
// |s| ≤ 0.1716; the terms left out add up to less than 2·s¹⁷/17 < 1.3e-14.
[[gnu::always_inline]] inline VD estimatedLog(VD e) {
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

[[gnu::always_inline]] inline EstimatedFrames estimatedFrames(const CompressorGainLaw& law, VD e, VD x,
                                                              VD makeUp) {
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

// frames[i] = float32(frames[i] · g_i) for the kLanes frames from i.
[[gnu::always_inline]] inline void gainGroup(const CompressorGainLaw& law, const double* envelope,
                                             const double* makeUp, float* x, int i) {
  const VD e = loadLanes(envelope + i);
  const VD g = loadLanes(makeUp + i);
  const VD v = loadF32(x + i);
  const VL below = e < law.below;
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

void applyGains(const CompressorGainLaw& law, const double* envelope, const double* makeUp, float* x,
                int count) {
  int i = 0;
  for (; i + kLanes <= count; i += kLanes) gainGroup(law, envelope, makeUp, x, i);
  for (; i < count; ++i) {
    const double g = envelope[i] < law.below ? makeUp[i] : compressorGain(makeUp[i], envelope[i], law.params);
    x[i] = toF32(x[i] * g);
  }
}

// The envelope of each frame from its detector (env[] holds the detector
// values on entry, the envelopes on return) and the gains applied. The
// envelope is a serial chain of a few operations per frame; the gains of
// the previous lanes' frames are computed beside it, off the chain. Both
// candidates of the smoothing are formed and one taken, each the expression
// (1 − a)·r + a·e with its coefficient, as with the coefficient chosen
// first. The compiler branches on the comparison; predicted, it stays off
// the chain (a mask instead put it on the chain: 14.7 -> 19.3 cycles per
// frame).
void envelopeAndGains(const CompressorGainLaw& law, double* env, const double* makeUp, float* x, int count,
                      double& envelope) {
  const double attack = law.params.attackCoeff, release = law.params.releaseCoeff;
  const double attackIn = 1.0 - attack, releaseIn = 1.0 - release;
  double e = envelope;
  auto smooth = [&](int k) {
    const double r = env[k];
    const double up = attackIn * r + attack * e;
    const double down = releaseIn * r + release * e;
    e = r > e ? up : down;
    env[k] = e;
  };
  int i = 0;
  for (; i + kLanes <= count; i += kLanes) {
#pragma GCC unroll 8
    for (int j = 0; j < kLanes; ++j) smooth(i + j);
    if (i >= kLanes) gainGroup(law, env, makeUp, x, i - kLanes);
  }
  for (int k = i; k < count; ++k) smooth(k);
  envelope = e;
  const int rest = i >= kLanes ? i - kLanes : 0;
  applyGains(law, env + rest, makeUp + rest, x + rest, count - rest);
}
