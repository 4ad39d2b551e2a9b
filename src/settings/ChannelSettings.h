#pragma once
// The main window's switch store: keeps the states of the L_R IN, L_R OUT
// and DSP switches in the settings file. It holds only the stored numbers;
// the switches themselves (and their states, which the chains and the
// engine read) belong to the main window.

#include <array>
#include <cstdint>

#include "base/Link.h"
#include "settings/IniFile.h"

namespace orv {

class ChannelSettings {
 public:
  // Raised at load when the stored state of a switch is on; the main window
  // switches that switch on (whose change stores the same value again).
  EventLink swapInputOn, swapOutputOn, dspOn;

  // Reads the section, then in key order raises the event of every
  // switch whose stored number is exactly 1.
  void load(const IniFile& file);
  // Writes the section, keys in order.
  void save(IniFile& file) const;
  // The switch changed; its stored number becomes the incoming value.
  void storeSwapInput(TData in) { stored_[kSwapInput] = in.toInt(); }
  void storeSwapOutput(TData in) { stored_[kSwapOutput] = in.toInt(); }
  void storeDsp(TData in) { stored_[kDsp] = in.toInt(); }

  std::int32_t storedSwapInput() const { return stored_[kSwapInput]; }
  std::int32_t storedSwapOutput() const { return stored_[kSwapOutput]; }
  std::int32_t storedDsp() const { return stored_[kDsp]; }
  // By key order: L_Rin, L_Rout, DSP.
  std::int32_t stored(std::size_t index) const { return stored_.at(index); }

 private:
  static constexpr std::size_t kSwapInput = 0, kSwapOutput = 1, kDsp = 2;  // key order
  std::array<std::int32_t, 3> stored_{};
};

}  // namespace orv
