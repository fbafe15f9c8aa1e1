#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <memory>

namespace qo {

class SerialQueue;

// Whether a tray host (a StatusNotifierWatcher with a host registered, as KDE's panel
// or GNOME's AppIndicator extension) is on the session bus. Learned in the background
// and followed while hosts come and go; the main thread never waits on the bus.
class TrayHost : public QObject {
  Q_OBJECT

 public:
  static QString watcherService() { return QStringLiteral("org.kde.StatusNotifierWatcher"); }

  // `busAddress` empty: the session bus.
  explicit TrayHost(QString busAddress = {}, QObject* parent = nullptr);
  ~TrayHost() override;

  void start();
  bool available() const { return available_; }

  // How long one question to the watcher may take.
  int timeoutMs = 2000;

 signals:
  void availableChanged(bool available);

 private slots:
  void onWatcherSignal(const QDBusMessage& message);
  void onOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

 private:
  void ask();
  void publish(bool available);

  const QString busAddress_;
  const QString connectionName_;
  bool available_ = false;
  bool connected_ = false;
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace qo
