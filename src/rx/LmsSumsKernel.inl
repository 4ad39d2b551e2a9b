// The predictor's serial sums by float32 fused multiply-add, each step
// checked against the double route; compiled by LmsPredictor.cpp once per
// width whose CPUs have FMA, after that width's loadFirst() and mismatches()
// (see there).
//
// A step of the sum is y_k = float32(double(h_k)·w_k + y_k-1). The product of
// two float32 values is exact in double, so the step is the exact sum
// rounded twice, to double and then to float32, where fmaf(h_k, w_k, y_k-1)
// rounds it once. The two differ only where the double sum lands exactly on
// a midpoint between two float32 values, which is rare. The fused chain runs
// at the latency of one fused multiply-add per tap instead of a
// float-double-float round trip; off that chain, eight steps at a time, each
// y_k is compared bit for bit with the double route's step from the chain's
// own y_k-1. When every step agrees, the chain is the double route's by
// induction; otherwise (or when the sum is not finite, so that no NaN
// payload is taken on trust) the sum is recomputed the plain way.
//
// The first step is the product alone: its check adds -0.0, which leaves
// every value (either zero included) as it is, and the chain starts from
// -0.0 for the same reason.

constexpr int kGroup = 8;

// One serial sum under way.
struct Chain {
  const float* h;
  const float* w;
  __m128 y = _mm_set_ss(-0.0f);  // the running sum, in lane 0
  // The latest eight sums in tap order (-0.0 before the first), and the
  // same moved up one lane: lane 0 holds the sum before the next group.
  __m256 last = _mm256_set1_ps(-0.0f);
  __m256 before = _mm256_set1_ps(-0.0f);
  unsigned bad = 0;  // the lanes whose step disagreed, over all groups
};

[[gnu::always_inline]] inline __m128 step(const Chain& c, std::int32_t k, __m128 y) {
  return _mm_fmadd_ss(_mm_load_ss(c.h + k), _mm_load_ss(c.w + k), y);
}

[[gnu::always_inline]] inline __m256 movedUp(__m256 v) {
  return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6));
}

// Checks a whole group: the sums of taps k .. k+7, each in lane 0 of s[i].
[[gnu::always_inline]] inline void checkGroup(Chain& c, std::int32_t k, const __m128 (&s)[kGroup]) {
  const __m128 lo = _mm_movelh_ps(_mm_unpacklo_ps(s[0], s[1]), _mm_unpacklo_ps(s[2], s[3]));
  const __m128 hi = _mm_movelh_ps(_mm_unpacklo_ps(s[4], s[5]), _mm_unpacklo_ps(s[6], s[7]));
  const __m256 sums = _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
  const __m256 rotated = movedUp(sums);
  c.bad |= mismatches(_mm256_loadu_ps(c.h + k), _mm256_loadu_ps(c.w + k),
                      _mm256_blend_ps(rotated, c.before, 0x01), sums);
  c.last = sums;
  c.before = rotated;
}

// Eight entries of a table ending at entry n-1 (for n < 8, the first n in
// the top lanes, never reading before the table).
[[gnu::always_inline]] inline __m256 lastEight(const float* p, std::int32_t n) {
  if (n >= kGroup) return _mm256_loadu_ps(p + n - kGroup);
  const __m256i lanes =
      _mm256_sub_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(kGroup - n));
  return _mm256_permutevar8x32_ps(loadFirst(n, p), lanes);
}

// The chain over taps k .. n-1: whole groups, then the remaining taps, each
// shifted into the latest eight sums, and the check of the last eight taps
// (some of them checked twice).
[[gnu::always_inline]] inline void runChain(Chain& c, std::int32_t k, std::int32_t n) {
  for (; k + kGroup <= n; k += kGroup) {
    __m128 s[kGroup];
#pragma GCC unroll 8
    for (int i = 0; i < kGroup; ++i) s[i] = c.y = step(c, k + i, c.y);
    checkGroup(c, k, s);
  }
  if (k == n) return;
  __m256 previous = c.last;
  for (; k < n; ++k) {
    c.y = step(c, k, c.y);
    previous = c.last;
    c.last = _mm256_blend_ps(_mm256_permutevar8x32_ps(c.last, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7)),
                             _mm256_broadcastss_ps(c.y), 0x80);
  }
  const unsigned lanes = n >= kGroup ? 0xffu : (0xffu << (kGroup - n)) & 0xffu;
  c.bad |= mismatches(lastEight(c.h, n), lastEight(c.w, n), previous, c.last) & lanes;
}

// The chain's sum if every step checked out, else the plain one.
[[gnu::always_inline]] inline float result(const Chain& c, std::int32_t n, int& recomputed) {
  const float y = _mm_cvtss_f32(c.y);
  if (c.bad == 0 && std::isfinite(y)) return y;
  ++recomputed;
  return plainSum(c.h, c.w, n);
}

// Both predictions of the pair's step, tap by tap side by side so that the
// two chains overlap.
TwoPredictions fusedTwo(const float* ha, const float* wa, std::int32_t na, const float* hb, const float* wb,
                        std::int32_t nb) {
  Chain a{ha, wa}, b{hb, wb};
  const std::int32_t both = na < nb ? na : nb;
  std::int32_t k = 0;
  for (; k + kGroup <= both; k += kGroup) {
    __m128 sa[kGroup], sb[kGroup];
#pragma GCC unroll 8
    for (int i = 0; i < kGroup; ++i) {
      sa[i] = a.y = step(a, k + i, a.y);
      sb[i] = b.y = step(b, k + i, b.y);
    }
    checkGroup(a, k, sa);
    checkGroup(b, k, sb);
  }
  runChain(a, k, na);
  runChain(b, k, nb);
  TwoPredictions p{};
  p.a = result(a, na, p.recomputed);
  p.b = result(b, nb, p.recomputed);
  return p;
}

// One prediction, returned alone so that it stays in an SSE register (with
// a count beside it, it would come back through an integer one).
float fusedOne(const float* h, const float* w, std::int32_t n) {
  Chain c{h, w};
  runChain(c, 0, n);
  int recomputed = 0;
  return result(c, n, recomputed);
}
