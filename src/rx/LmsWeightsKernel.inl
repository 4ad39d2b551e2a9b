// The predictor's weight updates, kLanes weights at a time, written once for
// every SIMD width with the lane primitives (see dsp/SimdLanes.h); compiled
// by LmsPredictor.cpp. The same IEEE operations in the same order as one
// weight at a time, so the same results.

// w[k] = float32(g·hd[k] / normaliser + w[k]).
void notchUpdate(float* w, const float* hd, std::int32_t order, double g, double normaliser) {
  std::int32_t k = 0;
  for (; k + kLanes <= order; k += kLanes)
    storeF32(g * VD(loadF32(hd + k)) / normaliser + loadF32(w + k), w + k);
  for (; k < order; ++k) w[k] = toF32(g * hd[k] / normaliser + w[k]);
}

// w[k] = float32(w[k]·leak), then w[k] = float32(e·hd[k] / normaliser + w[k]).
void leakUpdate(float* w, const float* hd, std::int32_t order, double e, double normaliser) {
  const double leak = LmsPredictor::kLeak;
  std::int32_t k = 0;
  for (; k + kLanes <= order; k += kLanes) {
    const VD leaked = roundToF32(VD(loadF32(w + k)) * leak);
    storeF32(e * VD(loadF32(hd + k)) / normaliser + leaked, w + k);
  }
  for (; k < order; ++k) {
    w[k] = toF32(static_cast<double>(w[k]) * leak);
    w[k] = toF32(e * hd[k] / normaliser + w[k]);
  }
}
