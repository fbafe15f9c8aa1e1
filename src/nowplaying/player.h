#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVector>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <cstdint>
#include <optional>

#include "state/palette.h"

namespace qo {

class Clock;
class RunningApps;
class ScriptHost;
class SerialQueue;

// The music app followed; Spotify comes first wherever both are listed.
enum class Source { spotify, music };

QString toRaw(Source s);
std::optional<Source> sourceFromRaw(const QString& text);
QString bundleIdentifier(Source s);
QString scriptingName(Source s);

// One track as a music app reports it.
struct Track {
  QString id;
  QString name;
  QString artist;
  QString album;
  double duration = 0;
  std::optional<QUrl> artworkURL;
  Source source = Source::spotify;

  // Exact comparison: a duration that is not a number is never equal.
  bool operator==(const Track& o) const {
    return id == o.id && name == o.name && artist == o.artist && album == o.album && duration == o.duration &&
           artworkURL == o.artworkURL && source == o.source;
  }
};

// The single now-playing object. Main thread only.
class Player : public QObject {
  Q_OBJECT

 public:
  // One parsed status result of one app.
  struct Reading {
    Source source = Source::spotify;
    Track track;
    bool playing = false;
    double position = 0;
    bool repeating = false;
    bool shuffling = false;
    bool operator==(const Reading&) const = default;
  };

  // What the player tells the beat meter; nothing until the application hands its meter's hooks.
  struct BeatMeterHooks {
    std::function<void(bool)> setMusicPlaying;
    std::function<void(const QString&)> setTarget;
    std::function<void()> resetSinceTrack;
  };

  Player(std::shared_ptr<ScriptHost> scriptHost, std::shared_ptr<RunningApps> runningApps, const Clock& clock,
         bool demo, QObject* parent = nullptr);
  explicit Player(QObject* parent = nullptr);  // the real platform and clock
  ~Player() override;
  static Player& shared();

  void setBeatMeterHooks(BeatMeterHooks hooks) { beatMeter_ = std::move(hooks); }

  // Published fields.
  const std::optional<Track>& track() const { return track_; }
  bool isPlaying() const { return isPlaying_; }
  bool repeating() const { return repeating_; }
  bool shuffling() const { return shuffling_; }
  const QImage& artwork() const { return artwork_; }  // null: none
  const QImage& blurredArtwork() const { return blurredArtwork_; }
  const QVector<PaletteColor>& palette() const { return palette_; }
  Source source() const { return source_; }

  // The anchor: the playback position `basePos` held at media-clock time `baseTime`.
  double basePos() const { return basePos_; }
  double baseTime() const { return baseTime_; }
  void setBasePos(double seconds) { basePos_ = seconds; }
  void setBaseTime(double time) { baseTime_ = time; }
  // The media clock (monotonic seconds).
  double now() const;

  // Interpolated playback position in seconds, within 0 ... duration; 0 without a track.
  double position() const;

  void start();
  void setPolling(bool on);
  void poll();
  void apply(const QList<Reading>& readings, double latency);

  void togglePlayPause();
  void toggleRepeat();
  void toggleShuffle();
  // Runs one command against the followed app, then polls 0.15 s later.
  void send(const QString& command);
  // Moves the anchor to `seconds` now, announces it, then sends the seek command.
  void seek(double seconds);

  bool isRunning(Source s) const;

  // Parses one status result of `source`; none for no text, the empty text or a
  // malformed line.
  static std::optional<Reading> parseReading(const std::optional<QString>& text, Source source);
  // The status script text of each app.
  static const std::map<Source, QString>& statusScripts();
  // Command texts.
  static QString seekCommand(double seconds);
  static QString repeatCommand(Source s, bool on);
  static QString shuffleCommand(Source s, bool on);

  // Starts loading the cover of `track`, cancelling the load before.
  void loadArtwork(const Track& track);
  static QImage makeBlurred(const QImage& image);
  static QVector<PaletteColor> extractPalette(const QImage& image);

  // Setters for the demo, which publishes its own songs. `setArtwork` cancels any
  // cover load, then publishes the image, its blurred copy and its palette at once.
  void setArtwork(const QImage& image);
  void setTrack(const std::optional<Track>& track);
  void setIsPlaying(bool playing);

  // Demo mode (defined with the demo songs).
  void startDemo();
  void showDemoSong(int index);
  void demoTick();

  bool demo() const { return demo_; }

  // The poll timer while polling is on; in demo mode the demo tick.
  std::unique_ptr<QTimer> timer;

  // Delay of the poll that follows a command, in milliseconds.
  int commandPollDelayMs = 150;

 signals:
  // Before any published field changes (also for a seek's anchor move).
  void willChange();
  void trackChanged();
  void isPlayingChanged(bool);
  void repeatingChanged(bool);
  void shufflingChanged(bool);
  // The cover and its blurred copy.
  void artworkChanged();
  void paletteChanged(const QVector<PaletteColor>&);
  void sourceChanged(Source);
  // The system refused to let the player control this app.
  void automationBlocked(Source);

 private:
  struct ArtworkTask;
  struct Shared;
  static void readAll(const std::shared_ptr<Shared>& sh, const QList<Source>& apps, Source snapshot,
                      std::uint64_t gen);
  void applyPoll(std::uint64_t gen, const QList<Reading>& readings, double latency);
  std::uint64_t appliedPollGen_ = 0;

  void setSource(Source s);
  void setRepeating(bool on);
  void setShuffling(bool on);
  void assignArtwork(const QImage& image, const QImage& blurred, const QVector<PaletteColor>& palette);
  void publishArtwork(const std::shared_ptr<ArtworkTask>& task, const QImage& image, const QImage& blurred,
                      const QVector<PaletteColor>& palette);
  void clearArtwork(const std::shared_ptr<ArtworkTask>& task);
  void cancelArtwork();
  void processCoverBytes(const std::shared_ptr<ArtworkTask>& task, std::optional<QByteArray> bytes);

 protected:
  // Published fields and the anchor; written on the main thread only.
  std::optional<Track> track_;
  bool isPlaying_ = false;
  bool repeating_ = false;
  bool shuffling_ = false;
  QImage artwork_;
  QImage blurredArtwork_;
  QVector<PaletteColor> palette_;
  Source source_ = Source::spotify;
  double basePos_ = 0;
  double baseTime_ = 0;

 private:
  std::shared_ptr<ScriptHost> scriptHost_;
  std::shared_ptr<RunningApps> runningApps_;
  const Clock* clock_;
  bool demo_;
  BeatMeterHooks beatMeter_;
  bool started_ = false;

  // State shared with the work on the script queue.
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<ArtworkTask> artworkTask_;
  std::unique_ptr<SerialQueue> queue_;  // last: joined first on destruction
};

}  // namespace qo
