#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace qo {

class Defaults;
struct Track;

// The user's own timings of untimed lyrics, kept in the application's defaults under
// "userLyricTimings": one entry per song key, holding the digest of the lyrics that
// were timed and one time per timed line.
namespace timingstore {
inline const QString key = QStringLiteral("userLyricTimings");
}

// SHA-256 of the text's UTF-8 bytes as 64 lowercase hexadecimal digits.
QString sha256Hex(const QString& text);

// Digest of "name|artist|album|seconds", the duration rounded half away from zero.
// None for a duration that is not finite or does not fit a 64-bit integer: such a
// track is neither looked up nor stored.
std::optional<QString> timingKey(const Track& track);

// The lines that get timed: cut at newline characters, trimmed of spaces and tabs,
// empty lines dropped.
QStringList splitLyricLines(const QString& text);

// The stored times for this track and text, when an entry applies.
std::optional<QVector<double>> loadUserTiming(const Track& track, const QString& plainText, const Defaults& defaults);
std::optional<QVector<double>> loadUserTiming(const Track& track, const QString& plainText);

// Stores the entry; false when none was stored (a track without a timing key, no store).
bool saveUserTiming(const QVector<double>& times, const Track& track, const QString& plainText, Defaults& defaults);
bool saveUserTiming(const QVector<double>& times, const Track& track, const QString& plainText);

// The duration in whole seconds, halves away from zero; none when that is not a finite
// value inside the range of a signed 64-bit integer.
std::optional<long long> roundedSeconds(double duration);

}  // namespace qo
