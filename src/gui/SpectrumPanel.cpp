#include "gui/SpectrumPanel.h"

#include <QImage>
#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_1_4>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>
#include <QVBoxLayout>

#include "app/System.h"
#include "base/RealArray.h"
#include "gui/GuiFonts.h"

namespace orv::gui {

namespace {

// Two vertices per line: a vertical one from the bottom to the top edge, a
// horizontal one from the left to the right edge.
void verticals(const std::array<float, kGridLines>& xs, std::array<Vertex2, 2 * kGridLines>& out) {
  for (std::size_t k = 0; k < xs.size(); ++k) {
    out[2 * k] = {xs[k], -1.0f};
    out[2 * k + 1] = {xs[k], 1.0f};
  }
}

void horizontals(const std::array<float, kGridLines>& ys, std::array<Vertex2, 2 * kGridLines>& out) {
  for (std::size_t k = 0; k < ys.size(); ++k) {
    out[2 * k] = {-1.0f, ys[k]};
    out[2 * k + 1] = {1.0f, ys[k]};
  }
}

// A compatibility context: the panel draws with fixed-function calls.
QSurfaceFormat panelFormat() {
  QSurfaceFormat f = QSurfaceFormat::defaultFormat();
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  return f;
}

}  // namespace

// The panel's native OpenGL window: it hands its three moments to the panel.
class SpectrumSurface final : public QOpenGLWindow {
 public:
  explicit SpectrumSurface(SpectrumPanel& panel) : panel_(panel) { setFormat(panelFormat()); }

 protected:
  void initializeGL() override { panel_.initializeGL(); }
  void resizeGL(int, int) override { panel_.resizeGL(); }
  void paintGL() override { panel_.paintGL(); }

 private:
  SpectrumPanel& panel_;
};

QString spectrumWithoutOpenGlText() {
  return QStringLiteral("The spectrum needs OpenGL, which this display does not offer.");
}

bool openGlAvailable() {
  static const bool available = [] {
    QOpenGLContext context;
    context.setFormat(panelFormat());
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    return surface.isValid() && context.makeCurrent(&surface);
  }();
  return available;
}

SpectrumPanel::SpectrumPanel(const RealArray& left, const RealArray& right, QWidget* parent)
    : QWidget(parent), left_(left), right_(right), surface_(new SpectrumSurface(*this)) {
  setObjectName(QStringLiteral("spectrumPanel"));
  // The container owns the surface from here on.
  QWidget* container = QWidget::createWindowContainer(surface_, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(container);
  connect(surface_, &QOpenGLWindow::frameSwapped, this, &SpectrumPanel::frameSwapped);
  const SpectrumGrid grid = spectrumGrid();
  verticals(grid.leftFrequencyX, leftFrequencyLines_);
  horizontals(grid.levelY, levelLines_);
  verticals(grid.rightFrequencyX, rightFrequencyLines_);
}

SpectrumPanel::~SpectrumPanel() = default;

void SpectrumPanel::render(TData) {
  // Hidden or minimised: nothing to see; the next tick with new data draws.
  if (!isVisible() || window()->isMinimized()) return;
  if (dataRevision_) {
    const std::uint64_t revision = dataRevision_();
    if (drawnOnce_ && revision == drawnRevision_) return;  // the same spectra as on the panel
    drawnRevision_ = revision;
    drawnOnce_ = true;
  }
  ++framesRequested_;
  surface_->update();
}

void SpectrumPanel::makeCurrent() { surface_->makeCurrent(); }
void SpectrumPanel::doneCurrent() { surface_->doneCurrent(); }
QOpenGLContext* SpectrumPanel::context() const { return surface_->context(); }
QImage SpectrumPanel::grabFramebuffer() {
  // Like a widget's grab: a frame of what the panel shows now, read back
  // (after a swap the back buffer holds nothing defined).
  if (gl_) {
    surface_->makeCurrent();
    drawFrame();
  }
  return surface_->grabFramebuffer();
}

void SpectrumPanel::initializeGL() {
  gl_ = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_1_4>(surface_->context());
  if (!gl_) return;  // a context without the fixed-function calls: paintGL says so
  gl_->initializeOpenGLFunctions();
  // Opaque black: the panel is composed into the window with its alpha, so
  // a transparent clear would let the window's background show through.
  gl_->glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  // Nothing enabled, identity transforms: vertices are the panel's
  // normalised device coordinates.
  gl_->glMatrixMode(GL_PROJECTION);
  gl_->glLoadIdentity();
  gl_->glMatrixMode(GL_MODELVIEW);
  gl_->glLoadIdentity();
  gl_->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl_->glEnableClientState(GL_VERTEX_ARRAY);
}

void SpectrumPanel::resizeGL() { prepareLabels(); }

void SpectrumPanel::paintGL() {
  if (gl_)
    drawFrame();
  else
    paintWithoutOpenGl();
}

void SpectrumPanel::drawFrame() {
  if (!gl_) return;
  gl_->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // The drawing order decides what covers what: the right half's first
  // yellow line lies over the left half's last grey one.
  drawLines(GL_LINES, leftFrequencyLines_.data(), 2 * kGridLines, kGridGrey);
  drawLines(GL_LINES, levelLines_.data(), 2 * kGridLines, kGridGrey);
  spectrumTrace(left_, kReceiveTraceX, leftTrace_);
  drawLines(GL_LINE_STRIP, leftTrace_.data(), kTraceVertices, kYellow);
  drawLines(GL_LINES, rightFrequencyLines_.data(), 2 * kGridLines, kYellow);
  spectrumTrace(right_, kTransmitTraceX, rightTrace_);
  drawLines(GL_LINE_STRIP, rightTrace_.data(), kTraceVertices, kMagenta);

  // The labels last, over everything, in white; only the glyphs' pixels are
  // drawn, the background shows through.
  const std::int32_t frameHeight =
      static_cast<std::int32_t>(surface_->height() * surface_->devicePixelRatio());
  gl_->glColor3ub(kLabelWhite.r, kLabelWhite.g, kLabelWhite.b);
  for (const LabelMask& l : labels_) {
    gl_->glWindowPos2i(l.x, frameHeight - l.y - l.height);
    gl_->glBitmap(l.width, l.height, 0.0f, 0.0f, 0.0f, 0.0f, l.bits.data());
  }
}

void SpectrumPanel::drawLines(std::uint32_t mode, const Vertex2* vertices, std::int32_t count, Rgb colour) {
  gl_->glColor3ub(colour.r, colour.g, colour.b);
  gl_->glVertexPointer(2, GL_FLOAT, sizeof(Vertex2), vertices);
  gl_->glDrawArrays(mode, 0, count);
}

void SpectrumPanel::clearDisplay(TData) {
  if (!gl_) return;
  makeCurrent();
  gl_->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  doneCurrent();
}

void SpectrumPanel::prepareLabels() {
  // Rendered once per size as one-bit masks: the classic look of a small
  // bitmap font (no smoothing), and nothing to lay out per frame.
  const qreal scale = surface_->devicePixelRatio();
  const auto places = dbLabels(surface_->width(), surface_->height());
  QFont font = labelFont();
  font.setStyleStrategy(QFont::NoAntialias);
  const QFontMetrics metrics(font);
  for (std::size_t n = 0; n < places.size(); ++n) {
    const QString text =
        QString::fromLatin1(places[n].text.data(), static_cast<qsizetype>(places[n].text.size()));
    const QSize size = QSize(metrics.horizontalAdvance(text), metrics.height()) * scale;
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    image.setDevicePixelRatio(scale);
    {
      QPainter p(&image);
      p.setFont(font);
      p.setPen(Qt::white);
      p.drawText(0, metrics.ascent(), text);
    }
    LabelMask& l = labels_[n];
    l.x = static_cast<std::int32_t>(places[n].x * scale);
    l.y = static_cast<std::int32_t>(places[n].y * scale);
    l.width = size.width();
    l.height = size.height();
    const std::int32_t rowBytes = (l.width + 7) / 8;
    l.bits.assign(static_cast<std::size_t>(rowBytes * l.height), 0);
    for (std::int32_t row = 0; row < l.height; ++row) {
      // glBitmap's first row is the bottom one.
      const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(l.height - 1 - row));
      for (std::int32_t col = 0; col < l.width; ++col) {
        if (qRed(line[col]) > 127)
          l.bits[static_cast<std::size_t>(row * rowBytes + col / 8)] |= 0x80u >> (col % 8);
      }
    }
  }
}

void SpectrumPanel::paintWithoutOpenGl() {
  QPainter p(surface_);
  const QRect area(QPoint(0, 0), surface_->size());
  p.fillRect(area, Qt::black);
  p.setPen(Qt::white);
  p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, spectrumWithoutOpenGlText());
}

SpectrumArea::SpectrumArea(System& system, QWidget* parent) : QWidget(parent), system_(system) {
  setObjectName(QStringLiteral("spectrumArea"));
  setGeometry(SpectrumPanel::kPlace);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

SpectrumPanel* SpectrumArea::panel() const { return qobject_cast<SpectrumPanel*>(display_); }

void SpectrumArea::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (display_ || fillQueued_) return;
  fillQueued_ = true;
  QMetaObject::invokeMethod(this, &SpectrumArea::fill, Qt::QueuedConnection);
}

void SpectrumArea::fill() {
  if (!openGlAvailable()) {
    auto* label = new QLabel(spectrumWithoutOpenGlText(), this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFrameShape(QFrame::Box);
    display_ = label;
  } else {
    const SpectrumStore& store = system_.spectrum().store();
    auto* panel = new SpectrumPanel(store.leftArray(), store.rightArray(), this);
    // A block processed is new data for the analysis; the activity lamp
    // moves once per block.
    System& system = system_;
    panel->setDataRevision([&system] { return system.activityLed.revision(); });
    system.spectrumShown = EventLink::to<&SpectrumPanel::render>(*panel);
    system.spectrumCleared = EventLink::to<&SpectrumPanel::clearDisplay>(*panel);
    QObject::connect(panel, &QObject::destroyed, [&system] {
      system.spectrumShown = {};
      system.spectrumCleared = {};
    });
    display_ = panel;
  }
  layout()->addWidget(display_);
  display_->show();
}

SpectrumArea* createSpectrumDisplay(System& system, QWidget* parent) {
  return new SpectrumArea(system, parent);
}

}  // namespace orv::gui
