/*
 * Checks the lyric-timing view and its window. Static rules are tested alone: status texts, mark
 * and position texts, row styles and which content each phase shows. WindowTest builds a
 * LyricSyncView over the fixture's session, player and lyrics model with a manual frame clock.
 * Tests drive it with key events, button clicks and accessibility actions, and read the session's
 * phase and marks. They also cover the scripted share flow with its thank-you card, a huge list,
 * and reuse of the top-level window.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QTest>

#include "lyrics/timingstore.h"
#include "support/qstringprinter.h"
#include "support/syncfixture.h"
#include "sync/lyricsyncwindow.h"
#include "sync/thankyoucard.h"
#include "ui/button.h"
#include "ui/frameclock.h"

namespace qo {
namespace {

using namespace synctest;
using Kind = LyricSyncSession::Phase::Kind;

class WindowTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // Animations move only when a test steps `frames`.
    frames.setManual(true);
  }

  // Plays the track, replaces `view` with a new one on the current session, loads the session and
  // shows the view.
  LyricSyncView& open(const Track& track, const QString& plain, bool playing = true) {
    play(track, plain, playing);
    view = std::make_unique<LyricSyncView>(LyricSyncView::Sources{session.get(), player.get(), model.get(), &frames});
    session->load();
    view->show();
    return *view;
  }

  // Settles the animations and renders; QO_SAVE_RENDERS names a folder to keep the image in.
  QImage render(const QString& name) {
    // 150 steps of 1/60 s, 2.5 s of animation, enough for the renders to settle.
    for (int i = 0; i < 150; ++i) frames.step(1.0 / 60);
    const QImage img = view->grab().toImage();
    const QByteArray dir = qgetenv("QO_SAVE_RENDERS");
    if (!dir.isEmpty()) img.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + ".png"));
    return img;
  }

  // Hidden buttons are skipped, so a null result means no visible button has that text in the
  // current phase.
  ui::PaintedButton* button(const QString& text) {
    for (auto* b : view->buttons())
      if (b->text() == text && b->isVisible()) return b;
    return nullptr;
  }

  // Only a press is sent, straight to the view; autoRepeat marks the repeats of a held key.
  void key(int k, bool autoRepeat = false) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(view.get(), &press);
  }

  ui::FrameClock frames;
  std::unique_ptr<LyricSyncView> view;
};

QString lyrics12() {
  QStringList l;
  // Lines are numbered from 1, so "Line number 1 of the song" comes first.
  for (int i = 0; i < 12; ++i) l << QString("Line number %1 of the song").arg(i + 1);
  return l.join('\n');
}

Answer easyChallenge() { return Answer::json("{\"prefix\":\"x\",\"target\":\"" + QByteArray(64, 'f') + "\"}"); }

TEST(SyncViewRules, TextsAndStyles) {
  using S = LyricsStatus;
  EXPECT_EQ(LyricSyncView::statusMessage(S::loading, true), "Loading this song's lyrics\u2026");
  const QString timed = "This song's lyrics are already timed, so there's nothing to do here.";
  EXPECT_EQ(LyricSyncView::statusMessage(S::plain, true), timed);
  EXPECT_EQ(LyricSyncView::statusMessage(S::synced, false), timed);
  EXPECT_TRUE(LyricSyncView::statusMessage(S::missing, false).startsWith("There are no lyrics to time"));
  EXPECT_TRUE(LyricSyncView::introLead(true).startsWith("You've already timed this song."));

  // Marks under a minute have minute 0; NaN and a huge value show an en dash.
  const std::pair<double, QString> marks[] = {{62.5, "1:02.50"}, {59.996, "0:60.00"}, {0, "0:00.00"},
                                              {6000, "100:00.00"}, {kNaN, "\u2013"},    {1e300, "\u2013"}};
  for (const auto& [m, text] : marks) EXPECT_EQ(LyricSyncView::markText(m), text) << m;
  // Whole seconds shown, truncated (65.9 → 1:05); NaN and negative positions show dashes.
  const std::pair<double, QString> positions[] = {{65.9, "1:05"}, {0, "0:00"}, {3600, "60:00"},
                                                  {kNaN, "\u2013:\u2013\u2013"}, {-1, "\u2013:\u2013\u2013"}};
  for (const auto& [p, text] : positions) EXPECT_EQ(LyricSyncView::positionText(p), text) << p;

  using R = LyricSyncView::RowStyle;
  // rowStyle(row, current): the current row is 17 points bold and opaque, the row before it 0.4
  // and the row after 0.65.
  EXPECT_EQ(LyricSyncView::rowStyle(2, 3), (R{13.5, QFont::Medium, 0.4}));
  EXPECT_EQ(LyricSyncView::rowStyle(3, 3), (R{17, QFont::Bold, 1.0}));
  EXPECT_EQ(LyricSyncView::rowStyle(4, 3), (R{13.5, QFont::Medium, 0.65}));

  using C = LyricSyncView::Content;
  EXPECT_EQ(LyricSyncView::contentFor(Kind::ready, false), C::statusMessage);
  // Ready shows the intro only when the second argument is true, otherwise the status message;
  // every phase from done on shows the done content.
  EXPECT_EQ(LyricSyncView::contentFor(Kind::ready, true), C::intro);
  EXPECT_EQ(LyricSyncView::contentFor(Kind::tapping, true), C::tapping);
  for (Kind k : {Kind::done, Kind::sharing, Kind::shared, Kind::failed})
    EXPECT_EQ(LyricSyncView::contentFor(k, true), C::done);
}

TEST_F(WindowTest, ButtonsAndKeysDriveTheSessionByPhase) {
  open(song("1"), lyrics12());
  render("intro");
  // Ready: keys are taken but change nothing.
  key(Qt::Key_Space);
  key(Qt::Key_Backspace);
  EXPECT_EQ(session->phase(), Kind::ready);
  ASSERT_TRUE(button("Start"));
  EXPECT_FALSE(button("Tap  (Space)"));
  QTest::mouseClick(button("Start"), Qt::LeftButton);
  EXPECT_EQ(session->phase(), Kind::tapping);
  EXPECT_FALSE(button("Start"));
  ASSERT_TRUE(button("Undo  \u232B"));
  // Undo starts disabled, with no mark to undo.
  EXPECT_FALSE(button("Undo  \u232B")->isEnabled());

  // A click on Tap, then Space: two lines; the button never took the focus.
  after(2);
  QTest::mouseClick(button("Tap  (Space)"), Qt::LeftButton);
  // The Tap button takes no focus, so Space keeps reaching the view.
  EXPECT_EQ(button("Tap  (Space)")->focusPolicy(), Qt::NoFocus);
  after(2);
  key(Qt::Key_Space);
  EXPECT_EQ(session->marks().size(), 2);
  EXPECT_TRUE(button("Undo  \u232B")->isEnabled());
  // A held key's repeats time nothing more.
  key(Qt::Key_Space, true);
  key(Qt::Key_Space, true);
  key(Qt::Key_Return, true);
  EXPECT_EQ(session->marks().size(), 2);
  after(2);
  key(Qt::Key_Return);
  EXPECT_EQ(session->marks().size(), 3);
  key(Qt::Key_Backspace, true);
  EXPECT_EQ(session->marks().size(), 3);
  key(Qt::Key_Backspace);
  EXPECT_EQ(session->marks().size(), 2);
  after(2);
  // The keypad Enter taps too.
  key(Qt::Key_Enter);
  ASSERT_EQ(session->marks().size(), 3);

  // Row 3, the current line, is scrolled to the middle of the list.
  render("tapping");
  // The scroll has settled on row 3's target, past the top.
  EXPECT_DOUBLE_EQ(view->scrollOffset(), view->scrollTargetFor(3));
  EXPECT_GT(view->scrollOffset(), 0);

  for (int i = 3; i < 12; ++i) {
    after(2);
    key(Qt::Key_Space);
  }
  EXPECT_EQ(session->phase(), Kind::done);
  render("done");
  ASSERT_TRUE(button("Share with LRCLIB"));
  ASSERT_TRUE(button("Redo the timing"));
  // Backspace does nothing once the timing is done.
  key(Qt::Key_Backspace);
  EXPECT_EQ(session->marks().size(), 12);
  QTest::mouseClick(button("Redo the timing"), Qt::LeftButton);
  EXPECT_EQ(session->phase(), Kind::ready);
  EXPECT_TRUE(session->marks().isEmpty());
  // After the first timing the model reports the song as timed by the user, so the intro leads
  // with "You've already timed this song."
  EXPECT_TRUE(model->timedByYou());  // the intro now says the song was timed before
  render("intro-again");
}

TEST_F(WindowTest, AButtonIsAStandardPushButtonToAssistiveTechnology) {
  open(song("1"), lyrics12());
  QAccessibleInterface* start = QAccessible::queryAccessibleInterface(button("Start"));
  ASSERT_TRUE(start);
  EXPECT_EQ(start->role(), QAccessible::Button);
  EXPECT_EQ(start->text(QAccessible::Name), "Start");
  ASSERT_TRUE(start->actionInterface());
  EXPECT_TRUE(start->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  start->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // The press action may act later, so the test waits for the phase to change.
  ASSERT_TRUE(test::waitUntil([&] { return session->phase() == Kind::tapping; }));
  // The view lists it among its children.
  QAccessibleInterface* v = QAccessible::queryAccessibleInterface(view.get());
  bool found = false;
  // The view's accessible children include the Tap button by name.
  for (int i = 0; i < v->childCount(); ++i) found |= v->child(i)->text(QAccessible::Name) == "Tap  (Space)";
  EXPECT_TRUE(found);
}

TEST_F(WindowTest, FollowsThePlayingSongOnlyBeforeTiming) {
  open(song("1"), "a\nb");
  EXPECT_EQ(session->lines(), (QStringList{"a", "b"}));
  // Ready: a new song with its own lyrics is picked up.
  play(song("2"), "c\nd\ne");
  view->setParent(nullptr);
  ASSERT_TRUE(test::waitUntil([&] { return model->plainText() == "c\nd\ne"; }));
  // `play` made a new session; the view keeps the one it was given, so drive a fresh view.
  view = std::make_unique<LyricSyncView>(LyricSyncView::Sources{session.get(), player.get(), model.get(), &frames});
  session->load();
  // Scripted lyrics for song 3, by direct lookup and by search.
  server.script(kGet, {plainAnswer("f\ng")});
  server.script(kSearch, {plainAnswer("f\ng", true)});
  player->setTrack(song("3"));
  ASSERT_TRUE(test::waitUntil([&] { return session->lines() == QStringList{"f", "g"}; }));
  EXPECT_EQ(session->track()->id, "3");

  // Tapping: a song change is left to the next tap.
  session->start();
  server.script(kGet, {plainAnswer("h")});
  server.script(kSearch, {plainAnswer("h", true)});
  player->setTrack(song("4"));
  ASSERT_TRUE(test::waitUntil([&] { return model->plainText() == "h"; }));
  EXPECT_EQ(session->phase(), Kind::tapping);
  EXPECT_EQ(session->track()->id, "3");
  // The next tap sees the change: back to ready, with the song-changed notice.
  key(Qt::Key_Space);
  EXPECT_EQ(session->phase(), Kind::ready);
  EXPECT_EQ(session->notice(), LyricSyncSession::songChangedNotice());
}

TEST_F(WindowTest, ThankYouCardAfterASuccessfulShareOnly) {
  open(song("1"), "one\ntwo");
  session->start();
  after(1);
  key(Qt::Key_Space);
  after(1);
  key(Qt::Key_Space);
  server.script(kChallenge, {easyChallenge()});
  // The first publish fails with a 500 and an HTML message, the retry gets 201.
  server.script(kPublish, {Answer::json("{\"message\":\"<b>Nope</b>\"}", 500), Answer::withStatus(201)});
  QTest::mouseClick(button("Share with LRCLIB"), Qt::LeftButton);
  EXPECT_EQ(session->phase(), Kind::sharing);
  render("sharing");
  ASSERT_TRUE(test::waitUntil([&] { return session->phase().kind == Kind::failed; }));
  // No thank-you card after a failed share.
  EXPECT_FALSE(view->thanks());
  ASSERT_TRUE(button("Try again"));
  render("failed");

  QTest::mouseClick(button("Try again"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return session->phase() == Kind::shared; }));
  EXPECT_TRUE(view->thanks());
  ThankYouCard* card = view->thankYouCard();
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(card->geometry(), view->rect());
  // 0.1 s in, the card is still springing in; render's 2.5 s brings it to 1.
  frames.step(0.1);
  EXPECT_LT(card->progress(), 1.0);  // springing in
  const QImage img = render("card");
  EXPECT_NEAR(card->progress(), 1.0, 1e-3);
  // The card's middle is its own opaque grey.
  const QPoint mid = card->cardRect(card->size()).center().toPoint() + QPoint(0, 20);
  EXPECT_NEAR(QColor(img.pixel(mid)).red(), 0.14 * 255, 1);
  EXPECT_EQ(QColor(img.pixel(mid)).red(), QColor(img.pixel(mid)).blue());

  ui::PaintedButton* nice = nullptr;
  for (auto* b : card->findChildren<ui::PaintedButton*>())
    if (b->text() == "Nice one") nice = b;
  ASSERT_TRUE(nice && nice->isVisible());
  QTest::mouseClick(nice, Qt::LeftButton);
  EXPECT_FALSE(view->thanks());
  // 20 frames, about 0.33 s, are enough for the card to go, and the phase stays shared.
  for (int i = 0; i < 20; ++i) frames.step(1.0 / 60);
  EXPECT_FALSE(card->isVisible());
  EXPECT_EQ(session->phase(), Kind::shared);
  render("shared");
}

TEST_F(WindowTest, AnUnsavedTimingOffersNoShare) {
  // With 1e300 as the song's second argument the finished timing is not saved, so only Redo is
  // offered.
  open(song("1", 1e300), "one");
  session->start();
  after(1);
  key(Qt::Key_Space);
  EXPECT_EQ(session->phase(), Kind::done);
  EXPECT_FALSE(session->saved());
  EXPECT_FALSE(button("Share with LRCLIB"));
  EXPECT_TRUE(button("Redo the timing"));
  render("unsaved");
}

TEST_F(WindowTest, FiveThousandLinesScrollToTheCurrentOne) {
  QStringList many;
  for (int i = 0; i < 5000; ++i) many << QString("line %1 with a few more words in it").arg(i);
  open(song("1", 20000), many.join('\n'));
  session->start();
  // 4000 taps 0.5 s apart, through the session directly.
  for (int i = 0; i < 4000; ++i) {
    after(0.5);
    session->tap();
  }
  render("long");
  EXPECT_DOUBLE_EQ(view->scrollOffset(), view->scrollTargetFor(4000));
  // More than 20 points per row above row 4000.
  EXPECT_GT(view->scrollOffset(), 4000 * 20.0);
}

TEST_F(WindowTest, TheWindowIsReusedAndEveryShowingReloads) {
  play(song("1"), "a\nb\nc");
  // LyricSyncWindow makes its top-level window on show: a titled 460x560 window kept on top.
  LyricSyncWindow w({session.get(), player.get(), model.get(), &frames});
  w.show();
  QWidget* first = w.window();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->windowTitle(), "Sync Lyrics");
  EXPECT_EQ(first->size(), QSize(460, 560));
  EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
  session->start();
  after(1);
  session->tap();
  first->close();  // only hides
  EXPECT_EQ(session->phase(), Kind::tapping);
  w.show();
  EXPECT_EQ(w.window(), first);
  EXPECT_TRUE(first->isVisible());
  // Showing it again reuses the same widget and reloads the session: back to ready with no marks.
  EXPECT_EQ(session->phase(), Kind::ready);
  EXPECT_TRUE(session->marks().isEmpty());
  delete first;
}

}  // namespace
}  // namespace qo
