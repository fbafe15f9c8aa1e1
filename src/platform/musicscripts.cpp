/*
 * Builds each fixed script text once, on first call, as a function-local static joined line by
 * line with newlines, and hands out a reference that stays valid for the rest of the process. The
 * two status scripts answer in the same ten-field layout, separated by character id 31, so one
 * reader can parse either app; command() builds a one-line tell for any app and command text, such
 * as `tell application "Spotify" to playpause`.
 */
#include "platform/musicscripts.h"

#include <QStringList>

namespace qo::musicscripts {

const QString& spotifyStatus() {
  // Spotify's duration is divided by 1000 here, while Music's is passed on as it stands; the
  // artwork address is the eighth field.
  static const QString s = QStringList{
      QStringLiteral("tell application \"Spotify\""),
      QStringLiteral("    if player state is stopped then return \"\""),
      QStringLiteral("    set t to current track"),
      QStringLiteral("    set d to character id 31"),
      QStringLiteral("    return (id of t) & d & (name of t) & d & (artist of t) & d & (album of t) & d & "
                     "(((duration of t) / 1000) as text) & d & ((player position) as text) & d & "
                     "((player state) as text) & d & (artwork url of t) & d & (repeating as text) & d & "
                     "(shuffling as text)"),
      QStringLiteral("end tell"),
  }.join(QLatin1Char('\n'));
  return s;
}

const QString& musicStatus() {
  // The track id gets a "music:" prefix so it cannot match a Spotify id, and an empty eighth field
  // keeps the count at ten. The try block turns any error, such as having no current track, into
  // the empty text, the same answer as stopped.
  static const QString s = QStringList{
      QStringLiteral("tell application \"Music\""),
      QStringLiteral("    if player state is stopped then return \"\""),
      QStringLiteral("    try"),
      QStringLiteral("        set t to current track"),
      QStringLiteral("        set d to character id 31"),
      QStringLiteral("        return (\"music:\" & (persistent ID of t)) & d & (name of t) & d & (artist of t) & d & "
                     "(album of t) & d & ((duration of t) as text) & d & ((player position) as text) & d & "
                     "((player state) as text) & d & \"\" & d & ((song repeat) as text) & d & "
                     "(shuffle enabled as text)"),
      QStringLiteral("    on error"),
      QStringLiteral("        return \"\""),
      QStringLiteral("    end try"),
      QStringLiteral("end tell"),
  }.join(QLatin1Char('\n'));
  return s;
}

const QString& musicCover() {
  // Answers the first artwork's raw bytes; any error, including a track without artwork, gives the
  // empty text.
  static const QString s = QStringList{
      QStringLiteral("tell application \"Music\""),
      QStringLiteral("    try"),
      QStringLiteral("        return raw data of artwork 1 of current track"),
      QStringLiteral("    on error"),
      QStringLiteral("        return \"\""),
      QStringLiteral("    end try"),
      QStringLiteral("end tell"),
  }.join(QLatin1Char('\n'));
  return s;
}

QString command(const QString& scriptingName, const QString& command) {
  return QStringLiteral("tell application \"") + scriptingName + QStringLiteral("\" to ") + command;
}

}  // namespace qo::musicscripts
