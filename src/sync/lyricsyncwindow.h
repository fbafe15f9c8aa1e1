#pragma once

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QStaticText>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "lyrics/lyricline.h"
#include "lyrics/lyricsyncsession.h"
#include "ui/animation.h"
#include "ui/symbols.h"

namespace qo {

class LyricsModel;
class Player;
class ThankYouCard;

namespace ui {
class FrameClock;
class PaintedButton;
}  // namespace ui

// The content of the timing window: what the session, the lyrics model and the player
// say, drawn by phase, with the buttons and keys that drive the session.
class LyricSyncView : public QWidget {
  Q_OBJECT

 public:
  struct Sources {
    LyricSyncSession* session = nullptr;
    Player* player = nullptr;
    LyricsModel* lyrics = nullptr;
    ui::FrameClock* frames = nullptr;
  };

  explicit LyricSyncView(Sources sources, QWidget* parent = nullptr);
  ~LyricSyncView() override;

  static constexpr int kWidth = 460;
  static constexpr int kHeight = 560;

  // What the content shows.
  enum class Content { statusMessage, intro, tapping, done };
  static Content contentFor(LyricSyncSession::Phase::Kind phase, bool hasLines);

  // The texts of the view.
  static QString statusMessage(LyricsStatus status, bool timedByYou);
  static QString introLead(bool timedByYou);
  static QString introHowTo();
  static QString savedText(bool saved);
  static QString sharingText();
  // "m:ss.xx" of a mark, "m:ss" of a playback position; "–" when not a usable number.
  static QString markText(double mark);
  static QString positionText(double position);

  // How a row of the line list is styled against the number of marks N.
  struct RowStyle {
    double fontSize;
    QFont::Weight weight;
    double opacity;
    bool operator==(const RowStyle&) const = default;
  };
  static RowStyle rowStyle(qsizetype row, qsizetype marks);

  bool thanks() const { return thanks_; }
  void hideThanks();
  ThankYouCard* thankYouCard() const { return card_; }

  // The line list: its rectangle, the vertical offset it is scrolled to and the offset
  // that puts row `row` in its middle.
  QRectF listRect() const { return listRect_; }
  double scrollOffset() const { return scroll_.value(); }
  double scrollTargetFor(qsizetype row) const;

  // The buttons, by text (tests and assistive technology see the same ones).
  QList<ui::PaintedButton*> buttons() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  struct TextItem {
    QRectF rect;
    QString text;
    QFont font;
    QColor color;
    int flags = 0;
    bool digits = false;  // monospaced digits, one line
  };
  struct SymbolItem {
    QPointF centre;
    ui::Symbol symbol;
    double size;
    QColor color;
    QFont::Weight weight = QFont::Normal;
  };
  struct BoxItem {
    QRectF rect;
    QColor fill;
    std::optional<QColor> stroke;
  };
  struct Row {
    double smallHeight = 0;
    double bigHeight = 0;
  };

  void relayout();
  void reloadIfReady();
  void showThanks();
  void focusAfter(const std::function<void()>& op);
  ui::PaintedButton* makeButton(const QString& text, bool prominent, bool large, std::function<void()> action);
  void place(ui::PaintedButton* button, double x, double y);

  double addText(double y, const QString& text, const QFont& font, const QColor& color, double x, double width,
                 bool wrap = true);
  struct StackText {
    QString text;
    QFont font;
    QColor color;
  };
  double addStack(double y, double spacing, double x, double width, std::initializer_list<StackText> texts);
  double addLabel(double y, ui::Symbol symbol, const QString& text, const QFont& font, const QColor& color, double x,
                  double width);
  void layoutIntro(double y);
  void layoutTapping(double y);
  void layoutDone(double y);

  // The list.
  void prepareRows();
  double rowTop(qsizetype row) const;
  double contentHeight() const;
  void scrollTo(qsizetype row, bool animated);
  void wantFrames();
  void paintList(QPainter& painter);
  const QStaticText& rowText(qsizetype row, bool current);
  const QStaticText& markStatic(qsizetype row);

  Sources src_;
  bool thanks_ = false;
  ThankYouCard* card_ = nullptr;
  std::optional<std::optional<QString>> lastTrackId_;
  std::optional<QString> lastPlain_;

  std::vector<TextItem> texts_;
  std::vector<SymbolItem> symbols_;
  std::vector<BoxItem> boxes_;
  std::optional<QPointF> spinnerAt_;
  bool showPosition_ = false;
  QRectF positionRect_;

  ui::PaintedButton* start_ = nullptr;
  ui::PaintedButton* startOver_ = nullptr;
  ui::PaintedButton* undo_ = nullptr;
  ui::PaintedButton* tap_ = nullptr;
  ui::PaintedButton* redo_ = nullptr;
  ui::PaintedButton* share_ = nullptr;
  ui::PaintedButton* tryAgain_ = nullptr;

  QRectF listRect_;
  bool listShown_ = false;
  qsizetype scrolledRow_ = -1;
  ui::Animated<double> scroll_{0.0};
  QStringList rowLines_;  // the lines the row measures belong to
  std::vector<Row> rows_;
  std::vector<double> smallTops_;  // top of each row with every row small, padding included
  std::vector<QStaticText> smallText_, bigText_, markTexts_;
  std::vector<double> markOf_;
  QImage listLayer_;
  QBrush listMask_;
};

// The one timing window, created at its first showing and then reused.
class LyricSyncWindow {
 public:
  explicit LyricSyncWindow(LyricSyncView::Sources sources);
  static LyricSyncWindow& shared();

  // Reloads the session, then brings the window up and to the front.
  void show();
  QWidget* window() const { return window_; }
  LyricSyncView* view() const { return view_; }

 private:
  LyricSyncView::Sources sources_;
  QPointer<QWidget> window_;
  LyricSyncView* view_ = nullptr;
};

}  // namespace qo
