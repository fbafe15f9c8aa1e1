#pragma once

#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>

class QNetworkAccessManager;

namespace qo {

// Whether an element of the argument list equals `flag` exactly.
bool launchFlagPresent(const QString& flag, const QStringList& arguments);
bool launchFlagPresent(const QString& flag);

// "--demo" and "--safe-mode", read once from the process's arguments.
bool demoMode();
bool safeMode();
// Tests and the entry point set the argument list before the first read.
void setLaunchArguments(const QStringList& arguments);

// Set when the lock-screen window could not be lifted above the lock screen; never
// cleared during the run.
extern std::atomic<bool> overlayUnavailable;

// The application's version text ("?" when the build has none).
QString appVersion();
// The build number ("?" when the build has none).
QString appBuild();

// The one network session: no cache, no cookies, no stored credentials. Belongs to
// the main thread.
QNetworkAccessManager& sharedSession();
// How a request treats caches. The session keeps none, so every request loads from
// the origin either way; with `session` (its own policy) a GET also tells the caches
// on the way to pass it through ("Cache-Control: no-cache", "Pragma: no-cache"), with
// `protocolDefault` no request carries a cache directive.
enum class CachePolicy { session, protocolDefault };

// A request that loads from the origin and neither sends nor keeps cookies.
QNetworkRequest sessionRequest(const QUrl& url, CachePolicy policy = CachePolicy::session);

}  // namespace qo
