/*
 * Tests the store of timings a user has set for lyrics. Each entry is keyed by a SHA-256 of the
 * track's name, artist, album and whole-second duration. Each entry holds a digest of the lyric
 * text beside the times, so a load returns times only when both the key and the lyric digest
 * match. The digest and key helpers are checked first, then line splitting, then saves and loads
 * against a Defaults object. These cover records damaged by hand and a round trip through a
 * settings folder on disk.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "lyrics/timingstore.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"

namespace qo {
namespace {

// Builds a track whose key can depend only on name, the fixed artist "B", the empty album and
// duration; SaveAndLoad varies the id to show it plays no part in the key.
Track track(const QString& name, double duration, const QString& id = "id") {
  Track t;
  t.id = id;
  t.name = name;
  t.artist = "B";
  t.album = "";
  t.duration = duration;
  return t;
}

// Compares the lowercase hex digest with fixed known values for a short text and for the empty
// text.
TEST(TimingStore, Sha256Hex) {
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // UTF-8 bytes, not UTF-16 units.
  EXPECT_EQ(sha256Hex(QString::fromUtf8("\u00e9")), QString::fromLatin1(QCryptographicHash::hash("\xc3\xa9", QCryptographicHash::Sha256).toHex()));
}

// The hashed key text joins name, artist, album and seconds with bars, so 99.6 rounds to 100 and
// gives A|B||100. Halves go away from zero (94.5 gives 95, -2.5 gives -3) while -0.4 prints 0, not
// -0. NaN, both infinities and ±1e19 give no key, yet 1e15 still prints every digit.
TEST(TimingStore, KeyRoundsTheDurationHalfAwayFromZero) {
  EXPECT_EQ(timingKey(track("A", 99.6)), sha256Hex("A|B||100"));
  struct Case {
    double duration;
    const char* seconds;
  } cases[] = {{94.5, "95"}, {95.4, "95"}, {95.5, "96"}, {0.4, "0"}, {-0.4, "0"}, {-2.5, "-3"}, {1e15, "1000000000000000"}};
  for (const auto& c : cases)
    EXPECT_EQ(timingKey(track("A", c.duration)), sha256Hex(QStringLiteral("A|B||") + c.seconds)) << c.duration;
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 1e19, -1e19})
    EXPECT_FALSE(timingKey(track("A", bad))) << bad;
}

// Trimming covers ASCII spaces and tabs and also Unicode spaces such as no-break, em and
// ideographic spaces; \r is dropped, and the Unicode separators between x and y split them into
// two lines.
TEST(TimingStore, SplitTrimsSpacesAndTabsAndDropsEmptyLines) {
  EXPECT_EQ(splitLyricLines(" one \r\n\n\ttwo\t"), (QStringList{"one", "two"}));
  EXPECT_EQ(splitLyricLines(QString::fromUtf8("\u00A0x\u2003\u2028 \u3000\u2029y")), (QStringList{"x", "y"}));
  EXPECT_EQ(splitLyricLines(""), QStringList{});
}

// A Defaults with an empty path starts with no entry, so the first load finds nothing.
TEST(TimingStore, SaveAndLoad) {
  Defaults d("");
  const QString plain = "one\ntwo\n\nthree";
  EXPECT_FALSE(loadUserTiming(track("A", 100), plain, d));
  saveUserTiming({1, 2.5, 4}, track("A", 100), plain, d);
  EXPECT_EQ(loadUserTiming(track("A", 100), plain, d), (QVector<double>{1, 2.5, 4}));
  // Another id with the same fields shares the entry; the rounded duration agrees.
  EXPECT_EQ(loadUserTiming(track("A", 99.6, "other"), plain, d), (QVector<double>{1, 2.5, 4}));
  // Lyrics changed by one character: ignored, and kept.
  EXPECT_FALSE(loadUserTiming(track("A", 100), plain + "!", d));
  EXPECT_TRUE(loadUserTiming(track("A", 100), plain, d));
  // Another song has no entry.
  EXPECT_FALSE(loadUserTiming(track("A", 101), plain, d));
  // Timing again overwrites the one entry.
  saveUserTiming({3, 2, 1}, track("A", 100, "other"), plain, d);
  EXPECT_EQ(loadUserTiming(track("A", 100), plain, d), (QVector<double>{3, 2, 1}));
  // Both saves produced the same key despite different ids, so the map under timingstore::key
  // still holds a single entry.
  EXPECT_EQ(d.mapValue(timingstore::key).size(), 1);
  // A track without a whole-second duration is neither stored nor found.
  saveUserTiming({1, 2, 3}, track("A", std::nan("")), plain, d);
  // The NaN duration yields no key, so the save wrote nothing and the count stays at one.
  EXPECT_EQ(d.mapValue(timingstore::key).size(), 1);
  EXPECT_FALSE(loadUserTiming(track("A", std::nan("")), plain, d));
}

// Each record is damaged one way: not a map, an entry that is not a map, a lyric digest that is a
// number, a time that is a string, too few or too many times for the two lyric lines, times that
// are not a list, or no times at all.
TEST(TimingStore, MalformedRecordsReadAsNoTiming) {
  const QString plain = "a\nb";
  const QString key = *timingKey(track("A", 100));
  const QString digest = sha256Hex(plain);
  const QVariantList good{1.0, 2.0};
  const QVariant records[] = {
      QVariant(QStringLiteral("not a map")),
      QVariantMap{{key, QStringLiteral("not a map")}},
      QVariantMap{{key, QVariantMap{{"lyrics", 5}, {"times", good}}}},
      QVariantMap{{key, QVariantMap{{"lyrics", digest}, {"times", QVariantList{1.0, QStringLiteral("2")}}}}},
      QVariantMap{{key, QVariantMap{{"lyrics", digest}, {"times", QVariantList{1.0}}}}},
      QVariantMap{{key, QVariantMap{{"lyrics", digest}, {"times", QVariantList{1.0, 2.0, 3.0}}}}},
      QVariantMap{{key, QVariantMap{{"lyrics", digest}, {"times", 1.0}}}},
      QVariantMap{{key, QVariantMap{{"lyrics", digest}}}},
  };
  for (const QVariant& record : records) {
    Defaults d("");
    d.set(timingstore::key, record);
    EXPECT_FALSE(loadUserTiming(track("A", 100), plain, d)) << record.toString().toStdString();
    EXPECT_EQ(d.object(timingstore::key), record);  // never repaired by a load
  }
  // Saving over a record that is not a map starts a new one.
  Defaults d("");
  d.set(timingstore::key, QStringLiteral("junk"));
  saveUserTiming({1, 2}, track("A", 100), plain, d);
  EXPECT_EQ(loadUserTiming(track("A", 100), plain, d), (QVector<double>{1, 2}));
  EXPECT_EQ(d.mapValue(timingstore::key).size(), 1);
}

TEST(TimingStore, SurvivesARestart) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString plain = QString::fromUtf8("caf\u00e9\n\U0001F600");
  {
    Defaults d(dir.path());
    saveUserTiming({0.5, 7}, track(QString::fromUtf8("Caf\u00e9"), 200), plain, d);
    ASSERT_TRUE(d.synchronize());
  }
  // The first Defaults went out of scope after synchronize; a second one opened on the same folder
  // must find the entry, and the non-ASCII name and emoji lyrics must hash the same after
  // reloading.
  Defaults again(dir.path());
  EXPECT_EQ(loadUserTiming(track(QString::fromUtf8("Caf\u00e9"), 200), plain, again), (QVector<double>{0.5, 7}));
}

}  // namespace
}  // namespace qo
