#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace qo {

// The user-defaults store: the application's own domain, a registration domain that
// never reaches disk, and the persistent domains of other identifiers. Each
// persistent domain is one JSON file in `folder`; an empty folder keeps everything in
// memory. Reads and writes are safe from any thread; `changed` is delivered on the
// thread that owns the object (the main thread).
class Defaults : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kAppDomain = "com.quorvane.orbel";

  explicit Defaults(const QString& folder, const QString& appDomain = QString::fromLatin1(kAppDomain),
                    QObject* parent = nullptr);
  ~Defaults() override;

  // $XDG_CONFIG_HOME/quorvane-orbel
  static QString standardFolder();

  QString folder() const { return folder_; }
  QString appDomain() const { return appDomain_; }

  // Looks in the application domain, then in the registration domain.
  QVariant object(const QString& key) const;
  bool contains(const QString& key) const { return object(key).isValid(); }

  // Typed readers: a missing key or a value of another type reads as zero, false or
  // empty, as the platform's own store does (numbers and the texts "YES"/"true" count
  // as booleans; numeric texts count as numbers).
  bool boolValue(const QString& key) const;
  std::int64_t integerValue(const QString& key) const;
  double doubleValue(const QString& key) const;
  std::optional<QString> stringValue(const QString& key) const;
  QVariantList listValue(const QString& key) const;
  QVariantMap mapValue(const QString& key) const;

  void set(const QString& key, const QVariant& value);
  void remove(const QString& key);

  void registerDefaults(const QVariantMap& values);
  QVariantMap registeredDefaults() const;

  // Persistent domains by identifier (the application's own among them).
  std::optional<QVariantMap> persistentDomain(const QString& domain) const;
  void setPersistentDomain(const QString& domain, const QVariantMap& values);
  void removePersistentDomain(const QString& domain);

  // Writes every changed domain to disk now. Returns false when a write failed.
  bool synchronize();
  // From now on nothing reaches disk: changes stay in memory. For the end of an
  // uninstall, once the files are gone.
  void stopWriting();

  // The file that holds a domain ("" in memory).
  QString fileFor(const QString& domain) const;

 signals:
  void changed();

 private:
  struct Domain {
    QVariantMap values;
    bool loaded = false;
    bool dirty = false;
    bool exists = false;
    bool removed = false;
  };

  Domain& domainLocked(const QString& name) const;
  void markChangedLocked(const QString& domain);
  void scheduleFlush();
  void notifyChanged();
  bool writeDomainLocked(const QString& name, Domain& d);

  QString folder_;
  QString appDomain_;
  mutable std::recursive_mutex mutex_;
  mutable std::map<QString, Domain> domains_;
  QVariantMap registered_;
  bool flushScheduled_ = false;
  bool writesStopped_ = false;
};

// Helpers that turn a stored value into one type, used by the readers above.
bool variantToBool(const QVariant& v);
std::optional<double> variantToDouble(const QVariant& v);

}  // namespace qo
