/*
 * Implements the application's settings-panel sources by forwarding each read and each action to
 * the process's shared objects and to the platform's services. No value is copied in: every getter
 * asks its shared object again on each call. The only stored state is the defaults pointer taken
 * at construction. The constructor routes every change signal of those shared objects into the
 * single `changed` signal, so the panel re-reads everything after any change rather than tracking
 * fields one by one. Platform services such as the translator and the workspace may be absent, so
 * they are checked before use.
 */
#include "settings/settingssources.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "audio/autoreadout.h"
#include "base/languages.h"
#include "lyrics/lyricsmodel.h"
#include "maintenance/diagnostics.h"
#include "maintenance/updater.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "platform/platform.h"
#include "platform/translator.h"
#include "platform/workspace.h"
#include "state/appinfo.h"
#include "state/hidesettingsdropdown.h"
#include "state/overlayoff.h"
#include "sync/lyricsyncwindow.h"

namespace qo {

AppSettingsSources& AppSettingsSources::shared() {
  // Allocated on the first call, with thread-safe static initialisation, and never deleted, so the
  // reference stays valid for the rest of the process.
  static AppSettingsSources* s = new AppSettingsSources();
  return *s;
}

// Copies the platform's shared pointer, sharing ownership, so `defaults()` and `lastUpdateCheck()`
// can dereference it later; both assume it is non-null.
AppSettingsSources::AppSettingsSources() : defaults_(Platform::current().defaults) {
  // One lambda serves every source. Passing `this` as the context makes each connection end when
  // this object is destroyed.
  auto fire = [this] { emit changed(); };
  AppState& state = AppState::shared();
  connect(&state, &AppState::onLockScreenChanged, this, fire);
  connect(&state, &AppState::powerChanged, this, fire);
  Player& player = Player::shared();
  connect(&player, &Player::isPlayingChanged, this, fire);
  connect(&player, &Player::paletteChanged, this, fire);
  OrbelAutoReadout& readout = OrbelAutoReadout::shared();
  connect(&readout, &OrbelAutoReadout::valueChanged, this, fire);
  connect(&readout, &OrbelAutoReadout::mixChanged, this, fire);
  LyricsModel& lyrics = LyricsModel::shared();
  connect(&lyrics, &LyricsModel::statusChanged, this, fire);
  connect(&lyrics, &LyricsModel::timedByYouChanged, this, fire);
  connect(&lyrics, &LyricsModel::translationNotesChanged, this, fire);
  Updater& updater = Updater::shared();
  connect(&updater, &Updater::statusChanged, this, fire);
  connect(&updater, &Updater::busyChanged, this, fire);
  PermissionStatus& perms = PermissionStatus::shared();
  connect(&perms, &PermissionStatus::spotifyChanged, this, fire);
  connect(&perms, &PermissionStatus::musicChanged, this, fire);
}

Defaults& AppSettingsSources::defaults() { return *defaults_; }
bool AppSettingsSources::onLockScreen() const { return AppState::shared().onLockScreen(); }
PowerLevel AppSettingsSources::power() const { return AppState::shared().power(); }
bool AppSettingsSources::isPlaying() const { return Player::shared().isPlaying(); }
QVector<PaletteColor> AppSettingsSources::palette() const { return Player::shared().palette(); }
double AppSettingsSources::readoutValue() const { return OrbelAutoReadout::shared().value(); }
BandMix AppSettingsSources::readoutMix() const { return OrbelAutoReadout::shared().mix(); }
LyricsStatus AppSettingsSources::lyricsStatus() const { return LyricsModel::shared().status(); }
bool AppSettingsSources::timedByYou() const { return LyricsModel::shared().timedByYou(); }
QVector<TranslationNote> AppSettingsSources::translationNotes() const {
  return LyricsModel::shared().translationNotes();
}

void AppSettingsSources::retranslate() {
  LyricsModel& lyrics = LyricsModel::shared();
  // The key is cleared before the update is requested, so the update starts with no recorded
  // translation.
  lyrics.setTranslatedKey(std::nullopt);
  lyrics.updateTranslation();
}

QString AppSettingsSources::userLanguage() const { return currentLanguageIdentifier(); }

std::optional<QString> AppSettingsSources::languageName(const QString& code) const {
  return languageDisplayName(code, currentLanguageIdentifier());
}

void AppSettingsSources::prepareTranslation(const QString& source, const QString& target, std::function<void()> done) {
  if (const auto& translator = Platform::current().translator) {
    // The outcome flag is dropped: the caller only learns that preparation has ended.
    translator->prepare(source, target, [done = std::move(done)](bool) { done(); });
    return;
  }
  // No translator: the preparation ends at once, unsuccessfully.
  QTimer::singleShot(0, this, [done = std::move(done)] { done(); });
}

AutomationState AppSettingsSources::spotifyAccess() const { return PermissionStatus::shared().spotify(); }
AutomationState AppSettingsSources::musicAccess() const { return PermissionStatus::shared().music(); }
void AppSettingsSources::refreshPermissions() { PermissionStatus::shared().refresh(); }
// Linux desktops have no privacy settings for what the application does.
bool AppSettingsSources::privacySettingsAvailable() const { return false; }
// The `qo::` qualifier reaches the free function; unqualified, the call would resolve to this
// member and recurse.
void AppSettingsSources::openPrivacyPane(const QString& anchor) { qo::openPrivacyPane(anchor); }

QString AppSettingsSources::updateStatus() const { return Updater::shared().status(); }
bool AppSettingsSources::updateBusy() const { return Updater::shared().busy(); }
// The last check time is read from the stored defaults rather than from the updater instance.
std::optional<QDateTime> AppSettingsSources::lastUpdateCheck() const { return Updater::lastChecked(*defaults_); }
// The updater's status and busy changes come back through the connections made in the constructor,
// which fire `changed`.
void AppSettingsSources::checkForUpdates() { Updater::shared().check(true); }

// Qualified for the same reason as `openPrivacyPane`: to reach the free function and not this
// member.
std::optional<QString> AppSettingsSources::overlayOffReason() const { return qo::overlayOffReason(); }
QString AppSettingsSources::appVersion() const { return qo::appVersion(); }

void AppSettingsSources::openUrl(const QUrl& url) {
  const auto& workspace = Platform::current().workspace;
  // An invalid URL, a relative one such as "docs/help" (no scheme), or a missing workspace makes
  // this a silent no-op.
  if (workspace && url.isValid() && !url.scheme().isEmpty()) workspace->open(url);
}

void AppSettingsSources::openProblemReport() { qo::openProblemReport(); }

void AppSettingsSources::hideDropdownAndShowLyricSync() {
  // The hide notification is posted first, so the dropdown is asked to close before the timing
  // window shows.
  HideSettingsDropdown::post();
  LyricSyncWindow::shared().show();
}

QString AppSettingsSources::licencePath() const {
  const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/Licence.txt");
  // Returns an empty string when the file is missing or the path names a directory, which the
  // header describes as "empty when it is missing".
  return QFileInfo(path).isFile() ? path : QString();
}

std::optional<double> AppSettingsSources::firstScreenHeight() const {
  const auto screens = QGuiApplication::screens();
  if (screens.isEmpty()) return std::nullopt;
  // Qt lists the primary screen first. Its geometry height is an int, widened to double here.
  return screens.first()->geometry().height();
}

}  // namespace qo
