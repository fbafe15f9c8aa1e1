/*
 * Answers a fixed set of known script texts by turning them into MPRIS calls on D-Bus instead of
 * running them. create wraps the source, compile matches it once against the status and cover
 * scripts or a one-line "tell application" command and caches the result, and execute dispatches
 * to a status read, a cover read or a player method or property call. One Deadline per run limits
 * every bus call it makes. Results mimic the scripts: status is ten fields joined by 0x1F, and
 * failures are numeric codes mapped from D-Bus error names. startObserving subscribes on a
 * background queue to owner, property and seek signals, keeps owners_ under ownersMutex_, and
 * emits notification when a watched player changes.
 */
#include "platform/linux/mprisbridge.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

#include <cmath>
#include <optional>

#include "buildconfig.h"
#include "base/numbers.h"
#include "base/serialqueue.h"
#include "platform/musicscripts.h"

namespace qo {

namespace {

const QString mprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// The code given for any D-Bus error name the bridge does not map, and for replies of an
// unexpected shape.
constexpr int errNotUnderstood = -1708;

// What a known script asks for.
struct Parsed {
  enum class Kind { status, cover, playPause, next, previous, setPosition, setLoop, setShuffle };
  Kind kind = Kind::status;
  QString app;  // scripting name: "Spotify" or "Music"
  double seconds = 0;
  bool on = false;
};

class BridgeScript final : public ScriptHost::Script {
 public:
  explicit BridgeScript(QString source) : source(std::move(source)) {}
  QString source;
  // Separates "not parsed yet" from "parsed to nothing", so a source that fails to parse is not
  // parsed again.
  bool compiled = false;
  std::optional<Parsed> parsed;
};

// Tests run in a fixed order: the three exact commands, then the seek prefix with a number, then
// repeat, then shuffle. The repeat words depend on the app: true/false for one app and all/off for
// the music app. Anything else gives none.
std::optional<Parsed> parseCommand(const QString& app, const QString& command) {
  using K = Parsed::Kind;
  const bool spotify = app == QLatin1String("Spotify");
  Parsed p;
  p.app = app;
  // Gives none when the prefix is missing or the rest is neither word, so a value such as "maybe"
  // falls through to the next test.
  auto boolArg = [&](const QString& prefix, const char* onText, const char* offText) -> std::optional<bool> {
    if (!command.startsWith(prefix)) return std::nullopt;
    const QString arg = command.mid(prefix.size());
    if (arg == QLatin1String(onText)) return true;
    if (arg == QLatin1String(offText)) return false;
    return std::nullopt;
  };
  if (command == QLatin1String(musicscripts::playPause)) {
    p.kind = K::playPause;
    return p;
  }
  if (command == QLatin1String(musicscripts::nextTrack)) {
    p.kind = K::next;
    return p;
  }
  if (command == QLatin1String(musicscripts::previousTrack)) {
    p.kind = K::previous;
    return p;
  }
  const QString seekPrefix = QString::fromLatin1(musicscripts::setPositionPrefix);
  if (command.startsWith(seekPrefix)) {
    const auto v = num::parseDouble(command.mid(seekPrefix.size()).toStdString());
    // A position that is not a number fails the whole parse, so compile reports errSyntax.
    if (!v) return std::nullopt;
    p.kind = K::setPosition;
    p.seconds = *v;
    return p;
  }
  const auto repeat = spotify ? boolArg(QString::fromLatin1(musicscripts::spotifyRepeatPrefix), "true", "false")
                              : boolArg(QString::fromLatin1(musicscripts::musicRepeatPrefix), "all", "off");
  if (repeat) {
    p.kind = K::setLoop;
    p.on = *repeat;
    return p;
  }
  const auto shuffle = boolArg(
      QString::fromLatin1(spotify ? musicscripts::spotifyShufflePrefix : musicscripts::musicShufflePrefix), "true",
      "false");
  if (shuffle) {
    p.kind = K::setShuffle;
    p.on = *shuffle;
    return p;
  }
  return std::nullopt;
}

std::optional<Parsed> parseScript(const QString& source) {
  if (source == musicscripts::spotifyStatus()) return Parsed{Parsed::Kind::status, QStringLiteral("Spotify"), 0, false};
  if (source == musicscripts::musicStatus()) return Parsed{Parsed::Kind::status, QStringLiteral("Music"), 0, false};
  if (source == musicscripts::musicCover()) return Parsed{Parsed::Kind::cover, QStringLiteral("Music"), 0, false};
  // \A and \z anchor the whole source and [^\n]+ allows no line break, so a script with a matching
  // first line and more lines is rejected. Capture 1 is the app and capture 2 is the command.
  static const QRegularExpression commandLine(QStringLiteral("\\Atell application \"(Spotify|Music)\" to ([^\\n]+)\\z"));
  const auto m = commandLine.match(source);
  if (!m.hasMatch()) return std::nullopt;
  return parseCommand(m.captured(1), m.captured(2));
}

// D-Bus dictionaries arrive either still marshalled as a QDBusArgument or already as a
// QVariantMap, and both give a map.
QVariantMap toMap(const QVariant& v) {
  if (v.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
  return v.toMap();
}

// Arrays are joined with ", " (artists ["A","B"] give "A, B"). Any other marshalled type gives
// empty text, and object paths give their path.
QString toText(const QVariant& v) {
  if (v.canConvert<QDBusArgument>()) {
    const QDBusArgument arg = v.value<QDBusArgument>();
    if (arg.currentType() == QDBusArgument::ArrayType) return qdbus_cast<QStringList>(arg).join(QStringLiteral(", "));
    return {};
  }
  if (v.metaType() == QMetaType::fromType<QStringList>()) return v.toStringList().join(QStringLiteral(", "));
  if (v.metaType() == QMetaType::fromType<QDBusObjectPath>()) return v.value<QDBusObjectPath>().path();
  return v.toString();
}

// Microseconds as a number of seconds; none when missing or not a number.
std::optional<double> microseconds(const QVariant& v) {
  bool ok = false;
  const double us = v.toDouble(&ok);
  if (!ok || !std::isfinite(us)) return std::nullopt;
  // Example: an mpris:length of 215000000 gives 215 seconds. NaN, infinity and non-numbers give
  // none.
  return us / 1e6;
}

// A missing value is formatted as 0.
QString secondsText(const std::optional<double>& s) { return QString::fromStdString(num::formatDouble(s.value_or(0))); }

// D-Bus error names fall into three groups: timed out, refused by bus policy, and no process
// owning the name. Every other name is errNotUnderstood.
int errorNumber(const QDBusMessage& reply) {
  const QString name = reply.errorName();
  if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
      name == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
      name == QLatin1String("org.freedesktop.DBus.Error.TimedOut"))
    return ScriptHost::errTimedOut;
  if (name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied")) return ScriptHost::errAutomationRefused;
  if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
      name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
      name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
    return ScriptHost::errAppNotRunning;
  return errNotUnderstood;
}

ScriptHost::Result errorResult(int number) {
  ScriptHost::Result r;
  r.errorNumber = number;
  return r;
}

ScriptHost::Result textResult(const QString& text) {
  ScriptHost::Result r;
  r.text = text;
  r.data = text.toUtf8();
  return r;
}

// The track id the way the app's own scripting gives it.
QString spotifyTrackId(const QString& path) {
  static const QString prefix = QStringLiteral("/com/spotify/");
  // A path under the prefix has the prefix replaced by the app's scheme and its slashes turned
  // into colons: prefix + "track/abc" becomes the scheme + "track:abc". Other paths pass through
  // unchanged.
  if (path.startsWith(prefix)) return QStringLiteral("spotify:") + path.mid(prefix.size()).replace(QLatin1Char('/'), QLatin1Char(':'));
  return path;
}

bool isNoTrack(const QString& trackId) {
  // MPRIS uses this special object path to mean there is no current track; empty counts the same.
  return trackId.isEmpty() || trackId == QLatin1String("/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

}  // namespace

// One Deadline is created per execute and passed down, so steps that make more than one call share
// a single budget. remaining() is never negative: with a total of 2000 ms and 1500 elapsed it
// gives 500, and after 2500 it gives 0.
struct MprisBridge::Deadline {
  explicit Deadline(int ms) : total(ms) { timer.start(); }
  int remaining() const { return std::max(0, total - static_cast<int>(timer.elapsed())); }
  int total;
  QElapsedTimer timer;
};

// The timeout is raised to at least 1 ms. The connection name embeds this object's address in hex,
// so two bridges in one process use different named connections.
MprisBridge::MprisBridge(QString busAddress, QString musicBusName, int timeoutMs)
    : busAddress_(std::move(busAddress)),
      musicBusName_(std::move(musicBusName)),
      timeoutMs_(std::max(1, timeoutMs)),
      connectionName_(QStringLiteral("qo-mpris-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)),
      setupQueue_(std::make_unique<SerialQueue>("com.quorvane.orbel.mpris")) {}

MprisBridge::MprisBridge() : MprisBridge(QString(), QStringLiteral(QO_MUSIC_BUS_NAME), QO_SCRIPT_TIMEOUT_MS) {}

MprisBridge::~MprisBridge() {
  setupQueue_.reset();
  std::lock_guard lock(connectionMutex_);
  if (connected_) QDBusConnection::disconnectFromBus(connectionName_);
}

// connected_ is set before the first attempt, so the destructor disconnects the name even if that
// attempt failed. Later calls look the connection up by name instead of opening it again.
QDBusConnection MprisBridge::connection() {
  std::lock_guard lock(connectionMutex_);
  if (!connected_) {
    connected_ = true;
    if (busAddress_.isEmpty()) return QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_);
    return QDBusConnection::connectToBus(busAddress_, connectionName_);
  }
  return QDBusConnection(connectionName_);
}

// A field that contains the 0x1F separator would split the joined status, so each one becomes a
// space; "a\x1Fb" gives "a b".
QString MprisBridge::fieldText(QString value) { return value.replace(QChar(0x1F), QChar(0x20)); }

QString MprisBridge::busNameOfApp(const QString& scriptingName) const {
  if (scriptingName == QLatin1String("Spotify")) return spotifyBusName();
  if (scriptingName == QLatin1String("Music")) return musicBusName_;
  return {};
}

// ---- Scripts -----------------------------------------------------------------------

std::unique_ptr<ScriptHost::Script> MprisBridge::create(const QString& source) {
  return std::make_unique<BridgeScript>(source);
}

int MprisBridge::compile(Script& script) {
  auto& s = static_cast<BridgeScript&>(script);
  if (!s.compiled) {
    s.parsed = parseScript(s.source);
    s.compiled = true;
  }
  // 0 for a parsed script and errSyntax for any other; later calls reuse the cached result.
  return s.parsed ? 0 : errSyntax;
}

ScriptHost::Result MprisBridge::execute(Script& script) {
  if (compile(script) != 0) return errorResult(errSyntax);
  const Parsed& p = *static_cast<BridgeScript&>(script).parsed;
  const QString busName = busNameOfApp(p.app);
  // The music app has an empty bus name when none is configured, and this reports that as not
  // running.
  if (busName.isEmpty()) return errorResult(errAppNotRunning);
  Deadline deadline(timeoutMs_);
  const bool music = p.app == QLatin1String("Music");
  switch (p.kind) {
    case Parsed::Kind::status:
      return runStatus(busName, music, deadline);
    case Parsed::Kind::cover:
      return runCover(busName, deadline);
    default:
      break;
  }

  QDBusConnection bus = connection();
  // send checks the budget before calling and passes what is left as the call's timeout. Any
  // non-error reply counts as success and gives empty text.
  auto send = [&](const QString& iface, const QString& method, const QVariantList& args) -> Result {
    const int left = deadline.remaining();
    if (left <= 0) return errorResult(errTimedOut);
    QDBusMessage m = QDBusMessage::createMethodCall(busName, mprisPath, iface, method);
    m.setArguments(args);
    const QDBusMessage reply = bus.call(m, QDBus::Block, left);
    if (reply.type() == QDBusMessage::ErrorMessage) return errorResult(errorNumber(reply));
    return textResult(QString());
  };
  // Properties.Set takes its value as a D-Bus variant, so the value is wrapped in QDBusVariant.
  auto setProperty = [&](const QString& name, const QVariant& value) {
    return send(propertiesInterface, QStringLiteral("Set"),
                {playerInterface, name, QVariant::fromValue(QDBusVariant(value))});
  };

  switch (p.kind) {
    case Parsed::Kind::playPause:
      return send(playerInterface, QStringLiteral("PlayPause"), {});
    case Parsed::Kind::next:
      return send(playerInterface, QStringLiteral("Next"), {});
    case Parsed::Kind::previous:
      return send(playerInterface, QStringLiteral("Previous"), {});
    case Parsed::Kind::setLoop:
      // On maps to Playlist and off to None; Track is never requested.
      return setProperty(QStringLiteral("LoopStatus"), p.on ? QStringLiteral("Playlist") : QStringLiteral("None"));
    case Parsed::Kind::setShuffle:
      return setProperty(QStringLiteral("Shuffle"), p.on);
    case Parsed::Kind::setPosition: {
      // SetPosition names the track it means; take the current one.
      QDBusMessage get = QDBusMessage::createMethodCall(busName, mprisPath, propertiesInterface, QStringLiteral("Get"));
      get.setArguments({playerInterface, QStringLiteral("Metadata")});
      const int left = deadline.remaining();
      if (left <= 0) return errorResult(errTimedOut);
      const QDBusMessage reply = bus.call(get, QDBus::Block, left);
      if (reply.type() == QDBusMessage::ErrorMessage) return errorResult(errorNumber(reply));
      if (reply.arguments().isEmpty()) return errorResult(errNoSuchObject);
      const QVariantMap meta = toMap(reply.arguments().at(0).value<QDBusVariant>().variant());
      const QVariant id = meta.value(QStringLiteral("mpris:trackid"));
      // Players send the track id either as an object path or as a plain string, and both are read
      // as path text.
      const QString path = id.metaType() == QMetaType::fromType<QDBusObjectPath>() ? id.value<QDBusObjectPath>().path()
                                                                                   : id.toString();
      // QDBusObjectPath clears a string that is not a valid object path, so an invalid id fails
      // the leading-slash test and gives errNoSuchObject.
      if (isNoTrack(path) || !QDBusObjectPath(path).path().startsWith(QLatin1Char('/')))
        return errorResult(errNoSuchObject);
      // The clamp keeps the rounded value within qlonglong and turns negative seeks into 0.
      // Example: 12.5 s becomes 12500000 µs.
      const double us = std::clamp(p.seconds * 1e6, 0.0, 9.0e18);
      return send(playerInterface, QStringLiteral("SetPosition"),
                  {QVariant::fromValue(QDBusObjectPath(path)), QVariant::fromValue(static_cast<qlonglong>(std::llround(us)))});
    }
    default:
      return errorResult(errSyntax);
  }
}

ScriptHost::Result MprisBridge::runStatus(const QString& busName, bool music, Deadline& deadline) {
  QDBusMessage m = QDBusMessage::createMethodCall(busName, mprisPath, propertiesInterface, QStringLiteral("GetAll"));
  m.setArguments({playerInterface});
  // At least 1 ms is passed even when the deadline is used up, so the call still gets a bounded
  // timeout.
  const QDBusMessage reply = connection().call(m, QDBus::Block, std::max(1, deadline.remaining()));
  // The player-state test lies outside Music's try block: a failed call is an error
  // for both apps.
  if (reply.type() == QDBusMessage::ErrorMessage) return errorResult(errorNumber(reply));
  if (reply.arguments().isEmpty()) return errorResult(errNotUnderstood);
  const QVariantMap props = toMap(reply.arguments().at(0));
  const QString state = props.value(QStringLiteral("PlaybackStatus")).toString();
  if (state.isEmpty()) return errorResult(errNotUnderstood);
  // A stopped player gives empty text for both apps.
  if (state == QLatin1String("Stopped")) return textResult(QString());

  const QVariantMap meta = toMap(props.value(QStringLiteral("Metadata")));
  const QString trackPath = toText(meta.value(QStringLiteral("mpris:trackid")));
  const QString title = toText(meta.value(QStringLiteral("xesam:title")));
  // There is no current track when the metadata is empty, or when the track id is empty or NoTrack
  // and there is no title.
  if (meta.isEmpty() || (isNoTrack(trackPath) && title.isEmpty())) {
    // No current track: an error of the run for Spotify, the try block's empty text for Music.
    return music ? textResult(QString()) : errorResult(errNoSuchObject);
  }

  const QString loop = props.value(QStringLiteral("LoopStatus")).toString();
  const bool shuffle = props.value(QStringLiteral("Shuffle")).toBool();
  QString repeat;
  // For the music app: Track gives one, Playlist gives all, anything else gives off. For the other
  // app, Track or Playlist gives true.
  if (music)
    repeat = loop == QLatin1String("Track") ? QStringLiteral("one")
             : loop == QLatin1String("Playlist") ? QStringLiteral("all")
                                                 : QStringLiteral("off");
  else
    repeat = (loop == QLatin1String("Track") || loop == QLatin1String("Playlist")) ? QStringLiteral("true")
                                                                                    : QStringLiteral("false");
  // Every state other than Playing, Paused for example, is reported as paused.
  const QString playerState = state == QLatin1String("Playing") ? QStringLiteral("playing") : QStringLiteral("paused");

  // Fields in order: id, title, artist, album, length, position, state, art URL, repeat, shuffle.
  // The music app's id is prefixed "music:", and its art field stays empty.
  const QStringList fields{
      fieldText(music ? QStringLiteral("music:") + trackPath : spotifyTrackId(trackPath)),
      fieldText(title),
      fieldText(toText(meta.value(QStringLiteral("xesam:artist")))),
      fieldText(toText(meta.value(QStringLiteral("xesam:album")))),
      secondsText(microseconds(meta.value(QStringLiteral("mpris:length")))),
      secondsText(microseconds(props.value(QStringLiteral("Position")))),
      playerState,
      music ? QString() : fieldText(toText(meta.value(QStringLiteral("mpris:artUrl")))),
      repeat,
      shuffle ? QStringLiteral("true") : QStringLiteral("false"),
  };
  return textResult(fields.join(QChar(0x1F)));
}

ScriptHost::Result MprisBridge::runCover(const QString& busName, Deadline& deadline) {
  // Everything lies inside the script's try block: any failure is the empty text.
  QDBusMessage m = QDBusMessage::createMethodCall(busName, mprisPath, propertiesInterface, QStringLiteral("Get"));
  m.setArguments({playerInterface, QStringLiteral("Metadata")});
  const QDBusMessage reply = connection().call(m, QDBus::Block, std::max(1, deadline.remaining()));
  // Each failure below gives empty text, which is the script's own result inside its try block.
  if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) return textResult(QString());
  const QVariantMap meta = toMap(reply.arguments().at(0).value<QDBusVariant>().variant());
  const QUrl url(toText(meta.value(QStringLiteral("mpris:artUrl"))), QUrl::StrictMode);
  // Players hand their covers over as local files; nothing is fetched from here.
  if (!url.isValid() || !url.isLocalFile()) return textResult(QString());
  const QFileInfo info(url.toLocalFile());
  // The size is checked before opening. The read below asks for one byte over the limit, so a file
  // that grew in between is still caught.
  if (!info.isFile() || info.size() > musicscripts::maxCoverBytes) return textResult(QString());
  QFile file(info.filePath());
  if (!file.open(QIODevice::ReadOnly)) return textResult(QString());
  Result r;
  r.data = file.read(musicscripts::maxCoverBytes + 1);
  if (r.data.size() > musicscripts::maxCoverBytes) return textResult(QString());
  r.data.squeeze();  // read() allocated the whole limit; the cover keeps only its bytes
  return r;
}

// The system's word on control is the bus's: a player that answers may be controlled,
// a bus policy that refuses the call says no.
int MprisBridge::permissionToControl(const QString& bundleId, int timeoutMs) {
  const QString busName = busNameOfBundle(bundleId);
  if (busName.isEmpty()) return errAppNotRunning;
  QDBusMessage m = QDBusMessage::createMethodCall(busName, mprisPath, propertiesInterface, QStringLiteral("Get"));
  m.setArguments({playerInterface, QStringLiteral("PlaybackStatus")});
  const QDBusMessage reply = connection().call(m, QDBus::Block, std::max(1, timeoutMs));
  // Any reply, whatever the playback state, counts as permission; an error is mapped by name, so a
  // policy refusal gives errAutomationRefused.
  if (reply.type() == QDBusMessage::ReplyMessage) return 0;
  return errorNumber(reply);
}

// ---- Notifications and running apps ------------------------------------------------

void MprisBridge::startObserving() {
  // The guard lets the queued main-thread step skip a bridge that has since been destroyed.
  QPointer<MprisBridge> self(this);
  QStringList names{spotifyBusName()};
  if (!musicBusName_.isEmpty()) names << musicBusName_;
  // Subscribing and asking for the owners wait on the bus: never on the main thread.
  setupQueue_->async([this, self, names] {
    QDBusConnection bus = connection();
    if (!bus.isConnected()) return;
    bus.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
                SLOT(onNameOwnerChanged(QString, QString, QString)));
    // The empty service subscribes to these signals from every sender on the MPRIS path;
    // notifyForSender then keeps only the watched players.
    bus.connect(QString(), mprisPath, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                SLOT(onPropertiesChanged(QDBusMessage)));
    bus.connect(QString(), mprisPath, playerInterface, QStringLiteral("Seeked"), this, SLOT(onSeeked(QDBusMessage)));
    for (const QString& name : names) {
      // A snapshot of the change counter is taken before asking. If a NameOwnerChanged arrives
      // while the reply is in flight, the counter no longer matches and the older answer is
      // dropped. Example: snapshot 0, the signal bumps it to 1 and sets the new owner, and the
      // reply sees 1≠0 and is ignored.
      const quint64 changes = ownerChanges(name);
      QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
      m.setArguments({name});
      const QDBusMessage reply = bus.call(m, QDBus::Block, timeoutMs_);
      // An error or an empty reply leaves the owner empty, which isRunning reads as not running.
      const QString owner = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                                ? reply.arguments().at(0).toString()
                                : QString();
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, name, owner, changes] {
            if (self && self->ownerChanges(name) == changes) self->setOwner(name, owner);
          },
          Qt::QueuedConnection);
    }
  });
}

quint64 MprisBridge::ownerChanges(const QString& name) const {
  std::lock_guard lock(ownersMutex_);
  return ownerChanges_.value(name);
}

// Only a real change notifies. The lock is released before emitting, so a handler that calls
// isRunning does not wait on a lock held here.
void MprisBridge::setOwner(const QString& name, const QString& owner) {
  {
    std::lock_guard lock(ownersMutex_);
    if (owners_.value(name) == owner) return;
    owners_.insert(name, owner);
  }
  notifyFor(name);
}

// Two separate tests rather than else, so a music bus name equal to the other app's name fires
// both notifications.
void MprisBridge::notifyFor(const QString& busName) {
  if (busName == spotifyBusName()) emit notification(QString::fromLatin1(musicscripts::spotifyNotification));
  if (!musicBusName_.isEmpty() && busName == musicBusName_)
    emit notification(QString::fromLatin1(musicscripts::musicNotification));
}

// The sender is matched against a recorded owner (the unique name that signals come from) or
// against the well-known name itself. Names with an empty owner never match, so signals from
// unwatched senders do nothing.
void MprisBridge::notifyForSender(const QString& sender) {
  QStringList names;
  {
    std::lock_guard lock(ownersMutex_);
    for (auto it = owners_.cbegin(); it != owners_.cend(); ++it)
      if (!it.value().isEmpty() && (it.value() == sender || it.key() == sender)) names << it.key();
  }
  for (const QString& n : names) notifyFor(n);
}

void MprisBridge::onPropertiesChanged(const QDBusMessage& message) {
  // Only property changes on the Player interface count; changes to other interfaces on the same
  // path are ignored.
  if (message.arguments().isEmpty() || message.arguments().at(0).toString() != playerInterface) return;
  notifyForSender(message.service());
}

void MprisBridge::onSeeked(const QDBusMessage& message) { notifyForSender(message.service()); }

// Only the watched names count. The counter is bumped before setOwner so that a pending
// GetNameOwner answer is discarded. An empty newOwner means the name was released, so the app
// counts as stopped.
void MprisBridge::onNameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
  if (name != spotifyBusName() && (musicBusName_.isEmpty() || name != musicBusName_)) return;
  {
    std::lock_guard lock(ownersMutex_);
    ++ownerChanges_[name];
  }
  setOwner(name, newOwner);
}

QString MprisBridge::busNameOfBundle(const QString& bundleId) const {
  if (bundleId == QLatin1String("com.spotify.client")) return spotifyBusName();
  // The music app maps to an empty bus name when none is configured, which callers read as not
  // running.
  if (bundleId == QLatin1String("com.apple.Music")) return musicBusName_;
  return {};
}

bool MprisBridge::isRunning(const QString& bundleId) const {
  const QString name = busNameOfBundle(bundleId);
  if (name.isEmpty()) return false;
  // Reads the map that startObserving and the owner signals fill; before the first answer every
  // app reads as not running.
  std::lock_guard lock(ownersMutex_);
  return !owners_.value(name).isEmpty();
}

}  // namespace qo
