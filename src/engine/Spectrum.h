#pragma once
// Spectrum analysis: a windowed 16-bit copy of each processed block
// (`SpectrumWindow`), a timer-driven transform of the newest copy into two
// spectrum arrays (`SpectrumFft`), and the arrays themselves
// (`SpectrumStore`).
//
// The copy is written on the streaming thread and read on the timer's
// thread. It travels through a triple-buffer handover, so a transform always
// sees one whole block, never the halves of two.
//
// Large fixed storage: the three are meant to be members of the audio engine,
// created once.

#include <fftw3.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "base/Handover.h"
#include "base/Params.h"
#include "base/RealArray.h"

namespace orv {

// The two spectrum arrays. init() counts from 0 to the last index and adds a
// 0.0 to each array per count: 20001 zeros each with the engine's 20000.
class SpectrumStore {
 public:
  DataPin lastIndex;

  void init(TData in = {});
  void left(TData& out) { out = TData::ofArray(&left_); }
  void right(TData& out) { out = TData::ofArray(&right_); }

  const RealArray& leftArray() const { return left_; }
  const RealArray& rightArray() const { return right_; }

 private:
  RealArray left_;
  RealArray right_;
};

// Window weights w[i] for i = 0..n-1 of window type 1..4 (periodic: the
// division is by n), evaluated in extended precision.
double spectrumWindowWeight(std::int32_t type, std::int32_t i, std::int32_t n);
// The name a window type reports; every type other than 1..4 is "off".
std::string_view spectrumWindowName(std::int32_t type);

class SpectrumWindow {
 public:
  static constexpr std::int32_t kTableSize = 20001;
  static constexpr std::int32_t kCopySize = 20002;
  using Copy = std::array<std::int16_t, kCopySize>;

  DataPin frameCount, windowType;            // read by select()
  DataPin leftEnable, rightEnable, samples;  // read by apply()
  EventLink done;                            // end of every apply()
  EventLink name;                            // select() reports the window's name

  SpectrumWindow() = default;
  SpectrumWindow(const SpectrumWindow&) = delete;
  SpectrumWindow& operator=(const SpectrumWindow&) = delete;

  // Set-up: computes the window table for the frame count and type (or marks
  // the window off), then reports its name.
  void select(TData in = {});
  // Every block (streaming thread): windows the SampleBuffer into the copy and hands
  // it over; with the window off the copy keeps its content.
  void apply(TData in = {});
  // The analysis copy (reading thread only): its handle. Each pull takes the newest
  // complete copy; the handle then reads that one until the next pull.
  void analysisCopy(TData& out);

  bool isOff() const { return off_; }
  double weight(std::int32_t i) const { return table_[static_cast<std::size_t>(i)]; }
  std::int32_t frames() const { return frames_; }

 private:
  // get: the sign-extended value; set: the low 16 bits of the value.
  class CopyHandle final : public ArrayHandle {
   public:
    explicit CopyHandle(Copy& c) : copy_(c) {}
    TData get(const TData& index) override;
    void set(const TData& index, const TData& value) override;
    std::int32_t count() override { return 0; }
    void add(const TData&) override {}

   private:
    Copy& copy_;
  };

  // One channel of the block into written_: sample × weight, truncated,
  // low 16 bits.
  void applyTo(const SampleAccess& s, std::int32_t c);

  std::array<double, kTableSize> table_{};
  bool off_ = false;
  std::int32_t frames_ = 0;
  Copy written_{};  // streaming thread: the copy as the last apply() left it
  Handover<Copy> handover_;
  Copy reading_{};  // reading thread: the copy a transform works on
  CopyHandle handle_{reading_};
};

// A 2048-point (N-point) complex transform of each channel of the analysis
// copy, published as X[k] = (1/N) * sum x[n] * e^{+2 pi i nk/N}: real part of
// bin k at entry 2k, imaginary part at 2k+1 of the channel's spectrum array.
class SpectrumFft {
 public:
  static constexpr std::int32_t kMaxPoints = 10000;  // 2N entries fit in 20001

  DataPin frameCount;    // read by twiddles()
  DataPin analysisCopy;  // read by copy()
  DataPin leftSpectrum, rightSpectrum;
  EventLink spectraReady;

  SpectrumFft();
  ~SpectrumFft();
  SpectrumFft(const SpectrumFft&) = delete;
  SpectrumFft& operator=(const SpectrumFft&) = delete;

  // Start-up: latches N and plans the transform, once.
  void twiddles(TData in = {});
  // Every tick (timer): loads both channels from the analysis copy, then
  // transforms the left.
  void copy(TData in = {});
  // Transforms and publishes the left channel, then the right.
  void transformLeft(TData in);
  // Transforms and publishes the right channel, then fires spectraReady.
  void transformRight(TData in);

  std::int32_t points() const { return n_; }

 private:
  void transform(float* data);
  void publish(const float* data, const DataPin& pin);

  std::int32_t n_ = 0;
  // Interleaved (re, im) points; allocated once with FFTW's alignment.
  float* left_ = nullptr;
  float* right_ = nullptr;
  fftwf_plan plan_ = nullptr;
};

}  // namespace orv
