#include "scene/lockpanel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStringList>
#include <QWindow>

#include "ui/scenerenderer.h"
#include "ui/scenesurface.h"
#include "ui/scenewindow.h"

namespace qo {

namespace {

// A layer of the scene: it and the items put directly in it fill the window.
class FillLayer : public ui::SceneItem {
 public:
  explicit FillLayer(const QString& n) { name = n; }
  void fit(const QRectF& frame) {
    setFrame(frame, ui::Animation::none());
    fitChildren();
  }
  // Items added since the last resize get the window's size before they are drawn.
  void paint(ui::GlPainter&) override { fitChildren(); }

 private:
  void fitChildren() {
    for (const auto& c : children())
      if (c->targetFrame() != bounds()) c->setFrame(bounds(), ui::Animation::none());
  }
};

// Whether the window system can show an OpenGL widget; the raster-only platforms (the
// offscreen one of the tests among them) cannot, and there the scene is kept but not shown.
bool surfaceSupported() {
  static const QStringList rasterOnly{QStringLiteral("offscreen"), QStringLiteral("minimal"), QStringLiteral("vnc"),
                                      QStringLiteral("linuxfb")};
  return !rasterOnly.contains(QGuiApplication::platformName());
}

}  // namespace

SceneContainer::SceneContainer(Presentation presentation, QWidget* parent, bool drawnElsewhere)
    : QWidget(parent), presentation_(presentation) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  if (drawnElsewhere) {
    headless_ = std::make_unique<ui::SceneRenderer>();
  } else if (surfaceSupported() && presentation == Presentation::desktop) {
    window_ = new ui::SceneWindow();
    window_->setSceneSizedByHost(true);
    // The render thread compiles and warms every program before the scene is first shown:
    // the host stays hidden until then, so no frame with a missing layer ever shows.
    window_->prepare();
    windowHost_ = QWidget::createWindowContainer(window_, this);
    windowHost_->setAttribute(Qt::WA_TransparentForMouseEvents);
    windowHost_->setGeometry(rect());
    if (!window_->isWarm()) {
      windowHost_->hide();
      connect(window_, &ui::SceneWindow::warmed, windowHost_, [host = windowHost_] { host->show(); });
    }
  } else if (surfaceSupported()) {
    surface_ = new ui::SceneSurface(this);
    surface_->setGeometry(rect());
  } else {
    headless_ = std::make_unique<ui::SceneRenderer>();
  }
  auto& root = renderer().root();
  background_ = root.add<FillLayer>(QStringLiteral("background"));
  scene_ = root.add<FillLayer>(QStringLiteral("scene"));
}

SceneContainer::~SceneContainer() = default;

ui::SceneRenderer& SceneContainer::renderer() const {
  if (surface_) return surface_->renderer();
  if (window_) return window_->renderer();
  return *headless_;
}

void SceneContainer::setFramesHeld(bool held) {
  if (window_) window_->setFramesHeld(held);
}

void SceneContainer::setMaxFrameRate(double framesPerSecond) {
  if (window_) window_->setMaxFrameRate(framesPerSecond);
}

void SceneContainer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (surface_) surface_->setGeometry(rect());
  if (windowHost_) windowHost_->setGeometry(rect());
  const QRectF all(QPointF(0, 0), QSizeF(size()));
  renderer().setSize(all.size());
  static_cast<FillLayer*>(background_)->fit(all);
  static_cast<FillLayer*>(scene_)->fit(all);
}

LockPanel::LockPanel(const QRect& frame, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_QuitOnClose, false);
  setGeometry(frame);
}

void LockPanel::setContentView(QWidget* view) {
  if (content_ == view) return;
  delete content_.data();
  content_ = view;
  if (!view) return;
  view->setParent(this);
  view->setGeometry(rect());
  view->show();
}

void LockPanel::setIgnoresMouseEvents(bool ignores) {
  ignoresMouseEvents_ = ignores;
  applyInputFlag();
}

// Set on the native window when there is one: changing the widget's flags would
// recreate a shown window.
void LockPanel::applyInputFlag() {
  if (QWindow* handle = windowHandle())
    handle->setFlag(Qt::WindowTransparentForInput, ignoresMouseEvents_);
  else
    setWindowFlag(Qt::WindowTransparentForInput, ignoresMouseEvents_);
}

void LockPanel::orderFront() {
  show();
  raise();
}

void LockPanel::orderOut() { hide(); }

void LockPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (content_) content_->setGeometry(rect());
}

// The native window may be made after the flag was set; it must carry it too.
bool LockPanel::event(QEvent* event) {
  if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show) {
    if (QWindow* handle = windowHandle())
      if (handle->flags().testFlag(Qt::WindowTransparentForInput) != ignoresMouseEvents_)
        handle->setFlag(Qt::WindowTransparentForInput, ignoresMouseEvents_);
  }
  return QWidget::event(event);
}

}  // namespace qo
