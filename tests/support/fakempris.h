#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qo::test {

// An MPRIS player on a bus of the test: answers the Properties and Player
// interfaces from `properties` and records the calls it receives. Main thread.
class FakeMprisPlayer final : public QDBusVirtualObject {
  Q_OBJECT

 public:
  enum class Mode {
    answer,  // replies at once
    hang,    // never replies
    vanish,  // leaves the bus without replying
    deny,    // refuses every call, as a bus policy does
  };

  FakeMprisPlayer(const QString& busAddress, const QString& busName);
  ~FakeMprisPlayer() override;

  bool isRegistered() const { return registered_; }
  QString uniqueName() const { return connection_.baseService(); }

  // A playing track with the usual fields.
  static QVariantMap playingProperties();

  void emitPropertiesChanged(const QVariantMap& changed);
  void releaseName();
  void leaveBus();

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  QVariantMap properties;  // the Player interface's properties; Metadata as a QVariantMap
  Mode mode = Mode::answer;
  QStringList calls;        // "PlayPause", "Set LoopStatus", "GetAll", ...
  QList<QVariantList> args;  // the arguments of each call

 private:
  QString name_;
  QString busName_;
  QDBusConnection connection_;
  bool registered_ = false;
};

}  // namespace qo::test
