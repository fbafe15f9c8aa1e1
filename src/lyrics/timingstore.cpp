/*
 * Keeps user timings in the defaults as one map, keyed by a digest of a track's name, artist,
 * album and rounded length. Each entry holds a digest of the timed plain text and a list of times.
 * Loading rejects an entry when the track has no key, the text digest differs, any time is not a
 * number, or the count differs from splitLyricLines. Saving rewrites the whole map with that entry
 * replaced and leaves syncing to disk to the caller. splitLyricLines defines the lines that are
 * counted on both sides.
 */
#include "lyrics/timingstore.h"

#include <QCryptographicHash>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>

#include "lyrics/lyricline.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "platform/platform.h"

namespace qo {

namespace {

// Tabs and every Unicode space separator, including the no-break space, count; other control
// characters stay.
bool isLineSpace(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// The record as a map; none when it is missing or of another type.
std::optional<QVariantMap> record(const Defaults& defaults) {
  const QVariant v = defaults.object(timingstore::key);
  if (!v.isValid() || v.typeId() != QMetaType::QVariantMap) return std::nullopt;
  return v.toMap();
}

}  // namespace

QString sha256Hex(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<long long> roundedSeconds(double duration) {
  if (!std::isfinite(duration)) return std::nullopt;
  // std::round rounds halves away from zero: 182.5 becomes 183 and -0.5 becomes -1.
  const double r = std::round(duration);
  // 2^63 is exact as a double; every double below it converts without overflow.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return std::nullopt;
  return static_cast<long long>(r);
}

std::optional<QString> timingKey(const Track& track) {
  const auto seconds = roundedSeconds(track.duration);
  if (!seconds) return std::nullopt;
  // For example "Song|Artist|Album|183" is hashed; a change to any of these fields or to the
  // rounded length finds no entry.
  return sha256Hex(track.name + u'|' + track.artist + u'|' + track.album + u'|' + QString::number(*seconds));
}

QStringList splitLyricLines(const QString& text) {
  QStringList out;
  for (const QString& piece : splitAtNewlines(text)) {
    qsizetype b = 0, e = piece.size();
    while (b < e && isLineSpace(piece[b])) ++b;
    while (e > b && isLineSpace(piece[e - 1])) --e;
    // Pieces that are empty after trimming are dropped, so blank lines never get a time.
    if (e > b) out.append(piece.mid(b, e - b));
  }
  return out;
}

std::optional<QVector<double>> loadUserTiming(const Track& track, const QString& plainText, const Defaults& defaults) {
  const auto key = timingKey(track);
  if (!key) return std::nullopt;
  const auto all = record(defaults);
  if (!all) return std::nullopt;
  const QVariant entryValue = all->value(*key);
  if (entryValue.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap entry = entryValue.toMap();
  const QVariant lyrics = entry.value(QStringLiteral("lyrics"));
  // The entry applies only to the very text that was timed; any edit to the lyrics makes it not
  // found.
  if (lyrics.typeId() != QMetaType::QString || lyrics.toString() != sha256Hex(plainText)) return std::nullopt;
  const QVariant timesValue = entry.value(QStringLiteral("times"));
  if (timesValue.typeId() != QMetaType::QVariantList) return std::nullopt;
  QVector<double> times;
  for (const QVariant& t : timesValue.toList()) {
    // Numbers only: a text that happens to hold digits is not a stored time.
    switch (t.typeId()) {
      case QMetaType::Double:
      case QMetaType::Float:
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::ULongLong:
        // Integer types are widened to double; any other type rejects the whole entry.
        times.append(t.toDouble());
        break;
      default:
        return std::nullopt;
    }
  }
  // The count must match the non-blank trimmed lines of the text.
  if (times.size() != splitLyricLines(plainText).size()) return std::nullopt;
  return times;
}

std::optional<QVector<double>> loadUserTiming(const Track& track, const QString& plainText) {
  const auto& defaults = Platform::current().defaults;
  if (!defaults) return std::nullopt;
  return loadUserTiming(track, plainText, *defaults);
}

bool saveUserTiming(const QVector<double>& times, const Track& track, const QString& plainText, Defaults& defaults) {
  const auto key = timingKey(track);
  if (!key) return false;
  // A missing or non-map record starts from an empty map; other songs' entries are kept, and an
  // entry under the same key is replaced.
  QVariantMap all = record(defaults).value_or(QVariantMap{});
  QVariantList list;
  list.reserve(times.size());
  for (double t : times) list.append(t);
  all.insert(*key, QVariantMap{{QStringLiteral("lyrics"), sha256Hex(plainText)}, {QStringLiteral("times"), list}});
  // Nothing is flushed here; LyricSyncSession calls synchronize after a successful save.
  defaults.set(timingstore::key, all);
  return true;
}

bool saveUserTiming(const QVector<double>& times, const Track& track, const QString& plainText) {
  const auto& defaults = Platform::current().defaults;
  return defaults && saveUserTiming(times, track, plainText, *defaults);
}

}  // namespace qo
