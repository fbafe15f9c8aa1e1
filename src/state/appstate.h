/*
 * Declares the presentation state the views read and write. It has nine published fields, each a
 * Qt property with getter, setter and change signal, plus an unpublished map of widget rectangles
 * keyed by presentation. Setters fire willChange before the write and the field's own signal after
 * it, so a listener on willChange still sees the old values. The free qHash lets Presentation
 * serve as a QHash key.
 */
#pragma once

#include <QHash>
#include <QObject>
#include <QRectF>

#include <optional>

namespace qo {

enum class Presentation { none, lock, desktop };
enum class PowerLevel { full, reduced, minimal };

// Hashes the underlying int; it lives in qo so argument-dependent lookup finds it for
// QHash<Presentation, ...>.
inline size_t qHash(Presentation p, size_t seed = 0) { return ::qHash(static_cast<int>(p), seed); }

// The single presentation state. Main thread only. Every published field has a change
// signal; a change made inside withAnimation carries that animation to the views.
class AppState : public QObject {
  Q_OBJECT
  Q_PROPERTY(Presentation presentation READ presentation WRITE setPresentation NOTIFY presentationChanged)
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
  Q_PROPERTY(bool showLyrics READ showLyrics WRITE setShowLyrics NOTIFY showLyricsChanged)
  Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
  Q_PROPERTY(bool uiVisible READ uiVisible WRITE setUiVisible NOTIFY uiVisibleChanged)
  Q_PROPERTY(bool onLockScreen READ onLockScreen WRITE setOnLockScreen NOTIFY onLockScreenChanged)
  Q_PROPERTY(bool displayAsleep READ displayAsleep WRITE setDisplayAsleep NOTIFY displayAsleepChanged)
  Q_PROPERTY(PowerLevel power READ power WRITE setPower NOTIFY powerChanged)

 public:
  // Public, so instances other than shared() can be created with their own parent.
  explicit AppState(QObject* parent = nullptr);
  static AppState& shared();

  Presentation presentation() const { return presentation_; }
  bool active() const { return active_; }
  bool expanded() const { return expanded_; }
  bool showLyrics() const { return showLyrics_; }
  bool showSettings() const { return showSettings_; }
  bool uiVisible() const { return uiVisible_; }
  bool onLockScreen() const { return onLockScreen_; }
  bool displayAsleep() const { return displayAsleep_; }
  PowerLevel power() const { return power_; }

  void setPresentation(Presentation v);
  void setActive(bool v);
  void setExpanded(bool v);
  void setShowLyrics(bool v);
  void setShowSettings(bool v);
  void setUiVisible(bool v);
  void setOnLockScreen(bool v);
  void setDisplayAsleep(bool v);
  void setPower(PowerLevel v);

  // Not published: changing a rectangle redraws nothing.
  std::optional<QRectF> widgetRect(Presentation p) const;
  // Inserting again for the same presentation replaces the earlier rectangle; no signal fires.
  void setWidgetRect(Presentation p, const QRectF& r) { widgetRects_.insert(p, r); }

 signals:
  // Fired before any published field changes, as the observable object's publisher.
  void willChange();
  void presentationChanged(Presentation);
  void activeChanged(bool);
  void expandedChanged(bool);
  void showLyricsChanged(bool);
  void showSettingsChanged(bool);
  void uiVisibleChanged(bool);
  void onLockScreenChanged(bool);
  void displayAsleepChanged(bool);
  void powerChanged(PowerLevel);

 private:
  // Starting state: no presentation shown, full power, and only uiVisible_ true among the flags.
  Presentation presentation_ = Presentation::none;
  bool active_ = false;
  bool expanded_ = false;
  bool showLyrics_ = false;
  bool showSettings_ = false;
  bool uiVisible_ = true;
  bool onLockScreen_ = false;
  bool displayAsleep_ = false;
  PowerLevel power_ = PowerLevel::full;
  // Holds at most one rectangle per presentation; widgetRect returns nullopt for the rest.
  QHash<Presentation, QRectF> widgetRects_;
};

}  // namespace qo
