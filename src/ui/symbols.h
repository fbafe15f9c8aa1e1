#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <optional>

class QPainter;

namespace qo::ui {

// The symbols the application draws, as vector outlines of our own. Each is designed on
// a 20 × 20 grid centred on the origin and scaled to the font size it is drawn at, so a
// symbol "at 15 points" sits where a 15-pixel glyph would.
enum class Symbol {
  musicNote,
  xmark,
  quoteBubble,
  quoteBubbleFill,
  sliderHorizontal3,
  waveform,
  repeat_,
  repeatCircleFill,
  backwardFill,
  playFill,
  pauseFill,
  forwardFill,
  shuffle,
  lightbulbFill,
  checkmarkCircleFill,
  heartFill,
  partyPopperFill,  // two layers: the popper, and the burst as its secondary layer
  textBadgeCheckmark,
  switch2,
  paintbrush,
  photo,
  lock,
  menubarDockRectangle,
  leaf,
  checkmarkShield,
  infoCircle,
  sparkles,
  link,
  arrowUpRight,
};

// The symbol of a system symbol name ("play.fill"); none for a name we do not draw.
std::optional<Symbol> symbolNamed(const QString& name);

// The filled outline of a symbol at `pointSize`, centred on the origin. Heavier weights
// draw thicker strokes. Paths are built once per (symbol, weight) and scaled.
QPainterPath symbolPath(Symbol symbol, double pointSize, QFont::Weight weight = QFont::Normal);

// The symbol's bounding size at `pointSize` (for layout).
QSizeF symbolSize(Symbol symbol, double pointSize, QFont::Weight weight = QFont::Normal);

// The secondary layer of a two-layer symbol at `pointSize`; empty for one-layer symbols.
QPainterPath symbolSecondaryPath(Symbol symbol, double pointSize, QFont::Weight weight = QFont::Normal);

// Draws the symbol centred on `centre`; a two-layer symbol draws its secondary layer in
// `secondary` (in `color` when none is given).
void drawSymbol(QPainter& painter, Symbol symbol, QPointF centre, double pointSize, const QColor& color,
                QFont::Weight weight = QFont::Normal, std::optional<QColor> secondary = std::nullopt);

}  // namespace qo::ui
