#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace qo {

// The user's desktop: opening addresses with the applications the user chose for
// them, showing files in the file manager, and the trash. Main thread; every call
// returns at once (the work it starts runs on in the background).
class Workspace {
 public:
  virtual ~Workspace() = default;

  // Opens a web address, a file or folder (a file: URL) or a new mail message (a
  // mailto: URL with its subject and body). False when nothing could be started.
  virtual bool open(const QUrl& url) = 0;
  bool openFile(const QString& path) { return open(QUrl::fromLocalFile(path)); }

  // Shows the file or folder selected in the file manager; opens its parent folder
  // when no file manager can select it.
  virtual void reveal(const QString& path) = 0;

  // Moves a file or folder to the user's trash. The item's path in the trash, or none
  // when it was not moved (it is then where it was).
  virtual std::optional<QString> moveToTrash(const QString& path) = 0;
};

}  // namespace qo
