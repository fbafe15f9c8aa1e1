/*
 * Finds, judges and offers updates. A check, started after launch or by the user, is guarded by
 * busy_: fetchManifest downloads the maker's manifest under a size cap and redirect rule,
 * decodeManifest validates it, and afterManifest compares versions and filters skipped,
 * unsupported and lock-screen cases before promptInstall asks the user. Status and busy changes
 * are signalled only when their values change, and finishCheck clears busy when a check ends
 * without an install. The free functions parse and compare dotted versions and build the
 * restricted network request that the install also uses.
 */
#include "maintenance/updater.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <cmath>
#include <unistd.h>

#include "base/numbers.h"
#include "base/serialqueue.h"
#include "buildconfig.h"
#include "maintenance/housekeeping.h"
#include "maintenance/updateinstall.h"
#include "platform/codesignature.h"
#include "platform/defaults.h"
#include "platform/platform.h"
#include "platform/processes.h"
#include "state/appinfo.h"
#include "state/appstate.h"
#include "ui/alertpresenter.h"

namespace qo {

namespace {

const QString kEllipsis = QString(QChar(0x2026));

// ASCII hexadecimal only: digits of other scripts are digits to QChar, not to a digest.
bool isHexDigest(const QString& text) {
  // A SHA-256 digest is 32 bytes, so exactly 64 hex digits in either case.
  if (text.size() != 64) return false;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (!(u >= u'0' && u <= u'9') && !(u >= u'a' && u <= u'f') && !(u >= u'A' && u <= u'F')) return false;
  }
  return true;
}

// A JSON integer: a whole number that a 64-bit integer holds.
std::optional<qint64> jsonInteger(const QJsonValue& v) {
  const QVariant var = v.toVariant();
  // A value held as a 64-bit integer is taken as is; other numbers go through the double checks
  // below.
  if (var.typeId() == QMetaType::LongLong) return var.toLongLong();
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  // Non-finite and fractional values are refused, and so is any magnitude from 9.2e18 up, just
  // under 2^63, so the cast cannot overflow. Example: 3.0 gives 3, 1.5 and 1e19 give none.
  if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) >= 9.2e18) return std::nullopt;
  return qint64(d);
}

}  // namespace

std::optional<QList<qint64>> parseVersion(const QString& text) {
  QList<qint64> out;
  for (const QString& piece : text.split(QLatin1Char('.'))) {
    QByteArray digits = piece.toLatin1();
    if (piece.size() != digits.size()) return std::nullopt;
    // The standard reading takes a leading plus, which from_chars does not.
    if (digits.size() > 1 && digits.front() == '+' && digits.at(1) >= '0' && digits.at(1) <= '9') digits.remove(0, 1);
    const auto n = num::parseInteger(std::string_view(digits.constData(), size_t(digits.size())));
    if (!n) return std::nullopt;
    out << qint64(*n);
  }
  return out;
}

bool isNewer(const QString& candidate, const QString& current) {
  auto a = parseVersion(candidate);
  auto b = parseVersion(current);
  if (!a || !b) return false;
  while (a->size() < b->size()) a->append(0);
  while (b->size() < a->size()) b->append(0);
  for (qsizetype i = 0; i < a->size(); ++i)
    if (a->at(i) != b->at(i)) return a->at(i) > b->at(i);
  return false;
}

bool isSystemAtLeast(const QString&) { return true; }

UpdaterEnv UpdaterEnv::fromProcess() {
  // Workspace and scheduler stay empty here, so the platform's workspace and the main loop are
  // looked up when used.
  UpdaterEnv env;
  const Platform& platform = Platform::current();
  const Housekeeping& housekeeping = Housekeeping::shared();
  env.defaults = platform.defaults;
  env.alerts = std::make_shared<MessageBoxPresenter>();
  env.launchAgents = platform.launchAgents;
  env.codeSignature = platform.codeSignature;
  env.site = QUrl(QStringLiteral(QO_MAKER_SITE_URL));
  env.supportAddress = QStringLiteral(QO_SUPPORT_ADDRESS);
  env.identifier = housekeeping.env().ownIdentifier;
  env.currentVersion = appVersion();
  env.executablePath = housekeeping.env().executablePath;
  env.lockPath = housekeeping.lockPath(env.identifier);
  env.tempFolder = housekeeping.env().tempFolder;
  // The swap job waits on this pid before replacing the bundle.
  env.pid = ::getpid();
  env.demo = demoMode();
  env.onLockScreen = [] { return AppState::shared().onLockScreen(); };
  env.quit = [] { QCoreApplication::quit(); };
  return env;
}

Updater::Updater(UpdaterEnv env, QObject* parent) : QObject(parent), env_(std::move(env)) {}

Updater::~Updater() {
  cancelTimer(launchCheck_);
  // Pending launch check and manifest request end with the updater; results already posted from
  // the queue find a null QPointer and are dropped.
  if (manifestReply_) manifestReply_->abort();
  queue_.reset();
  delete install_.data();
}

Updater& Updater::shared() {
  // Created on first use and never deleted, so it lives for the whole process.
  static Updater* u = new Updater(UpdaterEnv::fromProcess());
  return *u;
}

Scheduler& Updater::scheduler() const { return env_.scheduler ? *env_.scheduler : Scheduler::main(); }

SerialQueue& Updater::workQueue() {
  // Created on first use, so the queue exists only once an install needs it.
  if (!queue_) queue_ = std::make_unique<SerialQueue>("com.quorvane.orbel.update");
  return *queue_;
}

QString Updater::siteText() const { return env_.site.toString(); }

std::optional<QDateTime> Updater::lastChecked() {
  // Static: reads the platform's defaults, not those of any Updater's environment.
  const auto& defaults = Platform::current().defaults;
  return defaults ? lastChecked(*defaults) : std::nullopt;
}

std::optional<QDateTime> Updater::lastChecked(const Defaults& defaults) {
  const QVariant v = defaults.object(keys::updateLastChecked);
  QDateTime date;
  // Accepts a date object or its ISO 8601 text with milliseconds; any other type, or text that
  // does not parse, gives none.
  if (v.typeId() == QMetaType::QDateTime)
    date = v.toDateTime();
  else if (v.typeId() == QMetaType::QString)  // as the settings file holds it
    date = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
  if (!date.isValid()) return std::nullopt;
  return date;
}

void Updater::setStatus(const QString& status) {
  if (status_ == status) return;
  status_ = status;
  emit statusChanged(status_);
}

void Updater::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  emit busyChanged(busy_);
}

int Updater::alert(const QString& message, const QString& informative, const QStringList& buttons) {
  // Without a presenter the last button is taken as the answer, 0 for no buttons.
  if (!env_.alerts) return buttons.isEmpty() ? 0 : int(buttons.size()) - 1;
  return env_.alerts->run(Alert{message, informative, buttons});
}

void Updater::scheduleLaunchCheck() {
  if (env_.demo) return;
  // Cancelling first leaves one pending check however often this is called.
  cancelTimer(launchCheck_);
  QPointer<Updater> self(this);
  launchCheck_ = scheduler().after(10.0, [self] {
    if (self) self->runLaunchCheck();
  });
}

void Updater::runLaunchCheck() {
  // A check due while on the lock screen is dropped, not postponed.
  if (env_.onLockScreen && env_.onLockScreen()) return;
  check(false);
}

void Updater::check(bool userInitiated) {
  // A check asked for while one is running is ignored without any message.
  if (busy_) return;
  setBusy(true);
  setStatus(QStringLiteral("Checking") + kEllipsis);
  QPointer<Updater> self(this);
  fetchManifest([self, userInitiated](std::optional<Manifest> manifest) {
    if (self) self->afterManifest(userInitiated, std::move(manifest));
  });
}

void Updater::afterManifest(bool userInitiated, std::optional<Manifest> manifest) {
  if (!manifest) {
    setStatus(QStringLiteral("Couldn't check for updates."));
    if (userInitiated)
      alert(QStringLiteral("Couldn't check for updates"),
            QStringLiteral("Check your internet connection and try again. If it keeps happening, email ") +
                env_.supportAddress + QLatin1Char('.'));
    finishCheck();
    return;
  }
  // As ISO 8601 text: the settings file keeps no dates, so memory and disk hold the same.
  if (env_.defaults)
    env_.defaults->set(keys::updateLastChecked, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));

  const QString& v = manifest->version;
  const QString current = env_.currentVersion;
  if (!isNewer(v, current)) {
    setStatus(QStringLiteral("You're up to date (version %1).").arg(current));
    if (userInitiated)
      alert(QStringLiteral("You're up to date"), QStringLiteral("Quorvane Orbel %1 is the newest version.").arg(current));
    finishCheck();
    return;
  }
  setStatus(QStringLiteral("Quorvane Orbel %1 is available.").arg(v));

  // A skipped version silences only automatic checks; a user's check still offers it.
  if (!userInitiated && env_.defaults && env_.defaults->stringValue(keys::skippedUpdate) == v) {
    finishCheck();
    return;
  }
  if (manifest->minMacOS && !isSystemAtLeast(*manifest->minMacOS)) {
    finishCheck();
    return;
  }
  if (env_.onLockScreen && env_.onLockScreen()) {
    finishCheck();
    return;
  }
  QPointer<Updater> self(this);
  // `done` reaches finishCheck only when the offer is declined or the install fails; after a
  // successful hand-over busy stays true until the quit.
  promptInstall(*manifest, userInitiated, [self] {
    if (self) self->finishCheck();
  });
}

void Updater::finishCheck() { setBusy(false); }

void Updater::promptInstall(const Manifest& manifest, bool userInitiated, std::function<void()> done) {
  QString informative;
  // Release notes, when present, come first, set off by a blank line.
  if (manifest.notes && !manifest.notes->isEmpty()) informative = *manifest.notes + QStringLiteral("\n\n");
  informative += QStringLiteral(
                     "You have version %1. Would you like to install the update now? Quorvane Orbel will quit and "
                     "reopen.")
                     .arg(env_.currentVersion);
  QStringList buttons{QStringLiteral("Install Update"), QStringLiteral("Not Now")};
  // The third button, index 2, exists only for automatic offers, which is why a skip is stored
  // only for them.
  if (!userInitiated) buttons << QStringLiteral("Skip This Version");
  const int choice = alert(QStringLiteral("Quorvane Orbel %1 is available").arg(manifest.version), informative, buttons);
  if (choice == 0) {
    installUpdate(manifest, std::move(done));
    return;
  }
  if (choice == 2 && !userInitiated && env_.defaults) env_.defaults->set(keys::skippedUpdate, manifest.version);
  done();
}

std::optional<Updater::Manifest> Updater::decodeManifest(const QByteArray& body) const {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  // Anything but a well-formed JSON object is refused.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();

  bool readable = true;
  // A missing key and null are both absent; any other type makes the manifest unreadable.
  auto text = [&](const char* key) -> std::optional<QString> {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) {
      readable = false;
      return std::nullopt;
    }
    return v.toString();
  };
  Manifest m;
  const auto version = text("version");
  const auto url = text("url");
  const auto sha256 = text("sha256");
  m.minMacOS = text("minMacOS");
  m.notes = text("notes");
  m.ed25519 = text("ed25519");
  const QJsonValue size = o.value(QLatin1String("size"));
  if (!size.isUndefined() && !size.isNull()) {
    // A present size must be a whole 64-bit number; 5.5 or a text makes the manifest unreadable.
    m.size = jsonInteger(size);
    if (!m.size) readable = false;
  }
  // A wrongly typed field refuses the manifest even when the required texts are there.
  if (!readable || !version || !url || !sha256) return std::nullopt;
  m.version = *version;
  m.url = *url;
  m.sha256 = *sha256;

  if (!isHexDigest(m.sha256)) return std::nullopt;
  if (!parseVersion(m.version)) return std::nullopt;
  const QUrl parsed(m.url, QUrl::StrictMode);
  // Only an absolute address on the secure scheme and the site's own, non-empty host is accepted,
  // so a download never leaves the maker's host.
  if (!parsed.isValid() || parsed.isRelative()) return std::nullopt;
  if (parsed.scheme() != env_.secureScheme) return std::nullopt;
  if (parsed.host() != env_.site.host() || parsed.host().isEmpty()) return std::nullopt;
  return m;
}

void Updater::fetchManifest(std::function<void(std::optional<Manifest>)> done) {
  QUrl address = env_.site;
  address.setPath(address.path() + QStringLiteral("/latest.json"));
  QNetworkReply* reply =
      sendUpdateRequest(address, env_.manifestTimeoutMs, 64 * 1024, env_.site.scheme(), env_.site.host());
  // Kept so the destructor can abort a request still running.
  manifestReply_ = reply;

  // Shared between the readyRead and finished handlers, which both call read.
  auto body = std::make_shared<QByteArray>();
  auto tooLarge = std::make_shared<bool>(false);
  auto read = [reply, body, tooLarge] {
    if (*tooLarge) return;
    body->append(reply->readAll());
    // The cap applies as data arrives: 15,000 bytes then 6,000 make 21,000, at least 20,000, so
    // the body is cleared and the reply aborted.
    if (body->size() >= kMaxManifestBytes) {
      *tooLarge = true;
      body->clear();
      reply->abort();
    }
  };
  connect(reply, &QNetworkReply::readyRead, this, read);
  connect(reply, &QNetworkReply::finished, this, [this, reply, body, tooLarge, read, done] {
    reply->deleteLater();
    // Drains bytes not yet read; after a refusal read does nothing and tooLarge fails the check
    // below.
    read();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (*tooLarge || status != 200 || reply->error() != QNetworkReply::NoError) {
      done(std::nullopt);
      return;
    }
    done(decodeManifest(*body));
  });
}

QNetworkReply* sendUpdateRequest(const QUrl& url, int timeoutMs, qint64 readBufferBytes, const QString& scheme,
                                 const QString& host) {
  QNetworkRequest request = sessionRequest(url);
  request.setRawHeader("User-Agent", "QuorvaneOrbel");
  request.setTransferTimeout(timeoutMs);
  // With this policy Qt follows a redirect only after redirectAllowed is emitted, which the
  // handler below decides.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  QNetworkReply* reply = sharedSession().get(request);
  reply->setReadBufferSize(readBufferBytes);
  QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, scheme, host](const QUrl& target) {
    // The target is resolved against the reply's current address, so relative redirects are judged
    // by their full form.
    const QUrl to = reply->url().resolved(target);
    // An empty host refuses every redirect.
    if (to.scheme() == scheme && !host.isEmpty() && to.host() == host)
      emit reply->redirectAllowed();
    else
      reply->abort();
  });
  return reply;
}

}  // namespace qo
