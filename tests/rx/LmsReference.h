#pragma once
// An independent, deliberately plain model of the adaptive predictor,
// written straight from its formulas: fixed normaliser, no stability guard,
// no bounds handling (order >= 1 and order + delay <= 401 only). The tests
// compare the blocks against it where the fixed-normaliser arithmetic is
// stable, and use it to show the divergence the blocks must not have; the
// benchmarks use it as the unguarded baseline.

#include <cmath>
#include <cstdint>
#include <vector>

namespace orv::test {

struct LmsReference {
  bool notch = true;
  float h[401] = {};
  float w[401] = {};
  int frames = 0;
  int delay = 0;
  int order = 0;

  explicit LmsReference(bool isNotch) : notch(isNotch) {}

  // The notch latches its order at initialisation; the noise reduction
  // clears with the order its last process call used (pass -1).
  void init(int frameCount, int d, int notchOrder) {
    frames = frameCount;
    delay = d;
    if (notch) order = notchOrder;
    for (int j = 0; j <= order + delay && j <= 400; ++j) h[j] = 0.0f;
    for (int k = 0; k <= order && k <= 400; ++k) w[k] = 0.0f;
  }

  // The recurrence over float samples in place.
  void run(float* x, int n, int N, int D, double mu) {
    for (int f = 0; f < n; ++f) {
      float y = h[D] * w[0];
      for (int k = 1; k < N; ++k) y = (float)((double)h[D + k] * (double)w[k] + (double)y);
      float out;
      if (notch) {
        float e = (float)((double)x[f] - (double)y);
        float g = (float)(mu * (double)e);
        for (int k = 0; k < N; ++k)
          w[k] = (float)((double)g * (double)h[D + k] / 1073741820.0 + (double)w[k]);
        out = e;
      } else {
        float e = (float)(((double)x[f] - (double)y) * mu);
        for (int k = 0; k < N; ++k) {
          w[k] = (float)((double)w[k] * (double)0.9995f);
          w[k] = (float)((double)e * (double)h[D + k] / 1073741820.0 + (double)w[k]);
        }
        out = y;
      }
      for (int j = N + D - 1; j >= 1; --j) h[j] = h[j - 1];
      h[0] = x[f];
      x[f] = out;
    }
  }

  // One enabled process call on the channel's samples (the latched frame
  // count of them): returns what is written back.
  std::vector<int> process(const std::vector<int>& in, int N, double mu) {
    order = N;
    std::vector<float> x(in.begin(), in.begin() + frames);
    run(x.data(), frames, N, delay, mu);
    std::vector<int> out(in);
    for (int f = 0; f < frames; ++f) {
      double v = x[f];
      if (v > 32767.0) v = 32767.0;
      if (!(v >= -32767.0)) v = -32767.0;
      out[f] = (int)std::trunc(v);
    }
    return out;
  }
};

}  // namespace orv::test
