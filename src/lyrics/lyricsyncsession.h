#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "nowplaying/player.h"

namespace qo {

class Defaults;
class LyricsModel;

// A time split into whole minutes and the seconds within the minute: the minutes come
// from the whole seconds (fraction cut off), the seconds are the remainder of the time
// divided by 60. None for a time that is negative, not finite or too large.
std::optional<std::pair<long long, double>> minutesAndSeconds(double seconds);

// The model behind timing a song's untimed lyrics in one listen: one mark per line as
// the user taps along, saved on this computer when the last line is timed, and
// publishable to LRCLIB. Main thread only.
class LyricSyncSession : public QObject {
  Q_OBJECT

 public:
  struct Phase {
    enum Kind { ready, tapping, done, sharing, shared, failed };
    Phase(Kind k = ready, QString m = {}) : kind(k), message(std::move(m)) {}  // NOLINT: a Kind reads as a phase
    Kind kind;
    QString message;  // for failed

    static Phase failure(const QString& message) { return {failed, message}; }
    bool operator==(const Phase&) const = default;
  };

  struct Options {
    Player* player = nullptr;
    LyricsModel* lyrics = nullptr;
    std::shared_ptr<Defaults> defaults;
  };

  explicit LyricSyncSession(Options options, QObject* parent = nullptr);
  ~LyricSyncSession() override;
  static LyricSyncSession& shared();

  // Published.
  const Phase& phase() const { return phase_; }
  const QVector<double>& marks() const { return marks_; }
  const std::optional<QString>& notice() const { return notice_; }
  // Plain.
  const QStringList& lines() const { return lines_; }
  const std::optional<Track>& track() const { return track_; }
  const QString& plain() const { return plain_; }
  // Whether the finished timing really reached the store.
  bool saved() const { return saved_; }

  // Whether the playing song can be timed now: untimed lyrics, a track, and a length
  // that positions can be measured against.
  bool canSync() const;

  void load();
  void start();
  void tap();
  void undo();
  void share();
  void finish();

  // "[mm:ss.xx]text" for each line that has a mark.
  static QStringList lrcLines(const QVector<double>& marks, const QStringList& lines);
  QStringList lrcLines() const { return lrcLines(marks_, lines_); }
  // "[%02d:%05.2f]" of a mark.
  static QString lrcStamp(double mark);

  // The texts of the session.
  static QString songChangedNotice();
  static QString noLengthNotice();

 signals:
  // Before any published field changes.
  void willChange();
  void phaseChanged();
  void marksChanged();
  void noticeChanged();
  // After every load, whether or not a published field changed.
  void loaded();

 private:
  void setPhase(const Phase& phase);
  void setMarks(const QVector<double>& marks);
  void setNotice(const std::optional<QString>& notice);
  static bool usableDuration(const std::optional<Track>& track);

  Options options_;
  Phase phase_;
  QVector<double> marks_;
  std::optional<QString> notice_;
  QStringList lines_;
  std::optional<Track> track_;
  QString plain_;
  bool saved_ = false;
  // Moves on with every load and start: a share's result for an earlier one is dropped.
  std::uint64_t generation_ = 0;
};

}  // namespace qo
