#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

#include "platform/runningapps.h"
#include "platform/scripthost.h"

namespace qo {

class SerialQueue;

// Answers the music apps' fixed status, cover and command scripts from the players'
// MPRIS interface on the session bus, and turns MPRIS property changes and bus-name
// owner changes into the apps' playback notifications. Spotify is
// org.mpris.MediaPlayer2.spotify; Music is the bus name given (none when empty).
// Which apps run is answered from the owners of those names.
class MprisBridge final : public ScriptHost, public RunningApps {
  Q_OBJECT

 public:
  static QString spotifyBusName() { return QStringLiteral("org.mpris.MediaPlayer2.spotify"); }

  // `busAddress` empty: the session bus.
  MprisBridge(QString busAddress, QString musicBusName, int timeoutMs);
  MprisBridge();  // the session bus and the build's settings
  ~MprisBridge() override;

  std::unique_ptr<Script> create(const QString& source) override;
  int compile(Script& script) override;
  Result execute(Script& script) override;
  int permissionToControl(const QString& bundleId, int timeoutMs) override;
  void startObserving() override;

  bool isRunning(const QString& bundleId) const override;

  // Replaces U+001F so a value cannot shift the fields of a status line.
  static QString fieldText(QString value);

 private slots:
  void onPropertiesChanged(const QDBusMessage& message);
  void onSeeked(const QDBusMessage& message);
  void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

 private:
  struct Deadline;
  QDBusConnection connection();
  void setOwner(const QString& name, const QString& owner);
  quint64 ownerChanges(const QString& name) const;
  void notifyFor(const QString& busName);
  void notifyForSender(const QString& sender);
  QString busNameOfApp(const QString& scriptingName) const;
  QString busNameOfBundle(const QString& bundleId) const;

  Result runStatus(const QString& busName, bool music, Deadline& deadline);
  Result runCover(const QString& busName, Deadline& deadline);
  Result runCommand(const QString& busName, const QString& command, bool music, Deadline& deadline);

  const QString busAddress_;
  const QString musicBusName_;
  const int timeoutMs_;
  const QString connectionName_;

  std::mutex connectionMutex_;
  bool connected_ = false;

  mutable std::mutex ownersMutex_;
  QHash<QString, QString> owners_;  // well-known name -> unique name (empty: none)
  // Owner changes the bus announced per name: the first query's answer, which may reach
  // the main thread after a later change, is dropped when one came since it was asked.
  QHash<QString, quint64> ownerChanges_;

  std::unique_ptr<SerialQueue> setupQueue_;
};

}  // namespace qo
