/*
 * Builds the scene windows' widget containers and the lock-screen panel. SceneContainer keeps two
 * slots, a background and a scene, each filled with a transparent placeholder until a view is
 * given; it reparents the views, sizes them to fill it and keeps the background below the scene.
 * LockPanel holds a single content view and tracks whether input passes through it, reapplying
 * that flag to the native window whenever one is created or shown.
 */
#include "core/lockpanel.h"

#include <QEvent>
#include <QWindow>

namespace qo {

namespace {
// A transparent placeholder owned by the parent; it stands in for a missing view.
QWidget* emptySlot(QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setAttribute(Qt::WA_NoSystemBackground);
  w->setAttribute(Qt::WA_TranslucentBackground);
  return w;
}
}  // namespace

SceneContainer::SceneContainer(Presentation presentation, QWidget* parent)
    : QWidget(parent), presentation_(presentation) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  // Filling both slots here means neither pointer is null after construction.
  setBackground(nullptr);
  setScene(nullptr);
}

void SceneContainer::setBackground(QWidget* view) {
  // Deleting through data() is harmless when the slot is empty, since deleting a null pointer does
  // nothing.
  delete background_.data();
  background_ = view ? view : emptySlot(this);
  place(background_);
  // Lowering the background and raising the scene keeps their stacking the same whichever setter
  // runs last.
  background_->lower();
}

void SceneContainer::setScene(QWidget* view) {
  delete scene_.data();
  scene_ = view ? view : emptySlot(this);
  place(scene_);
  scene_->raise();
}

void SceneContainer::place(QWidget* view) {
  // Reparenting makes the container the owner, so the view is deleted along with it.
  view->setParent(this);
  view->setGeometry(rect());
  view->show();
}

void SceneContainer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (background_) background_->setGeometry(rect());
  if (scene_) scene_->setGeometry(rect());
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
  // Returning early when the view is the current one keeps it from being deleted and then reused.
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
  // Raising after showing puts the panel above the other windows.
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
  // A new native window starts from the widget's flags, so the flag is compared and set again when
  // the window id changes or the panel is shown.
  if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show) {
    if (QWindow* handle = windowHandle())
      if (handle->flags().testFlag(Qt::WindowTransparentForInput) != ignoresMouseEvents_)
        handle->setFlag(Qt::WindowTransparentForInput, ignoresMouseEvents_);
  }
  return QWidget::event(event);
}

}  // namespace qo
