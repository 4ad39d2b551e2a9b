/*
 * Drives the settings model end to end. Settings holds one SettingModel per key, grouped into
 * SettingsWindowModel windows. Each setting has a slider position, a block value read by the audio
 * chains, a shown text and a stored value. Program mimics start-up and exit: it loads an IniFile
 * into the settings, then at exit reloads the file from disk, saves over it and writes it back.
 * The tests cover defaults, clamping and scaling on load, typed-entry verdicts, the order of
 * change events, and whole reads of block values from another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "settings/ChannelSettings.h"
#include "settings/Settings.h"
#include "support/TempFolder.h"

namespace orv {
namespace {

using test::readText;
using test::TempFolder;
using test::writeText;

// The settings side of the program's start-up and exit: every window loads
// in order, then the switch store; at exit the same for the saves, into the
// file as it is on disk then.
struct Program {
  // One Settings object shared by every window the tests open through window().
  Settings settings;

  // A missing file is not an error here: IniFile::load succeeds, and the first test relies on
  // that.
  void startUp(const std::filesystem::path& path) {
    auto loaded = IniFile::load(path);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    settings.load(*loaded);
  }
  // Reloads the file as it is on disk at exit, rather than reusing what startUp read, before
  // saving the settings over it.
  void exit(const std::filesystem::path& path) {
    auto loaded = IniFile::load(path);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    settings.save(*loaded);
    const Status saved = loaded->save(path);
    ASSERT_TRUE(saved.ok()) << saved.message();
  }
  SettingsWindowModel& window(SettingsOwner owner) { return settings.window(owner); }
  // An unknown section/key fails the test but falls back to RXin, so the caller never dereferences
  // an empty optional.
  SettingModel& get(std::string_view section, std::string_view key) {
    auto found = Settings::find(section, key);
    EXPECT_TRUE(found) << section << '/' << key;
    return settings[found.value_or(SettingKey::RXin)];
  }
};

// What a change event delivered, and what the window showed at that moment.
struct Recorder {
  std::vector<TData> values;
  // Copies each delivered value so it can be checked after the event returns.
  void operator()(TData& d) { values.push_back(d); }
};

// Connects a fresh DataPin to the link and pulls the current value, the way a chain reads a block
// value.
double pullReal(const EventLink& var) {
  DataPin pin;
  pin = var;
  return pin.pull().toReal();
}

// The table holds 43 keys; the three L_R switches make up the 46 the saved text must contain.
TEST(SettingsRoundTrip, MissingFileGivesTheMinimumsOrOwnDefaultsAndWritesAll46Keys) {
  TempFolder dir;
  const auto path = dir / "Settings.ini";
  Program program;
  program.startUp(path);

  struct Expected {
    const char* section;
    const char* key;
    std::int32_t position;
    bool integer;
    double block;
  };
  // Each block value follows from the position by a key-specific scale. RXin 5 gives 0.05
  // (hundredths), Ampl 5 gives 0.005 (thousandths), NGLevel 1 gives 32, and Equaliser 20 gives
  // gain 1.0, which is 0 dB.
  const Expected expected[] = {
      {"IN_OUT", "RXin", 5, false, 0.05},
      {"IN_OUT", "RXout", 5, false, 0.05},
      {"IN_OUT", "TXin", 5, false, 0.05},
      {"IN_OUT", "TXout", 5, false, 0.05},
      {"FILTERS", "CWmin", 50, true, 50},
      {"FILTERS", "CWmax", 50, true, 50},
      {"FILTERS", "SSBmin", 50, true, 50},
      {"FILTERS", "SSBmax", 100, true, 100},
      {"FILTERS", "TXmin", 50, true, 50},
      {"FILTERS", "TXmax", 500, true, 500},
      {"NOTCH", "Order", 1, true, 1},
      {"NOTCH", "Mu", 5, false, 0.05},
      {"NOTCH", "Delay", 1, true, 1},
      {"NR", "Order", 1, true, 1},
      {"NR", "Mu", 5, false, 0.05},
      {"NR", "Delay", 1, true, 1},
      // Keys that came later have their own defaults: the predictor, 20 dB.
      {"NR", "Mode", 0, true, 0},
      {"NR", "Reduction", 20, true, 20},
      {"NB", "NBLevel", 2, true, 2},
      {"2TONE", "Tone1", 100, true, 100},
      {"2TONE", "Tone2", 100, true, 100},
      {"2TONE", "Ampl", 5, false, 0.005},
      {"Compressor", "Tresh", 0, false, 0},
      {"Compressor", "Slope", 0, false, 0},
      {"Compressor", "Attach", 1, false, 0.1},
      {"Compressor", "Release", 50, false, 50},
      {"Compressor", "Gain", 2, false, 0.2},
      {"Equaliser", "k1", 20, false, 1.0},
      {"Equaliser", "k2", 20, false, 1.0},
      {"Equaliser", "k3", 20, false, 1.0},
      {"Equaliser", "k4", 20, false, 1.0},
      {"Equaliser", "k5", 20, false, 1.0},
      {"Equaliser", "k6", 20, false, 1.0},
      {"AGC", "AGCTime", 1, false, 0.05},
      {"AGC", "AGCLevel", 10, true, 10},
      {"NG", "NGLevel", 1, true, 32},
      {"CLIP", "CLLevel", 1, false, 0.0002},
      {"CLIP", "CLGain", 1, true, 1},
      {"CLIP", "PhLimON", 0, true, 0},
      {"CLIP", "PhLim", 1, false, 0.0002},
      {"CLIP", "PhLimGain", 1, true, 1},
      {"DSP", "RXLevel", 1, true, 1},
      {"DSP", "TXLevel", 1, true, 1},
  };
  for (const Expected& e : expected) {
    SettingModel& s = program.get(e.section, e.key);
    TData b = s.blockValue();
    EXPECT_EQ(s.position(), e.position) << e.section << '/' << e.key;
    EXPECT_EQ(b.kind, e.integer ? DataKind::Integer : DataKind::Real) << e.section << '/' << e.key;
    EXPECT_EQ(b.toReal(), e.block) << e.section << '/' << e.key;
  }
  EXPECT_EQ(program.settings.channel.storedSwapInput(), 0);

  program.exit(path);
  // The saved text is not always the block value. The equaliser writes dB (0 for position 20).
  // Compressor keys write the slider position, so Attach writes 1 while its block is 0.1.
  EXPECT_EQ(readText(path),
            "[IN_OUT]\nRXin=0.05\nRXout=0.05\nTXin=0.05\nTXout=0.05\n"
            "[FILTERS]\nCWmin=50\nCWmax=50\nSSBmin=50\nSSBmax=100\nTXmin=50\nTXmax=500\n"
            "[NOTCH]\nOrder=1\nMu=0.05\nDelay=1\n"
            "[NR]\nOrder=1\nMu=0.05\nDelay=1\nMode=0\nReduction=20\n"
            "[NB]\nNBLevel=2\n"
            "[2TONE]\nTone1=100\nTone2=100\nAmpl=0.005\n"
            "[Compressor]\nTresh=0\nSlope=0\nAttach=1\nRelease=50\nGain=2\n"
            "[Equaliser]\nk1=0\nk2=0\nk3=0\nk4=0\nk5=0\nk6=0\n"
            "[AGC]\nAGCTime=1\nAGCLevel=10\n"
            "[NG]\nNGLevel=1\n"
            "[CLIP]\nCLLevel=1\nCLGain=1\nPhLimON=0\nPhLim=1\nPhLimGain=1\n"
            "[DSP]\nRXLevel=1\nTXLevel=1\n"
            "[L_R]\nL_Rin=0\nL_Rout=0\nDSP=0\n");
}

// Each line exercises one load rule. Order 75 clamps to 50. RXin 0.333 takes the nearest position,
// 33. k3 at -25 dB and k5 at the int32 minimum both clamp to -20 dB, position 40. NBLevel "junk"
// falls back to 2.
TEST(SettingsRoundTrip, StoredValuesAreClampedScaledAndWrittenBackClean) {
  TempFolder dir;
  const auto path = dir / "Settings.ini";
  writeText(path,
            "[NOTCH]\nOrder=75\n"
            "[IN_OUT]\nRXin=0.333\n"
            "[Equaliser]\nk3=-25\nk5=-2147483648\n"
            "[FILTERS]\nCWmax=1234.5\nSSBmin=12.7\n"
            "[NB]\nNBLevel=junk\n");
  Program program;
  program.startUp(path);

  SettingModel& order = program.get("NOTCH", "Order");
  EXPECT_EQ(order.position(), 50);
  EXPECT_EQ(order.blockValue().toInt(), 50);

  SettingModel& rxIn = program.get("IN_OUT", "RXin");
  EXPECT_EQ(rxIn.position(), 33);
  EXPECT_EQ(rxIn.blockValue().toReal(), 0.33);
  EXPECT_EQ(rxIn.shownText(), "0.33");

  SettingModel& k3 = program.get("Equaliser", "k3");
  EXPECT_EQ(k3.position(), 40);
  EXPECT_EQ(k3.shownText(), "-20");
  EXPECT_DOUBLE_EQ(k3.blockValue().toReal(), 0.1);
  // The gain is compared exactly against exp(dB/20 · ln 10), so the model must compute it by this
  // same expression for -20 dB.
  EXPECT_EQ(k3.blockValue().toReal(), std::exp((-20 / 20.0) * std::log(10.0)));
  EXPECT_EQ(program.get("Equaliser", "k5").position(), 40);

  // A real key shown in an integer field: the position rounds ties to even,
  // and the field's integer is what gets stored.
  EXPECT_EQ(program.get("FILTERS", "CWmax").position(), 1234);
  EXPECT_EQ(program.get("FILTERS", "SSBmin").position(), 50);  // 12.7 reads 12, clamped
  EXPECT_EQ(program.get("NB", "NBLevel").position(), 2);

  program.exit(path);
  IniFile written = IniFile::load(path).valueOr(IniFile{});
  EXPECT_EQ(written.read("NOTCH", "Order"), "50");
  EXPECT_EQ(written.read("IN_OUT", "RXin"), "0.33");
  EXPECT_EQ(written.read("Equaliser", "k3"), "-20");
  EXPECT_EQ(written.read("Equaliser", "k5"), "-20");
  EXPECT_EQ(written.read("FILTERS", "CWmax"), "1234");
  EXPECT_EQ(written.read("NB", "NBLevel"), "2");
}

// Ampl is stored in thousandths. These inputs give exact halves, which round to even: 12.5 to 12,
// 13.5 to 14 and 6.5 to 6. The ASSERT confirms each product really is a tie in binary.
TEST(SettingsRoundTrip, AmplitudeThousandfoldRoundsTiesToEven) {
  struct Case {
    const char* text;
    double thousandfold;  // exact in binary: a genuine tie
    std::int32_t position;
  };
  const Case cases[] = {{"0.0125", 12.5, 12}, {"0.0135", 13.5, 14}, {"0.0065", 6.5, 6}};
  for (const Case& c : cases) {
    ASSERT_EQ(1000.0 * std::stod(c.text), c.thousandfold) << c.text;
    IniFile f = IniFile::parse(std::string("[2TONE]\nAmpl=") + c.text + "\n");
    Settings store;
    store.load(f);
    SettingModel& ampl = store[SettingKey::Ampl];
    EXPECT_EQ(ampl.position(), c.position) << c.text;
    EXPECT_EQ(ampl.blockValue().toReal(), c.position / 1000.0) << c.text;
  }
}

// The block value stays the raw position, while the text shows a fraction of 32767. For example,
// 32767 shows "1" and 20000 shows "0.61".
TEST(SettingsModel, AgcLevelShowsAFractionOfFullScale) {
  Settings store;
  SettingsWindowModel& agc = store.window(SettingsOwner::AgcWindow);
  const std::size_t level = *agc.indexOf("AGCLevel");
  struct Case {
    std::int32_t position;
    const char* shown;
  };
  for (Case c :
       {Case{20000, "0.61"}, Case{32767, "1"}, Case{10, "0"}, Case{16513, "0.5"}, Case{16187, "0.5"}}) {
    agc.setPosition(level, c.position);
    EXPECT_EQ(agc.setting(level).shownText(), c.shown) << c.position;
    EXPECT_EQ(agc.setting(level).blockValue().toInt(), c.position);
  }
}

// For PhLimON, only "1" counts as on. A stored "2" shows the switch off with block 0, yet saving
// writes the "2" back untouched. After two toggles the lamp is as before, and the save writes the
// plain 0 or 1 that the lamp shows.
TEST(SettingsModel, PhaseLimiterSwitchKeepsAnOddStoredNumberUntilOperated) {
  for (const char* stored : {"2", "1"}) {
    IniFile f = IniFile::parse(std::string("[CLIP]\nPhLimON=") + stored + "\n");
    Settings store;
    SettingsWindowModel& clip = store.window(SettingsOwner::LimiterWindow);
    const std::size_t sw = *clip.indexOf("PhLimON");
    clip.loadSettings(f);
    const bool on = std::string(stored) == "1";
    EXPECT_EQ(clip.setting(sw).switchOn(), on);
    EXPECT_EQ(clip.setting(sw).blockValue().toInt(), on ? 1 : 0);

    IniFile out;
    clip.saveSettings(out);
    EXPECT_EQ(out.read("CLIP", "PhLimON"), stored);

    clip.toggleSwitch(sw);
    clip.toggleSwitch(sw);  // two clicks: the lamp is back, the stored number follows it
    EXPECT_EQ(clip.setting(sw).switchOn(), on);
    clip.saveSettings(out);
    EXPECT_EQ(out.read("CLIP", "PhLimON"), on ? "1" : "0");
  }
}

// A valid typed value sets the block value and the position at once. NOTCH and NR each have their
// own Delay, so moving one leaves the other unchanged.
TEST(SettingsRoundTrip, TypedNumberTakesEffectAtOnceAndIsStoredForTheNextStartUp) {
  TempFolder dir;
  const auto path = dir / "Settings.ini";
  writeText(path, "[NOTCH]\nOrder=10\nDelay=3\n[NR]\nDelay=4\n");
  {
    Program program;
    program.startUp(path);
    SettingsWindowModel& notch = program.window(SettingsOwner::NotchWindow);
    EXPECT_EQ(notch.typeEntry(*notch.indexOf("Order"), "37"), EntryVerdict::Valid);
    EXPECT_EQ(notch.setting(*notch.indexOf("Order")).blockValue().toInt(), 37);
    EXPECT_EQ(notch.setting(*notch.indexOf("Order")).position(), 37);

    SettingsWindowModel& nr = program.window(SettingsOwner::NoiseReductionWindow);
    nr.setPosition(*nr.indexOf("Delay"), 7);  // the other window's Delay is its own
    EXPECT_EQ(notch.setting(*notch.indexOf("Delay")).position(), 3);
    program.exit(path);
  }
  IniFile written = IniFile::load(path).valueOr(IniFile{});
  EXPECT_EQ(written.read("NOTCH", "Order"), "37");
  EXPECT_EQ(written.read("NOTCH", "Delay"), "3");
  EXPECT_EQ(written.read("NR", "Delay"), "7");

  Program restarted;
  restarted.startUp(path);
  EXPECT_EQ(restarted.get("NOTCH", "Order").position(), 37);
  EXPECT_EQ(restarted.get("NOTCH", "Order").blockValue().toInt(), 37);
  EXPECT_EQ(restarted.get("NOTCH", "Delay").position(), 3);
  EXPECT_EQ(restarted.get("NR", "Delay").position(), 7);
}

// A typed number moves the slider where the next load would put it (clamped),
// the block value follows at once, and the field left shows the value in
// effect, which is then also what a save writes.
TEST(SettingsModel, TypedNumberMovesTheSliderAndTheLeftFieldShowsTheValueInEffect) {
  struct Case {
    SettingKey key;
    const char* typed;
    std::int32_t position;
    double block;
    const char* left;  // the field's text once left
    const char* saved;
  };
  // Typed values are clamped and moved to the nearest position. "2.5e1" is 25, which clamps to 1.0
  // at position 100. CWmax 3000 clamps to 2000. k1 "7" dB lands on position 13, that is 20 minus
  // 7. Gain "9" clamps to 5.0 at position 50, which is also the saved value.
  const Case cases[] = {
      {SettingKey::RXin, "0.5", 50, 0.5, "0.5", "0.5"},
      {SettingKey::RXin, "2.5e1", 100, 1.0, "1", "1"},        // clamped to the top
      {SettingKey::RXin, "0.555", 56, 0.56, "0.56", "0.56"},  // the nearest position
      {SettingKey::CWmax, "3000", 2000, 2000, "2000", "2000"},
      {SettingKey::NotchOrder, "-4", 1, 1, "1", "1"},
      {SettingKey::Ampl, "0.02", 20, 0.02, "0.02", "0.02"},
      {SettingKey::k1, "7", 13, std::exp((7 / 20.0) * std::log(10.0)), "7", "7"},
      {SettingKey::Attack, "0.5", 5, 0.5, "0.5", "5"},  // the compressor stores its position
      {SettingKey::Gain, "9", 50, 5.0, "5", "50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Settings store;
    store.load(IniFile{});
    EXPECT_EQ(store.typeEntry(c.key, c.typed), EntryVerdict::Valid);
    EXPECT_EQ(store[c.key].position(), c.position);
    EXPECT_DOUBLE_EQ(store[c.key].blockValue().toReal(), c.block);
    // While the field has focus it shows the text as typed; leaveEntry replaces it with the value
    // in effect.
    EXPECT_EQ(store[c.key].shownText(), c.typed);  // as typed while the user is in the field
    store.leaveEntry(c.key);
    EXPECT_EQ(store[c.key].shownText(), c.left);
    IniFile f;
    store.save(f);
    EXPECT_EQ(f.read(settingSpec(c.key).section, settingSpec(c.key).key), c.saved);
  }
}

// In the AGC, noise gate and limiter windows, every field except switches refuses typing. Neither
// the text nor the block value changes, and the saved file stays byte for byte the same.
TEST(SettingsModel, DisplayOnlyFieldsRefuseTyping) {
  IniFile initial = IniFile::parse("[AGC]\nAGCTime=7\n[NG]\nNGLevel=300\n[CLIP]\nCLLevel=20\nCLGain=5\n");
  Settings store;
  store.load(initial);
  IniFile before;
  store.save(before);

  for (SettingsOwner owner :
       {SettingsOwner::AgcWindow, SettingsOwner::NoiseGateWindow, SettingsOwner::LimiterWindow}) {
    SettingsWindowModel& w = store.window(owner);
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (w.setting(i).spec().binding == Binding::Switch) continue;
      const TData block = w.setting(i).blockValue();
      const std::string shown = w.setting(i).shownText();
      EXPECT_EQ(w.typeEntry(i, "5"), EntryVerdict::Refused);
      EXPECT_EQ(w.setting(i).shownText(), shown);
      EXPECT_EQ(w.setting(i).blockValue().toReal(), block.toReal());
    }
  }
  IniFile after;
  store.save(after);
  EXPECT_EQ(after.text(), before.text());
}

// The event carries the real 75, and the block value already reads 75 when the handler runs.
TEST(SettingsModel, CompressorTypingMovesTheSliderBeforeChangedIsRaised) {
  Settings store;
  SettingsWindowModel& comp = store.window(SettingsOwner::CompressorWindow);
  comp.loadSettings(IniFile::parse("[Compressor]\nTresh=40\n"));
  const std::size_t threshold = *comp.indexOf("Tresh");
  std::vector<double> blockAtEvent;
  std::vector<TData> numbers;
  auto consumer = [&](TData& d) {
    numbers.push_back(d);
    blockAtEvent.push_back(comp.setting(threshold).blockValue().toReal());
  };
  comp.event(kChanged) = EventLink::toCallable(consumer);

  EXPECT_EQ(comp.typeEntry(threshold, "75"), EntryVerdict::Valid);
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(numbers[0].kind, DataKind::Real);
  EXPECT_EQ(numbers[0].real, 75.0);
  EXPECT_EQ(blockAtEvent[0], 75.0);
  EXPECT_EQ(comp.setting(threshold).position(), 75);
  EXPECT_EQ(comp.setting(threshold).stored(), StoredValue::ofInteger(75));
}

// The handler snapshots the pulled gain, the text and the stored value, which shows all three are
// updated before the event fires.
TEST(SettingsModel, ChangeEventArrivesAfterBlockValueShownNumberAndStoredValue) {
  Settings store;
  SettingsWindowModel& eq = store.window(SettingsOwner::EqualiserWindow);
  const std::size_t k2 = *eq.indexOf("k2");
  struct Seen {
    TData value;
    double gain;
    std::string shown;
    StoredValue stored;
  };
  std::vector<Seen> seen;
  auto consumer = [&](TData& d) {
    const SettingModel& s = eq.setting(k2);
    seen.push_back({d, pullReal(eq.var(k2)), s.shownText(), s.stored()});
  };
  eq.event(kChanged) = EventLink::toCallable(consumer);

  // The event carries dB = 20 − position, so position 30 gives −10 and position 0 gives +20 dB, a
  // gain of 10.
  eq.setPosition(k2, 30);  // 10 dB down
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].value.kind, DataKind::Integer);
  EXPECT_EQ(seen[0].value.integer, -10);
  EXPECT_EQ(seen[0].gain, std::exp((-10 / 20.0) * std::log(10.0)));
  EXPECT_NEAR(seen[0].gain, 0.316227766016838, 1e-14);
  EXPECT_EQ(seen[0].shown, "-10");
  EXPECT_EQ(seen[0].stored, StoredValue::ofInteger(-10));

  eq.setPosition(k2, 0);  // top of the slider: +20 dB
  EXPECT_DOUBLE_EQ(seen.back().gain, 10.0);
}

// Loading raises one event per filter edge on its chain: four edges on the receive chain and two
// on the transmit chain.
TEST(SettingsModel, FilterEdgesReportToTheirOwnChain) {
  Settings store;
  SettingsWindowModel& filters = store.window(SettingsOwner::FiltersWindow);
  Recorder rx, tx;
  filters.event(kRxFiltersChanged) = EventLink::toCallable(rx);
  filters.event(kTxFiltersChanged) = EventLink::toCallable(tx);

  filters.loadSettings(IniFile{});
  EXPECT_EQ(rx.values.size(), 4u);  // CWmin, CWmax, SSBmin, SSBmax
  EXPECT_EQ(tx.values.size(), 2u);  // TXmin, TXmax
  rx.values.clear();
  tx.values.clear();

  filters.setPosition(*filters.indexOf("SSBmax"), 2700);
  // "$64" is read as hex, so 100 is raised on the transmit chain and stored.
  filters.typeEntry(*filters.indexOf("TXmin"), "$64");
  filters.typeEntry(*filters.indexOf("CWmax"), "12x");  // refused: nothing raised
  filters.typeEntry(*filters.indexOf("CWmin"), "-");    // pending: nothing raised
  // The emptied field shows "0", but CWmin keeps its stored 50, and no event is raised.
  filters.typeEntry(*filters.indexOf("CWmin"), "");     // emptied: shows 0, nothing raised
  ASSERT_EQ(rx.values.size(), 1u);
  EXPECT_EQ(rx.values[0].kind, DataKind::Integer);
  EXPECT_EQ(rx.values[0].integer, 2700);
  ASSERT_EQ(tx.values.size(), 1u);
  EXPECT_EQ(tx.values[0].integer, 100);
  EXPECT_EQ(filters.setting(*filters.indexOf("TXmin")).stored(), StoredValue::ofInteger(100));
  EXPECT_EQ(filters.setting(*filters.indexOf("TXmin")).position(), 100);
  EXPECT_EQ(filters.setting(*filters.indexOf("CWmin")).shownText(), "0");
  EXPECT_EQ(filters.setting(*filters.indexOf("CWmin")).stored(), StoredValue::ofInteger(50));
}

// A refused text leaves the last shown text. "-" is pending and is shown as typed. An emptied
// field shows "0". In every case the stored value stays 12.
TEST(SettingsModel, EntryFieldKeepsItsLastTextWhenATextIsRefused) {
  Settings store;
  SettingsWindowModel& notch = store.window(SettingsOwner::NotchWindow);
  const std::size_t order = *notch.indexOf("Order");
  notch.typeEntry(order, "12");
  EXPECT_EQ(notch.typeEntry(order, "12a"), EntryVerdict::Refused);
  EXPECT_EQ(notch.setting(order).shownText(), "12");
  EXPECT_EQ(notch.typeEntry(order, "-"), EntryVerdict::Pending);
  EXPECT_EQ(notch.setting(order).shownText(), "-");
  EXPECT_EQ(notch.setting(order).stored(), StoredValue::ofInteger(12));
  EXPECT_EQ(notch.typeEntry(order, ""), EntryVerdict::Emptied);
  EXPECT_EQ(notch.setting(order).shownText(), "0");
  EXPECT_EQ(notch.setting(order).stored(), StoredValue::ofInteger(12));
}

// The load raises three events in the order Tone1, Ampl, Tone2, so the amplitude is applied
// between the two tones.
TEST(SettingsModel, TwoToneLoadAppliesTheAmplitudeBetweenTheTones) {
  Settings store;
  SettingsWindowModel& twoTone = store.window(SettingsOwner::TwoToneWindow);
  Recorder changed;
  twoTone.event(kChanged) = EventLink::toCallable(changed);
  twoTone.loadSettings(IniFile::parse("[2TONE]\nTone1=1000\nTone2=1500\nAmpl=0.02\n"));
  ASSERT_EQ(changed.values.size(), 3u);
  EXPECT_EQ(changed.values[0].kind, DataKind::Integer);
  EXPECT_EQ(changed.values[0].integer, 1000);
  EXPECT_EQ(changed.values[1].kind, DataKind::Real);
  EXPECT_EQ(changed.values[1].real, 0.02);
  EXPECT_EQ(changed.values[2].integer, 1500);
}

// Every setPosition raises an event, even a repeat of 7. The Attach block is position/10, so 2000
// clamps to 1000 and gives 100.0.
TEST(SettingsModel, SliderDragRaisesOneChangePerPosition) {
  Settings store;
  SettingsWindowModel& comp = store.window(SettingsOwner::CompressorWindow);
  Recorder changed;
  comp.event(kChanged) = EventLink::toCallable(changed);
  const std::size_t attack = *comp.indexOf("Attach");
  const std::vector<std::int32_t> drag{5, 6, 7, 7, 2000};  // last one beyond the end: clamped
  for (std::int32_t p : drag) comp.setPosition(attack, p);
  ASSERT_EQ(changed.values.size(), drag.size());
  EXPECT_EQ(changed.values[0].real, 0.5);
  EXPECT_EQ(changed.values[3].real, 0.7);
  EXPECT_EQ(changed.values[4].real, 100.0);
  EXPECT_EQ(comp.setting(attack).shownText(), "100");
  EXPECT_EQ(comp.setting(attack).stored(), StoredValue::ofInteger(1000));
}

// Before any load, the slider positions differ from the loaded defaults. The first In/Out slider
// is at 50 with the label "MIC VOL", and SSBmax is 2000 rather than 100.
TEST(SettingsModel, BeforeLoadTheWindowsShowTheirInitialState) {
  Settings store;
  const SettingsWindowModel& io = store.window(SettingsOwner::InOutWindow);
  EXPECT_EQ(io.setting(0).position(), 50);
  EXPECT_EQ(io.setting(0).shownText(), "MIC VOL");
  EXPECT_EQ(io.setting(0).blockValue().toReal(), 0.5);
  const SettingsWindowModel& comp = store.window(SettingsOwner::CompressorWindow);
  EXPECT_EQ(comp.setting(2).shownText(), "0.1");
  EXPECT_EQ(store.window(SettingsOwner::EqualiserWindow).setting(0).shownText(), "0");
  // What the receive chain reads before the load: the SSB edges and the delays.
  EXPECT_EQ(store[SettingKey::SSBmin].blockValue().toInt(), 50);
  EXPECT_EQ(store[SettingKey::SSBmax].blockValue().toInt(), 2000);
  // find ignores case, as "notch"/"delay" shows, and returns nullopt for an unknown key.
  EXPECT_EQ(store[*Settings::find("notch", "delay")].blockValue().toInt(), 1);
  EXPECT_EQ(Settings::find("NR", "Nothing"), std::nullopt);
}

// The chains read block values on the streaming thread while the user moves
// sliders: every read is a whole value of the setting (run under TSan).
TEST(SettingsModel, BlockValuesAreReadWholeFromAnotherThread) {
  // The loop sweeps RXin over positions 5–100 and k1 over 0–40. A torn read would give an RXin
  // value that is not an exact hundredth in [0.05, 1], or a gain outside 0.1–10 beyond a 0.1%
  // margin.
  Settings store;
  SettingsWindowModel& io = store.window(SettingsOwner::InOutWindow);
  SettingsWindowModel& eq = store.window(SettingsOwner::EqualiserWindow);
  DataPin rxIn, k1;
  rxIn = io.var(0);
  k1 = eq.var(0);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread streaming([&] {
    while (!stop.load()) {
      double v = rxIn.pull().toReal();
      double hundredfold = std::nearbyint(v * 100.0);
      if (hundredfold < 5 || hundredfold > 100 || v != hundredfold / 100.0) bad.fetch_add(1);
      double g = k1.pull().toReal();
      if (!(g >= 0.1 * 0.999 && g <= 10.0 * 1.001)) bad.fetch_add(1);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    io.setPosition(0, 5 + i % 96);
    eq.setPosition(0, i % 41);
  }
  stop.store(true);
  streaming.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace orv
