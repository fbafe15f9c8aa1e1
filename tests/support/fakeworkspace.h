#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

#include "platform/workspace.h"

namespace qo::test {

// Records what would have opened, been revealed or trashed; trashing succeeds unless
// `trashFails` (the item stays where it is either way).
class FakeWorkspace final : public Workspace {
 public:
  bool open(const QUrl& url) override {
    opened << url;
    return openSucceeds;
  }
  void reveal(const QString& path) override { revealed << path; }
  std::optional<QString> moveToTrash(const QString& path) override {
    trashed << path;
    if (trashFails) return std::nullopt;
    return QStringLiteral("/trash/") + path.section(QLatin1Char('/'), -1);
  }

  QList<QUrl> opened;
  QStringList revealed;
  QStringList trashed;
  bool openSucceeds = true;
  bool trashFails = false;
};

}  // namespace qo::test
