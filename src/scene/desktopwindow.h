#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>

#include "platform/windowserver.h"
#include "state/appstate.h"
#include "ui/framegate.h"

namespace qo {
namespace ui {
class ReadbackRenderer;
}

// The live wallpaper's window: frameless, transparent, never focused and never taking
// the pointer, on every workspace, kept above the desktop and below every other window.
// Its content view hosts the desktop scene. Where the window system offers a wallpaper
// surface of its own (a Wayland layer surface), the scene goes there instead and this
// window never shows.
class DesktopWindow : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopWindow(const QRect& frame, QWidget* parent = nullptr);
  ~DesktopWindow() override;

  void setContentView(QWidget* view);
  QWidget* contentView() const { return content_; }

  // Shows the window below the others without activating anything; takes it away.
  void orderFront();
  void orderOut();

  // The wallpaper lets every click through; the flag is kept for the tracking step.
  void setIgnoresMouseEvents(bool ignores) { ignores_ = ignores; }
  bool ignoresMouseEvents() const { return ignores_; }
  // Whether other windows cover it entirely, as far as the window system tells (never
  // where it cannot).
  bool occluded() const { return occluded_; }
  // Whether the scene goes to a wallpaper surface of the window system.
  bool onWallpaperSurface() const { return surface_ != nullptr; }
  // Images handed to the wallpaper surface so far.
  long surfaceFrames() const;
  // At most this many frames a second, whatever asks for a redraw (0: as the display or
  // the compositor paces them).
  void setMaxFrameRate(double framesPerSecond);
  // The most frames a second at a power level: below full power the scene's animations ask
  // for 30 at most; at full power the display paces it.
  static double maxFrameRateFor(PowerLevel level) { return level == PowerLevel::full ? 0 : 30; }

 signals:
  void occlusionChanged(bool occluded);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<QWidget> content_;
  bool ignores_ = true;
  bool occluded_ = false;
  std::unique_ptr<DesktopWatch> watch_;

  void setOccluded(bool covered);
  bool drawOnSurface();
  // The surface's frames pass here (the window's own scene window has one of its own).
  ui::FrameGate gate_{[this] { return drawOnSurface(); }};
  double maxRate_ = 0;
  std::unique_ptr<WallpaperSurface> surface_;
  std::unique_ptr<ui::ReadbackRenderer> render_;
  bool surfaceShown_ = false;
  bool frameInFlight_ = false;
  bool dirty_ = false;
  bool drawQueued_ = false;
};

}  // namespace qo
