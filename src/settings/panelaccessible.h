#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

#include "settings/viewtree.h"

namespace qo {

class SettingsPanel;

// The settings panel as assistive technology reads it: the panel, and under it every
// drawn element with its role, name, value or state and its press, toggle or value
// actions. Elements are found by their stable ids, so a screen reader keeps its place
// while the panel rebuilds itself.
class PanelAccessible : public QAccessibleWidget {
 public:
  explicit PanelAccessible(SettingsPanel* panel);
  ~PanelAccessible() override;

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;
  QString text(QAccessible::Text t) const override;

  // The interface of an element (made on first use and kept).
  QAccessibleInterface* element(const QString& id) const;
  SettingsPanel* panel() const;

  // Installs the factory that gives every settings panel this interface.
  static void install();
  // Tells assistive technology what changed between two builds.
  static void announce(SettingsPanel* panel, const view::ElementIndex& before, const view::ElementIndex& after);

 private:
  mutable QHash<QString, QAccessibleInterface*> elements_;
};

}  // namespace qo
