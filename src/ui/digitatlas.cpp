/*
 * Paints the atlas characters of a font side by side into equal slots of one texture, then draws
 * text as one quad per character, each sampling that character's slot. setFont must run before
 * draw: it measures the characters and builds the content key. draw passes that key and the atlas
 * size to the texture's ensure along with the painting callback.
 */
#include "ui/digitatlas.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/glpainter.h"

namespace qo::ui {

void DigitAtlas::setFont(const QFont& font) {
  font_ = font;
  const QFontMetricsF m(font);
  cell_ = 0;
  double widest = 0;
  for (int i = 0; i < kCount; ++i) {
    advances_[static_cast<size_t>(i)] = m.horizontalAdvance(QChar(kCharacters[i]));
    // The cell is the widest of the ten digits; ':' and '-' keep their own advance.
    if (i < 10) cell_ = std::max(cell_, advances_[static_cast<size_t>(i)]);
    widest = std::max(widest, advances_[static_cast<size_t>(i)]);
  }
  // The pad leaves room for ink beyond a glyph's advance. Example: pixel size 20 gives ceil(3) + 1
  // = 4, so each slot is ceil(widest + 8).
  pad_ = std::ceil(font.pixelSize() * 0.15) + 1;
  slot_ = std::ceil(widest + 2 * pad_);
  lineHeight_ = m.height();
  ascent_ = m.ascent();
  // The key is built from the pixel size, the weight and a hash of the family name.
  key_ = contentKey({static_cast<double>(font.pixelSize()), static_cast<double>(font.weight()),
                     static_cast<double>(qHash(font.family()))});
}

int DigitAtlas::indexOf(QChar c) const {
  for (int i = 0; i < kCount; ++i)
    if (c == QChar(kCharacters[i])) return i;
  return -1;
}

double DigitAtlas::width(QStringView text) const {
  double w = 0;
  for (QChar c : text)
    if (const int i = indexOf(c); i >= 0) w += advanceOf(i);
  return w;
}

void DigitAtlas::draw(GlPainter& p, QPointF topLeft, QStringView text) {
  // Before setFont the line height is 0, so nothing is drawn.
  if (text.isEmpty() || lineHeight_ <= 0) return;
  const double slot = slot_, pad = pad_;
  texture_.ensure(p, key_, QSizeF(slot * kCount, lineHeight_), [this](QPainter& painter) {
    painter.setFont(font_);
    painter.setPen(Qt::white);
    for (int i = 0; i < kCount; ++i) {
      // Digits sit centred in their cell; the pen starts `pad` into the slot.
      const double centring = i < 10 ? (cell_ - advances_[static_cast<size_t>(i)]) / 2 : 0;
      painter.drawText(QPointF(i * slot_ + pad_ + centring, ascent_), QString(QChar(kCharacters[i])));
    }
  });
  // If no texture is available, nothing is drawn.
  if (texture_.isEmpty()) return;
  double x = topLeft.x();
  // One slot's width in texture coordinates, 1/12 of the atlas.
  const double u = 1.0 / kCount;
  for (QChar c : text) {
    const int i = indexOf(c);
    if (i < 0) continue;
    // The quad starts one pad left of the pen, matching where the pen started in its slot. The pen
    // then moves by the cell width for digits.
    p.drawTexture(texture_.texture(), QRectF(x - pad, topLeft.y(), slot, lineHeight_), 0, QRectF(i * u, 0, u, 1));
    x += advanceOf(i);
  }
}

}  // namespace qo::ui
