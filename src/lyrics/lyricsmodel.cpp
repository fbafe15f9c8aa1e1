/*
 * Follows a playback feed and keeps the lyrics of its current track published. Each delivered
 * track id starts a load, which is served from the one cached definitive result or by a
 * LyricsFetcher lookup tied to a task object. A newer load replaces that task, so late results are
 * dropped; failed lookups are retried with growing waits. Published fields change only through
 * setters that emit willChange first. While live, a single-shot timer re-arms itself to mark the
 * sung line. Translations run on a two-thread pool and are kept only while their generation is
 * still the newest.
 */
#include "lyrics/lyricsmodel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QThreadPool>

#include "base/clock.h"
#include "base/languages.h"
#include "lyrics/demolyrics.h"
#include "lyrics/timingstore.h"
#include "lyrics/translation.h"
#include "platform/defaults.h"
#include "platform/languagerecognizer.h"
#include "platform/platform.h"
#include "platform/translator.h"
#include "state/appinfo.h"
#include "state/settings.h"
#include "ui/animation.h"

namespace qo {

namespace {

// The Player seen through the feed; lives as the player's child, so it goes with it.
class PlayerFeed final : public PlaybackFeed {
 public:
  // The feed is the player's child, so it is deleted with the player; the player's two signals are
  // forwarded as the feed's own.
  explicit PlayerFeed(Player* player) : PlaybackFeed(player), player_(player) {
    connect(player, &Player::willChange, this, &PlaybackFeed::willChange);
    connect(player, &Player::trackChanged, this, &PlaybackFeed::trackChanged);
  }
  std::optional<Track> track() const override { return player_->track(); }
  bool isPlaying() const override { return player_->isPlaying(); }
  double position() const override { return player_->position(); }

 private:
  Player* player_;
};

// Translation runs here, off the main thread. A run that was cancelled still ends on
// its own (the translator's time-out bounds it), so two threads let a new run start
// while an old one finishes.
QThreadPool& translationPool() {
  static QThreadPool pool;
  // The lambda runs once, on first use, because a function-local static is initialised exactly
  // once.
  static const bool configured = [] {
    pool.setMaxThreadCount(2);
    return true;
  }();
  (void)configured;
  return pool;
}

}  // namespace

// Scheduler and userLanguage stay empty: the constructor fills in the main scheduler, and
// updateTranslation falls back to the system language.
LyricsModel::Options LyricsModel::standardOptions() {
  Options o;
  o.defaults = Platform::current().defaults;
  o.clock = &SteadyClock::instance();
  o.demo = demoMode();
  o.recognizer = Platform::current().languageRecognizer;
  o.translator = Platform::current().translator;
  return o;
}

LyricsModel::LyricsModel(QObject* parent) : LyricsModel(standardOptions(), parent) {}

LyricsModel::LyricsModel(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), lastTimingCheck_(-std::numeric_limits<double>::infinity()) {
  if (!options_.clock) options_.clock = &SteadyClock::instance();
  if (!options_.scheduler) options_.scheduler = &Scheduler::main();
  // The current settings are recorded so settingsChanged reacts only to a real flip.
  wasEnabled_ = lyricsEnabled();
  wasTranslating_ = setting(keys::lyricsTranslate);
  timer_ = new QTimer(this);
  // Each tick re-arms the timer with its own interval; the precise type keeps line changes close
  // to their times.
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  connect(timer_, &QTimer::timeout, this, &LyricsModel::tick);
}

LyricsModel::~LyricsModel() = default;

LyricsModel& LyricsModel::shared() {
  // Created on first call and never deleted.
  static LyricsModel* m = new LyricsModel();
  return *m;
}

std::optional<double> LyricsModel::timerInterval() const {
  if (!timer_->isActive()) return std::nullopt;
  return armedInterval_;
}

void LyricsModel::setTranslatedKey(const std::optional<QString>& key) { translatedKey_ = key; }

// False when there are no defaults.
bool LyricsModel::setting(const QString& key) const { return options_.defaults && options_.defaults->boolValue(key); }

// Demo mode counts as enabled whatever the setting says.
bool LyricsModel::lyricsEnabled() const { return options_.demo || setting(keys::lyricsEnabled); }

// --- Attaching ------------------------------------------------------------------------

void LyricsModel::attach(Player* player) {
  if (!player) return;
  attach(new PlayerFeed(player));
}

void LyricsModel::attach(PlaybackFeed* feed) {
  if (!feed) return;
  // Dropping the old subscriptions keeps a second attach from delivering each change twice.
  QObject::disconnect(sub_);
  QObject::disconnect(enabledSub_);
  player_ = feed;
  // Reset so the first delivery from the new feed always loads, even for the same id.
  deliveredId_.reset();
  // Delivered after the change has landed; the same track id twice is passed over.
  sub_ = connect(feed, &PlaybackFeed::trackChanged, this, &LyricsModel::trackDelivered, Qt::QueuedConnection);
  if (options_.defaults)
    enabledSub_ = connect(options_.defaults.get(), &Defaults::changed, this, &LyricsModel::settingsChanged);
  // Loads the feed's current track right away instead of waiting for a change.
  trackDelivered();
}

void LyricsModel::trackDelivered() {
  if (!player_) return;
  const std::optional<Track> track = player_->track();
  const std::optional<QString> id = track ? std::optional<QString>(track->id) : std::nullopt;
  // The outer optional tells nothing-delivered apart from a delivered absence of a track: a second
  // delivery with no track matches the stored inner nullopt and returns.
  if (deliveredId_ && *deliveredId_ == id) return;
  deliveredId_ = id;
  load(track);
}

void LyricsModel::settingsChanged() {
  const bool enabled = lyricsEnabled();
  if (enabled != wasEnabled_) {
    wasEnabled_ = enabled;
    // Disabling reaches clear() in load, which also drops the cache.
    load(player_ ? player_->track() : std::nullopt);
  }
  const bool translating = setting(keys::lyricsTranslate);
  if (translating != wasTranslating_) {
    wasTranslating_ = translating;
    updateTranslation();
  }
}

// --- Publishing -----------------------------------------------------------------------

void LyricsModel::setStatus(Status s) {
  // Equal values emit nothing; willChange comes before the write so observers can still read the
  // old state.
  if (s == status_) return;
  emit willChange();
  status_ = s;
  emit statusChanged();
}

void LyricsModel::setLines(const LyricLines& lines) {
  if (lines == lines_) return;
  emit willChange();
  lines_ = lines;
  emit linesChanged();
}

void LyricsModel::setCurrent(int current) {
  if (current == current_) return;
  emit willChange();
  current_ = current;
  emit currentChanged(current);
}

void LyricsModel::setPlainText(const std::optional<QString>& text) {
  if (text == plainText_) return;
  emit willChange();
  plainText_ = text;
  emit plainTextChanged();
}

void LyricsModel::setTimedByYou(bool timed) {
  if (timed == timedByYou_) return;
  emit willChange();
  timedByYou_ = timed;
  emit timedByYouChanged();
}

void LyricsModel::publish(Status s, const LyricLines& lines, bool animated) {
  // Status and lines change under a single willChange, so no observer sees the new status paired
  // with the old lines.
  if (s == status_ && lines == lines_) return;
  auto write = [&] {
    emit willChange();
    status_ = s;
    lines_ = lines;
    emit statusChanged();
    emit linesChanged();
  };
  if (animated)
    ui::withAnimation(ui::Animation::easeOut(0.4), write);
  else
    write();
}

LyricsModel::Merged LyricsModel::mergeUserTiming(const Track& track, Status s, const LyricLines& lines,
                                                 const std::optional<QString>& plain) const {
  // Only plain text can gain a stored user timing; it then shows as synced, with timed set.
  if (s == Status::plain && plain && options_.defaults) {
    if (const auto times = loadUserTiming(track, *plain, *options_.defaults))
      return {Status::synced, userTimedLines(*times, splitLyricLines(*plain)), true};
  }
  return {s, lines, false};
}

// --- Loading --------------------------------------------------------------------------

void LyricsModel::cancelTask() {
  // A reply may be on its way up the stack: the task goes later, and its result is
  // ignored from now on because it is no longer the current task.
  if (task_) task_->deleteLater();
  // Clearing task_ at once makes applyFetchResult reject any late result; deleting the task
  // deletes the Fetch that is its child.
  task_ = nullptr;
  cancelTimer(retry_);
}

void LyricsModel::load(const std::optional<Track>& track) {
  cancelTask();
  // A new track starts with no sung line and a fresh retry count.
  setCurrent(-1);
  retries_ = 0;

  auto clear = [this] {
    cached_.reset();
    setStatus(Status::idle);
    setLines({});
  };
  if (!track) return clear();

  if (options_.demo) {
    setStatus(Status::synced);
    setLines(buildLyricLines(demoLyricPairs()));
    // An interval of zero arms the timer for about a millisecond, so the current line is picked
    // almost at once.
    restartTimer(0);
    updateTranslation();
    return;
  }

  if (!setting(keys::lyricsEnabled)) return clear();

  // A cache hit is merged again, because a user timing may have been stored since it was cached.
  if (cached_ && cached_->id == track->id) {
    const Merged m = mergeUserTiming(*track, cached_->status, cached_->lines, cached_->plain);
    setPlainText(cached_->plain);
    setTimedByYou(m.timed);
    publish(m.status, m.lines, false);
    restartTimer(0);
    updateTranslation();
    return;
  }

  cached_.reset();
  // Publishing loading with no lines also makes updateTranslation clear the translations.
  setStatus(Status::loading);
  setLines({});
  setPlainText(std::nullopt);
  setTimedByYou(false);
  updateTranslation();
  startFetch(*track, 0);
}

void LyricsModel::startFetch(const Track& track, double delay) {
  // The task that started this one may be the caller; it goes once its call returns.
  if (task_) task_->deleteLater();
  cancelTimer(retry_);
  auto* task = new QObject(this);
  task_ = task;
  QPointer<LyricsModel> self(this);
  auto run = [self, task, track] {
    // A delayed run checks that the model still exists and that its task is still the current one.
    if (!self || self->task_ != task) return;
    LyricsFetcher::fetch(
        track,
        [self, task, track](const LyricsFetcher::FetchResult& result) {
          if (self) self->applyFetchResult(task, track, result);
        },
        task);
  };
  if (delay > 0)
    retry_ = options_.scheduler->after(delay, run);
  else
    run();
}

void LyricsModel::applyFetchResult(QObject* task, const Track& track, const LyricsFetcher::FetchResult& result) {
  // A newer load cancelled this lookup: its result belongs to another track.
  if (task != task_) return;

  bool retry = false;
  Status show = result.status;
  // Only definitive outcomes are cached; a failed one is not, so the next load asks again.
  if (result.definitive) {
    cached_ = Cached{track.id, result.status, result.lines, result.plainText};
  } else {
    // With retries_ at 0, 1 and 2 the lookup is retried and loading stays on show; the fourth
    // failure, at 3, shows missing.
    retry = retries_ <= 2;
    show = retry ? Status::loading : Status::missing;
  }

  const Merged m = mergeUserTiming(track, show, result.lines, result.plainText);
  setPlainText(result.plainText);
  setTimedByYou(m.timed);
  publish(m.status, m.lines, true);
  restartTimer(0);
  updateTranslation();

  if (retry) {
    ++retries_;
    // The wait covers the rate-limit window and grows by 30 s per retry: with a window 100 s off
    // and retries_ at 1 it is 100 s; with no window the waits are 30, 60 and 90 s.
    const double untilWindowEnds = std::max(LyricsFetcher::rateLimitUntil() - uptime(), 0.0);
    startFetch(track, std::max(untilWindowEnds, 30.0 * retries_));
  }
}

void LyricsModel::applyUserTimings() {
  // Without untimed text there is nothing to time.
  if (!player_ || !plainText_) return;
  const std::optional<Track> track = player_->track();
  if (!track) return;
  setCurrent(-1);
  const QString plain = *plainText_;
  Status s = Status::plain;
  LyricLines lines;
  bool timed = false;
  const auto times = options_.defaults ? loadUserTiming(*track, plain, *options_.defaults) : std::nullopt;
  if (times) {
    s = Status::synced;
    lines = userTimedLines(*times, splitLyricLines(plain));
    timed = true;
  } else {
    lines = plainLyricLines(plain);
  }
  setPlainText(plain);
  setTimedByYou(timed);
  publish(s, lines, true);
  // The lines changed for the same track and language, so the key is cleared to keep
  // updateTranslation from skipping.
  translatedKey_.reset();
  restartTimer(0);
  updateTranslation();
}

void LyricsModel::setTranslations(const QMap<int, QString>& translations, bool animated) {
  if (translations == translations_) return;
  auto write = [&] {
    emit willChange();
    translations_ = translations;
    emit translationsChanged();
  };
  if (animated)
    ui::withAnimation(ui::Animation::easeOut(0.4), write);
  else
    write();
}

void LyricsModel::setTranslationNotes(const QVector<TranslationNote>& notes) {
  if (notes == translationNotes_) return;
  emit willChange();
  translationNotes_ = notes;
  emit translationNotesChanged();
}

void LyricsModel::updateTranslation() {
  // Cancels the running task: its result no longer matches the generation.
  ++translateGeneration_;
  translateRunning_ = false;

  const QString target = options_.userLanguage ? options_.userLanguage() : currentLanguageIdentifier();
  auto clear = [this] {
    setTranslations({}, false);
    setTranslationNotes({});
    translatedKey_.reset();
  };
  // Translation needs the setting on and synced or plain lines that are not empty.
  if (!setting(keys::lyricsTranslate) || (status_ != Status::synced && status_ != Status::plain) ||
      lines_.isEmpty())
    return clear();

  QString trackPart;
  // The key's track part is the track id, or "demo" in demo mode without a track; with neither,
  // everything is cleared.
  if (const std::optional<Track> track = player_ ? player_->track() : std::nullopt)
    trackPart = track->id;
  else if (options_.demo)
    trackPart = QStringLiteral("demo");
  else
    return clear();

  // For a track id t1 and target de the key is "t1|de".
  const QString key = trackPart + u'|' + target;
  if (translatedKey_ == key) return;  // the translations on show belong to this song and language

  // Old translations go before the run starts, without animation.
  setTranslations({}, false);
  setTranslationNotes({});

  const std::uint64_t generation = translateGeneration_;
  translateRunning_ = true;
  QPointer<LyricsModel> self(this);
  // Copies of the lines and the shared pointers are captured, so the worker thread never reads the
  // model and the recognizer and translator outlive the run.
  translationPool().start([self, generation, key, target, lines = lines_, recognizer = options_.recognizer,
                           translator = options_.translator] {
    const TranslationResult result = translateLyrics(lines, target, recognizer.get(), translator.get());
    QCoreApplication* app = QCoreApplication::instance();
    // With the application gone there is no main thread left to deliver to.
    if (!app) return;
    // Queued onto the application object, the result runs on the main thread, where the QPointer
    // is checked.
    QMetaObject::invokeMethod(
        app,
        [self, generation, result, key] {
          if (self) self->applyTranslations(generation, result, key);
        },
        Qt::QueuedConnection);
  });
}

void LyricsModel::applyTranslations(std::uint64_t generation, const TranslationResult& result, const QString& key) {
  // A newer updateTranslation owns the state.
  if (generation != translateGeneration_) return;
  translateRunning_ = false;
  setTranslations(result.translations, true);
  setTranslationNotes(result.notes);
  // A run with notes is never taken as finished: the next call runs it again, which
  // picks up a language installed meanwhile.
  if (result.notes.isEmpty())
    translatedKey_ = key;
  else
    translatedKey_.reset();
}

// --- The line timer -------------------------------------------------------------------

void LyricsModel::setLive(bool live) {
  if (live == live_) return;
  live_ = live;
  if (live) {
    if (player_) {
      // The signal comes before the player's change; the restart runs after it landed.
      playerSub_ = connect(
          player_, &PlaybackFeed::willChange, this, [this] { restartTimer(0); }, Qt::QueuedConnection);
    }
    restartTimer(0);
  } else {
    QObject::disconnect(playerSub_);
    timer_->stop();
  }
}

void LyricsModel::restartTimer(double interval) {
  timer_->stop();
  if (!live_) return;
  // A non-finite interval becomes 1 s and anything smaller than 1 ms is raised to it: 0 arms a 1
  // ms timer.
  armedInterval_ = std::isfinite(interval) ? std::max(0.001, interval) : 1.0;
  timer_->start(std::chrono::milliseconds(std::max<long long>(1, std::llround(armedInterval_ * 1000.0))));
}

void LyricsModel::tick() {
  if (!player_) return;

  const double now = options_.clock->now();
  // In plain mode the stored timing is checked at most every two seconds of the clock; when one
  // appears, applyUserTimings rebuilds the lines and re-arms the timer itself.
  if (status_ == Status::plain && plainText_ && now - lastTimingCheck_ > 2.0) {
    lastTimingCheck_ = now;
    const std::optional<Track> track = player_->track();
    if (track && options_.defaults && loadUserTiming(*track, *plainText_, *options_.defaults)) {
      applyUserTimings();
      return;
    }
  }

  updateCurrent();

  double next = 1.0;
  // With no sung line, current_ is -1 and the following line is 0.
  const qsizetype following = qsizetype(current_) + 1;
  if (player_->isPlaying() && status_ == Status::synced && following >= 0 && following < lines_.size()) {
    // The wait is the time until the next line counts as sung: a line at 12.0 s with position 11.5
    // s waits 12.0 − 11.75 = 0.25 s.
    const double wait = lines_[following].time - (player_->position() + lead);
    // Clamped to between 0.01 and 1 s; without a next line, or while paused or untimed, the timer
    // polls every second.
    next = std::isfinite(wait) ? std::clamp(wait, 0.01, 1.0) : 1.0;
  }
  restartTimer(next);
}

void LyricsModel::updateCurrent() {
  if (status_ != Status::synced || lines_.isEmpty()) return;
  // The position is shifted by lead, so each line becomes current 0.25 s before its time.
  setCurrent(currentLineIndex(lines_, player_->position() + lead));
}

}  // namespace qo
