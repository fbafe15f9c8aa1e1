#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

#include "platform/workspace.h"

namespace qo {

class SerialQueue;

// Opens addresses through the desktop's handlers (xdg-open, xdg-email), reveals
// files through org.freedesktop.FileManager1 on the session bus, and trashes into
// the freedesktop trash.
class LinuxWorkspace final : public Workspace {
 public:
  using Opener = std::function<bool(const QUrl&)>;

  // `busAddress` empty: the session bus. `opener` empty: the desktop's handlers.
  explicit LinuxWorkspace(QString busAddress = {}, Opener opener = {});
  ~LinuxWorkspace() override;

  bool open(const QUrl& url) override;
  void reveal(const QString& path) override;
  std::optional<QString> moveToTrash(const QString& path) override;

  // How long the file manager may take to answer before its parent folder opens instead.
  int revealTimeoutMs = 3000;

 private:
  const QString busAddress_;
  Opener opener_;
  // Bus calls wait here, never on the main thread.
  std::unique_ptr<SerialQueue> queue_;
  std::shared_ptr<bool> alive_;
};

}  // namespace qo
