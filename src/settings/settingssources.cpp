#include "settings/settingssources.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QTimer>

#include "core/appinfo.h"
#include "core/overlayoff.h"
#include "core/player.h"
#include "lyrics/lyricsmodel.h"
#include "maintenance/updater.h"
#include "platform/defaults.h"
#include "platform/platform.h"
#include "settings/autoreadout.h"

namespace qo {

AppSettingsSources& AppSettingsSources::shared() {
  static AppSettingsSources* s = new AppSettingsSources();
  return *s;
}

AppSettingsSources::AppSettingsSources() : defaults_(Platform::current().defaults) {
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
  lyrics.setTranslatedKey(std::nullopt);
  lyrics.updateTranslation();
}

QString AppSettingsSources::userLanguage() const {
  const QLocale locale;
  if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return QStringLiteral("en");
  const QString code = QLocale::languageToCode(locale.language());
  return code.isEmpty() ? QStringLiteral("en") : code;
}

std::optional<QString> AppSettingsSources::languageName(const QString& code) const {
  const QLocale::Language language = QLocale::codeToLanguage(code);
  if (language == QLocale::AnyLanguage || language == QLocale::C) return std::nullopt;
  const QString name = QLocale::languageToString(language);
  if (name.isEmpty()) return std::nullopt;
  return name;
}

void AppSettingsSources::prepareTranslation(const QString&, const QString&, std::function<void()> done) {
  // No translation facility yet: the preparation ends at once, unsuccessfully.
  QTimer::singleShot(0, this, [done = std::move(done)] { done(); });
}

AutomationAccess AppSettingsSources::spotifyAccess() const { return AutomationAccess::unknown; }
AutomationAccess AppSettingsSources::musicAccess() const { return AutomationAccess::unknown; }
void AppSettingsSources::refreshPermissions() {}
void AppSettingsSources::openPrivacyPane(const QString&) {}

QString AppSettingsSources::updateStatus() const { return Updater::shared().status(); }
bool AppSettingsSources::updateBusy() const { return Updater::shared().busy(); }
std::optional<QDateTime> AppSettingsSources::lastUpdateCheck() const { return std::nullopt; }
void AppSettingsSources::checkForUpdates() {
  Updater::shared().check(true);
  emit changed();
}

std::optional<QString> AppSettingsSources::overlayOffReason() const { return qo::overlayOffReason(); }
QString AppSettingsSources::appVersion() const { return qo::appVersion(); }

void AppSettingsSources::openUrl(const QUrl& url) {
  if (url.isValid() && !url.scheme().isEmpty()) QDesktopServices::openUrl(url);
}

void AppSettingsSources::openProblemReport() {}

void AppSettingsSources::hideDropdownAndShowLyricSync() { SettingsNotices::shared().postHideDropdown(); }

QString AppSettingsSources::licencePath() const {
  const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/Licence.txt");
  return QFileInfo(path).isFile() ? path : QString();
}

std::optional<double> AppSettingsSources::firstScreenHeight() const {
  const auto screens = QGuiApplication::screens();
  if (screens.isEmpty()) return std::nullopt;
  return screens.first()->geometry().height();
}

SettingsNotices& SettingsNotices::shared() {
  static SettingsNotices* n = new SettingsNotices();
  return *n;
}

}  // namespace qo
