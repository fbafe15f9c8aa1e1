#pragma once

#include <QString>

#include <string>

#include "platform/audiotap.h"

namespace qo {

// What a sound server says about the application behind a playback stream.
struct StreamIdentity {
  QString appId;   // application.id (or the sandbox's app id)
  QString binary;  // application.process.binary
  QString name;    // application.name
};

// Whether a playback stream belongs to the application with this bundle identifier:
// its application id is the identifier or the identifier followed by "." and more, or
// it carries one of the names our table knows for that application on Linux. "Music"
// is the MPRIS player named at build time (`musicBusName`, such as
// "org.mpris.MediaPlayer2.rhythmbox"): its streams carry that player's name.
bool streamBelongsTo(const QString& bundleId, const StreamIdentity& identity, const QString& musicBusName);
bool streamBelongsTo(const QString& bundleId, const StreamIdentity& identity);

// The audio tap on PulseAudio (and PipeWire's PulseAudio server): the music app's sink
// inputs are found by their application properties; each is recorded through a
// stream on its sink's monitor restricted to that one sink input, at 48 kHz float
// with a short fragment. Nothing system-wide is created or changed.
class PulseTap final : public AudioTap {
 public:
  // `server`: a server address such as "unix:/path"; empty for the default server.
  explicit PulseTap(std::string server = {});

  std::vector<std::uint32_t> findStreams(const QString& bundleId) override;
  AudioTapResult open(const QString& bundleId, const std::vector<std::uint32_t>& streams, AudioSink sink) override;

 private:
  std::string server_;
};

}  // namespace qo
