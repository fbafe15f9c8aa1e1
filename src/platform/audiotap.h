#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qo {

// Receives captured audio on the capture's own thread: interleaved 32-bit floats,
// `samples` values in all, `channels` of them per frame.
using AudioSink = std::function<void(const float* data, std::size_t samples, int channels)>;

// One running private capture of an application's audio. Destroying it closes it:
// once the destructor has returned, the sink is never called again.
class AudioCapture {
 public:
  virtual ~AudioCapture() = default;
  // The nominal sample rate of what the sink receives; 0 when unknown.
  virtual double sampleRate() const = 0;
};

struct AudioTapResult {
  enum class Failure { none, tap, device };
  std::unique_ptr<AudioCapture> capture;  // set exactly when failure is none
  Failure failure = Failure::none;
  int status = 0;  // the sound system's error code of a failure
};

// A per-application audio tap: finds what one application plays and records it
// privately, without changing anything system-wide. Safe to call from several
// threads at once; every call may block for a while (callers bound their wait).
class AudioTap {
 public:
  virtual ~AudioTap() = default;

  // The streams the application with this bundle identifier plays now, in the sound
  // system's order; empty when it plays none or the sound system is out of reach.
  virtual std::vector<std::uint32_t> findStreams(const QString& bundleId) = 0;

  // Opens a capture of those streams, mixed down to one signal, which also follows
  // the streams the application opens or moves later.
  virtual AudioTapResult open(const QString& bundleId, const std::vector<std::uint32_t>& streams, AudioSink sink) = 0;
};

}  // namespace qo
