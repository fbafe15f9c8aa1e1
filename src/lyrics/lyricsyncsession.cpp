/*
 * Holds one timing pass over a song's untimed lyrics. load captures the track, the text and its
 * split lines. start clears the marks, rewinds and plays. tap appends one mark per line, and undo
 * drops the last mark and seeks back. When every line has a mark, finish stores the timing and
 * sets done, and share sends the LRC text only after a successful save. Every setter emits
 * willChange before the change and a specific signal after it, and only when the value differs.
 * generation_ advances on load and start so that late share results are dropped.
 */
#include "lyrics/lyricsyncsession.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"
#include "lyrics/lrclibpublisher.h"
#include "lyrics/lyricsmodel.h"
#include "lyrics/timingstore.h"
#include "platform/defaults.h"
#include "platform/platform.h"

namespace qo {

// Minutes come from the truncated whole seconds and the rest from fmod, so the fraction survives:
// 125.37 gives (2, 5.37).
std::optional<std::pair<long long, double>> minutesAndSeconds(double seconds) {
  // 2^53: every whole number below it is exact, and far beyond any song.
  if (!std::isfinite(seconds) || seconds < 0 || seconds >= 9007199254740992.0) return std::nullopt;
  const auto whole = static_cast<long long>(seconds);
  return std::pair{whole / 60, std::fmod(seconds, 60.0)};
}

LyricSyncSession::LyricSyncSession(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

LyricSyncSession::~LyricSyncSession() = default;

LyricSyncSession& LyricSyncSession::shared() {
  // Created on first use and never deleted, wired to the shared player, the lyrics model and the
  // platform defaults.
  static LyricSyncSession* s = new LyricSyncSession({&Player::shared(), &LyricsModel::shared(), Platform::current().defaults});
  return *s;
}

QString LyricSyncSession::songChangedNotice() {
  return QStringLiteral("The song changed, so timing stopped. Go back to the song and press Start again.");
}

QString LyricSyncSession::noLengthNotice() {
  return QStringLiteral("This song doesn't report its length, so its lines can't be timed.");
}

bool LyricSyncSession::usableDuration(const std::optional<Track>& track) {
  return track && std::isfinite(track->duration) && track->duration > 0;
}

bool LyricSyncSession::canSync() const {
  if (!options_.lyrics || !options_.player) return false;
  return options_.lyrics->plainText().has_value() && usableDuration(options_.player->track());
}

void LyricSyncSession::setPhase(const Phase& phase) {
  // Setting an equal value emits neither willChange nor phaseChanged.
  if (phase == phase_) return;
  emit willChange();
  phase_ = phase;
  emit phaseChanged();
}

void LyricSyncSession::setMarks(const QVector<double>& marks) {
  if (marks == marks_) return;
  emit willChange();
  marks_ = marks;
  emit marksChanged();
}

void LyricSyncSession::setNotice(const std::optional<QString>& notice) {
  if (notice == notice_) return;
  emit willChange();
  notice_ = notice;
  emit noticeChanged();
}

void LyricSyncSession::load() {
  // A share still in flight from before this load will find a different generation and be ignored.
  ++generation_;
  const std::optional<QString> text = options_.lyrics ? options_.lyrics->plainText() : std::nullopt;
  if (text) {
    // The track is captured only alongside lyrics text; without text, track, text and lines are
    // all cleared, so start does nothing.
    track_ = options_.player ? options_.player->track() : std::nullopt;
    plain_ = *text;
    lines_ = splitLyricLines(*text);
  } else {
    track_.reset();
    plain_.clear();
    lines_.clear();
  }
  saved_ = false;
  setMarks({});
  setNotice(std::nullopt);
  setPhase({});
  // The lines and the track are not published fields, yet what is shown depends on them.
  emit loaded();
}

void LyricSyncSession::start() {
  if (!track_ || !options_.player) return;
  if (!usableDuration(track_)) {
    // Every position would read 0 against a song without a length.
    setNotice(noLengthNotice());
    return;
  }
  ++generation_;
  saved_ = false;
  setMarks({});
  setNotice(std::nullopt);
  setPhase({Phase::tapping});
  Player& player = *options_.player;
  // Marks are read from the player's position, so timing always starts from the beginning of the
  // song, playing.
  player.seek(0.0);
  if (!player.isPlaying()) player.togglePlayPause();
}

void LyricSyncSession::tap() {
  if (phase_.kind != Phase::tapping || marks_.size() >= lines_.size()) return;
  const std::optional<Track> playing = options_.player ? options_.player->track() : std::nullopt;
  // If the playing song is not the one loaded, the marks are discarded and the phase goes back to
  // ready.
  if (!playing || !track_ || playing->id != track_->id) {
    setMarks({});
    setPhase({});
    setNotice(songChangedNotice());
    return;
  }
  // Each mark sits 0.12 s before the position and at least 0.05 s after the previous mark, so
  // marks strictly increase. With a previous mark of 10.00 and a tap at 10.10, the mark 9.98 is
  // raised to 10.05.
  const double floor = marks_.isEmpty() ? 0.0 : marks_.last() + 0.05;
  const double mark = std::max(options_.player->position() - 0.12, floor);
  QVector<double> next = marks_;
  next.append(mark);
  setMarks(next);
  // The tap that marks the last line finishes the session at once.
  if (marks_.size() == lines_.size()) finish();
}

void LyricSyncSession::undo() {
  if (phase_.kind != Phase::tapping || marks_.isEmpty()) return;
  QVector<double> next = marks_;
  next.removeLast();
  setMarks(next);
  // Playback resumes 1 s before the new last mark, never below 0: with remaining marks [3.4] it
  // seeks to 2.4, and with none left it seeks to 0.
  const double target = marks_.isEmpty() ? 0.0 : std::max(marks_.last() - 1.0, 0.0);
  if (options_.player) options_.player->seek(target);
}

void LyricSyncSession::finish() {
  if (!track_) return;
  // Saved means the entry is in the store and on disk; a song without a timing key
  // (no finite length) is never stored.
  saved_ = options_.defaults && saveUserTiming(marks_, *track_, plain_, *options_.defaults) &&
           options_.defaults->synchronize();
  if (options_.lyrics) options_.lyrics->applyUserTimings();
  // The phase becomes done even when the save failed; share then refuses to send.
  setPhase({Phase::done});
}

void LyricSyncSession::share() {
  if (!track_ || marks_.size() != lines_.size()) return;
  // A second press while sending, or after success, sends nothing more.
  if (phase_.kind == Phase::sharing || phase_.kind == Phase::shared) return;
  // The failure text promises the timing is still saved; an unsaved one is not sent.
  if (!saved_) return;
  setPhase({Phase::sharing});
  const QString lrc = lrcLines().join(u'\n');
  const std::uint64_t generation = generation_;
  // The callback checks both the pointer and the generation, so a destroyed or reloaded session is
  // left alone.
  QPointer<LyricSyncSession> self(this);
  LRCLIBPublisher::publish(
      *track_, plain_, lrc,
      [self, generation](std::optional<LRCLIBPublisher::Failure> failure) {
        // A reload or a new timing since: the result belongs to a session that is gone.
        if (!self || self->generation_ != generation) return;
        if (!failure) return self->setPhase({Phase::shared});
        self->setPhase(Phase::failure(QStringLiteral("Couldn't share right now: ") + failure->errorDescription +
                                      QStringLiteral(" Your timing is still saved on this computer.")));
      },
      this);
}

QString LyricSyncSession::lrcStamp(double mark) {
  // A mark that minutesAndSeconds rejects is written as zero minutes and zero seconds.
  const auto ms = minutesAndSeconds(mark).value_or(std::pair{0LL, 0.0});
  QString minutes = QString::number(ms.first);
  if (minutes.size() < 2) minutes.prepend(u'0');
  QString seconds = QString::fromStdString(num::formatFixed(ms.second, 2));
  while (seconds.size() < 5) seconds.prepend(u'0');
  return u'[' + minutes + u':' + seconds + u']';
}

QStringList LyricSyncSession::lrcLines(const QVector<double>& marks, const QStringList& lines) {
  QStringList out;
  // Only index pairs present in both lists produce lines, so a partial timing yields as many lines
  // as it has marks.
  const qsizetype n = std::min(marks.size(), lines.size());
  out.reserve(n);
  for (qsizetype i = 0; i < n; ++i) out.append(lrcStamp(marks[i]) + lines[i]);
  return out;
}

}  // namespace qo
