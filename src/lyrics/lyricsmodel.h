#pragma once

#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/scheduler.h"
#include "lyrics/lyricline.h"
#include "lyrics/lyricsfetcher.h"
#include "lyrics/translationnote.h"
#include "nowplaying/player.h"

namespace qo {

class Clock;
class Defaults;
class LanguageRecognizer;
class Translator;
struct TranslationResult;

// What the lyrics model reads of the now-playing object. The application hands it the
// Player; tests hand a scripted one.
class PlaybackFeed : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  virtual std::optional<Track> track() const = 0;
  virtual bool isPlaying() const = 0;
  virtual double position() const = 0;

 signals:
  // Before any field of the player changes.
  void willChange();
  void trackChanged();
};

// The single lyrics state: the lines of the playing track, whether they are timed, the
// line being sung and the untimed text the user may time. Main thread only.
class LyricsModel : public QObject {
  Q_OBJECT

 public:
  using Status = LyricsStatus;

  // Runs `fn` after `seconds` unless `context` is destroyed first.

  struct Options {
    std::shared_ptr<Defaults> defaults;  // the application's defaults
    const Clock* clock = nullptr;        // steady clock for the timing re-check
    bool demo = false;                   // demo songs instead of lookups
    Scheduler* scheduler = nullptr;      // waits before a retry; the main thread's when empty
    std::shared_ptr<LanguageRecognizer> recognizer;  // none: nothing is recognised
    std::shared_ptr<Translator> translator;          // none: nothing can be translated
    std::function<QString()> userLanguage;           // the target; the system locale's when empty
  };

  // The options of the running application.
  static Options standardOptions();

  explicit LyricsModel(QObject* parent = nullptr);
  explicit LyricsModel(Options options, QObject* parent = nullptr);
  ~LyricsModel() override;
  static LyricsModel& shared();

  // Seconds by which the current line runs ahead of the playback position.
  static constexpr double lead = 0.25;

  Status status() const { return status_; }
  const LyricLines& lines() const { return lines_; }
  int current() const { return current_; }
  const std::optional<QString>& plainText() const { return plainText_; }
  bool timedByYou() const { return timedByYou_; }
  const QMap<int, QString>& translations() const { return translations_; }
  const QVector<TranslationNote>& translationNotes() const { return translationNotes_; }
  const std::optional<QString>& translatedKey() const { return translatedKey_; }
  // Out of line: inlined beside a literal nullopt, GCC 12 with the address sanitizer
  // warns that the QString copy it can never reach reads uninitialised memory.
  void setTranslatedKey(const std::optional<QString>& key);
  bool live() const { return live_; }
  int retries() const { return retries_; }
  // The interval the line timer is armed with; none while it is stopped.
  std::optional<double> timerInterval() const;

  // Follows the player's track and the lyrics settings. Called once.
  void attach(Player* player);
  void attach(PlaybackFeed* feed);
  // Whether the scene is visible: the line timer runs only then.
  void setLive(bool live);
  // Rebuilds the lines from the untimed text, with the stored user timing when one applies.
  void applyUserTimings();
  // Brings the translations in line with the lines, track and setting.
  void updateTranslation();
  // Publishes one run's result, unless a newer run has begun since it started.
  void applyTranslations(std::uint64_t generation, const TranslationResult& result, const QString& key);
  // Whether a translation run is under way.
  bool translating() const { return translateRunning_; }
  // The translation facility, for the settings' download of a language.
  const std::shared_ptr<Translator>& translator() const { return options_.translator; }
  void load(const std::optional<Track>& track);
  void settingsChanged();
  // One step of the line timer.
  void tick();

 signals:
  // Before any published field changes.
  void willChange();
  void statusChanged();
  void linesChanged();
  void currentChanged(int current);
  void plainTextChanged();
  void timedByYouChanged();
  void translationsChanged();
  void translationNotesChanged();

 protected:
  // The publishing steps; views' tests drive the model through them.
  void publish(Status s, const LyricLines& lines, bool animated);
  void setCurrent(int current);
  void setTranslations(const QMap<int, QString>& translations, bool animated);

 private:
  struct Cached {
    QString id;
    Status status = Status::idle;
    LyricLines lines;
    std::optional<QString> plain;
  };
  struct Merged {
    Status status;
    LyricLines lines;
    bool timed;
  };

  Merged mergeUserTiming(const Track& track, Status s, const LyricLines& lines,
                         const std::optional<QString>& plain) const;
  void setStatus(Status s);
  void setLines(const LyricLines& lines);
  void setPlainText(const std::optional<QString>& text);
  void setTimedByYou(bool timed);
  void startFetch(const Track& track, double delay);
  void applyFetchResult(QObject* task, const Track& track, const LyricsFetcher::FetchResult& result);
  void restartTimer(double interval);
  void updateCurrent();
  void trackDelivered();
  bool lyricsEnabled() const;
  bool setting(const QString& key) const;
  void cancelTask();
  void setTranslationNotes(const QVector<TranslationNote>& notes);

  Options options_;

  Status status_ = Status::idle;
  LyricLines lines_;
  int current_ = -1;
  std::optional<QString> plainText_;
  bool timedByYou_ = false;
  QMap<int, QString> translations_;
  QVector<TranslationNote> translationNotes_;
  std::optional<QString> translatedKey_;
  // Bumped by every updateTranslation: a run publishes only while it is the newest.
  std::uint64_t translateGeneration_ = 0;
  bool translateRunning_ = false;

  std::optional<Cached> cached_;
  bool wasEnabled_ = false;
  bool wasTranslating_ = false;
  double lastTimingCheck_;
  int retries_ = 0;
  QMetaObject::Connection sub_;
  QMetaObject::Connection enabledSub_;
  // The last track id delivered by the track subscription (outer: anything delivered).
  std::optional<std::optional<QString>> deliveredId_;
  QTimer* timer_ = nullptr;
  double armedInterval_ = 0;
  QPointer<QObject> task_;
  TimerHandle retry_;  // the retry waiting to start task_
  QPointer<PlaybackFeed> player_;
  bool live_ = false;
  QMetaObject::Connection playerSub_;
};

}  // namespace qo
