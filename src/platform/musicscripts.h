#pragma once

#include <QString>

// The fixed script texts spoken to the music apps. The scripting bridge recognises
// exactly these texts, so both sides take them from here.
namespace qo::musicscripts {

// Status script of Spotify and of Music: one line of ten fields separated by U+001F,
// or the empty text when the app's player is stopped.
const QString& spotifyStatus();
const QString& musicStatus();

// Music's cover as raw bytes; the empty text when there is none.
const QString& musicCover();
// Largest cover, in bytes, that the cover script hands over; a larger one counts as none.
inline constexpr qint64 maxCoverBytes = 16 * 1024 * 1024;

// "tell application "<app>" to <command>".
QString command(const QString& scriptingName, const QString& command);

// The apps' playback notifications.
inline constexpr const char* spotifyNotification = "com.spotify.client.PlaybackStateChanged";
inline constexpr const char* musicNotification = "com.apple.Music.playerInfo";

// Command texts.
inline constexpr const char* playPause = "playpause";
inline constexpr const char* nextTrack = "next track";
inline constexpr const char* previousTrack = "previous track";
inline constexpr const char* setPositionPrefix = "set player position to ";
inline constexpr const char* spotifyRepeatPrefix = "set repeating to ";
inline constexpr const char* musicRepeatPrefix = "set song repeat to ";
inline constexpr const char* spotifyShufflePrefix = "set shuffling to ";
inline constexpr const char* musicShufflePrefix = "set shuffle enabled to ";

}  // namespace qo::musicscripts
