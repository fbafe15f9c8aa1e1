#pragma once

#include <QObject>
#include <QString>

#include "scene/sceneenv.h"

namespace qo {

// Registers a view as a user of the beat meter while it is on screen: on appearance
// and on every change of the displays' sleep it acquires, on disappearance it
// releases. Before the first sound was ever captured ("audioTapGranted" false) a view
// on the lock screen does not start the tap. Main thread.
class UsesAudioTap : public QObject {
  Q_OBJECT

 public:
  UsesAudioTap(const SceneEnv& env, const QString& id, QObject* parent = nullptr);
  ~UsesAudioTap() override;

  // The view came on screen (true) or left it (false).
  void setShown(bool shown);
  bool isShown() const { return shown_; }

  void acquire();
  void relinquish();

 private:
  SceneEnv env_;
  QString id_;
  bool shown_ = false;
};

}  // namespace qo
