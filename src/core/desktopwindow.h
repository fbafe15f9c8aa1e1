#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "ui/scenesurface.h"

namespace qo {


// The live wallpaper's window: frameless, transparent, never focused and never taking
// the pointer, on every workspace, kept above the desktop and below every other window.
// It hosts the desktop scene on one OpenGL surface, drawn only while the window shows.
class DesktopWindow : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopWindow(const QRect& frame, QWidget* parent = nullptr);
  ~DesktopWindow() override;

  // Shows the window below the others without activating anything; takes it away.
  void orderFront();
  void orderOut();

  // The wallpaper lets every click through; the flag is kept for the tracking step.
  void setIgnoresMouseEvents(bool ignores) { ignores_ = ignores; }
  bool ignoresMouseEvents() const { return ignores_; }
  // Whether other windows cover it entirely; Linux cannot tell, so never.
  bool occluded() const { return false; }

  // The scene's surface; none where the platform has no OpenGL windows.
  ui::SceneSurface* surface() const { return surface_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<ui::SceneSurface> surface_;
  bool ignores_ = true;
};

}  // namespace qo
