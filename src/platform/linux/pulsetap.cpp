/*
 * Captures what a music app plays by recording its PulseAudio sink inputs, and works out which
 * sink inputs belong to that app. Session wraps a context on a threaded main loop and offers
 * blocking waits with a time-out. findStreams() lists the app's sink inputs over a brief session
 * of its own. open() builds a PulseCapture, which attaches a monitor record stream to each listed
 * input and to each new or moved input announced by subscription. Each stream lives in a fixed
 * slot, and StreamMix mixes their samples before they reach the sink.
 */
#include "platform/linux/pulsetap.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <QStringList>

#include <array>
#include <functional>

#include "buildconfig.h"
#include "platform/linux/streammix.h"

namespace qo {

namespace {

// Time-outs in seconds, handed to Session::wait(), for connecting, listing sink inputs and waiting
// for the first stream to record.
constexpr double kConnectTimeout = 1.5;
constexpr double kListTimeout = 1.0;
constexpr double kAttachTimeout = 2.0;
constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kFragmentUsec = 20000;  // short: the server's default of ~2 s puts every beat late
// Half a second of frames: 48000 / 2 = 24000.
constexpr std::size_t kMixFrames = kRate / 2;
constexpr std::size_t kMixLag = 1024;

// Alternative identifiers of one app; a match on any one of them ties a stream to the bundle id.
struct KnownApp {
  const char* bundleId;
  QStringList binaries;
  QStringList names;
  QStringList appIds;
};

// How the music apps show up on Linux sound servers.
const std::array<KnownApp, 2>& knownApps() {
  // The second entry's lists are empty, so for that bundle id only the application-id prefix and
  // the music bus name in streamBelongsTo() can match.
  static const std::array<KnownApp, 2> apps{{
      {"com.spotify.client",
       {QStringLiteral("spotify")},
       {QStringLiteral("Spotify")},
       {QStringLiteral("com.spotify.Client"), QStringLiteral("spotify")}},
      {"com.apple.Music", {}, {}, {}},
  }};
  return apps;
}

QString prop(const pa_proplist* p, const char* key) {
  const char* v = p ? pa_proplist_gets(p, key) : nullptr;
  return v ? QString::fromUtf8(v) : QString();
}

// The portal's app id is used only when the stream sets no application id of its own.
StreamIdentity identityOf(const pa_proplist* p) {
  StreamIdentity id;
  id.appId = prop(p, PA_PROP_APPLICATION_ID);
  if (id.appId.isEmpty()) id.appId = prop(p, "pipewire.access.portal.app_id");
  id.binary = prop(p, PA_PROP_APPLICATION_PROCESS_BINARY);
  id.name = prop(p, PA_PROP_APPLICATION_NAME);
  return id;
}

// A connection to the sound server with its own event thread.
class Session {
 public:
  Session() : loop_(pa_threaded_mainloop_new()) {}
  ~Session() { close(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pa_context* ctx() const { return ctx_; }
  pa_threaded_mainloop* loop() const { return loop_; }
  void lock() { pa_threaded_mainloop_lock(loop_); }
  void unlock() { pa_threaded_mainloop_unlock(loop_); }
  void signal() { pa_threaded_mainloop_signal(loop_, 0); }

  // Called without the lock; never starts a server of its own.
  bool connect(const std::string& server, int* error) {
    if (!loop_) return fail(error, PA_ERR_INTERNAL);
    pa_proplist* pl = pa_proplist_new();
    pa_proplist_sets(pl, PA_PROP_APPLICATION_NAME, "Quorvane Orbel");
    pa_proplist_sets(pl, PA_PROP_APPLICATION_ID, "com.quorvane.orbel");
    ctx_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Quorvane Orbel", pl);
    pa_proplist_free(pl);
    if (!ctx_) return fail(error, PA_ERR_INTERNAL);
    // The state callback runs on the event thread and only wakes the waiter; wait() checks the
    // state itself.
    pa_context_set_state_callback(
        ctx_, [](pa_context*, void* self) { static_cast<Session*>(self)->signal(); }, this);
    if (pa_threaded_mainloop_start(loop_) < 0) return fail(error, PA_ERR_INTERNAL);
    started_ = true;
    lock();
    // NOAUTOSPAWN keeps a missing server from being launched; an empty server string selects the
    // default one.
    if (pa_context_connect(ctx_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      const int e = pa_context_errno(ctx_);
      unlock();
      return fail(error, e ? e : PA_ERR_CONNECTIONREFUSED);
    }
    // Waits for READY or for any failed or terminated state; a time-out reports PA_ERR_TIMEOUT
    // unless the context has an error of its own.
    wait(
        [this] {
          const pa_context_state_t st = pa_context_get_state(ctx_);
          return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
        },
        kConnectTimeout);
    const bool ready = pa_context_get_state(ctx_) == PA_CONTEXT_READY;
    const int e = pa_context_errno(ctx_);
    unlock();
    if (!ready) return fail(error, e ? e : PA_ERR_TIMEOUT);
    return true;
  }

  // With the lock held: waits until done() answers true or `seconds` pass.
  bool wait(const std::function<bool()>& done, double seconds) {
    // Reset on each call, so an earlier time-out cannot end this wait; that wait already freed its
    // timer.
    expired_ = false;
    pa_time_event* timer = pa_context_rttime_new(
        ctx_, pa_rtclock_now() + static_cast<pa_usec_t>(seconds * 1e6),
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
          auto* s = static_cast<Session*>(self);
          s->expired_ = true;
          s->signal();
        },
        this);
    while (!done() && !expired_ && timer) pa_threaded_mainloop_wait(loop_);
    if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return done();
  }

  // Disconnects and stops the event thread: no callback runs after this returns.
  // Never called on the event thread.
  void close() {
    // Callbacks are cleared under the lock before disconnecting; stopping the loop joins the event
    // thread, which is why this cannot run on that thread.
    if (!loop_) return;
    if (ctx_) {
      if (started_) lock();
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
      ctx_ = nullptr;
      if (started_) unlock();
    }
    if (started_) pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }

 private:
  static bool fail(int* error, int e) {
    if (error) *error = e;
    return false;
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  bool started_ = false;
  bool expired_ = false;
};

// A running capture: one record stream per sink input of the app, mixed together.
// Everything but the constructor, start() and the destructor runs on the session's
// event thread.
class PulseCapture final : public AudioCapture {
 public:
  // Sink and stream callbacks receive a slot's address as user data, so each slot stores its owner
  // and index; the fixed array keeps those addresses stable.
  PulseCapture(QString target, AudioSink sink)
      : target_(std::move(target)), sink_(std::move(sink)), mix_(kMixFrames, kMixLag, Emit{this}) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      slots_[i].owner = this;
      slots_[i].index = static_cast<int>(i);
    }
  }

  ~PulseCapture() override { close(); }

  double sampleRate() const override { return kRate; }

  // Blocks the caller until one stream records, or every query has ended with no slot resolving or
  // connecting, or 2 s pass.
  AudioTapResult start(const std::string& server, const std::vector<std::uint32_t>& streams) {
    AudioTapResult r;
    int error = 0;
    if (!session_.connect(server, &error)) {
      r.failure = AudioTapResult::Failure::tap;
      r.status = error;
      return r;
    }
    session_.lock();
    // Subscribing before the queries go out means a stream that appears while they run is still
    // caught by onEvent().
    pa_context_set_subscribe_callback(session_.ctx(), &PulseCapture::onEvent, this);
    if (pa_operation* op = pa_context_subscribe(session_.ctx(), PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
      pa_operation_unref(op);
    for (std::uint32_t idx : streams) requestAttach(idx);
    session_.wait([this] { return ready_ > 0 || (queries_ == 0 && !anyConnecting()); }, kAttachTimeout);
    const bool alive = pa_context_get_state(session_.ctx()) == PA_CONTEXT_READY;
    // Streams that vanished since they were listed are no failure: the capture picks
    // up the app's next stream. A server that refused every stream is.
    const bool ok = alive && (ready_ > 0 || failures_ == 0);
    // Two listed streams, one gone with PA_ERR_NOENTITY and one ready, give success; two refused
    // streams leave ready_ 0 and failures_ 2, so the tap fails.
    const int status = alive ? lastError_ : pa_context_errno(session_.ctx());
    session_.unlock();
    if (!ok) {
      r.failure = AudioTapResult::Failure::tap;
      r.status = status ? status : PA_ERR_UNKNOWN;
    }
    return r;
  }

 private:
  struct Emit {
    PulseCapture* self;
    void operator()(const float* data, std::size_t samples, int channels) const {
      if (self->sink_) self->sink_(data, samples, channels);
    }
  };
  // In dead, the stream has ended or failed but its pa_stream stays held until freeSlot() or
  // close() drops it.
  enum class SlotState { free, resolving, connecting, live, dead };
  struct Slot {
    PulseCapture* owner = nullptr;
    int index = 0;
    SlotState state = SlotState::free;
    std::uint32_t sinkInput = PA_INVALID_INDEX;
    std::uint32_t sink = PA_INVALID_INDEX;  // where that sink input played when attached
    pa_stream* stream = nullptr;
  };

  // Setting closing_ under the lock stops queued callbacks from attaching new streams before the
  // session stops its thread.
  void close() {
    if (session_.ctx()) {
      session_.lock();
      closing_ = true;
      for (Slot& s : slots_) dropStream(s);
      session_.unlock();
    }
    session_.close();
  }

  // Callbacks are cleared first so the stream never reaches a slot that is being reused; streams
  // that already failed or terminated are not disconnected.
  static void dropStream(Slot& s) {
    if (s.stream) {
      pa_stream_set_state_callback(s.stream, nullptr, nullptr);
      pa_stream_set_read_callback(s.stream, nullptr, nullptr);
      if (PA_STREAM_IS_GOOD(pa_stream_get_state(s.stream))) pa_stream_disconnect(s.stream);
      pa_stream_unref(s.stream);
      s.stream = nullptr;
    }
    s.state = SlotState::free;
    s.sinkInput = PA_INVALID_INDEX;
    s.sink = PA_INVALID_INDEX;
  }

  bool anyConnecting() const {
    for (const Slot& s : slots_)
      if (s.state == SlotState::resolving || s.state == SlotState::connecting) return true;
    return false;
  }

  // Dead slots do not count, so a sink input whose stream ended can be attached again.
  Slot* attached(std::uint32_t sinkInput) {
    for (Slot& s : slots_)
      if (s.sinkInput == sinkInput && s.state != SlotState::free && s.state != SlotState::dead) return &s;
    return nullptr;
  }

  // Dead slots are reclaimed first so that ended streams do not fill the table; when every slot is
  // busy the new stream is ignored.
  Slot* freeSlot() {
    for (Slot& s : slots_)
      if (s.state == SlotState::dead) dropStream(s);
    for (Slot& s : slots_)
      if (s.state == SlotState::free) return &s;
    return nullptr;
  }

  // queries_ counts only requests actually sent; onSinkInput() decrements it on the end-of-list
  // call, and start() waits for zero.
  void requestAttach(std::uint32_t sinkInput) {
    if (closing_) return;
    if (pa_operation* op =
            pa_context_get_sink_input_info(session_.ctx(), sinkInput, &PulseCapture::onSinkInput, this)) {
      ++queries_;
      pa_operation_unref(op);
    }
  }

  static void onEvent(pa_context*, pa_subscription_event_type_t t, std::uint32_t idx, void* self) {
    const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A new stream of the app, or one that moved to another sink (which ended our
    // recording of it).
    if (facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT &&
        (type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_CHANGE))
      static_cast<PulseCapture*>(self)->requestAttach(idx);
  }

  // A query calls back with the info and then once more with eol set; the eol call alone ends the
  // query.
  static void onSinkInput(pa_context* c, const pa_sink_input_info* info, int eol, void* selfp) {
    auto* self = static_cast<PulseCapture*>(selfp);
    if (eol != 0) {
      --self->queries_;
      self->session_.signal();
      return;
    }
    if (self->closing_ || !info) return;
    if (Slot* s = self->attached(info->index)) {
      // A stream that moved to another sink while our recording of it still runs (a
      // server may announce the move before it ends that recording): record it where it
      // plays now. One still being set up is left to finish.
      if (s->sink == info->sink || s->state == SlotState::resolving) return;
      self->mix_.close(s->index);
      dropStream(*s);
    }
    // A moved stream was dropped above, so it is attached again only if it still belongs to the
    // target.
    if (!streamBelongsTo(self->target_, identityOf(info->proplist))) return;
    Slot* slot = self->freeSlot();
    if (!slot) return;
    slot->state = SlotState::resolving;
    slot->sinkInput = info->index;
    slot->sink = info->sink;
    // The slot is the user data, so onSink() continues this attachment; if the lookup cannot be
    // sent, the slot is freed at once.
    pa_operation* op = pa_context_get_sink_info_by_index(c, info->sink, &PulseCapture::onSink, slot);
    if (op)
      pa_operation_unref(op);
    else
      slot->state = SlotState::free;
  }

  static void onSink(pa_context* c, const pa_sink_info* info, int eol, void* slotp) {
    auto* slot = static_cast<Slot*>(slotp);
    PulseCapture* self = slot->owner;
    // If the slot is still resolving at end of list, no usable sink info came; a slot already
    // connecting or dead is left alone.
    if (eol != 0) {
      if (slot->state == SlotState::resolving) slot->state = SlotState::free;  // the sink went away
      self->session_.signal();
      return;
    }
    if (self->closing_ || !info || slot->state != SlotState::resolving) return;
    self->connectStream(c, *slot, info->monitor_source_name);
  }

  // Records the sink's monitor limited to this one sink input, so only the app's stream is heard,
  // not everything else on that sink.
  void connectStream(pa_context* c, Slot& slot, const char* monitor) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRate, 2};
    pa_stream* s = pa_stream_new(c, "Quorvane Orbel beat tap", &spec, nullptr);
    if (!s) return streamFailed(slot, pa_context_errno(c));
    slot.stream = s;
    if (pa_stream_set_monitor_stream(s, slot.sinkInput) < 0) return streamFailed(slot, pa_context_errno(c));
    pa_stream_set_state_callback(s, &PulseCapture::onStreamState, &slot);
    pa_stream_set_read_callback(s, &PulseCapture::onRead, &slot);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // 20000 µs at 48000 Hz is 960 frames; with 2 float channels of 4 bytes that is 7680 bytes. The
    // other limits are left to the server.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
    // With DONT_MOVE the recording ends when the input moves, and onSinkInput() attaches again on
    // the CHANGE event.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                                      PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
    if (pa_stream_connect_record(s, monitor, &attr, flags) < 0) return streamFailed(slot, pa_context_errno(c));
    slot.state = SlotState::connecting;
    mix_.open(slot.index);
  }

  // These failures happen before the server answers, so the slot goes straight to dead and start()
  // is woken to check again.
  void streamFailed(Slot& slot, int error) {
    ++failures_;
    lastError_ = error ? error : PA_ERR_UNKNOWN;
    if (slot.stream) pa_stream_set_state_callback(slot.stream, nullptr, nullptr);
    slot.state = SlotState::dead;
    session_.signal();
  }

  static void onStreamState(pa_stream* s, void* slotp) {
    auto* slot = static_cast<Slot*>(slotp);
    PulseCapture* self = slot->owner;
    switch (pa_stream_get_state(s)) {
      case PA_STREAM_READY:
        slot->state = SlotState::live;
        ++self->ready_;
        break;
      case PA_STREAM_FAILED:
      case PA_STREAM_TERMINATED: {
        // Killed when the app closes or moves its stream; a refused connection counts
        // as a failure of the capture.
        const bool wasLive = slot->state == SlotState::live;
        if (!wasLive && pa_stream_get_state(s) == PA_STREAM_FAILED) {
          const int e = pa_context_errno(pa_stream_get_context(s));
          // PA_ERR_NOENTITY means the sink input was gone before recording began, which start()
          // does not treat as a failure.
          if (e != PA_ERR_NOENTITY) {
            ++self->failures_;
            self->lastError_ = e ? e : PA_ERR_UNKNOWN;
          }
        }
        slot->state = SlotState::dead;
        self->mix_.close(slot->index);
        break;
      }
      default:
        break;
    }
    self->session_.signal();
  }

  // Drains every readable fragment; bytes / 8 gives stereo frames, so 7680 bytes hand 960 frames
  // to the mixer, and only live slots are mixed.
  static void onRead(pa_stream* s, std::size_t, void* slotp) {
    auto* slot = static_cast<Slot*>(slotp);
    PulseCapture* self = slot->owner;
    while (pa_stream_readable_size(s) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      if (data && slot->state == SlotState::live)
        self->mix_.add(slot->index, static_cast<const float*>(data), bytes / (2 * sizeof(float)));
      pa_stream_drop(s);  // data == nullptr: a hole in the stream
    }
  }

  const QString target_;
  const AudioSink sink_;
  StreamMix<Emit> mix_;
  std::array<Slot, StreamMix<Emit>::kSlots> slots_{};
  Session session_;  // declared after the slots: closes first
  bool closing_ = false;
  // These counters only grow; start() reads them once, after its wait.
  int ready_ = 0;
  int queries_ = 0;
  int failures_ = 0;
  int lastError_ = 0;
};

}  // namespace

bool streamBelongsTo(const QString& bundleId, const StreamIdentity& identity) {
  return streamBelongsTo(bundleId, identity, QStringLiteral(QO_MUSIC_BUS_NAME));
}

bool streamBelongsTo(const QString& bundleId, const StreamIdentity& identity, const QString& musicBusName) {
  if (bundleId.isEmpty()) return false;
  // An id equal to the bundle id, or one starting with it plus a dot, matches: for "a.b", both
  // "a.b" and "a.b.c" match, but "a.bc" does not.
  if (!identity.appId.isEmpty() &&
      (identity.appId == bundleId || identity.appId.startsWith(bundleId + QLatin1Char('.'))))
    return true;
  if (bundleId == QLatin1String("com.apple.Music")) {
    // "org.mpris.MediaPlayer2.<player>[.instance...]" plays as <player>.
    static const QString prefix = QStringLiteral("org.mpris.MediaPlayer2.");
    if (musicBusName.startsWith(prefix)) {
      // "org.mpris.MediaPlayer2.foo.instance42" gives "foo", compared exactly with the binary and,
      // ignoring case, with the application name.
      const QString player = musicBusName.mid(prefix.size()).section(QLatin1Char('.'), 0, 0);
      if (!player.isEmpty() && (identity.binary == player || identity.name.compare(player, Qt::CaseInsensitive) == 0))
        return true;
    }
  }
  for (const KnownApp& app : knownApps()) {
    if (bundleId != QLatin1String(app.bundleId)) continue;
    if (!identity.binary.isEmpty() && app.binaries.contains(identity.binary)) return true;
    if (!identity.name.isEmpty() && app.names.contains(identity.name)) return true;
    if (!identity.appId.isEmpty() && app.appIds.contains(identity.appId)) return true;
  }
  return false;
}

PulseTap::PulseTap(std::string server) : server_(std::move(server)) {}

// A failed connection, or a listing that has not ended within 1 s, gives an empty list, never a
// partial one.
std::vector<std::uint32_t> PulseTap::findStreams(const QString& bundleId) {
  Session s;
  if (!s.connect(server_, nullptr)) return {};
  struct Listing {
    QString target;
    std::vector<std::uint32_t> ids;
    bool done = false;
    Session* session;
  } listing{bundleId, {}, false, &s};
  s.lock();
  pa_operation* op = pa_context_get_sink_input_info_list(
      s.ctx(),
      [](pa_context*, const pa_sink_input_info* info, int eol, void* lp) {
        auto* l = static_cast<Listing*>(lp);
        if (eol != 0) {
          l->done = true;
          l->session->signal();
          return;
        }
        if (info && streamBelongsTo(l->target, identityOf(info->proplist))) l->ids.push_back(info->index);
      },
      &listing);
  if (op) {
    s.wait([&] { return listing.done; }, kListTimeout);
    // The listing lives in this stack frame, so the operation is cancelled before unref, which
    // stops any later callback from writing to it.
    if (!listing.done) pa_operation_cancel(op);
    pa_operation_unref(op);
  }
  s.unlock();
  return listing.done ? listing.ids : std::vector<std::uint32_t>{};
}

AudioTapResult PulseTap::open(const QString& bundleId, const std::vector<std::uint32_t>& streams, AudioSink sink) {
  auto capture = std::make_unique<PulseCapture>(bundleId, std::move(sink));
  AudioTapResult r = capture->start(server_, streams);
  // The capture is handed out only on success; otherwise it is destroyed here, which closes its
  // session.
  if (r.failure == AudioTapResult::Failure::none) r.capture = std::move(capture);
  return r;
}

}  // namespace qo
