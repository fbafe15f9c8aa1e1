#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QStringList>

#include <functional>
#include <vector>

#include "settings/settingspanel.h"

namespace qo::test {

// Walks an accessible tree depth first.
inline void forEachDescendant(QAccessibleInterface* root, const std::function<void(QAccessibleInterface*)>& fn) {
  if (!root) return;
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface* c = root->child(i);
    if (!c) continue;
    fn(c);
    forEachDescendant(c, fn);
  }
}

// The element reached by a path of names, each found below the one before, as a screen
// reader's user would move through groups to a control; null when there is none.
inline QAccessibleInterface* findPath(QAccessibleInterface* root, const QStringList& names) {
  QAccessibleInterface* at = root;
  for (const QString& name : names) {
    QAccessibleInterface* found = nullptr;
    forEachDescendant(at, [&](QAccessibleInterface* c) {
      if (!found && c->text(QAccessible::Name) == name) found = c;
    });
    if (!found) return nullptr;
    at = found;
  }
  return at;
}

// The page column of a panel's accessible tree.
inline QAccessibleInterface* pagePane(QAccessibleInterface* root) {
  for (int i = 0; root && i < root->childCount(); ++i)
    if (root->child(i)->role() == QAccessible::Pane) return root->child(i);
  return nullptr;
}

inline QAccessibleInterface* accessibleOf(SettingsPanel& panel) { return QAccessible::queryAccessibleInterface(&panel); }

// The ids of the elements of the panel (built afresh).
inline QStringList elementIds(SettingsPanel& panel) {
  QStringList out;
  for (const auto& e : panel.elements().elements) out << e.control->id;
  return out;
}

inline bool hasElement(SettingsPanel& panel, const QString& id) { return panel.elements().find(id) != nullptr; }

inline bool elementEnabled(SettingsPanel& panel, const QString& id) {
  const auto* e = panel.elements().find(id);
  return e && e->enabled;
}

}  // namespace qo::test
