/*
 * Maps music sources to their text forms and identifiers, and implements the shared now-playing
 * object's interpolated position.
 */
#include "core/player.h"

#include <algorithm>

#include "core/clock.h"

namespace qo {

// Any source other than spotify gives "music".
QString toRaw(Source s) { return s == Source::spotify ? QStringLiteral("spotify") : QStringLiteral("music"); }

// Any other text, including a different letter case, gives no source.
std::optional<Source> sourceFromRaw(const QString& text) {
  if (text == QLatin1String("spotify")) return Source::spotify;
  if (text == QLatin1String("music")) return Source::music;
  return std::nullopt;
}

QString bundleIdentifier(Source s) {
  return s == Source::spotify ? QStringLiteral("com.spotify.client") : QStringLiteral("com.apple.Music");
}

QString scriptingName(Source s) { return s == Source::spotify ? QStringLiteral("Spotify") : QStringLiteral("Music"); }

const QVector<PaletteColor>& defaultPalette() {
  // Placeholder colours until the artwork work fills in the real table.
  static const QVector<PaletteColor> p{{0.60, 0.55, 0.55}, {0.75, 0.50, 0.45}, {0.55, 0.45, 0.35}, {0.85, 0.40, 0.50}};
  return p;
}

// The position anchor starts at zero seconds, taken at construction time.
Player::Player(QObject* parent) : QObject(parent), palette_(defaultPalette()), baseTime_(uptime()) {}
Player::~Player() = default;

Player& Player::shared() {
  // Allocated once and never deleted.
  static Player* p = new Player();
  return *p;
}

// Adds the time since the anchor while playing, then clamps the result to the track's length.
// Example: anchor 10 s, playing, 3 s elapsed, duration 200 gives 13; with no track the upper bound
// is 0, so the result is 0.
double Player::position() const {
  double pos = basePos_;
  if (isPlaying_) pos += uptime() - baseTime_;
  const double d = track_ ? track_->duration : 0;
  return std::clamp(pos, 0.0, std::max(d, 0.0));
}

// Neither does anything in this build.
void Player::start() {}
void Player::setPolling(bool) {}

}  // namespace qo
