#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "base/Elements.h"
#include "base/Params.h"
#include "base/SampleBuffer.h"

using namespace orv;

TEST(TDataConversion, TableOfKinds) {
  struct Row {
    TData value;
    std::int32_t asInt;
    double asReal;
    std::int32_t asIndex;
  };
  const std::vector<Row> rows = {
      {TData::ofInt(7), 7, 7.0, 7},
      {TData::ofInt(-3), -3, -3.0, -3},
      {TData::ofReal(2.5), 2, 2.5, 2},  // ties to even
      {TData::ofReal(3.5), 4, 3.5, 4},  // ties to even
      {TData::ofReal(-2.5), -2, -2.5, -2},
      {TData::ofReal(1.9), 2, 1.9, 2},
      {TData::ofString("42"), 42, 42.0, 42},
      {TData::ofString("-12.75"), -12, -12.75, -12},
      {TData::ofString("1e3"), 1, 1000.0, 1},
      {TData::ofString(""), 0, 0.0, -1},
      {TData::ofString("abc"), 0, 0.0, -1},
      {TData::ofString("nan"), 0, 0.0, -1},
      {TData::ofString("-inf"), 0, 0.0, -1},
      {TData::ofString(".5"), 0, 0.5, -1},
      {TData{}, 0, 0.0, -1},
      {TData::breakValue(), 0, 0.0, -1},
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(rows[r].value.toInt(), rows[r].asInt);
    EXPECT_DOUBLE_EQ(rows[r].value.toReal(), rows[r].asReal);
    EXPECT_EQ(rows[r].value.toIndex(), rows[r].asIndex);
  }
}

TEST(TDataConversion, HugeRealsSaturateInsteadOfOverflowing) {
  EXPECT_EQ(TData::ofReal(1e12).toInt(), 2147483647);
  EXPECT_EQ(TData::ofReal(-1e12).toInt(), -2147483647 - 1);
  EXPECT_EQ(TData::ofReal(std::nan("")).toInt(), 0);
  EXPECT_EQ(TData::ofString("1e999").toInt(), 1);
  EXPECT_EQ(TData::ofString("1e999").toReal(), HUGE_VAL);
  EXPECT_EQ(TData::ofString("-1e999").toReal(), -HUGE_VAL);
  EXPECT_EQ(TData::ofString("1e-999").toReal(), 0.0);
}

namespace {
struct Counter {
  std::vector<int> seen;
  void work(TData& d) { seen.push_back(d.toInt()); }
};
struct ValueSource {
  TData value;
  void var(TData& out) { out = value; }
};
}  // namespace

TEST(Links, UnconnectedEventDoesNothingAndUnconnectedPinGivesBreak) {
  EventLink none;
  fire(none, TData::ofInt(1));  // must not crash
  DataPin pin;
  EXPECT_TRUE(pin.pull().isBreak());
}

TEST(Links, HubFiresOutputsInOrderEachWithItsOwnCopy) {
  std::vector<int> order;
  auto consume = [&order](TData& d) {
    order.push_back(d.toInt());
    d = TData::ofInt(99);  // a consumer changing its copy must not affect the next
  };
  Hub<3> hub;
  hub.out[0] = EventLink::toCallable(consume);
  hub.out[2] = EventLink::toCallable(consume);  // output 1 left unconnected: skipped
  TData v = TData::ofInt(5);
  hub.in(v);
  EXPECT_EQ(order, (std::vector<int>{5, 5}));
}

TEST(Links, SplitterAndConstantAnswerPullsWithCopies) {
  Constant c = Constant::ofInt(24000);
  DataSplitter split;
  split.input = c.var();
  DataPin a, b;
  a = split.output();
  b = split.output();
  EXPECT_EQ(a.pull().toInt(), 24000);
  EXPECT_EQ(b.pull().toInt(), 24000);
}

// A block may pull such a pin once for many frames: only a pull that reads a
// number held in memory qualifies, followed through containers' pins as
// they are linked at the moment of asking.
TEST(Links, APinTellsWhetherItsPullOnlyReadsANumberHeldInMemory) {
  std::atomic<double> real{0.5};
  std::atomic<std::int32_t> integer{3};
  Constant constant = Constant::ofReal(1.5);
  Constant breaking(TData::breakValue());
  ValueSource computed{TData::ofReal(2.0)};
  DataPin pin;
  EXPECT_FALSE(pin.readsStoredNumber());  // unconnected: the incoming chain, consumed per pull
  const struct {
    const char* what;
    EventLink link;
    bool stored;
  } sources[] = {
      {"atomic real", EventLink::toValue(real), true},
      {"atomic integer", EventLink::toValue(integer), true},
      {"constant", constant.var(), true},
      {"constant Break", breaking.var(), false},
      {"member function", EventLink::to<&ValueSource::var>(computed), false},
  };
  // The block's pin forwards to a container's, which forwards to its own
  // container's, which is linked to the source only after both were wired.
  DataPin outer, inner;
  inner = pullFrom(outer);
  pin = pullFrom(inner);
  for (const auto& s : sources) {
    SCOPED_TRACE(s.what);
    outer = s.link;
    EXPECT_EQ(outer.readsStoredNumber(), s.stored);
    EXPECT_EQ(pin.readsStoredNumber(), s.stored);
  }
  // Pins forwarding to each other in a loop: not followed for ever.
  outer = pullFrom(pin);
  EXPECT_FALSE(pin.readsStoredNumber());
  // The stored sources still answer pulls with their numbers.
  DataPin direct;
  direct = EventLink::toValue(real);
  real = 0.25;
  EXPECT_EQ(direct.pull().toReal(), 0.25);
  direct = EventLink::toValue(integer);
  EXPECT_EQ(direct.pull().toInt(), 3);
  direct = constant.var();
  constant.data = TData::ofReal(4.5);
  EXPECT_EQ(direct.pull().toReal(), 4.5);
}

TEST(ParameterReads, IntegerRules) {
  ValueSource zero{TData::ofInt(0)};
  DataPin connected;
  connected = EventLink::to<&ValueSource::var>(zero);
  DataPin unconnected;

  TData second = TData::ofInt(20);
  TData chain = TData::ofInt(10);
  chain.next = &second;

  // A connected pin wins even when it yields 0, and the chain is untouched.
  EXPECT_EQ(readIntParam(chain, connected, 0), 0);
  EXPECT_EQ(chain.toInt(), 10);
  // A non-zero default wins over the chain.
  EXPECT_EQ(readIntParam(chain, unconnected, 7), 7);
  EXPECT_EQ(chain.toInt(), 10);
  // Zero default: successive reads consume successive chain values.
  EXPECT_EQ(readIntParam(chain, unconnected, 0), 10);
  EXPECT_EQ(readIntParam(chain, unconnected, 0), 20);
  EXPECT_TRUE(chain.isNull());
  EXPECT_EQ(readIntParam(chain, unconnected, 0), 0);
  // A real arriving on an integer read is rounded half to even.
  TData real = TData::ofReal(2.5);
  EXPECT_EQ(readIntParam(real, unconnected, 0), 2);
}

TEST(ParameterReads, RealRules) {
  DataPin unconnected;
  TData chain = TData::ofReal(2.0);
  // A real default that is not 0 wins over the chain.
  EXPECT_DOUBLE_EQ(readRealParam(chain, unconnected, 0.5), 0.5);
  EXPECT_DOUBLE_EQ(chain.toReal(), 2.0);
  EXPECT_DOUBLE_EQ(readRealParam(chain, unconnected, 0.0), 2.0);
  EXPECT_TRUE(chain.isNull());
  EXPECT_DOUBLE_EQ(readRealParam(chain, unconnected, 0.0), 0.0);

  ValueSource brk{TData::breakValue()};
  DataPin breaking;
  breaking = EventLink::to<&ValueSource::var>(brk);
  TData in = TData::ofInt(3);
  // A connected pin that yields Break falls through to the other rules.
  EXPECT_DOUBLE_EQ(readRealParam(in, breaking, 0.0), 3.0);
}

TEST(ParameterReads, ArrayOnlyFromAConnectedPinYieldingAnArray) {
  SampleBuffer buf;
  DataPin pin;
  EXPECT_EQ(readArrayParam(pin), nullptr);
  pin = EventLink::to<&SampleBuffer::samplesVar>(buf);
  EXPECT_EQ(readArrayParam(pin), &buf.handle());
  ValueSource notArray{TData::ofInt(1)};
  pin = EventLink::to<&ValueSource::var>(notArray);
  EXPECT_EQ(readArrayParam(pin), nullptr);
}

TEST(SampleBufferHandle, GetSetCountAddAndOutOfRange) {
  SampleBuffer buf;
  for (int i = 0; i < SampleBuffer::kSize; ++i) ASSERT_EQ(buf[i], 0);
  buf.setFramesPerBlock(2048);
  ArrayHandle& h = buf.handle();
  EXPECT_EQ(h.count(), 2048);

  h.set(TData::ofInt(20000), TData::ofInt(5));
  EXPECT_EQ(buf[20000], 5);
  h.set(TData::ofReal(3.5), TData::ofReal(2.5));  // index 4, value 2
  EXPECT_EQ(buf[4], 2);
  h.set(TData::ofInt(1), TData::ofReal(3.5));
  EXPECT_EQ(buf[1], 4);
  h.set(TData::ofString("7"), TData::ofInt(-9));
  EXPECT_EQ(h.get(TData::ofInt(7)).toInt(), -9);
  EXPECT_EQ(h.get(TData::ofInt(7)).kind, DataKind::Integer);

  // Outside 0..20000: the set is ignored, the get reads 0.
  h.set(TData::ofInt(20001), TData::ofInt(1));
  h.set(TData::ofInt(-1), TData::ofInt(1));
  h.set(TData::ofString("x"), TData::ofInt(1));
  EXPECT_EQ(h.get(TData::ofInt(20001)).toInt(), 0);
  EXPECT_EQ(h.get(TData::ofInt(-1)).toInt(), 0);
  h.add(TData::ofInt(1));
  int nonZero = 0;
  for (int i = 0; i < SampleBuffer::kSize; ++i) nonZero += buf[i] != 0;
  EXPECT_EQ(nonZero, 4);

  SampleAccess fast(h);
  fast.set(20001, 1);
  EXPECT_EQ(fast.get(20001), 0);
  EXPECT_EQ(fast.get(20000), 5);
}

namespace {

// Round to nearest, ties to even, written from floor() and the parity of the
// lower neighbour; saturating, NaN to 0.
std::int32_t referenceRoundHalfEven(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  const double below = std::floor(v);
  const double rest = v - below;  // exact: both lie within one binade step of v
  const auto lower = static_cast<std::int64_t>(below);
  std::int64_t r = lower;
  if (rest > 0.5 || (rest == 0.5 && lower % 2 != 0)) r = lower + 1;
  return static_cast<std::int32_t>(r);
}

}  // namespace

TEST(RoundHalfEven, TiesGoToEvenBothSignsAndTheInt32RangeSaturates) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    double v;
    std::int32_t want;
  };
  const std::vector<Row> rows = {
      {0.0, 0},
      {-0.0, 0},
      {0.5, 0},
      {-0.5, 0},
      {1.5, 2},
      {-1.5, -2},
      {2.5, 2},
      {-2.5, -2},
      {32766.5, 32766},
      {-32767.5, -32768},
      {0.49999999999999994, 0},
      {-0.5000000000000001, -1},
      {std::numeric_limits<double>::denorm_min(), 0},
      {-std::numeric_limits<double>::denorm_min(), 0},
      {2147483645.5, 2147483646},
      {2147483646.5, 2147483646},
      {2147483646.9, 2147483647},
      {2147483647.0, 2147483647},
      {1e300, 2147483647},
      {inf, 2147483647},
      {-2147483646.5, -2147483646},
      {-2147483647.5, -2147483647 - 1},
      {-2147483648.0, -2147483647 - 1},
      {-2147483649.7, -2147483647 - 1},
      {-inf, -2147483647 - 1},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {-std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(roundHalfEven(r.v), r.want) << r.v;
    EXPECT_EQ(referenceRoundHalfEven(r.v), r.want) << r.v;  // the reference agrees with the table
  }
  // Random halves and arbitrary values over the whole int32 range and past it.
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<std::int64_t> whole(-2200000000LL, 2200000000LL);
  std::uniform_real_distribution<double> fraction(0.0, 1.0);
  for (int i = 0; i < 200000; ++i) {
    const double v = static_cast<double>(whole(rng)) + (i % 2 ? 0.5 : fraction(rng));
    ASSERT_EQ(roundHalfEven(v), referenceRoundHalfEven(v)) << v;
    ASSERT_EQ(roundHalfEven(-v), referenceRoundHalfEven(-v)) << -v;
  }
}
