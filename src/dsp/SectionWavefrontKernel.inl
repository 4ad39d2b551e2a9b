// The wavefront kernel, written once for every SIMD width with the lane
// primitives (see dsp/SimdLanes.h); compiled by SectionWavefront.cpp.

// The registers one pass keeps in flight (more sections run as several
// passes): eight of two lanes, four of four or eight.
constexpr int kMaxRegisters = kLanes == 2 ? 8 : 4;

// R registers of lanes. With Split < R they carry two independent cascades:
// registers [0, Split) the first (its input and output `work`), registers
// [Split, R) the second (`workB`), each lane's skew counted from its own
// cascade's first lane.
template <int R, int Split = R>
struct Wave {
  static constexpr bool kTwo = Split < R;

  VD cross[R], gain[R], b1[R], b2[R];
  VD x1[R], x2[R], y1[R], y2[R];
  // Every lane's result one and two steps ago, active or not (masked steps
  // only: while every lane is active they are y1 and y2).
  VD out1[R], out2[R];
  VD twiceIndex[R];  // 2k: the skew of lane k
  VL limited[R], plain[R];
  bool stepped[R], anyLimited[R], anyPlain[R];

  // The write-back and load before the lanes that have one; the others keep
  // their input. Only the rules some lane of the register uses are computed.
  [[gnu::always_inline]] VD inputStep(int r, VD v) const {
    if (anyLimited[r]) v = limited[r] ? limitedStep(v) : v;
    if (anyPlain[r]) v = plain[r] ? plainStep(v) : v;
    return v;
  }

  // Lanes [0, count) of registers [first, last) from s and st.
  void load(const SectionLane* s, const BiquadState* st, int count, int first = 0, int last = R) {
    for (int r = first; r < last; ++r) {
      stepped[r] = anyLimited[r] = anyPlain[r] = false;
      for (int j = 0; j < kLanes; ++j) {
        const int k = (r - first) * kLanes + j;
        const bool used = k < count;
        cross[r][j] = used ? s[k].cross : 0.0;
        gain[r][j] = used ? s[k].gain : 0.0;
        b1[r][j] = used ? s[k].b1 : 0.0;
        b2[r][j] = used ? s[k].b2 : 0.0;
        x1[r][j] = used ? st[k].x1 : 0.0f;
        x2[r][j] = used ? st[k].x2 : 0.0f;
        y1[r][j] = used ? st[k].y1 : 0.0f;
        y2[r][j] = used ? st[k].y2 : 0.0f;
        out1[r][j] = 0.0;
        out2[r][j] = 0.0;
        twiceIndex[r][j] = 2.0 * k;
        limited[r][j] = used && s[k].input == SectionLane::Input::Limited ? -1 : 0;
        plain[r][j] = used && s[k].input == SectionLane::Input::Plain ? -1 : 0;
        if (limited[r][j]) anyLimited[r] = true;
        if (plain[r][j]) anyPlain[r] = true;
        if (used && s[k].input != SectionLane::Input::Direct) stepped[r] = true;
      }
    }
  }

  void store(BiquadState* st, int count, int first = 0) const {
    for (int k = 0; k < count; ++k) {
      const int r = first + k / kLanes, j = k % kLanes;
      st[k] = BiquadState{static_cast<float>(x1[r][j]), static_cast<float>(x2[r][j]),
                          static_cast<float>(y1[r][j]), static_cast<float>(y2[r][j])};
    }
  }

  // Steps from..to-1, lane k taking sample t - 2k. Masked steps (before
  // every lane has started, after the first has finished) leave the state of
  // lanes outside their samples as it is. The state lives in locals for the
  // whole loop so that the feedback chains stay in registers instead of
  // passing through memory at every step.
  // The second cascade's input and output, its lag and the lane of its last
  // section in register R - 1.
  float* workB = nullptr;
  int lagB = 0, lastLaneB = 0;

  template <bool Masked>
  [[gnu::flatten]] void steps(float* work, int from, int to, int n, int lag, int lastLane) {
    VD sx1[R], sx2[R], sy1[R], sy2[R], so1[R], so2[R];
    for (int r = 0; r < R; ++r) {
      sx1[r] = x1[r];
      sx2[r] = x2[r];
      sy1[r] = y1[r];
      sy2[r] = y2[r];
      so1[r] = out1[r];
      so2[r] = out2[r];
    }
    bool anyStepped = false;
    for (int r = 0; r < R; ++r) anyStepped = anyStepped || stepped[r];
    const VD frames = splat(static_cast<double>(n));
    for (int t = from; t < to; ++t) {
      // Lane k's input is lane k-1's result of two steps ago.
      const VD* before = Masked ? so2 : sy2;
      VD x[R];
#pragma GCC unroll 8
      for (int r = 0; r < R; ++r) x[r] = shiftInFrom(r == 0 ? before[0] : before[r - 1], before[r]);
      x[0][0] = Masked && t >= n ? 0.0 : static_cast<double>(work[t]);
      if constexpr (kTwo) x[Split][0] = Masked && t >= n ? 0.0 : static_cast<double>(workB[t]);
      VD y[R];
#pragma GCC unroll 8
      for (int r = 0; r < R; ++r) {
        if (anyStepped && stepped[r]) x[r] = inputStep(r, x[r]);
        VD a = cross[r] * sx1[r];
        a = a + x[r];
        a = a + sx2[r];
        a = a * gain[r];
        a = a + b1[r] * sy1[r];
        a = a - b2[r] * sy2[r];
        y[r] = roundToF32(a);
        if constexpr (Masked) {
          const VD tt = splat(static_cast<double>(t));
          const VL on = (tt >= twiceIndex[r]) & (tt - twiceIndex[r] < frames);
          sx2[r] = on ? sx1[r] : sx2[r];
          sx1[r] = on ? x[r] : sx1[r];
          sy2[r] = on ? sy1[r] : sy2[r];
          sy1[r] = on ? y[r] : sy1[r];
          so2[r] = so1[r];
          so1[r] = y[r];
        } else {
          sx2[r] = sx1[r];
          sx1[r] = x[r];
          sy2[r] = sy1[r];
          sy1[r] = y[r];
        }
      }
      if constexpr (kTwo) {
        // Each cascade's last section within its own frames only: the two
        // lags may differ.
        if (!Masked || (t >= lag && t - lag < n)) work[t - lag] = static_cast<float>(y[Split - 1][lastLane]);
        if (!Masked || (t >= lagB && t - lagB < n)) workB[t - lagB] = static_cast<float>(y[R - 1][lastLaneB]);
      } else {
        if (!Masked || t >= lag) work[t - lag] = static_cast<float>(y[R - 1][lastLane]);
      }
    }
    for (int r = 0; r < R; ++r) {
      x1[r] = sx1[r];
      x2[r] = sx2[r];
      y1[r] = sy1[r];
      y2[r] = sy2[r];
      // While every lane is active the results of the last two steps are
      // the state itself.
      out1[r] = Masked ? so1[r] : sy1[r];
      out2[r] = Masked ? so2[r] : sy2[r];
    }
  }

  void run(float* work, int n, int count) {
    const int last = count - 1;
    const int lastLane = last % kLanes;
    const int lag = 2 * last;
    runSteps(work, n, lag, lastLane, lag);
  }

  // Both cascades, countA sections in the first, countB in the second; each
  // ends in the last register of its part.
  void runTwo(float* work, float* secondWork, int n, int countA, int countB) {
    workB = secondWork;
    lagB = 2 * (countB - 1);
    lastLaneB = (countB - 1) % kLanes;
    const int lag = 2 * (countA - 1);
    runSteps(work, n, lag, (countA - 1) % kLanes, lag > lagB ? lag : lagB);
  }

  // Until the last section of every cascade has started, then while every
  // section has a sample, then until the last has finished.
  void runSteps(float* work, int n, int lag, int lastLane, int longest) {
    const int total = n + longest;
    steps<true>(work, 0, longest, n, lag, lastLane);
    if (longest < n) steps<false>(work, longest, n, n, lag, lastLane);
    steps<true>(work, longest > n ? longest : n, total, n, lag, lastLane);
  }
};

template <int R>
void runPass(const SectionLane* s, BiquadState* st, int count, float* work, int n) {
  Wave<R> w;
  w.load(s, st, count);
  w.run(work, n, count);
  w.store(st, count);
}

void runSections(const SectionLane* s, BiquadState* st, int count, float* work, int n) {
  while (count > 0) {
    const int part = count < kMaxRegisters * kLanes ? count : kMaxRegisters * kLanes;
    switch ((part + kLanes - 1) / kLanes) {
      case 1:
        runPass<1>(s, st, part, work, n);
        break;
      case 2:
        runPass<2>(s, st, part, work, n);
        break;
      case 3:
        runPass<3>(s, st, part, work, n);
        break;
      case 4:
        runPass<4>(s, st, part, work, n);
        break;
      case 5:
        runPass<5>(s, st, part, work, n);
        break;
      case 6:
        runPass<6>(s, st, part, work, n);
        break;
      case 7:
        runPass<7>(s, st, part, work, n);
        break;
      default:
        runPass<8>(s, st, part, work, n);
        break;
    }
    s += part;
    st += part;
    count -= part;
  }
}

// Two independent cascades in one pass, each in `half` registers (both
// cascades need that many: the caller checks).
template <int H>
void runTwoPass(const SectionLane* sa, BiquadState* sta, int countA, float* workA, const SectionLane* sb,
                BiquadState* stb, int countB, float* workB, int n) {
  Wave<2 * H, H> w;
  w.load(sa, sta, countA, 0, H);
  w.load(sb, stb, countB, H, 2 * H);
  w.runTwo(workA, workB, n, countA, countB);
  w.store(sta, countA, 0);
  w.store(stb, countB, H);
}

// The registers each of two cascades run together may take (both the same).
constexpr int kMaxTwoCascadeRegisters = kLanes == 8 ? 4 : 0;

// Two cascades of `half` registers each; false (nothing run) where this
// width has no such pass.
bool runTwoCascades(const SectionLane* sa, BiquadState* sta, int countA, float* workA, const SectionLane* sb,
                    BiquadState* stb, int countB, float* workB, int n, int half) {
  if constexpr (kMaxTwoCascadeRegisters == 0) {
    return false;
  } else {
    switch (half) {
      case 1:
        runTwoPass<1>(sa, sta, countA, workA, sb, stb, countB, workB, n);
        return true;
      case 2:
        runTwoPass<2>(sa, sta, countA, workA, sb, stb, countB, workB, n);
        return true;
      case 3:
        runTwoPass<3>(sa, sta, countA, workA, sb, stb, countB, workB, n);
        return true;
      case 4:
        runTwoPass<4>(sa, sta, countA, workA, sb, stb, countB, workB, n);
        return true;
      default:
        return false;
    }
  }
}
