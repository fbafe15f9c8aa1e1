#pragma once

#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QString>

#include <functional>

#include "scene/sceneenv.h"
#include "ui/animation.h"
#include "ui/minuteticker.h"
#include "ui/paintedtexture.h"
#include "ui/sceneitem.h"

namespace qo {

// The clock of the full-screen scene: the date over the time, centred at the top of its
// frame, white at 0.62 with the additive blend so it brightens what lies behind it.
// It reads the wall clock at every minute boundary (and after the clock is set or the
// machine wakes); a new minute rolls its changed digits in. Each text is painted into a
// texture when it changes, never per frame.
class ClockView : public ui::SceneItem {
 public:
  // `height`: the window's height, which sizes everything.
  ClockView(const SceneEnv& env, double height);
  ~ClockView() override;

  void setHeight(double height);
  double height() const { return height_; }

  // Sizes for a window height: the date's and the time's font sizes and the (negative)
  // spacing between the lines.
  struct Layout {
    double dateSize, timeSize, spacing;
  };
  static Layout layout(double height);
  static constexpr double kOpacity = 0.62;
  static ui::Animation rollAnimation() { return ui::Animation::spring(0.5, 0.8); }

  // The two lines for a moment in a locale ("en_US", "de_DE"): abbreviated weekday, day
  // and abbreviated month in the locale's order; hour and minute without the AM/PM marker.
  static QString dateText(const QDateTime& when, const QString& locale);
  static QString timeText(const QDateTime& when, const QString& locale);

  // The height the two lines take (the scene frames the clock with it).
  double contentHeight() const { return contentHeight_; }
  QString shownDate() const { return date_; }
  QString shownTime() const { return time_; }
  bool isRolling() const { return roll_.isAnimating(); }

  // The wall clock and the locale (tests give their own), then a fresh reading.
  void setWallClock(std::function<QDateTime()> clock);
  void setLocale(const QString& locale);
  // Reads the wall clock; a changed minute rolls in.
  void refresh();

  bool advance(double now) override;
  void paint(ui::GlPainter& painter) override;

 private:
  void relayout();
  static QSizeF textureSize(const QString& text, const QFont& font);
  void paintLine(ui::GlPainter& painter, ui::PaintedTexture& texture, quint64 key, const QString& text,
                 const QFont& font, QSizeF size);

  SceneEnv env_;
  double height_ = 0;
  QString locale_;
  std::function<QDateTime()> wallClock_;
  QFont dateFont_, timeFont_;
  double dateLine_ = 0, timeLine_ = 0, spacing_ = 0, contentHeight_ = 0;

  QString date_, time_, previousTime_;
  int minute_ = -1;
  quint64 dateKey_ = 0, timeKeys_[2] = {0, 0};
  QString timeTexts_[2];
  QSizeF dateSize_, timeSizes_[2];
  int current_ = 0;
  // Widths of the part the old and the new time share (it stays while the rest rolls).
  qsizetype sharedChars_ = 0;
  double sharedWidth_[2] = {0, 0};
  ui::Animated<double> roll_{1.0};

  ui::PaintedTexture dateTexture_;
  ui::PaintedTexture timeTextures_[2];
  ui::MinuteTicker ticker_;
};

}  // namespace qo
