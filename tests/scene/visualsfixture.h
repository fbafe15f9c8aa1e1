#pragma once

#include <QImage>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/autoreadout.h"
#include "audio/beatmeter.h"
#include "base/clock.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "scene/sceneenv.h"
#include "state/appstate.h"
#include "state/settings.h"

namespace qo::test {

// The shared objects a scene item reads, made for one test: state, a player without a
// music app, in-memory settings with the registered defaults, and a beat meter without
// a tap that the test feeds with sound of its own.
struct VisualsEnv {
  AppState state;
  Player player{nullptr, nullptr, SteadyClock::instance(), false};
  std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>(QString());
  OrbelAutoReadout readout;
  std::unique_ptr<BeatMeter> meter;

  VisualsEnv() {
    registerDefaultSettings(*defaults);
    BeatMeter::Deps deps;
    deps.defaults = defaults;
    deps.readout = &readout;
    meter = std::make_unique<BeatMeter>(std::move(deps));
  }

  SceneEnv env() {
    SceneEnv e;
    e.state = &state;
    e.player = &player;
    e.meter = meter.get();
    e.defaults = defaults.get();
    return e;
  }

  // `seconds` of a sine of `hz` at `amplitude` through the analysis, in 512-frame buffers.
  void feed(double hz, double amplitude, double seconds) {
    std::vector<float> buffer(512);
    const int buffers = static_cast<int>(seconds * 48000 / 512);
    for (int b = 0; b < buffers; ++b) {
      for (int i = 0; i < 512; ++i)
        buffer[static_cast<std::size_t>(i)] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * hz * (phase_ + i) / 48000.0));
      phase_ += 512;
      meter->process(buffer.data(), buffer.size(), 1);
    }
  }

  // A settled tone, then the same tone much louder: a beat in the tone's band.
  void beat(double hz) {
    feed(hz, 0.05, 1.0);
    feed(hz, 0.9, 512.0 / 48000);
  }

  // A cover of one colour, which makes the palette that colour.
  void setCover(const QColor& color) {
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(color);
    player.setArtwork(img);
  }

 private:
  long phase_ = 0;
};

}  // namespace qo::test
