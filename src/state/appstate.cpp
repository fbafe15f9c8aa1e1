/*
 * Implements the shared presentation state: one leaked instance, setters stamped out by a macro
 * that fire willChange, assign the field and then fire that field's own signal, and a lookup of
 * per-presentation widget rectangles.
 */
#include "state/appstate.h"

namespace qo {

AppState::AppState(QObject* parent) : QObject(parent) {}

AppState& AppState::shared() {
  // Heap-allocated and never deleted, so the instance is never destroyed at exit; the
  // function-local static is initialised once, on first call.
  static AppState* s = new AppState();
  return *s;
}

// Published fields announce every assignment, as the platform's publishers do;
// views compare with what they draw.
#define QO_SETTER(Name, field, sig, Type) \
  void AppState::Name(Type v) {           \
    emit willChange();                    \
    field = v;                            \
    emit sig(v);                          \
  }

// None of these setters compares the old and new value, so setting a field to its current value
// still fires both signals.
QO_SETTER(setPresentation, presentation_, presentationChanged, Presentation)
QO_SETTER(setActive, active_, activeChanged, bool)
QO_SETTER(setExpanded, expanded_, expandedChanged, bool)
QO_SETTER(setShowLyrics, showLyrics_, showLyricsChanged, bool)
QO_SETTER(setShowSettings, showSettings_, showSettingsChanged, bool)
QO_SETTER(setUiVisible, uiVisible_, uiVisibleChanged, bool)
QO_SETTER(setOnLockScreen, onLockScreen_, onLockScreenChanged, bool)
QO_SETTER(setDisplayAsleep, displayAsleep_, displayAsleepChanged, bool)
QO_SETTER(setPower, power_, powerChanged, PowerLevel)
#undef QO_SETTER

std::optional<QRectF> AppState::widgetRect(Presentation p) const {
  // An unset presentation gives nullopt rather than an empty QRectF, so callers can tell "never
  // recorded" from a zero-sized rectangle.
  auto it = widgetRects_.constFind(p);
  if (it == widgetRects_.constEnd()) return std::nullopt;
  return *it;
}

}  // namespace qo
