/*
 * Tests decoding, palette extraction, blurring and the Player's cover loading. Small helpers read
 * cover fixtures, build flat images and assemble PNG bytes chunk by chunk, so the decoder's size
 * limits can be probed without large files. CoverServer answers HTTP requests on the loopback
 * interface from a map keyed by path. It can also park one path's requests until a test releases
 * them, which lets load tests control the order in which competing downloads finish. Fixture
 * builds a Player on fakes, and each play() call hands it one playing reading, which becomes the
 * current track.
 */
#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cmath>

#include "core/artwork.h"
#include "core/musicscripts.h"
#include "core/player.h"
#include "support/eventloop.h"
#include "support/fakescripthost.h"
#include "support/manualclock.h"
#include "ui/animation.h"

using namespace qo;
using qo::test::FakeRunningApps;
using qo::test::FakeScriptHost;
using qo::test::ManualClock;
using qo::test::spin;
using qo::test::waitUntil;

namespace {

// Reads a cover fixture from the test data folder. A failed open is reported as a non-fatal
// failure naming the file, so the test goes on to its own null-image checks.
QByteArray fixture(const char* name) {
  QFile f(QStringLiteral(QO_TEST_DATA "/covers/") + QLatin1String(name));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return f.readAll();
}

// Fills a w x h image with one colour. ARGB32 is needed when the colour must keep its alpha, as in
// the transparent case, because RGB32 has no alpha channel.
QImage flat(int w, int h, QColor c, QImage::Format format = QImage::Format_RGB32) {
  QImage img(w, h, format);
  img.fill(c);
  return img;
}

// Closeness used by the pick tests. The h distance wraps around 1, so 0.98 and 0.02 are min(0.96,
// 0.04) = 0.04 apart, within the 0.05 bound. b may differ by up to 0.25 and s by up to 0.3.
bool close(const PaletteColor& a, const PaletteColor& b) {
  const double dh = std::abs(a.h - b.h);
  return std::min(dh, 1 - dh) <= 0.05 && std::abs(a.b - b.b) <= 0.25 && std::abs(a.s - b.s) <= 0.3;
}

// A small HTTP server on 127.0.0.1: fixed answers by path; "/hold" answers only when
// released.
class CoverServer : public QObject {
 public:
  // One canned HTTP reply. contentLength lets a reply announce a length other than its body's, as
  // the oversized-cover test does.
  struct Answer {
    int status = 200;
    QByteArray body;
    qint64 contentLength = -1;  // -1: the body's size
  };

  // Port 0 lets the system pick a free loopback port, so no test depends on a fixed port. Each
  // accepted socket routes its reads to onRead and deletes itself once the peer disconnects.
  CoverServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }

  // Builds the address for path on whichever port the server was given.
  QUrl url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
  }
  // Sends a to every socket parked on /hold, then forgets them. A QPointer that has turned null
  // (its socket already deleted) is skipped.
  void releaseHeld(const Answer& a) {
    for (const auto& s : held_)
      if (s) write(s, a);
    held_.clear();
  }

  // Replies by request path. A path not listed here gets a 404 with a small HTML body.
  QMap<QString, Answer> answers;
  // Every request path, in arrival order and including held ones, so a test can wait until a
  // request has reached the server.
  QStringList requested;

 private:
  // Buffers bytes per socket until the blank line that ends the headers. The path is the second
  // space-separated word of the request line, e.g. "GET /blocks.jpg HTTP/1.1" gives "/blocks.jpg".
  // The buffer is then dropped.
  void onRead(QTcpSocket* s) {
    buffers_[s] += s->readAll();
    if (!buffers_[s].contains("\r\n\r\n")) return;
    const QList<QByteArray> first = buffers_[s].left(buffers_[s].indexOf("\r\n")).split(' ');
    buffers_.remove(s);
    // A request line without a space gives an empty path, which falls through to the 404 answer.
    const QString path = first.size() > 1 ? QString::fromLatin1(first[1]) : QString();
    requested << path;
    // /hold sockets stay open and unanswered until releaseHeld, which is how a test keeps an older
    // download pending while a newer one completes.
    if (path == QLatin1String("/hold")) {
      held_ << s;
      return;
    }
    write(s, answers.value(path, Answer{404, "<html>missing</html>", -1}));
  }
  // Writes a status line with a fixed reason word, the length header and the body.
  static void write(QTcpSocket* s, const Answer& a) {
    const qint64 length = a.contentLength >= 0 ? a.contentLength : a.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Length: " +
                      QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    s->write(head + a.body);
    s->flush();
    // The connection is closed only when the length is the body's own. With an announced length
    // the socket stays open, so the client is left with a declared size larger than what arrived.
    if (a.contentLength < 0) s->disconnectFromHost();
  }

  QTcpServer server_;
  // Partial request bytes per socket, held until the end of the headers arrives.
  QMap<QTcpSocket*, QByteArray> buffers_;
  // Sockets waiting on /hold. A QPointer becomes null if its socket is deleted first.
  QList<QPointer<QTcpSocket>> held_;
};

// A Player wired to a fake script host, fake running apps and a manual clock. These members are
// declared before player, so they are already built when player's initializer uses them.
struct Fixture {
  std::shared_ptr<FakeScriptHost> host = std::make_shared<FakeScriptHost>();
  std::shared_ptr<FakeRunningApps> apps = std::make_shared<FakeRunningApps>();
  ManualClock clock;
  Player player{host, apps, clock, false};
  // Installs beat-meter hooks that do nothing, before any test drives the player.
  Fixture() { player.setBeatMeterHooks({[](bool) {}, [](const QString&) {}, [] {}}); }

  // Applies one playing reading for id, with a 100-second duration and the given cover address.
  // Each call replaces the current track, which is how the tests switch songs.
  void play(const QString& id, std::optional<QUrl> url, Source s = Source::spotify) {
    Player::Reading r;
    r.source = s;
    r.track.id = id;
    r.track.duration = 100;
    r.track.artworkURL = std::move(url);
    r.track.source = s;
    r.playing = true;
    player.apply({r}, 0);
  }
};

// Bitwise CRC-32, the checksum that ends each PNG chunk.
quint32 crc32(const QByteArray& data) {
  quint32 c = 0xffffffffu;
  for (char ch : data) {
    c ^= static_cast<quint8>(ch);
    // (0u - (c & 1u)) is all ones when the low bit is set and zero otherwise. So the polynomial is
    // XORed in only on set bits, without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}

// Writes four bytes, most significant first, as PNG stores lengths and sizes: 300 gives 00 00 01
// 2C.
QByteArray bigEndian(quint32 v) {
  QByteArray out;
  for (int i = 3; i >= 0; --i) out.append(char((v >> (8 * i)) & 0xff));
  return out;
}

// Layout a decoder checks: the length of data alone, then the type and data, then the CRC over the
// type plus the data.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
  const QByteArray body = type + data;
  return bigEndian(static_cast<quint32>(data.size())) + body + bigEndian(crc32(body));
}

// Header chunk with bit depth 8, the given colour type (2 for RGB, 6 for RGB with alpha), and zero
// compression, filter and interlace bytes.
QByteArray pngIHDR(quint32 w, quint32 h, char colourType) {
  return pngChunk("IHDR", bigEndian(w) + bigEndian(h) + QByteArray(1, 8) + QByteArray(1, colourType) + QByteArray(3, 0));
}

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

// A PNG whose header claims `w` x `h` pixels.
QByteArray pngHeader(quint32 w, quint32 h) { return pngSignature + pngIHDR(w, h, 6) + QByteArray(200, '\0'); }

// A real black RGB PNG of `w` x `h` pixels.
QByteArray blackPng(quint32 w, quint32 h) {
  // Each of the h rows is a filter byte of 0 followed by 3 zero bytes per pixel, i.e. black. A 10
  // x 2 image gives 2 * 31 = 62 bytes. h is widened first so the product is taken in qsizetype.
  const QByteArray rows(static_cast<qsizetype>(h) * (1 + 3 * w), '\0');  // filter byte 0 and black per row
  // qCompress puts a 4-byte length before the zlib stream. mid(4) strips it, so IDAT holds only
  // zlib data. Level 1 keeps compressing the large image fast.
  return pngSignature + pngIHDR(w, h, 2) + pngChunk("IDAT", qCompress(rows, 1).mid(4)) + pngChunk("IEND", {});
}

}  // namespace

// ---- Palette ------------------------------------------------------------------------

TEST(ArtworkPalette, DefaultForNoImage) {
  // A null image gives the default palette, whose first and last entries are pinned below.
  EXPECT_EQ(artwork::extractPalette(QImage()), defaultPalette());
  ASSERT_EQ(defaultPalette().size(), 4);
  EXPECT_EQ(defaultPalette().at(0), (PaletteColor{0.99, 0.85, 0.75}));
  EXPECT_EQ(defaultPalette().at(3), (PaletteColor{0.02, 0.8, 0.3}));
}

TEST(ArtworkPalette, FlatBlackAndTransparentCovers) {
  const QImage cover = artwork::decodeCover(fixture("flat40.png"));
  ASSERT_FALSE(cover.isNull());
  // The fixture cover is expected to yield four identical picks: this colour, built by
  // artwork::hsb from three components.
  const PaletteColor green = artwork::hsb(0x3a / 255.0, 0x7d / 255.0, 0x44 / 255.0);
  EXPECT_EQ(artwork::extractPalette(cover), QVector<PaletteColor>(4, green));

  const QVector<PaletteColor> black(4, PaletteColor{0, 0, 0});
  // Black and fully transparent images both give four black entries rather than the default
  // palette.
  EXPECT_EQ(artwork::extractPalette(flat(50, 30, Qt::black)), black);
  EXPECT_EQ(artwork::extractPalette(flat(50, 30, Qt::transparent, QImage::Format_ARGB32)), black);
}

TEST(ArtworkPalette, HuesWrapAroundWhenJudgingCloseness) {
  // Hues about 0.98 (left) and 0.02 (right), both fully saturated and bright.
  QImage img(16, 16, QImage::Format_RGB32);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) img.setPixel(x, y, x < 8 ? qRgb(255, 0, 31) : qRgb(255, 31, 0));
  // Hues just below 1 and just above 0 count as one colour because of the wrap. The first pick
  // lands near 0.98 and all four picks are equal.
  const auto p = artwork::extractPalette(img);
  EXPECT_NEAR(p[0].h, 0.98, 0.001);
  EXPECT_EQ(p, QVector<PaletteColor>(4, p[0]));
}

TEST(ArtworkPalette, PicksStayApartAndTheBestComesFirst) {
  const QImage cover = artwork::decodeCover(fixture("blocks300.jpg"));
  ASSERT_FALSE(cover.isNull());
  const auto p = artwork::extractPalette(cover);
  ASSERT_EQ(p.size(), 4);
  const PaletteColor yellow = artwork::hsb(0xf0 / 255.0, 0xc0 / 255.0, 0x20 / 255.0);
  const PaletteColor red = artwork::hsb(0xc0 / 255.0, 0x28 / 255.0, 0x18 / 255.0);
  // The strongest colour comes first. Red must appear somewhere among the four picks.
  EXPECT_TRUE(close(p[0], yellow));
  EXPECT_TRUE(std::any_of(p.begin(), p.end(), [&](const PaletteColor& c) { return close(c, red); }));
  // Equal picks are allowed, as the flat covers show, so only distinct pairs must be apart.
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j)
      if (!(p[i] == p[j])) {
        EXPECT_FALSE(close(p[i], p[j])) << i << " " << j;
      }
}

// ---- Blur ---------------------------------------------------------------------------

TEST(ArtworkBlur, SizeIs180WideWithTheAspectKept) {
  // Width becomes 180 and height follows the aspect ratio, rounded. 640x480 gives 135; 1000x10
  // gives 1.8, which rounds to 2; a 1x1 image is scaled up to 180x180.
  struct Case {
    QSize in, out;
  } cases[] = {{{90, 90}, {180, 180}}, {{640, 480}, {180, 135}}, {{1, 1}, {180, 180}}, {{1000, 10}, {180, 2}}};
  for (const Case& c : cases) {
    const QImage b = artwork::makeBlurred(flat(c.in.width(), c.in.height(), Qt::red));
    EXPECT_EQ(b.size(), c.out) << c.in.width() << "x" << c.in.height();
  }
  EXPECT_EQ(artwork::makeBlurred(artwork::decodeCover(fixture("gradient90.png"))).size(), QSize(180, 180));
  // A null image gives a null blur rather than a 180-wide one.
  EXPECT_TRUE(artwork::makeBlurred(QImage()).isNull());
}

TEST(ArtworkBlur, ColourControlsAndClampedEdges) {
  // Grey keeps its saturation and loses 0.04 of brightness, edges included.
  const QImage grey = artwork::makeBlurred(flat(300, 200, QColor(128, 128, 128)));
  // 300x200 becomes 180x120. Corners and edges must match the centre, so the blur pulls in nothing
  // darker from beyond the border.
  for (QPoint pt : {QPoint(0, 0), QPoint(179, 119), QPoint(90, 60), QPoint(0, 119)}) {
    const QRgb px = grey.pixel(pt);
    // 128 minus 0.04 * 255 (about 10.2) is about 117.8, i.e. 118.
    EXPECT_NEAR(qRed(px), 118, 1);
    EXPECT_EQ(qRed(px), qGreen(px));
    EXPECT_EQ(qAlpha(px), 255);
  }
  // Colour: brightness -0.04, then saturation 1.6 around Rec. 709 luma.
  const QRgb red = artwork::makeBlurred(flat(60, 60, QColor(200, 100, 100))).pixel(30, 30);
  // (200,100,100) minus 10.2 is (189.8, 89.8, 89.8). Its Rec. 709 luma is about 111.1. Scaling
  // each channel's distance from that luma by 1.6 gives 111.1 + 1.6 * 78.7 ≈ 237 for red and 111.1
  // - 1.6 * 21.3 ≈ 77 for green and blue.
  EXPECT_NEAR(qRed(red), 237, 1);
  EXPECT_NEAR(qGreen(red), 77, 1);
  EXPECT_NEAR(qBlue(red), 77, 1);
}

TEST(ArtworkBlur, SoftensAnEdge) {
  QImage img(180, 180, QImage::Format_RGB32);
  img.fill(Qt::black);
  QPainter(&img).fillRect(90, 0, 90, 180, Qt::white);
  const QImage b = artwork::makeBlurred(img);
  // The far left stays pure black, while the far right is white less 0.04 of brightness, about
  // 245.
  EXPECT_EQ(qRed(b.pixel(0, 90)), 0);
  EXPECT_NEAR(qRed(b.pixel(179, 90)), 245, 1);
  // Pixels a few columns either side of the edge at x=90 have been pulled toward grey.
  EXPECT_GT(qRed(b.pixel(85, 90)), 60);
  EXPECT_LT(qRed(b.pixel(95, 90)), 190);
  // The row never gets darker from left to right, so the blur adds no ringing.
  for (int x = 1; x < 180; ++x) EXPECT_GE(qRed(b.pixel(x, 90)), qRed(b.pixel(x - 1, 90)));
}

// ---- Decoding -----------------------------------------------------------------------

TEST(ArtworkDecode, RealCoversDecodeAndJunkDoesNot) {
  EXPECT_EQ(artwork::decodeCover(fixture("blocks300.jpg")).size(), QSize(300, 300));
  EXPECT_EQ(artwork::decodeCover(fixture("gradient90.png")).size(), QSize(90, 90));
  // Empty input, junk bytes and a truncated JPEG each decode to a null image.
  EXPECT_TRUE(artwork::decodeCover(QByteArray()).isNull());
  EXPECT_TRUE(artwork::decodeCover(QByteArray(500, 'x')).isNull());
  EXPECT_TRUE(artwork::decodeCover(fixture("blocks300.jpg").left(20)).isNull());
  // A header claiming 20000 x 20000 pixels gives a null image.
  EXPECT_TRUE(artwork::decodeCover(pngHeader(20000, 20000)).isNull());
  // The side limit holds up to its last pixel: the memory limit is rounded up, not down.
  EXPECT_EQ(artwork::decodeCover(blackPng(artwork::maxCoverSide, artwork::maxCoverSide)).size(),
            QSize(artwork::maxCoverSide, artwork::maxCoverSide));
  // One column beyond maxCoverSide is refused, even though the image is only 10 rows high.
  EXPECT_TRUE(artwork::decodeCover(blackPng(artwork::maxCoverSide + 1, 10)).isNull());
  // A byte count one above maxCoverBytes is refused whatever it holds.
  EXPECT_TRUE(artwork::decodeCover(QByteArray(artwork::maxCoverBytes + 1, '\0')).isNull());
}

// ---- Loading covers -----------------------------------------------------------------

TEST(ArtworkLoad, CoverFromTheWebArrivesInOneAnimatedChange) {
  CoverServer server;
  server.answers["/blocks.jpg"] = {200, fixture("blocks300.jpg"), -1};
  Fixture f;
  std::optional<ui::Animation> animation;
  int paletteChanges = 0;
  // Records the animation that is current while artworkChanged fires, so the test can check the
  // swap runs inside a 0.9 ease-in-out.
  QObject::connect(&f.player, &Player::artworkChanged, [&] { animation = ui::currentAnimation(); });
  QObject::connect(&f.player, &Player::paletteChanged, [&] { ++paletteChanges; });
  f.play("a", server.url("/blocks.jpg"));
  ASSERT_TRUE(waitUntil([&] { return !f.player.artwork().isNull(); }));
  EXPECT_EQ(f.player.artwork().size(), QSize(300, 300));
  EXPECT_EQ(f.player.blurredArtwork().size(), QSize(180, 180));
  // The palette comes from the loaded cover and changes exactly once, so the cover and its colours
  // arrive together.
  EXPECT_EQ(f.player.palette(), artwork::extractPalette(f.player.artwork()));
  EXPECT_EQ(paletteChanges, 1);
  ASSERT_TRUE(animation);
  EXPECT_EQ(*animation, ui::Animation::easeInOut(0.9));

  // Without an address the cover goes, the colours stay.
  const auto palette = f.player.palette();
  f.play("b", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return f.player.artwork().isNull(); }));
  EXPECT_TRUE(f.player.blurredArtwork().isNull());
  EXPECT_EQ(f.player.palette(), palette);
}

TEST(ArtworkLoad, ALateCoverNeverReplacesANewerOne) {
  CoverServer server;
  server.answers["/gradient.png"] = {200, fixture("gradient90.png"), -1};
  Fixture f;
  // The first track's request is parked on /hold. Waiting until the server has seen it guarantees
  // the newer request starts later.
  f.play("slow", server.url("/hold"));
  ASSERT_TRUE(waitUntil([&] { return server.requested.contains("/hold"); }));
  f.play("fast", server.url("/gradient.png"));
  ASSERT_TRUE(waitUntil([&] { return !f.player.artwork().isNull(); }));
  // The older request now returns a 300x300 cover. The newer track's 90x90 cover must stay in
  // place.
  server.releaseHeld({200, fixture("blocks300.jpg"), -1});
  // Gives the released reply time to arrive and be handled.
  spin(150);
  EXPECT_EQ(f.player.artwork().size(), QSize(90, 90));

  // A poll without readings while a cover loads: that cover never shows.
  f.play("slow2", server.url("/hold"));
  ASSERT_TRUE(waitUntil([&] { return server.requested.count("/hold") == 2; }));
  // An empty list of readings while the held request is pending. The cover released afterwards is
  // ignored and no artwork shows.
  f.player.apply({}, 0);
  server.releaseHeld({200, fixture("blocks300.jpg"), -1});
  spin(150);
  EXPECT_TRUE(f.player.artwork().isNull());
}

TEST(ArtworkLoad, BadAddressesAndBodiesGiveNoCover) {
  CoverServer server;
  server.answers["/good.png"] = {200, fixture("gradient90.png"), -1};
  server.answers["/text"] = {200, "just text, no image", -1};
  server.answers["/huge"] = {200, QByteArray(1000, 'x'), artwork::maxCoverBytes + 1};
  // A text body, a 404, a declared length over maxCoverBytes, a file address, an ftp address, a
  // relative path and a refused loopback port must each leave no cover.
  const QUrl bad[] = {server.url("/text"), server.url("/missing"), server.url("/huge"),
                      QUrl("file://" QO_TEST_DATA "/covers/flat40.png"), QUrl("ftp://127.0.0.1/x.png"),
                      QUrl("relative/path.png"), QUrl("http://127.0.0.1:1/refused.png")};
  Fixture f;
  int n = 0;
  for (const QUrl& url : bad) {
    // Each round first loads a good cover, so the check that a bad address clears the cover cannot
    // pass on an already-empty one.
    f.play(QString("good%1").arg(n), server.url("/good.png"));
    ASSERT_TRUE(waitUntil([&] { return !f.player.artwork().isNull(); }));
    f.play(QString("bad%1").arg(n++), url);
    ASSERT_TRUE(waitUntil([&] { return f.player.artwork().isNull(); }, 8000)) << url.toString().toStdString();
    EXPECT_TRUE(f.player.blurredArtwork().isNull());
  }
  // No request for /x.png reached this server.
  EXPECT_FALSE(server.requested.contains("/x.png"));
}

TEST(ArtworkLoad, MusicCoverBytesThroughTheScriptQueue) {
  Fixture f;
  // Music tracks carry no address. Their cover bytes come from the scripted musicCover reply, with
  // the music app marked as running.
  f.apps->running.insert(bundleIdentifier(Source::music));
  f.host->setData(musicscripts::musicCover(), fixture("flat40.png"));
  f.play("music:1", std::nullopt, Source::music);
  ASSERT_TRUE(waitUntil([&] { return !f.player.artwork().isNull(); }));
  EXPECT_EQ(f.player.artwork().size(), QSize(40, 40));

  // The error branch's empty text, or any answer under 101 bytes, is no cover.
  for (const QByteArray& answer : {QByteArray(), fixture("flat40.png").left(100)}) {
    f.host->setData(musicscripts::musicCover(), answer);
    // The answer's size goes into the id, so every play is a new track and asks for its cover
    // again.
    f.play("music:other" + QString::number(answer.size()), std::nullopt, Source::music);
    ASSERT_TRUE(waitUntil([&] { return f.player.artwork().isNull(); }));
    // One more play while the bad answer is still scripted. Then a good answer and a new id must
    // bring the cover back after a rejected one.
    f.play("music:again" + QString::number(answer.size()), std::nullopt, Source::music);
    f.host->setData(musicscripts::musicCover(), fixture("flat40.png"));
    f.play("music:back" + QString::number(answer.size()), std::nullopt, Source::music);
    ASSERT_TRUE(waitUntil([&] { return !f.player.artwork().isNull(); }));
  }
}

TEST(ArtworkLoad, SetArtworkPublishesCoverBlurAndPalette) {
  Fixture f;
  const QImage cover = artwork::decodeCover(fixture("blocks300.jpg"));
  // setArtwork fills in the cover, blur and palette at once, with no wait.
  f.player.setArtwork(cover);
  EXPECT_EQ(f.player.artwork().size(), QSize(300, 300));
  EXPECT_EQ(f.player.blurredArtwork().size(), QSize(180, 180));
  EXPECT_EQ(f.player.palette(), artwork::extractPalette(cover));
}
