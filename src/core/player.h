/*
 * Declares the music sources with their text forms, the track record and the single now-playing
 * object. Player publishes the track, playback flags, artwork, blurred artwork, palette and source
 * through getters, with one signal per field and willChange emitted before any of them changes.
 * The position is not stored directly; it is worked out from an anchor position and the uptime at
 * which the anchor was taken. The fields are protected, so a derived class can update them.
 */
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVector>

#include <optional>

#include "core/palette.h"

namespace qo {

enum class Source { spotify, music };

QString toRaw(Source s);
std::optional<Source> sourceFromRaw(const QString& text);
QString bundleIdentifier(Source s);
QString scriptingName(Source s);

// Equality compares every field, so tracks that differ only in artwork address or source are
// different.
struct Track {
  QString id;
  QString name;
  QString artist;
  QString album;
  double duration = 0;
  // Absent when the track has no artwork address.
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
  explicit Player(QObject* parent = nullptr);
  ~Player() override;
  static Player& shared();

  const std::optional<Track>& track() const { return track_; }
  bool isPlaying() const { return isPlaying_; }
  bool repeating() const { return repeating_; }
  bool shuffling() const { return shuffling_; }
  // A null blurred image likewise means there is none.
  const QImage& artwork() const { return artwork_; }  // null: none
  const QImage& blurredArtwork() const { return blurredArtwork_; }
  const QVector<PaletteColor>& palette() const { return palette_; }
  Source source() const { return source_; }

  // Interpolated playback position in seconds.
  double position() const;

  void start();
  void setPolling(bool on);

 signals:
  // Before any published field changes (also for a seek's anchor move).
  void willChange();
  void trackChanged();
  void isPlayingChanged(bool);
  void repeatingChanged(bool);
  void shufflingChanged(bool);
  void artworkChanged();
  void paletteChanged(const QVector<PaletteColor>&);
  void sourceChanged(Source);

 protected:
  std::optional<Track> track_;
  bool isPlaying_ = false;
  bool repeating_ = false;
  bool shuffling_ = false;
  QImage artwork_;
  QImage blurredArtwork_;
  QVector<PaletteColor> palette_;
  Source source_ = Source::spotify;
  // The anchor: the playback position in seconds at uptime baseTime_. position() adds the time
  // elapsed since then while playing.
  double basePos_ = 0;
  double baseTime_ = 0;
};

}  // namespace qo
