/*
 * Serves the settings panel's sources from public fields that a test sets directly, and counts or
 * records each request the panel makes. Getters answer the matching field; actions increment a
 * counter or append to a list. Nothing signals on its own: the test calls touch() after editing
 * fields. Translation preparations are held until the test runs their callbacks.
 */
#pragma once

#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

#include "platform/defaults.h"
#include "settings/settingssources.h"
#include "state/settings.h"

namespace qo::test {

// The settings panel's sources as plain fields; every request is recorded. Call
// `changed()` (or `touch()`) after editing a field, as the real objects signal.
class FakeSettingsSources : public SettingsSources {
 public:
  // The store is a Defaults of its own, filled with the registered default settings before any
  // test edits it, and shared through store.
  FakeSettingsSources() : store(std::make_shared<Defaults>(QString())) { registerDefaultSettings(*store); }

  std::shared_ptr<Defaults> store;
  bool lockScreen = false;
  PowerLevel powerLevel = PowerLevel::full;
  bool playing = false;
  QVector<PaletteColor> colours;
  double readout = 1.0;
  BandMix mix{0.f, 1.f, 0.f};
  LyricsStatus status = LyricsStatus::idle;
  bool timed = false;
  QVector<TranslationNote> notes;
  QString language = QStringLiteral("en");
  // languageName ignores its code and answers this for every language; nullopt makes every name
  // unknown.
  std::optional<QString> languageLabel = QStringLiteral("English");
  AutomationState spotify = AutomationState::unknown;
  AutomationState music = AutomationState::unknown;
  QString update;
  bool busy = false;
  std::optional<QDateTime> lastCheck;
  std::optional<QString> overlayReason;
  QString version = QStringLiteral("1.2.3");
  QString licence;
  // nullopt makes firstScreenHeight report no screen.
  std::optional<double> screenHeight = 900;
  bool privacySettings = true;

  // What the panel asked for.
  int retranslations = 0;
  int permissionRefreshes = 0;
  int updateChecks = 0;
  int problemReports = 0;
  int lyricSyncs = 0;
  QStringList panes;
  QList<QUrl> opened;
  // The source and target of each prepareTranslation call, in call order.
  std::vector<std::pair<QString, QString>> preparations;
  // Completion callbacks not yet run: a preparation finishes only when the test calls one, so a
  // test can hold one under way.
  std::vector<std::function<void()>> pendingPreparations;

  // Emits changed() for the panel to read the fields again; edits made without it stay unseen
  // until the next signal.
  void touch() { emit changed(); }

  Defaults& defaults() override { return *store; }
  bool onLockScreen() const override { return lockScreen; }
  PowerLevel power() const override { return powerLevel; }
  bool isPlaying() const override { return playing; }
  QVector<PaletteColor> palette() const override { return colours; }
  double readoutValue() const override { return readout; }
  BandMix readoutMix() const override { return mix; }
  LyricsStatus lyricsStatus() const override { return status; }
  bool timedByYou() const override { return timed; }
  QVector<TranslationNote> translationNotes() const override { return notes; }
  void retranslate() override { ++retranslations; }
  QString userLanguage() const override { return language; }
  std::optional<QString> languageName(const QString&) const override { return languageLabel; }
  // Records the request and keeps done without calling it.
  void prepareTranslation(const QString& source, const QString& target, std::function<void()> done) override {
    preparations.emplace_back(source, target);
    pendingPreparations.push_back(std::move(done));
  }
  AutomationState spotifyAccess() const override { return spotify; }
  AutomationState musicAccess() const override { return music; }
  void refreshPermissions() override { ++permissionRefreshes; }
  bool privacySettingsAvailable() const override { return privacySettings; }
  void openPrivacyPane(const QString& anchor) override { panes << anchor; }
  QString updateStatus() const override { return update; }
  bool updateBusy() const override { return busy; }
  std::optional<QDateTime> lastUpdateCheck() const override { return lastCheck; }
  void checkForUpdates() override { ++updateChecks; }
  std::optional<QString> overlayOffReason() const override { return overlayReason; }
  QString appVersion() const override { return version; }
  void openUrl(const QUrl& url) override { opened << url; }
  void openProblemReport() override { ++problemReports; }
  void hideDropdownAndShowLyricSync() override { ++lyricSyncs; }
  QString licencePath() const override { return licence; }
  std::optional<double> firstScreenHeight() const override { return screenHeight; }
};

}  // namespace qo::test
