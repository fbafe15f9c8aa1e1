/*
 * Follows whichever of two music apps is playing: it reads each running app with a status script
 * on a serial script queue, parses the fields into Readings, and applies the chosen reading on the
 * main thread to publish track, play state, repeat, shuffle and an anchored, interpolated
 * position. Work on the queue touches only the Shared block and a QPointer to the Player, so it
 * can outlive a deleted player, and its results return through queued calls on the application
 * object. Commands run as scripts on the same queue and are followed by a delayed poll. Covers
 * load over HTTP or from a script, are decoded, blurred and colour-analysed on the global thread
 * pool, and are published only while their ArtworkTask is still the current one.
 */
#include "nowplaying/player.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "base/clock.h"
#include "base/numbers.h"
#include "base/serialqueue.h"
#include "nowplaying/artwork.h"
#include "platform/musicscripts.h"
#include "platform/platform.h"
#include "platform/runningapps.h"
#include "platform/scripthost.h"
#include "state/appinfo.h"
#include "ui/animation.h"

namespace qo {

QString toRaw(Source s) { return s == Source::spotify ? QStringLiteral("spotify") : QStringLiteral("music"); }

// The inverse of toRaw; the match is exact and case-sensitive, and any other text gives no source.
std::optional<Source> sourceFromRaw(const QString& text) {
  if (text == QLatin1String("spotify")) return Source::spotify;
  if (text == QLatin1String("music")) return Source::music;
  return std::nullopt;
}

QString bundleIdentifier(Source s) {
  return s == Source::spotify ? QStringLiteral("com.spotify.client") : QStringLiteral("com.apple.Music");
}

QString scriptingName(Source s) { return s == Source::spotify ? QStringLiteral("Spotify") : QStringLiteral("Music"); }

namespace {

// Runs `fn` on the main thread, after what is already queued there.
template <class Fn>
void onMain(Fn&& fn) {
  // Without an application object the call is dropped, so nothing runs.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, std::forward<Fn>(fn), Qt::QueuedConnection);
}

}  // namespace

// Kept alive by queued work after the Player is gone; alive, cleared by the destructor, makes
// reads and commands that start later return at once.
struct Player::Shared {
  std::shared_ptr<ScriptHost> host;
  const Clock* clock = nullptr;
  QPointer<Player> player;  // dereferenced on the main thread only
  std::atomic<bool> alive{true};

  // Status scripts, created once per app; script queue only.
  std::map<Source, std::unique_ptr<ScriptHost::Script>> scripts;

  // The newest poll request; a poll waiting on the queue reads it when it starts, so
  // polls made meanwhile fold into it instead of piling up behind a slow app.
  std::mutex pollMutex;
  bool pollQueued = false;
  QList<Source> pollApps;
  Source pollSnapshot = Source::spotify;
  // Numbers every poll request; a result older than one already applied is dropped,
  // so a slow read never brings back a player that has gone meanwhile.
  std::uint64_t pollGen = 0;
};

// Identifies one cover load; cancelled is read from the thread pool and the script queue, and
// reply lets cancelArtwork abort a network load in flight.
struct Player::ArtworkTask {
  std::atomic<bool> cancelled{false};
  QPointer<QNetworkReply> reply;
};

Player::Player(std::shared_ptr<ScriptHost> scriptHost, std::shared_ptr<RunningApps> runningApps, const Clock& clock,
               bool demo, QObject* parent)
    : QObject(parent),
      palette_(defaultPalette()),
      scriptHost_(std::move(scriptHost)),
      runningApps_(std::move(runningApps)),
      clock_(&clock),
      demo_(demo),
      shared_(std::make_shared<Shared>()),
      queue_(std::make_unique<SerialQueue>("com.quorvane.orbel.applescript")) {
  // The anchor starts at position 0 at the clock's current time.
  baseTime_ = clock_->now();
  shared_->host = scriptHost_;
  shared_->clock = clock_;
  shared_->player = this;
}

Player::Player(QObject* parent)
    : Player(Platform::current().scriptHost, Platform::current().runningApps, SteadyClock::instance(), demoMode(),
             parent) {}

// The body runs before members are destroyed, so when queue_ is joined any task that starts
// afterwards already finds alive false.
Player::~Player() {
  cancelArtwork();
  shared_->alive = false;
}

Player& Player::shared() {
  static Player* p = new Player();
  return *p;
}

double Player::now() const { return clock_->now(); }

// Example: basePos 10, playing, 3 s since baseTime, duration 200 gives 13. A duration that is
// non-finite or not positive makes the upper bound 0, pinning the position at 0.
double Player::position() const {
  if (!track_) return 0;
  double pos = basePos_;
  if (isPlaying_) pos += now() - baseTime_;
  const double d = track_->duration;
  const double upper = std::isfinite(d) && d > 0 ? d : 0.0;
  if (!std::isfinite(pos)) return 0;
  return std::clamp(pos, 0.0, upper);
}

bool Player::isRunning(Source s) const { return runningApps_ && runningApps_->isRunning(bundleIdentifier(s)); }

// ---- Start and polling -------------------------------------------------------------

void Player::start() {
  // A second call does nothing; demo mode neither observes notifications nor polls.
  if (started_) return;
  started_ = true;
  if (demo_) {
    startDemo();
    return;
  }
  if (scriptHost_) {
    // Only the two apps' change notifications trigger a poll; other names are ignored.
    connect(scriptHost_.get(), &ScriptHost::notification, this, [this](const QString& name) {
      if (name == QLatin1String(musicscripts::spotifyNotification) ||
          name == QLatin1String(musicscripts::musicNotification))
        poll();
    });
    scriptHost_->startObserving();
  }
  poll();
}

void Player::setPolling(bool on) {
  if (demo_) return;
  if (!on) {
    // Off destroys the timer; on creates a fresh one and polls at once, while on when already on
    // does nothing.
    timer.reset();
    return;
  }
  if (timer) return;
  timer = std::make_unique<QTimer>();
  // A poll every 4 seconds; coarse timing lets the system batch the wakeups.
  timer->setInterval(4000);
  timer->setTimerType(Qt::CoarseTimer);
  connect(timer.get(), &QTimer::timeout, this, &Player::poll);
  timer->start();
  poll();
}

// Reads each listed app in order on the script queue.
void Player::readAll(const std::shared_ptr<Shared>& sh, const QList<Source>& apps, Source snapshot,
                     std::uint64_t gen) {
  // Static and given only Shared, so nothing on the queue thread touches the Player itself.
  if (!sh->alive) return;
  double latency = 0;
  QList<Player::Reading> readings;
  for (Source app : apps) {
    // A status script is created and compiled on its app's first read and kept; if creation fails
    // nothing is cached and the next poll tries again.
    auto& cached = sh->scripts[app];
    if (!cached) {
      if (auto script = sh->host->create(Player::statusScripts().at(app))) {
        sh->host->compile(*script);
        cached = std::move(script);
      }
    }
    const double t0 = sh->clock->now();
    std::optional<QString> text;
    int error = 0;
    if (cached) {
      ScriptHost::Result r = sh->host->execute(*cached);
      text = std::move(r.text);
      error = r.errorNumber;
    }
    // Half the round trip of the followed app's script estimates how stale its reported position
    // is: a 0.2 s read gives 0.1 s, later added to a playing position.
    if (app == snapshot) latency = (sh->clock->now() - t0) / 2;
    // The blocked signal is sent for each refused app, on the main thread, whether or not that app
    // also yields a reading.
    if (error == ScriptHost::errAutomationRefused) {
      onMain([p = sh->player, app] {
        if (p) emit p->automationBlocked(app);
      });
    }
    if (auto reading = Player::parseReading(text, app)) readings.append(*reading);
  }
  // All readings of one poll arrive together, tagged with the generation read when the task
  // started.
  onMain([p = sh->player, readings, latency, gen] {
    if (p) p->applyPoll(gen, readings, latency);
  });
}

void Player::applyPoll(std::uint64_t gen, const QList<Reading>& readings, double latency) {
  // Results older than the last applied one are dropped; an equal generation still applies.
  if (gen < appliedPollGen_) return;
  appliedPollGen_ = gen;
  apply(readings, latency);
}

// Each call takes a new generation first, even with no app running, so a read already under way
// carries an older number and is dropped when it lands.
void Player::poll() {
  if (demo_) return;
  QList<Source> running;
  for (Source s : {Source::spotify, Source::music})
    if (isRunning(s)) running.append(s);
  std::uint64_t gen;
  {
    std::lock_guard lock(shared_->pollMutex);
    gen = ++shared_->pollGen;
  }
  // No running app or no script host: the empty result is applied at once, which clears the track
  // and stops playback.
  if (running.isEmpty() || !scriptHost_) {
    applyPoll(gen, {}, 0);
    return;
  }
  {
    std::lock_guard lock(shared_->pollMutex);
    shared_->pollApps = running;
    shared_->pollSnapshot = source_;
    // A task already waiting reads these newer values when it starts, so at most one poll task
    // waits on the queue.
    if (shared_->pollQueued) return;
    shared_->pollQueued = true;
  }
  queue_->async([sh = shared_] {
    QList<Source> apps;
    Source snapshot;
    std::uint64_t gen;
    {
      std::lock_guard lock(sh->pollMutex);
      // Cleared under the lock before the read, so a poll made while this read runs queues a new
      // task.
      sh->pollQueued = false;
      apps = sh->pollApps;
      snapshot = sh->pollSnapshot;
      gen = sh->pollGen;
    }
    readAll(sh, apps, snapshot, gen);
  });
}

// ---- Applying readings -------------------------------------------------------------

void Player::apply(const QList<Reading>& readings, double latency) {
  if (readings.isEmpty()) {
    if (track_) {
      // A cover still loading belongs to the track that just went away.
      cancelArtwork();
      emit willChange();
      track_.reset();
      artwork_ = QImage();
      blurredArtwork_ = QImage();
      emit trackChanged();
      emit artworkChanged();
    }
    setIsPlaying(false);
    return;
  }

  // Preference order: the followed app if playing, then any playing app, then the followed app,
  // then the first reading; readings is not empty here, so chosen is always set. Example: followed
  // app paused, the other playing, gives the other and switches the source.
  const Reading* chosen = nullptr;
  auto pick = [&](auto&& pred) {
    if (chosen) return;
    for (const Reading& r : readings)
      if (pred(r)) {
        chosen = &r;
        return;
      }
  };
  pick([&](const Reading& r) { return r.playing && r.source == source_; });
  pick([&](const Reading& r) { return r.playing; });
  pick([&](const Reading& r) { return r.source == source_; });
  pick([](const Reading&) { return true; });
  const Reading reading = *chosen;

  if (reading.source != source_) {
    setSource(reading.source);
    if (beatMeter_.setTarget) beatMeter_.setTarget(bundleIdentifier(reading.source));
  }

  // Latency is added only while playing: position 42.0 with latency 0.1 anchors at 42.1.
  const double p = reading.position + (reading.playing ? latency : 0.0);

  // A new track id always re-anchors and starts its cover load.
  if (!track_ || track_->id != reading.track.id) {
    setTrack(reading.track);
    loadArtwork(reading.track);
    if (beatMeter_.resetSinceTrack) beatMeter_.resetSinceTrack();
    basePos_ = p;
    baseTime_ = now();
  } else {
    const double current = position();
    if (!(*track_ == reading.track)) setTrack(reading.track);
    // Same track and same play state: the anchor moves only if the interpolated position is more
    // than 0.4 s off, so polling jitter does not make it jump. Example: current 30.0, reading 30.3
    // is kept; 31.0 re-anchors. A changed play state always re-anchors.
    if (reading.playing == isPlaying_) {
      if (std::abs(p - current) > 0.4) {
        basePos_ = p;
        baseTime_ = now();
      }
    } else {
      basePos_ = p;
      baseTime_ = now();
    }
  }

  setIsPlaying(reading.playing);
  setRepeating(reading.repeating);
  setShuffling(reading.shuffling);
}

// Like the other setters, it emits willChange only for a different value, then its own signal
// after the write.
void Player::setTrack(const std::optional<Track>& track) {
  if (track_ == track) return;
  emit willChange();
  track_ = track;
  emit trackChanged();
}

void Player::setIsPlaying(bool playing) {
  if (isPlaying_ == playing) return;
  emit willChange();
  isPlaying_ = playing;
  emit isPlayingChanged(playing);
  if (beatMeter_.setMusicPlaying) beatMeter_.setMusicPlaying(playing);
}

void Player::setSource(Source s) {
  if (source_ == s) return;
  emit willChange();
  source_ = s;
  emit sourceChanged(s);
}

void Player::setRepeating(bool on) {
  if (repeating_ == on) return;
  emit willChange();
  repeating_ = on;
  emit repeatingChanged(on);
}

void Player::setShuffling(bool on) {
  if (shuffling_ == on) return;
  emit willChange();
  shuffling_ = on;
  emit shufflingChanged(on);
}

// ---- Commands ----------------------------------------------------------------------

void Player::togglePlayPause() {
  // When pausing, the interpolated position is frozen into basePos before the flag flips; the
  // state changes before the app confirms, and the follow-up poll corrects it.
  if (isPlaying_) basePos_ = position();
  baseTime_ = now();
  setIsPlaying(!isPlaying_);
  send(QString::fromLatin1(musicscripts::playPause));
}

void Player::toggleRepeat() {
  setRepeating(!repeating_);
  // The command carries the value already toggled.
  send(repeatCommand(source_, repeating_));
}

void Player::toggleShuffle() {
  setShuffling(!shuffling_);
  send(shuffleCommand(source_, shuffling_));
}

void Player::seek(double seconds) {
  // Non-finite seconds are ignored entirely; no clamping here, since position() clamps on read.
  if (!std::isfinite(seconds)) return;
  basePos_ = seconds;
  baseTime_ = now();
  emit willChange();
  send(seekCommand(seconds));
}

void Player::send(const QString& command) {
  if (demo_) return;
  // Commands go only to the followed app while it runs; otherwise neither the command nor the
  // follow-up poll happens.
  if (!isRunning(source_)) return;
  if (scriptHost_) {
    const QString text = musicscripts::command(scriptingName(source_), command);
    queue_->async([sh = shared_, text] {
      if (!sh->alive) return;
      // A fresh script per command, not cached; its result is ignored.
      if (auto script = sh->host->create(text)) sh->host->execute(*script);
    });
  }
  QPointer<Player> self(this);
  // The follow-up poll reads back the state the command produced, commandPollDelayMs later.
  QTimer::singleShot(commandPollDelayMs, this, [self] {
    if (self) self->poll();
  });
}

QString Player::seekCommand(double seconds) {
  return QString::fromLatin1(musicscripts::setPositionPrefix) + QString::fromStdString(num::formatDouble(seconds));
}

QString Player::repeatCommand(Source s, bool on) {
  if (s == Source::spotify)
    return QString::fromLatin1(musicscripts::spotifyRepeatPrefix) + (on ? QStringLiteral("true") : QStringLiteral("false"));
  // For Source::music repeat takes all or off instead of true or false; parseReading mirrors this
  // by treating anything but off as repeating.
  return QString::fromLatin1(musicscripts::musicRepeatPrefix) + (on ? QStringLiteral("all") : QStringLiteral("off"));
}

QString Player::shuffleCommand(Source s, bool on) {
  const char* prefix = s == Source::spotify ? musicscripts::spotifyShufflePrefix : musicscripts::musicShufflePrefix;
  return QString::fromLatin1(prefix) + (on ? QStringLiteral("true") : QStringLiteral("false"));
}

// ---- Status scripts and their parse ------------------------------------------------

const std::map<Source, QString>& Player::statusScripts() {
  static const std::map<Source, QString> m{{Source::spotify, musicscripts::spotifyStatus()},
                                           {Source::music, musicscripts::musicStatus()}};
  return m;
}

namespace {

// Commas become dots so a decimal comma still parses, e.g. "3,5" gives 3.5; unparsable text gives
// 0.
double numberField(QString field) {
  field.replace(QLatin1Char(','), QLatin1Char('.'));
  return num::parseDouble(field.toStdString()).value_or(0.0);
}

}  // namespace

std::optional<Player::Reading> Player::parseReading(const std::optional<QString>& text, Source source) {
  // Fields in order: id, name, artist, album, duration, position, state, cover URL, repeat,
  // shuffle; extra fields are ignored, fewer than ten reject the line.
  if (!text || text->isEmpty()) return std::nullopt;
  const QStringList f = text->split(QChar(0x1F));
  if (f.size() < 10) return std::nullopt;
  Reading r;
  r.source = source;
  r.track.id = f[0];
  r.track.name = f[1];
  r.track.artist = f[2];
  r.track.album = f[3];
  r.track.duration = numberField(f[4]);
  r.position = numberField(f[5]);
  r.playing = f[6] == QLatin1String("playing");
  if (!f[7].isEmpty()) {
    // Parsed strictly; an invalid or empty URL leaves the track without a cover URL.
    const QUrl url(f[7], QUrl::StrictMode);
    if (url.isValid() && !url.isEmpty()) r.track.artworkURL = url;
  }
  r.repeating = source == Source::spotify ? f[8] == QLatin1String("true") : f[8] != QLatin1String("off");
  r.shuffling = f[9] == QLatin1String("true");
  r.track.source = source;
  return r;
}

// ---- Artwork -----------------------------------------------------------------------

QImage Player::makeBlurred(const QImage& image) { return artwork::makeBlurred(image); }

QVector<PaletteColor> Player::extractPalette(const QImage& image) { return artwork::extractPalette(image); }

void Player::cancelArtwork() {
  if (!artworkTask_) return;
  // The task is detached before being flagged, so late results fail both the cancelled check and
  // the comparison with artworkTask_.
  auto task = std::move(artworkTask_);
  artworkTask_.reset();
  task->cancelled = true;
  if (task->reply) task->reply->abort();
}

void Player::loadArtwork(const Track& track) {
  cancelArtwork();
  auto task = std::make_shared<ArtworkTask>();
  artworkTask_ = task;

  if (track.artworkURL) {
    const QUrl url = *track.artworkURL;
    const QString scheme = url.scheme().toLower();
    // Only http or https with a host is fetched; anything else counts as no bytes and clears the
    // cover.
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
      processCoverBytes(task, std::nullopt);
      return;
    }
    QNetworkRequest request = sessionRequest(url);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = sharedSession().get(request);
    task->reply = reply;
    // Oversized bodies are refused as soon as the header or the data says so.
    auto refuseIfTooLarge = [reply] {
      const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
      if ((length.isValid() && length.toLongLong() > artwork::maxCoverBytes) ||
          reply->bytesAvailable() > artwork::maxCoverBytes) {
        reply->setProperty("qoTooLarge", true);
        reply->abort();
      }
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, refuseIfTooLarge);
    connect(reply, &QIODevice::readyRead, reply, refuseIfTooLarge);
    connect(reply, &QNetworkReply::finished, this, [this, task, reply] {
      reply->deleteLater();
      if (task->cancelled) return;
      // The status is not examined; only a transport failure (or an oversized body)
      // means no bytes.
      std::optional<QByteArray> bytes;
      const auto error = reply->error();
      const bool gotResponse = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
      // With an HTTP response, error codes in this range still hand their body to decoding, which
      // decides; a body that is not an image ends as a cleared cover.
      const bool httpError = error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownServerError;
      if (!reply->property("qoTooLarge").toBool() && (error == QNetworkReply::NoError || (gotResponse && httpError)))
        bytes = reply->readAll();
      processCoverBytes(task, std::move(bytes));
    });
    return;
  }

  // Without a URL, a Source::music track's cover comes from a script; payloads under 101 bytes
  // count as none.
  if (track.source == Source::music && scriptHost_) {
    QPointer<Player> self(this);
    queue_->async([sh = shared_, task, self] {
      std::optional<QByteArray> bytes;
      if (!task->cancelled && sh->alive) {
        if (auto script = sh->host->create(musicscripts::musicCover())) {
          ScriptHost::Result r = sh->host->execute(*script);
          if (r.data.size() >= 101) bytes = std::move(r.data);
        }
      }
      // Returned to the main thread because processCoverBytes and what follows touch the Player.
      onMain([self, task, bytes] {
        if (self) self->processCoverBytes(task, bytes);
      });
    });
    return;
  }

  processCoverBytes(task, std::nullopt);
}

void Player::processCoverBytes(const std::shared_ptr<ArtworkTask>& task, std::optional<QByteArray> bytes) {
  // Decoding, palette and blur run on the global thread pool; each outcome is posted back with
  // onMain, so clearing and publishing happen on the main thread.
  if (task->cancelled) return;
  QPointer<Player> self(this);
  if (!bytes) {
    onMain([self, task] {
      if (self) self->clearArtwork(task);
    });
    return;
  }
  QThreadPool::globalInstance()->start([self, task, bytes = std::move(*bytes)] {
    if (task->cancelled) return;
    const QImage image = artwork::decodeCover(bytes);
    if (image.isNull()) {
      onMain([self, task] {
        if (self) self->clearArtwork(task);
      });
      return;
    }
    const QVector<PaletteColor> palette = artwork::extractPalette(image);
    const QImage blurred = artwork::makeBlurred(image);
    onMain([self, task, image, blurred, palette] {
      if (self) self->publishArtwork(task, image, blurred, palette);
    });
  });
}

void Player::publishArtwork(const std::shared_ptr<ArtworkTask>& task, const QImage& image, const QImage& blurred,
                            const QVector<PaletteColor>& palette) {
  // Drops results of any load that is no longer the current one.
  if (task->cancelled || task != artworkTask_) return;
  artworkTask_.reset();
  // The cover, its blurred copy and the palette change inside one 0.9 s ease-in-out animation.
  ui::withAnimation(ui::Animation::easeInOut(0.9), [&] { assignArtwork(image, blurred, palette); });
}

void Player::assignArtwork(const QImage& image, const QImage& blurred, const QVector<PaletteColor>& palette) {
  emit willChange();
  artwork_ = image;
  blurredArtwork_ = blurred;
  // artworkChanged always fires, paletteChanged only when the colours differ.
  const bool paletteDiffers = palette_ != palette;
  palette_ = palette;
  emit artworkChanged();
  if (paletteDiffers) emit paletteChanged(palette_);
}

void Player::clearArtwork(const std::shared_ptr<ArtworkTask>& task) {
  if (task->cancelled || task != artworkTask_) return;
  artworkTask_.reset();
  // Nothing is emitted when there was no cover to clear.
  if (artwork_.isNull() && blurredArtwork_.isNull()) return;
  emit willChange();
  artwork_ = QImage();
  blurredArtwork_ = QImage();
  emit artworkChanged();
}

// No decoding here, but blur and palette run synchronously on the calling thread.
void Player::setArtwork(const QImage& image) {
  cancelArtwork();
  if (image.isNull()) {
    if (artwork_.isNull() && blurredArtwork_.isNull()) return;
    emit willChange();
    artwork_ = QImage();
    blurredArtwork_ = QImage();
    emit artworkChanged();
    return;
  }
  assignArtwork(image, artwork::makeBlurred(image), artwork::extractPalette(image));
}

}  // namespace qo
