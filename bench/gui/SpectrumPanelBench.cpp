// What the spectrum display costs the user-interface thread five times a
// second: one analysis tick (two 2048-point transforms, both spectra
// published) plus one frame of the panel (grid, two 256-vertex traces, five
// labels) under the OpenGL driver at hand (Mesa's software renderer under
// Xvfb here). Process CPU time, so the renderer's own threads count too.
//
// Needs a display: xvfb-run -a build/bench/bench_gui

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <memory>
#include <numbers>

#include "app/System.h"
#include "gui/SpectrumPanel.h"

namespace orv::gui {
namespace {

// The program's window timer's picture: the system with a tone on both
// inputs, and the panel shown in a host window.
struct DisplayRig {
  std::unique_ptr<System> system = std::make_unique<System>();
  QWidget host;
  SpectrumPanel* panel = nullptr;

  DisplayRig() {
    system->startUp(IniFile::parse("[IN_OUT]\nRXin=1\nRXout=1\nTXin=1\nTXout=1\n"));
    std::int32_t* s = system->sampleBuffer().data();
    for (int i = 0; i < 2048; ++i) {
      s[2 * i] = static_cast<std::int32_t>(
          std::lround(3000.0 * std::sin(2.0 * std::numbers::pi * 1500.0 * i / 24000.0)));
      s[2 * i + 1] = static_cast<std::int32_t>(
          std::lround(3000.0 * std::sin(2.0 * std::numbers::pi * 700.0 * i / 24000.0)));
    }
    system->runBlock();
    host.resize(370, 160);
    SpectrumArea* area = createSpectrumDisplay(*system, &host);
    host.show();
    // The area fills itself once shown; the panel draws once its surface is
    // exposed.
    for (int i = 0; i < 200 && !(area->panel() && area->panel()->drawsWithOpenGl()); ++i)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    panel = area->panel();
  }
};

// The tick and the drawing itself, finished by the driver.
void BM_AnalysisTickPlusFrame(benchmark::State& state) {
  DisplayRig rig;
  if (!rig.panel) {
    state.SkipWithError("no OpenGL");
    return;
  }
  rig.panel->makeCurrent();
  QOpenGLFunctions* gl = rig.panel->context()->functions();
  for (auto _ : state) {
    rig.system->timerTick();
    rig.panel->drawFrame();
    gl->glFinish();
  }
  rig.panel->doneCurrent();
}
BENCHMARK(BM_AnalysisTickPlusFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The same as the window timer causes it: the tick asks for a frame, the
// event loop draws it and composes it into the window.
void BM_AnalysisTickPlusShownFrame(benchmark::State& state) {
  DisplayRig rig;
  if (!rig.panel) {
    state.SkipWithError("no OpenGL");
    return;
  }
  int frames = 0;
  QObject::connect(rig.panel, &SpectrumPanel::frameSwapped, [&frames] { ++frames; });
  for (auto _ : state) {
    const int before = frames;
    rig.system->timerTick();
    while (frames == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}
BENCHMARK(BM_AnalysisTickPlusShownFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orv::gui

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
