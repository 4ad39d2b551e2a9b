// The spectrum panel's picture, read back from its framebuffer (350 x 100,
// scale factor 1). Expected pixels come from the drawing's own definition:
// lines accumulated from their start values by fixed steps in normalised
// device coordinates, traces at y = 1 + 0.333 log10(|X| / 2500), labels at
// round(H - (y + 1) H / 2).

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "app/System.h"
#include "base/RealArray.h"
#include "gui/SpectrumPanel.h"
#include "gui/WindowFixture.h"
#include "support/AllocationCounter.h"

namespace orv::gui {
namespace {

using test::WindowTest;

constexpr int W = 350;
constexpr int H = 100;

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kGrey = qRgb(128, 128, 128);
const QRgb kYellowPx = qRgb(255, 255, 0);
const QRgb kMagentaPx = qRgb(255, 0, 255);
const QRgb kWhite = qRgb(255, 255, 255);

// Mesa's rasteriser puts a one-pixel line at window coordinate w into the
// pixel [ceil(w) - 1, ceil(w)): a line exactly on a pixel edge (the yellow
// centre line at 175.0) lands left of it, together with the grey line a hair
// left of the centre, which it covers.
int columnOf(double x) { return static_cast<int>(std::ceil((x + 1.0) * W / 2.0)) - 1; }
int rowOf(double y) { return H - static_cast<int>(std::ceil((y + 1.0) * H / 2.0)); }  // counted from the top

// Six positions: start, plus the step once per line, as float vertices.
std::vector<double> accumulate(double start, double step) {
  std::vector<double> v;
  double p = start;
  for (int k = 0; k < 6; ++k) v.push_back(static_cast<float>(p += step));
  return v;
}

struct LabelBox {
  const char* text;
  QRect box;
};
// Label n's top-left corner at (0, round(H - (y_n + 1) H / 2)); the box
// holds a 9-pixel font.
std::vector<LabelBox> labelBoxes() {
  const char* texts[] = {"-20dB", "-40dB", "-60dB", "-80dB", "-100dB"};
  const double ys[] = {0.75, 0.3864, 0.0228, -0.3408, -0.69};
  std::vector<LabelBox> boxes;
  for (int n = 0; n < 5; ++n)
    boxes.push_back({texts[n], QRect(0, static_cast<int>(std::nearbyint(H - (ys[n] + 1) * H / 2)), 40, 13)});
  return boxes;
}

// Unity gains on both chains and the usual pass bands.
const char* kSettings =
    "[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n"
    "[FILTERS]\nSSBmin=300\nSSBmax=2700\nTXmin=100\nTXmax=3000\nCWmin=400\nCWmax=800\n";

// A host window with the spectrum display at its place, shown.
struct PanelRig {
  std::unique_ptr<System> system = std::make_unique<System>();
  QWidget host;
  SpectrumArea* area = nullptr;
  QWidget* display = nullptr;

  PanelRig() {
    system->startUp(IniFile::parse(kSettings));
    host.resize(370, 160);
    area = createSpectrumDisplay(*system, &host);
    host.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The area decides what it holds once shown; the panel draws once its
    // own surface is on the screen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return area->display() != nullptr; }));
    display = area->display();
    if (SpectrumPanel* p = panel()) {
      EXPECT_TRUE(QTest::qWaitFor([p] { return p->drawsWithOpenGl(); }));
    }
  }
  SpectrumPanel* panel() { return qobject_cast<SpectrumPanel*>(display); }
  QImage frame() {
    QImage image = panel()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(image.size(), QSize(W, H));
    return image;
  }
  // Four blocks of a sine on one input through the block road (the chains'
  // filters settle), then one analysis tick.
  void tone(int channel, double hz, double amplitude) {
    long n = 0;
    for (int block = 0; block < 4; ++block) {
      std::int32_t* s = system->sampleBuffer().data();
      for (int f = 0; f < 2048; ++f, ++n) {
        s[2 * f + channel] = static_cast<std::int32_t>(
            std::lround(amplitude * std::sin(2.0 * std::numbers::pi * hz * n / 24000.0)));
        s[2 * f + 1 - channel] = 0;
      }
      system->runBlock();
    }
    system->timerTick();
    QApplication::processEvents();
  }
};

TEST(SpectrumPanel, BeforeStartShowsTheGridAndTheLabelsAndNoTrace) {
  PanelRig rig;
  ASSERT_TRUE(rig.panel()) << "no OpenGL under Xvfb";
  rig.system->timerTick();  // all-zero spectra
  const QImage frame = rig.frame();

  // The expected picture without labels, painted in the drawing order.
  std::vector<QRgb> expected(W * H, kBlack);
  for (double x : accumulate(-1.0, 0.16666666))
    for (int r = 0; r < H; ++r) expected[r * W + columnOf(x)] = kGrey;
  for (double y : accumulate(-1.0909, 0.3636))
    if (y < 1.0)
      for (int c = 0; c < W; ++c) expected[rowOf(y) * W + c] = kGrey;
  for (double x : accumulate(-0.16666666, 0.16666666))
    for (int r = 0; r < H; ++r) expected[r * W + columnOf(x)] = kYellowPx;

  // The figures the layout was drawn with.
  for (int c : {29, 58, 87, 116, 145}) EXPECT_EQ(expected[c], kGrey) << c;
  for (int c : {174, 204, 233, 262, 291, 320}) EXPECT_EQ(expected[c], kYellowPx) << c;
  for (int r : {13, 31, 50, 68, 86}) EXPECT_EQ(expected[r * W + 100], kGrey) << r;

  const auto labels = labelBoxes();
  int mismatches = 0;
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      const QRgb got = frame.pixel(c, r);
      const bool inLabel =
          std::any_of(labels.begin(), labels.end(), [&](const LabelBox& l) { return l.box.contains(c, r); });
      if (inLabel ? got != kWhite && got != expected[r * W + c] : got != expected[r * W + c]) {
        if (++mismatches < 10) ADD_FAILURE() << "pixel " << c << "," << r << ": " << std::hex << got;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);

  // Each label is there, its glyphs starting at its row.
  for (const LabelBox& l : labels) {
    int white = 0, top = H;
    for (int r = l.box.top(); r <= l.box.bottom(); ++r)
      for (int c = l.box.left(); c <= l.box.right(); ++c)
        if (frame.pixel(c, r) == kWhite) {
          ++white;
          top = std::min(top, r);
        }
    EXPECT_GT(white, 15) << l.text;
    EXPECT_LE(top - l.box.top(), 3) << l.text;
  }
}

TEST(SpectrumPanel, ATonePeaksAtItsColumnInItsChannelsHalfAndColour) {
  struct Row {
    int channel;
    double hz;
    QRgb colour;
    double x0;
    int firstColumn, lastColumn;  // where the trace lives
  };
  // 1500 Hz is bin 128 and 2250 Hz bin 192, both drawn: x = x0 + 2 bin / 1024.
  const Row rows[] = {{0, 1500.0, kYellowPx, -1.0, 0, W / 2 - 2}, {1, 2250.0, kMagentaPx, 0.0, 0, W - 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.hz);
    PanelRig rig;
    ASSERT_TRUE(rig.panel());
    rig.tone(row.channel, row.hz, 1000.0);
    const QImage frame = rig.frame();
    int peakRow = H, peakColumn = -1;
    for (int r = 0; r < H && peakColumn < 0; ++r)
      for (int c = row.firstColumn; c <= row.lastColumn; ++c)
        if (frame.pixel(c, r) == row.colour) {
          peakRow = r;
          peakColumn = c;
          break;
        }
    const int bin = static_cast<int>(std::lround(row.hz * 2048 / 24000));
    const int expected = columnOf(row.x0 + 2.0 * bin / 1024);
    EXPECT_NEAR(peakColumn, expected, 1) << "peak at row " << peakRow;
    EXPECT_GT(peakRow, 0) << "the peak lies inside the panel";
    if (row.channel == 0) {
      EXPECT_EQ(expected, 43);
    }
  }
}

TEST(SpectrumPanel, ZeroBinsBetweenNonZeroOnesRunDownOutOfThePanelAndBack) {
  auto left = std::make_unique<RealArray>();
  auto right = std::make_unique<RealArray>();
  for (int i = 0; i < RealArray::kCapacity; ++i) {
    left->add(TData::ofReal(0.0));
    right->add(TData::ofReal(0.0));
  }
  // Magnitude 2.5 (-60 dB) on the first bin of every fourth step; every
  // other drawn bin is 0.
  std::vector<int> steps;
  for (int j = 24; j < 128; j += 4) {
    steps.push_back(j);
    left->set(TData::ofInt(8 * j), TData::ofReal(2.5));
  }
  QWidget host;
  host.resize(370, 160);
  auto* panel = new SpectrumPanel(*left, *right, &host);
  panel->setGeometry(SpectrumPanel::kPlace);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  ASSERT_TRUE(QTest::qWaitFor([panel] { return panel->drawsWithOpenGl(); }));
  const QImage frame = panel->grabFramebuffer().convertToFormat(QImage::Format_RGB32);

  for (int j : steps) {
    SCOPED_TRACE(j);
    const int c = columnOf(-1.0 + 8.0 * j / 1024);
    // From the vertex in the middle down to the bottom row, the line is
    // there in every row, at its column or the next.
    for (int r = rowOf(0.0) + 1; r < H; ++r) {
      bool found = false;
      for (int dc = -1; dc <= 1; ++dc) found = found || frame.pixel(c + dc, r) == kYellowPx;
      ASSERT_TRUE(found) << "row " << r;
    }
  }
  // Halfway between two steps the line is out of view.
  const int between = columnOf(-1.0 + 8.0 * 26 / 1024);
  for (int r = 0; r < H; ++r) EXPECT_NE(frame.pixel(between, r), kYellowPx) << r;
}

TEST(SpectrumPanel, AFrameAllocatesNothingAndTheExitClearsTheDrawingBuffers) {
  PanelRig rig;
  ASSERT_TRUE(rig.panel());
  rig.tone(0, 1500.0, 1000.0);
  SpectrumPanel& panel = *rig.panel();

  panel.makeCurrent();
  panel.drawFrame();  // warm: the driver's first use of each call
  long allocations = 0;
  {
    test::AllocationCount count;
    for (int i = 0; i < 5; ++i) panel.drawFrame();
    allocations = count.count();
  }
  EXPECT_EQ(allocations, 0);
  auto readBack = [&] {
    std::vector<QRgb> pixels(W * H);
    panel.context()->functions()->glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return std::count_if(pixels.begin(), pixels.end(), [](QRgb p) { return (p & 0x00ffffffu) != 0; });
  };
  EXPECT_GT(readBack(), 1000) << "grid and trace drawn";
  panel.doneCurrent();

  IniFile settings;
  rig.system->exitFanOut(settings);
  panel.makeCurrent();
  EXPECT_EQ(readBack(), 0);
  panel.doneCurrent();
}

// A frame costs far more than the analysis: one is drawn only when blocks
// reached the analysis since the last one, and only on a panel that can be
// seen. Idle, no timer runs at all.
TEST_F(WindowTest, ASpectrumFrameIsDrawnOnlyForNewBlocksOnAVisiblePanelAndIdleNoTimerRuns) {
  system->startUp(IniFile::parse(kSettings));
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  for (QTimer* t : window->findChildren<QTimer*>())
    EXPECT_FALSE(t->isActive()) << t->objectName().toStdString();
  auto* area = find<SpectrumArea>("spectrumArea");
  ASSERT_TRUE(area);
  ASSERT_TRUE(QTest::qWaitFor([area] { return area->panel() && area->panel()->drawsWithOpenGl(); }));
  SpectrumPanel* panel = area->panel();

  system->timerTick();
  const std::uint64_t first = panel->framesRequested();
  system->timerTick();
  system->timerTick();
  EXPECT_EQ(panel->framesRequested(), first);  // no block: the panel shows these spectra already

  QSignalSpy frames(panel, &SpectrumPanel::frameSwapped);
  system->runBlock();
  system->timerTick();
  EXPECT_EQ(panel->framesRequested(), first + 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return frames.count() >= 1; }));

  window->showMinimized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMinimized(); }));
  system->runBlock();
  system->timerTick();
  EXPECT_EQ(panel->framesRequested(), first + 1);
}

TEST(SpectrumDisplay, WithoutOpenGlSaysSoAndTheHostCarriesOn) {
  // Run in a second process whose windowing system offers no OpenGL at all;
  // this process checks both outcomes.
  if (qgetenv("QT_XCB_GL_INTEGRATION") != "none") {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SpectrumDisplay.WithoutOpenGlSaysSoAndTheHostCarriesOn")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    return;
  }
  PanelRig rig;
  auto* label = qobject_cast<QLabel*>(rig.display);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), spectrumWithoutOpenGlText());
  EXPECT_EQ(rig.area->geometry(), SpectrumPanel::kPlace);
  EXPECT_EQ(label->size(), SpectrumPanel::kPlace.size());
  EXPECT_TRUE(label->isVisible());
  // The analysis keeps running with nothing to draw on.
  rig.tone(0, 1500.0, 1000.0);
  EXPECT_EQ(rig.system->spectrumFrames(), 1u);
}

}  // namespace
}  // namespace orv::gui
