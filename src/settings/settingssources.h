#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

#include "lyrics/lyricline.h"
#include "lyrics/translationnote.h"
#include "nowplaying/permissionstatus.h"
#include "state/appstate.h"
#include "state/palette.h"
#include "state/settings.h"

namespace qo {

class Defaults;

// Everything the settings panel reads besides its settings, and what its buttons ask
// of the rest of the application. The application's own is `AppSettingsSources`; tests
// hand a double. `changed` fires whenever anything read here may have changed.
class SettingsSources : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual Defaults& defaults() = 0;

  // Presentation state.
  virtual bool onLockScreen() const = 0;
  virtual PowerLevel power() const = 0;
  // Now playing.
  virtual bool isPlaying() const = 0;
  virtual QVector<PaletteColor> palette() const = 0;
  // The automatic readouts.
  virtual double readoutValue() const = 0;
  virtual BandMix readoutMix() const = 0;
  // Lyrics.
  virtual LyricsStatus lyricsStatus() const = 0;
  virtual bool timedByYou() const = 0;
  virtual QVector<TranslationNote> translationNotes() const = 0;
  // Forgets what was translated and translates the current lyrics again.
  virtual void retranslate() = 0;
  // Translation languages: the user's language and its name in that language (none
  // when the locale data has no name), and the one-time download of a direction;
  // `done` runs on the main thread when it has ended, whatever the outcome.
  virtual QString userLanguage() const = 0;
  virtual std::optional<QString> languageName(const QString& code) const = 0;
  virtual void prepareTranslation(const QString& source, const QString& target, std::function<void()> done) = 0;
  // Permissions.
  virtual AutomationState spotifyAccess() const = 0;
  virtual AutomationState musicAccess() const = 0;
  virtual void refreshPermissions() = 0;
  // Whether the system has privacy settings that a "Fix…" button could open.
  virtual bool privacySettingsAvailable() const = 0;
  virtual void openPrivacyPane(const QString& anchor) = 0;
  // Updates.
  virtual QString updateStatus() const = 0;
  virtual bool updateBusy() const = 0;
  virtual std::optional<QDateTime> lastUpdateCheck() const = 0;
  virtual void checkForUpdates() = 0;
  // The rest of the application.
  virtual std::optional<QString> overlayOffReason() const = 0;
  virtual QString appVersion() const = 0;
  virtual void openUrl(const QUrl& url) = 0;
  virtual void openProblemReport() = 0;
  // Closes the settings dropdown (its hide notification), then opens the lyric timing window.
  virtual void hideDropdownAndShowLyricSync() = 0;
  // The licence text in the application's folder; empty when it is missing.
  virtual QString licencePath() const = 0;
  // The full height of the first screen; none when there is no screen.
  virtual std::optional<double> firstScreenHeight() const = 0;

 signals:
  void changed();
};

// The application's sources: the shared objects and the process's platform.
class AppSettingsSources : public SettingsSources {
  Q_OBJECT

 public:
  static AppSettingsSources& shared();
  AppSettingsSources();

  Defaults& defaults() override;
  bool onLockScreen() const override;
  PowerLevel power() const override;
  bool isPlaying() const override;
  QVector<PaletteColor> palette() const override;
  double readoutValue() const override;
  BandMix readoutMix() const override;
  LyricsStatus lyricsStatus() const override;
  bool timedByYou() const override;
  QVector<TranslationNote> translationNotes() const override;
  void retranslate() override;
  QString userLanguage() const override;
  std::optional<QString> languageName(const QString& code) const override;
  void prepareTranslation(const QString& source, const QString& target, std::function<void()> done) override;
  AutomationState spotifyAccess() const override;
  AutomationState musicAccess() const override;
  void refreshPermissions() override;
  bool privacySettingsAvailable() const override;
  void openPrivacyPane(const QString& anchor) override;
  QString updateStatus() const override;
  bool updateBusy() const override;
  std::optional<QDateTime> lastUpdateCheck() const override;
  void checkForUpdates() override;
  std::optional<QString> overlayOffReason() const override;
  QString appVersion() const override;
  void openUrl(const QUrl& url) override;
  void openProblemReport() override;
  void hideDropdownAndShowLyricSync() override;
  QString licencePath() const override;
  std::optional<double> firstScreenHeight() const override;

 private:
  std::shared_ptr<Defaults> defaults_;
};

}  // namespace qo
