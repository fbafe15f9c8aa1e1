/*
 * Provides process-wide launch information and network setup. Launch flags are checked against an
 * argument list that is cached under a mutex, either filled lazily from `QCoreApplication` or set
 * explicitly. `demoMode` and `safeMode` freeze their answers on the first call, so the arguments
 * must be set before either is read. The version text falls back to "?". A single network session
 * and a request factory keep requests free of caches, cookies and reused credentials.
 */
#include "state/appinfo.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

#include <mutex>
#include <optional>

#include "buildconfig.h"

namespace qo {

std::atomic<bool> overlayUnavailable{false};

namespace {
std::mutex argsMutex;
std::optional<QStringList> launchArgs;

QStringList arguments() {
  std::lock_guard lock(argsMutex);
  // Without an application instance, an empty list is cached and kept until `setLaunchArguments`
  // is called.
  if (!launchArgs) launchArgs = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList{};
  return *launchArgs;
}

// Keeps no cookie and offers none.
class NoCookieJar final : public QNetworkCookieJar {
 public:
  QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
  bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};
}  // namespace

// Matches whole elements only, case-sensitively: "--Demo" and "--demo=1" do not count.
bool launchFlagPresent(const QString& flag, const QStringList& args) { return args.contains(flag, Qt::CaseSensitive); }

bool launchFlagPresent(const QString& flag) { return launchFlagPresent(flag, arguments()); }

void setLaunchArguments(const QStringList& args) {
  std::lock_guard lock(argsMutex);
  launchArgs = args;
}

bool demoMode() {
  // Computed once; a later `setLaunchArguments` does not change the answer.
  static const bool v = launchFlagPresent(QStringLiteral("--demo"));
  return v;
}

bool safeMode() {
  static const bool v = launchFlagPresent(QStringLiteral("--safe-mode"));
  return v;
}

QString appVersion() {
  const QString v = QStringLiteral(QO_APP_VERSION);
  return v.isEmpty() ? QStringLiteral("?") : v;
}

QString appBuild() {
  const QString v = QStringLiteral(QO_APP_BUILD);
  return v.isEmpty() ? QStringLiteral("?") : v;
}

QNetworkAccessManager& sharedSession() {
  static QNetworkAccessManager* session = [] {
    auto* m = new QNetworkAccessManager();
    m->setCache(nullptr);
    // The manager takes ownership of the jar.
    m->setCookieJar(new NoCookieJar());
    return m;
  }();
  return *session;
}

QNetworkRequest sessionRequest(const QUrl& url, CachePolicy policy) {
  QNetworkRequest r(url);
  // `session` forces a network load; `protocolDefault` only prefers one.
  r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, policy == CachePolicy::session
                                                                 ? QNetworkRequest::AlwaysNetwork
                                                                 : QNetworkRequest::PreferNetwork);
  r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // Manual cookie control stops Qt from attaching or storing cookies, on top of the empty jar.
  r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  // Credentials from earlier requests are not reused automatically.
  r.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  return r;
}

}  // namespace qo
