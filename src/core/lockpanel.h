#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "core/appstate.h"

namespace qo {

// The content of a scene window: the background under the interactive scene, both
// filling the container. The slots hold empty transparent widgets until their views
// are given.
class SceneContainer : public QWidget {
  Q_OBJECT

 public:
  explicit SceneContainer(Presentation presentation, QWidget* parent = nullptr);

  Presentation presentation() const { return presentation_; }
  QWidget* background() const { return background_; }
  QWidget* scene() const { return scene_; }

  // Each replaces (and deletes) the slot's widget and takes ownership of the new one.
  void setBackground(QWidget* view);
  void setScene(QWidget* view);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place(QWidget* view);

  Presentation presentation_;
  QPointer<QWidget> background_;
  QPointer<QWidget> scene_;
};

// The borderless panel that carries the scene onto the lock screen: transparent,
// without shadow, not activating the application when shown, click-through until
// the scene needs the pointer.
class LockPanel : public QWidget {
  Q_OBJECT

 public:
  explicit LockPanel(const QRect& frame, QWidget* parent = nullptr);

  void setContentView(QWidget* view);
  QWidget* contentView() const { return content_; }

  // Whether pointer events pass through the window to whatever lies below.
  void setIgnoresMouseEvents(bool ignores);
  bool ignoresMouseEvents() const { return ignoresMouseEvents_; }

  // Shows the panel on top without activating the application; takes it off screen.
  void orderFront();
  void orderOut();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void applyInputFlag();

  QPointer<QWidget> content_;
  bool ignoresMouseEvents_ = false;
};

}  // namespace qo
