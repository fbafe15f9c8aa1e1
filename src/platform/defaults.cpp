/*
 * Implements the JSON-backed defaults store. The accessors take the recursive mutex, and each
 * domain is loaded through domainLocked the first time it is touched. Each change to a persistent
 * domain marks it dirty, queues one synchronize on the owning thread, then emits changed outside
 * the lock. synchronize writes or deletes every dirty domain. The typed readers all go through
 * object() and the two conversion helpers.
 */
#include "platform/defaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

#include "base/log.h"
#include "base/numbers.h"

namespace qo {

namespace {

// Rejects empty names, slashes, a leading dot (so ".." too) and NUL, so that a name joined to the
// folder stays one file directly inside it.
bool validDomainName(const QString& d) {
  return !d.isEmpty() && !d.contains(QLatin1Char('/')) && !d.startsWith(QLatin1Char('.')) &&
         !d.contains(QChar(0));
}

}  // namespace

// Numbers count when nonzero, and the texts "yes" and "true" count in any case. Any other text
// counts only if it parses as a nonzero number: "2.5" is true, "0" is false. Lists, maps and
// invalid values read false.
bool variantToBool(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Bool:
      return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return v.toLongLong() != 0;
    case QMetaType::Double:
    case QMetaType::Float:
      return v.toDouble() != 0.0;
    case QMetaType::QString: {
      const QString s = v.toString();
      if (s.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
          s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
      auto d = num::parseDouble(s.toStdString());
      return d && *d != 0.0;
    }
    default:
      return false;
  }
}

// Booleans become 1 or 0 and texts are parsed; any other type has no number.
std::optional<double> variantToDouble(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Bool:
      return v.toBool() ? 1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
      return v.toDouble();
    case QMetaType::QString:
      return num::parseDouble(v.toString().toStdString());
    default:
      return std::nullopt;
  }
}

Defaults::Defaults(const QString& folder, const QString& appDomain, QObject* parent)
    : QObject(parent), folder_(folder), appDomain_(appDomain) {}

// Writes changes whose queued flush has not run yet, so they are not lost when the object goes
// away.
Defaults::~Defaults() { synchronize(); }

QString Defaults::standardFolder() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  // Falls back to ~/.config when the platform reports no configuration location.
  if (base.isEmpty()) base = QDir::homePath() + QLatin1String("/.config");
  return base + QLatin1String("/quorvane-orbel");
}

QString Defaults::fileFor(const QString& domain) const {
  // An empty result means the domain lives only in memory: the store has no folder or the name is
  // unusable. Readers and writers then skip the disk.
  if (folder_.isEmpty() || !validDomainName(domain)) return {};
  return folder_ + QLatin1Char('/') + domain + QLatin1String(".json");
}

// Needs the mutex held. operator[] creates the entry on first use, and loaded is set before
// reading so a missing, unreadable or malformed file is never read again. On every such path the
// domain stays empty with exists false. The map is mutable so that const readers can load.
Defaults::Domain& Defaults::domainLocked(const QString& name) const {
  Domain& d = domains_[name];
  if (d.loaded) return d;
  d.loaded = true;
  const QString path = fileFor(name);
  if (path.isEmpty()) return d;
  QFile f(path);
  if (!f.exists()) return d;
  if (!f.open(QIODevice::ReadOnly)) {
    systemLog(QStringLiteral("settings file %1 cannot be read; using defaults").arg(path));
    return d;
  }
  // At most 16 MiB, and no more than the file holds: QIODevice::read allocates what it
  // is asked for before it reads.
  const QByteArray bytes = f.read(std::min<qint64>(f.size(), 16 * 1024 * 1024));
  f.close();
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) {
    // Keep the unreadable file for the user instead of writing over it.
    const QString aside =
        path + QLatin1String(".unreadable-") + QString::number(QDateTime::currentSecsSinceEpoch());
    // The aside name ends in the current epoch seconds, so each failure gets its own file, for
    // example "x.json.unreadable-1700000000".
    QFile::rename(path, aside);
    systemLog(QStringLiteral("settings file %1 is not readable; moved to %2").arg(path, aside));
    return d;
  }
  d.values = doc.object().toVariantMap();
  d.exists = true;
  return d;
}

// The application domain shadows the registration domain; when neither has the key the result is
// an invalid QVariant, which makes contains() false.
QVariant Defaults::object(const QString& key) const {
  std::lock_guard lock(mutex_);
  const Domain& d = domainLocked(appDomain_);
  auto it = d.values.constFind(key);
  if (it != d.values.constEnd()) return *it;
  auto r = registered_.constFind(key);
  if (r != registered_.constEnd()) return *r;
  return {};
}

bool Defaults::boolValue(const QString& key) const { return variantToBool(object(key)); }

std::int64_t Defaults::integerValue(const QString& key) const {
  auto d = variantToDouble(object(key));
  if (!d || !std::isfinite(*d)) return 0;
  // Non-finite values and those beyond about ±9.2e18 read as 0, since the cast is only defined
  // inside the int64 range. Other values truncate toward zero: 3.9 gives 3 and -2.7 gives -2.
  if (*d >= 9.2e18 || *d <= -9.2e18) return 0;
  return static_cast<std::int64_t>(*d);
}

double Defaults::doubleValue(const QString& key) const {
  auto d = variantToDouble(object(key));
  return d ? *d : 0.0;
}

std::optional<QString> Defaults::stringValue(const QString& key) const {
  const QVariant v = object(key);
  // Only texts, signed integers and doubles give a string, for example 42 gives "42". Booleans,
  // unsigned numbers, lists and maps give none.
  switch (v.typeId()) {
    case QMetaType::QString:
      return v.toString();
    case QMetaType::Int:
    case QMetaType::LongLong:
      return QString::number(v.toLongLong());
    case QMetaType::Double:
      return QString::fromStdString(num::formatDouble(v.toDouble()));
    default:
      return std::nullopt;
  }
}

QVariantList Defaults::listValue(const QString& key) const {
  const QVariant v = object(key);
  return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList{};
}

QVariantMap Defaults::mapValue(const QString& key) const {
  const QVariant v = object(key);
  return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap{};
}

void Defaults::set(const QString& key, const QVariant& value) {
  // An invalid value acts as removing the key.
  if (!value.isValid()) {
    remove(key);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    Domain& d = domainLocked(appDomain_);
    d.values.insert(key, value);
    markChangedLocked(appDomain_);
  }
  scheduleFlush();
  notifyChanged();
}

void Defaults::remove(const QString& key) {
  {
    std::lock_guard lock(mutex_);
    Domain& d = domainLocked(appDomain_);
    // Removing an absent key changes nothing, so no flush is scheduled and no signal is sent.
    if (d.values.remove(key) == 0) return;
    markChangedLocked(appDomain_);
  }
  scheduleFlush();
  notifyChanged();
}

// Later registrations overwrite earlier ones of the same key. They are never marked dirty, so they
// never reach disk.
void Defaults::registerDefaults(const QVariantMap& values) {
  {
    std::lock_guard lock(mutex_);
    for (auto it = values.begin(); it != values.end(); ++it) registered_.insert(it.key(), it.value());
  }
  notifyChanged();
}

QVariantMap Defaults::registeredDefaults() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

std::optional<QVariantMap> Defaults::persistentDomain(const QString& domain) const {
  std::lock_guard lock(mutex_);
  if (!validDomainName(domain)) return std::nullopt;
  const Domain& d = domainLocked(domain);
  // None for an invalid name, or for a domain with neither a file nor values. A file holding an
  // empty object still gives an empty map.
  if (!d.exists && d.values.isEmpty()) return std::nullopt;
  return d.values;
}

void Defaults::setPersistentDomain(const QString& domain, const QVariantMap& values) {
  if (!validDomainName(domain)) return;
  {
    std::lock_guard lock(mutex_);
    Domain& d = domainLocked(domain);
    d.values = values;
    d.exists = true;
    // Clearing removed turns a pending deletion into a write of the new values.
    d.removed = false;
    markChangedLocked(domain);
  }
  scheduleFlush();
  notifyChanged();
}

void Defaults::removePersistentDomain(const QString& domain) {
  if (!validDomainName(domain)) return;
  {
    std::lock_guard lock(mutex_);
    Domain& d = domainLocked(domain);
    d.values.clear();
    d.exists = false;
    // Makes the next synchronize delete the file rather than write an empty one.
    d.removed = true;
    markChangedLocked(domain);
  }
  scheduleFlush();
  notifyChanged();
}

void Defaults::markChangedLocked(const QString& domain) { domains_[domain].dirty = true; }

void Defaults::notifyChanged() {
  // Never under the lock: a slot may read the store from its own thread.
  if (QThread::currentThread() == thread())
    emit changed();
  else
    QMetaObject::invokeMethod(this, [this] { emit changed(); }, Qt::QueuedConnection);
}

void Defaults::scheduleFlush() {
  {
    std::lock_guard lock(mutex_);
    // Only one flush is queued at a time. synchronize clears the flag, so changes made after it
    // queue another. An in-memory store never queues one.
    if (flushScheduled_ || folder_.isEmpty()) return;
    flushScheduled_ = true;
  }
  // Coalesces the writes of a burst of changes (a slider drag) into one.
  QMetaObject::invokeMethod(this, [this] { synchronize(); }, Qt::QueuedConnection);
}

bool Defaults::writeDomainLocked(const QString& name, Domain& d) {
  const QString path = fileFor(name);
  // A domain with no file counts as written, so its dirty flag is cleared.
  if (path.isEmpty()) return true;
  // A deletion succeeds whether or not the file was there.
  if (d.removed) {
    QFile::remove(path);
    d.removed = false;
    return true;
  }
  if (!QDir().mkpath(folder_)) return false;
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves the old file whole.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(QJsonDocument(QJsonObject::fromVariantMap(d.values)).toJson(QJsonDocument::Indented));
  if (!f.commit()) return false;
  d.exists = true;
  return true;
}

void Defaults::stopWriting() {
  std::lock_guard lock(mutex_);
  writesStopped_ = true;
}

// Stopped writes report success but leave the dirty flags set. A domain whose write failed stays
// dirty and is retried on the next call, and one failure makes the result false.
bool Defaults::synchronize() {
  std::lock_guard lock(mutex_);
  flushScheduled_ = false;
  if (writesStopped_) return true;
  bool ok = true;
  for (auto& [name, d] : domains_) {
    if (!d.dirty) continue;
    if (writeDomainLocked(name, d))
      d.dirty = false;
    else
      ok = false;
  }
  return ok;
}

}  // namespace qo
