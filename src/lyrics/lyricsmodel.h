#pragma once

#include <QObject>
#include <QPointer>

namespace qo {

class Player;

// The single lyrics state.
class LyricsModel : public QObject {
  Q_OBJECT

 public:
  explicit LyricsModel(QObject* parent = nullptr);
  static LyricsModel& shared();

  void attach(Player* player);
  void setLive(bool live);

 private:
  QPointer<Player> player_;
  bool live_ = false;
};

}  // namespace qo
