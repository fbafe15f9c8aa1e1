#pragma once

#include <QFont>
#include <QPointF>
#include <QStringView>

#include <array>

#include "ui/paintedtexture.h"

namespace qo::ui {

class GlPainter;

// The characters of time labels ("0"–"9", ":", "-") painted once into one texture for a
// font, so labels that change every second are drawn as quads from it: no texture per
// text, and every digit in a cell as wide as the widest digit (monospaced digits).
class DigitAtlas {
 public:
  static constexpr char16_t kCharacters[] = u"0123456789:-";
  static constexpr int kCount = 12;

  void setFont(const QFont& font);
  const QFont& font() const { return font_; }
  // Width of a text with monospaced digits; characters outside the atlas count as none.
  double width(QStringView text) const;
  double lineHeight() const { return lineHeight_; }

  // Draws `text` with the top of its line at `topLeft.y()` and its pen starting at
  // `topLeft.x()`, white at the painter's opacity.
  void draw(GlPainter& painter, QPointF topLeft, QStringView text);

 private:
  int indexOf(QChar c) const;
  double advanceOf(int index) const { return index < 10 ? cell_ : advances_[static_cast<size_t>(index)]; }

  QFont font_;
  double cell_ = 0, pad_ = 0, slot_ = 0, lineHeight_ = 0, ascent_ = 0;
  std::array<double, kCount> advances_{};
  quint64 key_ = 0;
  PaintedTexture texture_;
};

}  // namespace qo::ui
