#pragma once
// The spectrum panel: the receive spectrum in the left half and the transmit
// spectrum in the right half, over a grid of frequency and level lines with
// five decibel labels, drawn with OpenGL. One frame per analysis tick.
//
// The numbers (vertices, grid positions, label places, colours) come from
// the core's spectrum geometry; this class only hands them to OpenGL. It
// draws in normalised device coordinates with identity transforms, through
// the fixed-function pipeline of a compatibility context, from storage
// allocated once: a frame allocates nothing.
//
// The drawing surface is a native OpenGL window of its own inside the panel
// widget, so that only these 350 x 100 pixels go through OpenGL: the rest of
// the main window stays on the plain raster backing store. (An OpenGL widget
// would have every repaint of any button or bar composed through OpenGL,
// which with a software renderer cost several times the frame itself.)
//
// Where no OpenGL context can be made, `createSpectrumDisplay` gives a plain
// label that says so instead, and the rest of the window works as usual.

#include <QOpenGLWindow>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/TData.h"
#include "display/SpectrumGeometry.h"

class QOpenGLFunctions_1_4;

namespace orv {
class RealArray;
class System;
}  // namespace orv

namespace orv::gui {

class SpectrumSurface;

class SpectrumPanel final : public QWidget {
  Q_OBJECT
 public:
  // Its place in the main window's client area.
  static constexpr QRect kPlace{10, 45, 350, 100};

  // Draws the two spectrum arrays (interleaved real and imaginary parts of
  // each bin); they must outlive the panel.
  SpectrumPanel(const RealArray& left, const RealArray& right, QWidget* parent = nullptr);
  ~SpectrumPanel() override;

  // A frame of the spectra as they are now, at the next paint (the
  // engine's spectrum-ready event): only when the analysis has new data
  // (`setDataRevision`) and the panel can be seen. A frame costs far more
  // than the analysis, with a software renderer most of all.
  void render(TData = {});
  // What moves whenever new blocks reach the analysis; without it every
  // render draws.
  void setDataRevision(std::function<std::uint64_t()> revision) { dataRevision_ = std::move(revision); }
  std::uint64_t framesRequested() const { return framesRequested_; }
  // The exit's clear: the drawing buffers become black, without a new frame.
  void clearDisplay(TData = {});

  // One frame into the panel's framebuffer; the context must be current
  // (paintGL, or between makeCurrent() and doneCurrent()).
  void drawFrame();

  // Whether the context offers the fixed-function calls the panel draws
  // with (known once the panel has been shown).
  bool drawsWithOpenGl() const { return gl_ != nullptr; }

  // The drawing surface's context, for reading back and timing frames;
  // grabFramebuffer() draws a frame of the spectra as they are now and reads
  // it back.
  void makeCurrent();
  void doneCurrent();
  QOpenGLContext* context() const;
  QImage grabFramebuffer();

 signals:
  // A frame has reached the screen.
  void frameSwapped();

 private:
  friend class SpectrumSurface;
  void initializeGL();
  void resizeGL();
  void paintGL();

  // A label's text as a one-bit mask for glBitmap: rows from the bottom,
  // each padded to whole bytes, most significant bit leftmost.
  struct LabelMask {
    std::int32_t x = 0, y = 0;  // top-left corner, pixels from the panel's top-left
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> bits;
  };

  void drawLines(std::uint32_t mode, const Vertex2* vertices, std::int32_t count, Rgb colour);
  void prepareLabels();
  void paintWithoutOpenGl();

  const RealArray& left_;
  const RealArray& right_;
  std::function<std::uint64_t()> dataRevision_;
  std::uint64_t drawnRevision_ = 0;
  bool drawnOnce_ = false;
  std::uint64_t framesRequested_ = 0;
  QOpenGLFunctions_1_4* gl_ = nullptr;
  SpectrumSurface* surface_ = nullptr;

  // Fixed storage for everything a frame draws.
  std::array<Vertex2, 2 * kGridLines> leftFrequencyLines_{};
  std::array<Vertex2, 2 * kGridLines> levelLines_{};
  std::array<Vertex2, 2 * kGridLines> rightFrequencyLines_{};
  TraceVertices leftTrace_{};
  TraceVertices rightTrace_{};
  std::array<LabelMask, kDbLabels> labels_{};
};

// The spectrum display's place in the main window, named "spectrumArea" and
// placed at the panel's place in its parent. What it holds is decided once it
// is first shown: the panel for the system's engine, drawing a frame at every
// analysis tick and clearing at exit, or, where no OpenGL context can be made,
// a label saying that the spectrum needs OpenGL. (Asking the display for
// OpenGL starts its renderer, with a software renderer a good half second:
// the window is on the screen before that.)
class SpectrumArea final : public QWidget {
  Q_OBJECT
 public:
  SpectrumArea(System& system, QWidget* parent);
  // The panel or the label; null until the area has been shown.
  QWidget* display() const { return display_; }
  SpectrumPanel* panel() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void fill();

  System& system_;
  QWidget* display_ = nullptr;
  bool fillQueued_ = false;
};

SpectrumArea* createSpectrumDisplay(System& system, QWidget* parent);

// Whether an OpenGL context can be made and made current on this display
// (asked once).
bool openGlAvailable();
// The text shown instead of the spectrum without OpenGL.
QString spectrumWithoutOpenGlText();

}  // namespace orv::gui
