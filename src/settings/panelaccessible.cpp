/*
 * Exposes the settings panel's drawn elements to Qt's accessibility framework. A factory installed
 * once creates a PanelAccessible for each SettingsPanel, which maps the panel's ElementIndex roots
 * to per-id ElementAccessible objects that it creates lazily, registers and caches. Each
 * ElementAccessible holds only an id and looks its element up in the panel's current index on
 * every call, so it outlives rebuilds and turns invalid when its id disappears. announce compares
 * the indexes before and after a rebuild and sends state, name, value and reorder events for
 * interfaces already handed out.
 */
#include "settings/panelaccessible.h"

#include <QWindow>

#include <cmath>

#include "settings/settingspanel.h"

namespace qo {
namespace {

// One drawn element.
class ElementAccessible : public QAccessibleInterface,
                          public QAccessibleActionInterface,
                          public QAccessibleValueInterface {
 public:
  ElementAccessible(const PanelAccessible* owner, SettingsPanel* panel, QString id)
      : owner_(owner), panel_(panel), id_(std::move(id)) {}

  // The panel is held by a QPointer, so once the panel is deleted every lookup returns null and
  // the interface reports itself invalid.
  const view::Element* element() const { return panel_ ? panel_->elements().find(id_) : nullptr; }

  bool isValid() const override { return element() != nullptr; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return panel_ ? panel_->window()->windowHandle() : nullptr; }

  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int x, int y) const override {
    const view::Element* e = element();
    if (!e) return nullptr;
    const view::ElementIndex& index = panel_->elements();
    for (int c : e->children) {
      // Children are resolved through the owner by control id, so hit testing returns the same
      // cached interface that child() hands out.
      auto* iface = owner_->element(index.elements[static_cast<size_t>(c)].control->id);
      if (iface && iface->rect().contains(x, y)) return iface;
    }
    return nullptr;
  }
  QAccessibleInterface* parent() const override {
    const view::Element* e = element();
    // Root elements, and elements that no longer exist, report the panel's own interface as their
    // parent.
    if (!e || e->parent < 0) return QAccessible::queryAccessibleInterface(panel_.data());
    return owner_->element(panel_->elements().elements[static_cast<size_t>(e->parent)].control->id);
  }
  QAccessibleInterface* child(int index) const override {
    const view::Element* e = element();
    if (!e || index < 0 || index >= static_cast<int>(e->children.size())) return nullptr;
    const int c = e->children[static_cast<size_t>(index)];
    return owner_->element(panel_->elements().elements[static_cast<size_t>(c)].control->id);
  }
  int childCount() const override {
    const view::Element* e = element();
    return e ? static_cast<int>(e->children.size()) : 0;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (int i = 0; i < childCount(); ++i)
      if (this->child(i) == child) return i;
    return -1;
  }

  QString text(QAccessible::Text t) const override {
    const view::Element* e = element();
    if (!e) return {};
    switch (t) {
      case QAccessible::Name: return e->control->name;
      case QAccessible::Description: return e->control->description;
      case QAccessible::Value: return e->control->value;
      case QAccessible::Help: return e->control->tooltip;
      default: return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    const view::Element* e = element();
    if (!e) return {};
    const QRect local = e->rect.toAlignedRect();
    return QRect(panel_->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override {
    const view::Element* e = element();
    return e ? e->control->role : QAccessible::NoRole;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    const view::Element* e = element();
    if (!e) {
      s.invalid = true;
      return s;
    }
    const view::Control& c = *e->control;
    s.disabled = !e->enabled;
    s.checkable = c.checkable;
    s.checked = c.checked;
    if (c.role == QAccessible::PageTab) {
      s.selectable = true;
      s.selected = c.selected;
    }
    // Focusable only when the control can be operated and the element is enabled.
    s.focusable = c.operable() && e->enabled;
    // Scrolled out of the page column.
    if (!e->rect.intersects(QRectF(panel_->rect()))) s.offscreen = true;
    // Only elements at or right of the page column's left edge are tested against the column, so
    // elements left of it are not marked offscreen by this check.
    if (e->rect.left() >= panel_->pageColumnRect().left() && !e->rect.intersects(panel_->pageColumnRect()))
      s.offscreen = true;
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    const view::Element* e = element();
    if (!e) return nullptr;
    // Action and value interfaces are offered only to operable and continuous controls, matching
    // what actionNames and doAction handle.
    if (type == QAccessible::ActionInterface && e->control->operable()) return static_cast<QAccessibleActionInterface*>(this);
    if (type == QAccessible::ValueInterface && e->control->continuous) return static_cast<QAccessibleValueInterface*>(this);
    return nullptr;
  }

  // Actions.
  QStringList actionNames() const override {
    const view::Element* e = element();
    if (!e) return {};
    const view::Control& c = *e->control;
    // Continuous controls get increase and decrease; checkboxes and checkable buttons toggle;
    // other controls with an action press; a control without an action gets none.
    if (c.continuous) return {increaseAction(), decreaseAction()};
    if (!c.action) return {};
    if (c.role == QAccessible::CheckBox || (c.role == QAccessible::Button && c.checkable)) return {toggleAction()};
    return {pressAction()};
  }
  void doAction(const QString& name) override {
    const view::Element* e = element();
    if (!e || !e->enabled) return;
    if (e->control->continuous) {
      // Each step is a twentieth of the range: for 0..1 an increase moves current from 0.25 to
      // 0.3.
      const double step = (e->control->maximum - e->control->minimum) / 20;
      if (name == increaseAction()) panel_->setElementValue(id_, e->control->current + step);
      if (name == decreaseAction()) panel_->setElementValue(id_, e->control->current - step);
      return;
    }
    // Press and toggle both go through the panel's activate; disabled or vanished elements were
    // already refused above.
    if (name == pressAction() || name == toggleAction()) panel_->activate(id_);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  // Value.
  QVariant currentValue() const override {
    const view::Element* e = element();
    return e ? QVariant(e->control->current) : QVariant();
  }
  void setCurrentValue(const QVariant& value) override {
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (ok && std::isfinite(v)) panel_->setElementValue(id_, v);
  }
  QVariant maximumValue() const override {
    const view::Element* e = element();
    return e ? QVariant(e->control->maximum) : QVariant();
  }
  QVariant minimumValue() const override {
    const view::Element* e = element();
    return e ? QVariant(e->control->minimum) : QVariant();
  }
  QVariant minimumStepSize() const override {
    const view::Element* e = element();
    // The reported minimum step is a hundredth of the range, finer than the twentieth used by
    // increase and decrease.
    return e ? QVariant((e->control->maximum - e->control->minimum) / 100) : QVariant();
  }

 private:
  const PanelAccessible* owner_;
  QPointer<SettingsPanel> panel_;
  QString id_;
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
  // The class name is compared first, then qobject_cast confirms the object really is a
  // SettingsPanel.
  if (className == QLatin1String("qo::SettingsPanel"))
    if (auto* panel = qobject_cast<SettingsPanel*>(object)) return new PanelAccessible(panel);
  return nullptr;
}

}  // namespace

PanelAccessible::PanelAccessible(SettingsPanel* panel) : QAccessibleWidget(panel, QAccessible::Pane) {}

PanelAccessible::~PanelAccessible() {
  // Every cached interface was registered in element(), so it is removed from the registry here,
  // which also deletes it.
  for (QAccessibleInterface* e : std::as_const(elements_)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(e));
}

SettingsPanel* PanelAccessible::panel() const { return static_cast<SettingsPanel*>(widget()); }

// The interface is created and registered the first time an id is asked for, and the same pointer
// is returned afterwards, even once the element has left the index.
QAccessibleInterface* PanelAccessible::element(const QString& id) const {
  auto it = elements_.find(id);
  if (it == elements_.end()) {
    auto* e = new ElementAccessible(this, panel(), id);
    QAccessible::registerAccessibleInterface(e);
    it = elements_.insert(id, e);
  }
  return *it;
}

// Only root elements are direct children of the pane; deeper elements are reached through their
// parents.
int PanelAccessible::childCount() const { return static_cast<int>(panel()->elements().roots.size()); }

QAccessibleInterface* PanelAccessible::child(int index) const {
  const view::ElementIndex& index_ = panel()->elements();
  if (index < 0 || index >= static_cast<int>(index_.roots.size())) return nullptr;
  return element(index_.elements[static_cast<size_t>(index_.roots[static_cast<size_t>(index)])].control->id);
}

int PanelAccessible::indexOfChild(const QAccessibleInterface* child) const {
  for (int i = 0; i < childCount(); ++i)
    if (this->child(i) == child) return i;
  return -1;
}

QAccessibleInterface* PanelAccessible::childAt(int x, int y) const {
  for (int i = 0; i < childCount(); ++i) {
    QAccessibleInterface* c = child(i);
    if (c && c->rect().contains(x, y)) return c;
  }
  return nullptr;
}

QString PanelAccessible::text(QAccessible::Text t) const {
  if (t == QAccessible::Name) return QStringLiteral("Settings");
  return QAccessibleWidget::text(t);
}

void PanelAccessible::install() {
  // The static initializer runs the lambda once, so repeated calls install the factory only once.
  static const bool installed = [] {
    QAccessible::installFactory(&factory);
    return true;
  }();
  Q_UNUSED(installed);
}

void PanelAccessible::announce(SettingsPanel* panel, const view::ElementIndex& before, const view::ElementIndex& after) {
  auto* root = static_cast<PanelAccessible*>(QAccessible::queryAccessibleInterface(panel));
  if (!root) return;
  // A change in element count counts as a reorder, and so does any new id found below.
  bool reordered = before.elements.size() != after.elements.size();
  for (const view::Element& e : after.elements) {
    const view::Element* old = before.find(e.control->id);
    if (!old) {
      reordered = true;
      continue;
    }
    QAccessibleInterface* iface = root->elements_.value(e.control->id);
    if (!iface) continue;  // never asked for: nobody follows it
    const view::Control& a = *old->control;
    const view::Control& b = *e.control;
    // One state-change event carries every flag that differs, for example checked for a toggled
    // chip.
    if (a.checked != b.checked || a.selected != b.selected || old->enabled != e.enabled) {
      QAccessible::State changed;
      changed.checked = a.checked != b.checked;
      changed.selected = a.selected != b.selected;
      changed.disabled = old->enabled != e.enabled;
      QAccessibleStateChangeEvent ev(iface, changed);
      QAccessible::updateAccessibility(&ev);
    }
    if (a.name != b.name) {
      QAccessibleEvent ev(iface, QAccessible::NameChanged);
      QAccessible::updateAccessibility(&ev);
    }
    // Continuous controls report a changed current as a value change; otherwise a change of value
    // text is sent as a text update, which also covers a slider whose text changed but whose
    // current did not.
    if (b.continuous && a.current != b.current) {
      QAccessibleValueChangeEvent ev(iface, b.current);
      QAccessible::updateAccessibility(&ev);
    } else if (a.value != b.value) {
      QAccessibleEvent ev(iface, QAccessible::TextUpdated);
      QAccessible::updateAccessibility(&ev);
    }
  }
  // Removed ids are noticed only through the count change, since the loop walks the new index.
  if (reordered) {
    QAccessibleEvent ev(root, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&ev);
  }
}

}  // namespace qo
