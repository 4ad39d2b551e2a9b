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
  // 2k of each register's first and last section: a masked step before the
  // first has started or after the last has finished leaves the register
  // as it is.
  int firstSkew[R], lastSkew[R];
  VL limited[R], plain[R];
  bool stepped[R], anyLimited[R], anyPlain[R];
  // Every lane's cross is 0 or ±2: its product with a float32 value exact.
  bool exactCross = true;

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
      firstSkew[r] = 2 * (r - first) * kLanes;
      lastSkew[r] = 2 * std::min((r - first) * kLanes + kLanes - 1, count - 1);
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
        if (used && s[k].cross != 0.0 && s[k].cross != 2.0 && s[k].cross != -2.0) exactCross = false;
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
        if constexpr (Masked) {
          if (t < firstSkew[r] || t >= lastSkew[r] + n) {
            // Every section of the register is waiting or done; its
            // outputs still move on, for the next register's first lane.
            so2[r] = so1[r];
            y[r] = so1[r];
            continue;
          }
        }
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

  // The steps while every lane has a sample, for a pass whose registers
  // outnumber what the width can hold (two cascades at eight lanes): the
  // plain loop above keeps every state vector and coefficient in a
  // register, which with eight registers of sections is 64 vectors against
  // 32, and the spills it then needs land anywhere, some on the feedback
  // chains. Here only each section's last two outputs stay in registers
  // (the feedback chains: a result is read by the next step's multiply);
  // the last two inputs, read two steps after the shift that made them,
  // live in a ring in memory, and the coefficients are read from memory as
  // operands. Two steps per iteration, so the ring's slots and the two
  // output registers swap by name instead of by moves. Only the register
  // `Stepped` of each cascade (its first lane of the filter after the
  // write-back) computes an input step, of the kinds given.
  template <SectionLane::Input KindA, SectionLane::Input KindB, int Stepped>
  [[gnu::flatten]] void fullSteps(float* work, int from, int to, int lag, int lastLane) {
    alignas(sizeof(VD)) VD ring[2][R];
    VD ya[R], yb[R];
    for (int r = 0; r < R; ++r) {
      ring[0][r] = x2[r];
      ring[1][r] = x1[r];
      ya[r] = y1[r];
      yb[r] = y2[r];
    }
    // x2 is read from `older`, x1 from `prev`; the step leaves its input in
    // `older` (the next step's x1) and its output in `y2` (the next step's
    // y1).
    const auto step = [&](int t, VD* older, const VD* prev, const VD* yOne, VD* yTwo) {
      // Read through a pointer the compiler cannot follow, so that the
      // coefficients are memory operands rather than hoisted registers.
      const Wave* self = this;
      asm("" : "+r"(self));
      // From the last register down: register r's input takes register
      // r - 1's output of two steps ago before that is overwritten, so each
      // input is made just before it is used.
      const double inA = static_cast<double>(work[t]);
      double inB = 0.0;
      if constexpr (kTwo) inB = static_cast<double>(workB[t]);
#pragma GCC unroll 8
      for (int r = R - 1; r >= 0; --r) {
        VD x = shiftInFrom(r == 0 ? yTwo[0] : yTwo[r - 1], yTwo[r]);
        if (r == 0) x[0] = inA;
        if (kTwo && r == Split) x[0] = inB;
        if (r == Stepped || (kTwo && r == Split + Stepped)) {
          const SectionLane::Input kind = r == Stepped ? KindA : KindB;
          if (kind == SectionLane::Input::Limited) x = self->limited[r] ? limitedStep(x) : x;
          if (kind == SectionLane::Input::Plain) x = self->plain[r] ? plainStep(x) : x;
        }
        // cross·x1 is exact (±2 times a float32 value), so the sum with x
        // rounded once is the sum of the product: one multiply fewer.
        VD a = mulAddRoundedOnce(self->cross[r], prev[r], x);
        a = a + older[r];
        a = a * self->gain[r];
        a = a + self->b1[r] * yOne[r];
        a = a - self->b2[r] * yTwo[r];
        older[r] = x;
        yTwo[r] = roundToF32(a);
      }
      if constexpr (kTwo) {
        work[t - lag] = static_cast<float>(yTwo[Split - 1][lastLane]);
        workB[t - lagB] = static_cast<float>(yTwo[R - 1][lastLaneB]);
      } else {
        work[t - lag] = static_cast<float>(yTwo[R - 1][lastLane]);
      }
    };
    VD* slot0 = ring[0];
    VD* slot1 = ring[1];
    int t = from;
    for (; t + 1 < to; t += 2) {
      asm("" : "+r"(slot0), "+r"(slot1));  // the ring stays in memory
      step(t, slot0, slot1, ya, yb);
      step(t + 1, slot1, slot0, yb, ya);
    }
    if (t < to) {
      step(t, slot0, slot1, ya, yb);
      for (int r = 0; r < R; ++r) {
        const VD last = yb[r];
        yb[r] = ya[r];
        ya[r] = last;
        const VD input = slot0[r];
        slot0[r] = slot1[r];
        slot1[r] = input;
      }
    }
    for (int r = 0; r < R; ++r) {
      x1[r] = slot1[r];
      x2[r] = slot0[r];
      y1[r] = ya[r];
      y2[r] = yb[r];
      out1[r] = ya[r];
      out2[r] = yb[r];
    }
  }

  // The one kind of input step register r computes; Direct where it has
  // none or both kinds.
  SectionLane::Input inputKind(int r) const {
    using In = SectionLane::Input;
    if (!stepped[r] || anyLimited[r] == anyPlain[r]) return In::Direct;
    return anyLimited[r] ? In::Limited : In::Plain;
  }

  // The unmasked steps: fullSteps for a two-cascade pass whose input steps
  // sit in each cascade's second register (a band-pass: fifteen low-pass
  // sections, then the high-pass), the plain loop otherwise.
  void middleSteps(float* work, int from, int to, int n, int lag, int lastLane) {
    using In = SectionLane::Input;
    if constexpr (kTwo && Split >= 2) {
      const In a = inputKind(1), b = inputKind(Split + 1);
      bool fits = exactCross && a != In::Direct && b != In::Direct;
      for (int q = 0; q < R; ++q) fits = fits && (q == 1 || q == Split + 1 || !stepped[q]);
      if (fits) {
        if (a == In::Limited && b == In::Plain)
          return fullSteps<In::Limited, In::Plain, 1>(work, from, to, lag, lastLane);
        if (a == In::Plain && b == In::Limited)
          return fullSteps<In::Plain, In::Limited, 1>(work, from, to, lag, lastLane);
        if (a == In::Limited) return fullSteps<In::Limited, In::Limited, 1>(work, from, to, lag, lastLane);
        return fullSteps<In::Plain, In::Plain, 1>(work, from, to, lag, lastLane);
      }
    }
    steps<false>(work, from, to, n, lag, lastLane);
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
    if (longest < n) middleSteps(work, longest, n, n, lag, lastLane);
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
