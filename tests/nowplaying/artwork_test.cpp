/*
 * Checks how album covers are decoded, reduced to a four-colour palette, blurred into a
 * 180-pixel-wide copy, and loaded by the player from HTTP addresses or from a music script's
 * answer. The blur is compared with referenceBlur, a slow separable Gaussian computed in doubles,
 * and other sizes and colours are checked against worked values. CoverServer serves fixed HTTP
 * answers on a local port and can hold a request open, which lets an older cover arrive after a
 * newer one. Fixture wires a Player to a fake script host, a fake running-apps list and a manual
 * clock, and play() feeds it one playing reading.
 */
#include <QFile>
#include <QPainter>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "nowplaying/artwork.h"
#include "nowplaying/player.h"
#include "platform/musicscripts.h"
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

// Reads from the covers directory of the test data; a file that fails to open records a failure
// and yields empty bytes.
QByteArray fixture(const char* name) {
  QFile f(QStringLiteral(QO_TEST_DATA "/covers/") + QLatin1String(name));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return f.readAll();
}

QImage flat(int w, int h, QColor c, QImage::Format format = QImage::Format_RGB32) {
  QImage img(w, h, format);
  img.fill(c);
  return img;
}

// The h difference is measured around a circle of length 1, so 0.98 and 0.02 are 0.04 apart and
// pass the 0.05 limit. b and s allow 0.25 and 0.3.
bool close(const PaletteColor& a, const PaletteColor& b) {
  const double dh = std::abs(a.h - b.h);
  return std::min(dh, 1 - dh) <= 0.05 && std::abs(a.b - b.b) <= 0.25 && std::abs(a.s - b.s) <= 0.3;
}

// A small HTTP server on 127.0.0.1: fixed answers by path; "/hold" answers only when
// released.
class CoverServer : public QObject {
 public:
  struct Answer {
    int status = 200;
    QByteArray body;
    qint64 contentLength = -1;  // -1: the body's size
  };

  // Port 0 lets the system pick a free port, which url() reads back. Several connections can be
  // pending per signal, so the loop takes them all, and each socket deletes itself once
  // disconnected.
  CoverServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }

  QUrl url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
  }
  // held_ stores guarded pointers, so a socket that was already deleted after disconnecting is
  // skipped.
  void releaseHeld(const Answer& a) {
    for (const auto& s : held_)
      if (s) write(s, a);
    held_.clear();
  }

  QMap<QString, Answer> answers;
  QStringList requested;

 private:
  // Bytes collect per socket until the blank line that ends the request head. The path is the
  // second space-separated word of the request line, so "GET /hold HTTP/1.1" gives "/hold". Every
  // path is recorded, and unknown ones get a 404.
  void onRead(QTcpSocket* s) {
    buffers_[s] += s->readAll();
    if (!buffers_[s].contains("\r\n\r\n")) return;
    const QList<QByteArray> first = buffers_[s].left(buffers_[s].indexOf("\r\n")).split(' ');
    buffers_.remove(s);
    const QString path = first.size() > 1 ? QString::fromLatin1(first[1]) : QString();
    requested << path;
    if (path == QLatin1String("/hold")) {
      held_ << s;
      return;
    }
    write(s, answers.value(path, Answer{404, "<html>missing</html>", -1}));
  }
  // With contentLength set, the header states that length while only the body is sent, and the
  // server leaves the connection open. Otherwise the length is the body's size and the server
  // closes after writing.
  static void write(QTcpSocket* s, const Answer& a) {
    const qint64 length = a.contentLength >= 0 ? a.contentLength : a.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Length: " +
                      QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    s->write(head + a.body);
    s->flush();
    if (a.contentLength < 0) s->disconnectFromHost();
  }

  QTcpServer server_;
  QMap<QTcpSocket*, QByteArray> buffers_;
  QList<QPointer<QTcpSocket>> held_;
};

struct Fixture {
  std::shared_ptr<FakeScriptHost> host = std::make_shared<FakeScriptHost>();
  std::shared_ptr<FakeRunningApps> apps = std::make_shared<FakeRunningApps>();
  ManualClock clock;
  Player player{host, apps, clock, false};
  Fixture() { player.setBeatMeterHooks({[](bool) {}, [](const QString&) {}, [] {}}); }

  // Builds one playing reading of a track of duration 100 with the given id and cover address; the
  // loading tests give each call a new id.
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

// Bitwise CRC-32 as PNG chunks carry it. 0u - (c & 1u) is all ones when the low bit is set and
// zero otherwise, so the polynomial is XORed in only on a set bit, without a branch.
quint32 crc32(const QByteArray& data) {
  quint32 c = 0xffffffffu;
  for (char ch : data) {
    c ^= static_cast<quint8>(ch);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}

QByteArray bigEndian(quint32 v) {
  QByteArray out;
  for (int i = 3; i >= 0; --i) out.append(char((v >> (8 * i)) & 0xff));
  return out;
}

// The chunk is laid out as a 4-byte big-endian data length, the type, the data, then the CRC over
// type and data.
QByteArray pngChunk(const QByteArray& type, const QByteArray& data) {
  const QByteArray body = type + data;
  return bigEndian(static_cast<quint32>(data.size())) + body + bigEndian(crc32(body));
}

// Width, height, bit depth 8 and the given colour type, followed by compression, filter and
// interlace bytes, all 0.
QByteArray pngIHDR(quint32 w, quint32 h, char colourType) {
  return pngChunk("IHDR", bigEndian(w) + bigEndian(h) + QByteArray(1, 8) + QByteArray(1, colourType) + QByteArray(3, 0));
}

const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

// A PNG whose header claims `w` x `h` pixels.
QByteArray pngHeader(quint32 w, quint32 h) { return pngSignature + pngIHDR(w, h, 6) + QByteArray(200, '\0'); }

// A real black RGB PNG of `w` x `h` pixels.
QByteArray blackPng(quint32 w, quint32 h) {
  // A 2 x 2 image needs 2 * (1 + 6) = 14 zero bytes.
  const QByteArray rows(static_cast<qsizetype>(h) * (1 + 3 * w), '\0');  // filter byte 0 and black per row
  // qCompress puts a 4-byte length before its zlib stream; mid(4) drops it, leaving the zlib data
  // an IDAT chunk holds.
  return pngSignature + pngIHDR(w, h, 2) + pngChunk("IDAT", qCompress(rows, 1).mid(4)) + pngChunk("IEND", {});
}

// The blurred copy computed the plain way, in doubles: the whole source scaled smoothly
// to 180 wide, a full Gaussian of sigma 16 (taps to 3 sigma) over clamped edges, then
// brightness -0.04 and saturation 1.6 around Rec. 709 luma.
QImage referenceBlur(const QImage& image) {
  const int w = 180;
  // The height keeps the aspect ratio and rounds up: 640 x 480 gives 135, and 1000 x 10 gives
  // ceil(1.8) = 2. The 1e-9 stops floating error from pushing an exact product up a row, and max
  // keeps at least one row.
  const int h = std::max(1, static_cast<int>(std::ceil(image.height() * (180.0 / image.width()) - 1e-9)));
  const QImage s = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                       .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  // 48 taps on each side, three times sigma 16. The weights are normalised to sum 1, so flat areas
  // keep their level.
  const int r = 48;
  std::vector<double> k(2 * r + 1);
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-(i * i) / (2.0 * 16 * 16));
  for (double& v : k) v /= sum;
  using Px = std::array<double, 4>;
  std::vector<Px> a(static_cast<size_t>(w) * h), b(a.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb p = s.pixel(x, y);
      a[y * w + x] = {qRed(p) / 255.0, qGreen(p) / 255.0, qBlue(p) / 255.0, qAlpha(p) / 255.0};
    }
  // Horizontal pass from a into b, then a vertical pass from b. Coordinates clamp, so edge pixels
  // repeat, and the two 1-D passes together equal the full 2-D Gaussian.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Px acc{};
      for (int i = -r; i <= r; ++i)
        for (int c = 0; c < 4; ++c) acc[c] += k[i + r] * a[y * w + std::clamp(x + i, 0, w - 1)][c];
      b[y * w + x] = acc;
    }
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Px acc{};
      for (int i = -r; i <= r; ++i)
        for (int c = 0; c < 4; ++c) acc[c] += k[i + r] * b[std::clamp(y + i, 0, h - 1) * w + x][c];
      // Channels are premultiplied, so colour is divided by alpha before the adjustments and
      // multiplied back afterwards; a fully transparent result stays at 0. Grey 128 gives 128/255
      // - 0.04 = 0.462, and 0.462 * 255 rounds to 118.
      const double alpha = std::clamp(acc[3], 0.0, 1.0);
      double c3[3] = {0, 0, 0};
      if (alpha > 0) {
        for (int c = 0; c < 3; ++c) c3[c] = acc[c] / alpha - 0.04;
        const double grey = 0.2126 * c3[0] + 0.7152 * c3[1] + 0.0722 * c3[2];
        for (double& v : c3) v = std::clamp(grey + (v - grey) * 1.6, 0.0, 1.0) * alpha;
      }
      auto to8 = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
      out.setPixel(x, y, qRgba(to8(c3[0]), to8(c3[1]), to8(c3[2]), to8(alpha)));
    }
  return out;
}

// The largest difference of any channel of any pixel; -1 when the sizes differ.
int maxLevelDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    }
  return worst;
}

// Sharp-edged blocks, a ring and see-through parts: the hardest case for a blur.
QImage testCover(int w, int h) {
  // The bottom 20% stays fully transparent, so the cover has hard edges in alpha as well as in
  // colour.
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor(208, 32, 64));
  g.setColorAt(0.5, QColor(240, 192, 32));
  g.setColorAt(1, QColor(32, 64, 208));
  p.fillRect(QRectF(0, 0, w, h * 0.8), g);
  p.fillRect(QRectF(w * 0.1, h * 0.1, w * 0.3, h * 0.3), Qt::white);
  p.fillRect(QRectF(w * 0.5, h * 0.5, w * 0.2, h * 0.45), Qt::black);
  p.setPen(QPen(QColor(20, 160, 120), w / 20.0));
  p.drawEllipse(QRectF(w * 0.3, h * 0.3, w * 0.4, h * 0.4));
  return img;
}

}  // namespace

// ---- Palette ------------------------------------------------------------------------

TEST(ArtworkPalette, DefaultForNoImage) {
  EXPECT_EQ(artwork::extractPalette(QImage()), defaultPalette());
  ASSERT_EQ(defaultPalette().size(), 4);
  EXPECT_EQ(defaultPalette().at(0), (PaletteColor{0.99, 0.85, 0.75}));
  EXPECT_EQ(defaultPalette().at(3), (PaletteColor{0.02, 0.8, 0.3}));
}

TEST(ArtworkPalette, FlatBlackAndTransparentCovers) {
  const QImage cover = artwork::decodeCover(fixture("flat40.png"));
  ASSERT_FALSE(cover.isNull());
  const PaletteColor green = artwork::hsb(0x3a / 255.0, 0x7d / 255.0, 0x44 / 255.0);
  EXPECT_EQ(artwork::extractPalette(cover), QVector<PaletteColor>(4, green));

  const QVector<PaletteColor> black(4, PaletteColor{0, 0, 0});
  EXPECT_EQ(artwork::extractPalette(flat(50, 30, Qt::black)), black);
  // A fully transparent cover gives the same all-zero palette as a black one.
  EXPECT_EQ(artwork::extractPalette(flat(50, 30, Qt::transparent, QImage::Format_ARGB32)), black);
}

TEST(ArtworkPalette, HuesWrapAroundWhenJudgingCloseness) {
  // Hues about 0.98 (left) and 0.02 (right), both fully saturated and bright.
  QImage img(16, 16, QImage::Format_RGB32);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) img.setPixel(x, y, x < 8 ? qRgb(255, 0, 31) : qRgb(255, 31, 0));
  // Thanks to the wrap the two halves count as one colour, so all four entries repeat the first.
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
  EXPECT_TRUE(close(p[0], yellow));
  EXPECT_TRUE(std::any_of(p.begin(), p.end(), [&](const PaletteColor& c) { return close(c, red); }));
  // Repeated entries are allowed; only entries that differ must fail close().
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j)
      if (!(p[i] == p[j])) {
        EXPECT_FALSE(close(p[i], p[j])) << i << " " << j;
      }
}

// ---- Blur ---------------------------------------------------------------------------

TEST(ArtworkBlur, SizeIs180WideWithTheAspectKept) {
  struct Case {
    QSize in, out;
  } cases[] = {{{90, 90}, {180, 180}}, {{640, 480}, {180, 135}}, {{1, 1}, {180, 180}}, {{1000, 10}, {180, 2}}};
  // 180 x 180 for 1 x 1, and 1000 x 10 gives a height of ceil(1.8) = 2.
  for (const Case& c : cases) {
    const QImage b = artwork::makeBlurred(flat(c.in.width(), c.in.height(), Qt::red));
    EXPECT_EQ(b.size(), c.out) << c.in.width() << "x" << c.in.height();
  }
  EXPECT_EQ(artwork::makeBlurred(artwork::decodeCover(fixture("gradient90.png"))).size(), QSize(180, 180));
  EXPECT_TRUE(artwork::makeBlurred(QImage()).isNull());
}

TEST(ArtworkBlur, ColourControlsAndClampedEdges) {
  // Grey keeps its saturation and loses 0.04 of brightness, edges included.
  const QImage grey = artwork::makeBlurred(flat(300, 200, QColor(128, 128, 128)));
  for (QPoint pt : {QPoint(0, 0), QPoint(179, 119), QPoint(90, 60), QPoint(0, 119)}) {
    const QRgb px = grey.pixel(pt);
    EXPECT_NEAR(qRed(px), 118, 1);
    EXPECT_EQ(qRed(px), qGreen(px));
    EXPECT_EQ(qAlpha(px), 255);
  }
  // Colour: brightness -0.04, then saturation 1.6 around Rec. 709 luma.
  const QRgb red = artwork::makeBlurred(flat(60, 60, QColor(200, 100, 100))).pixel(30, 30);
  // 200 and 100 become 0.744 and 0.352 after the -0.04. Luma is 0.435, so red becomes 0.435 +
  // 0.309 * 1.6 = 0.929, which is 237, and the other channels become 0.302, which is 77.
  EXPECT_NEAR(qRed(red), 237, 1);
  EXPECT_NEAR(qGreen(red), 77, 1);
  EXPECT_NEAR(qBlue(red), 77, 1);
}

TEST(ArtworkBlur, SoftensAnEdge) {
  QImage img(180, 180, QImage::Format_RGB32);
  img.fill(Qt::black);
  QPainter(&img).fillRect(90, 0, 90, 180, Qt::white);
  const QImage b = artwork::makeBlurred(img);
  EXPECT_EQ(qRed(b.pixel(0, 90)), 0);
  // White ends at (1 - 0.04) * 255 = 244.8, which rounds to 245. Across the row the level may
  // never drop from left to right.
  EXPECT_NEAR(qRed(b.pixel(179, 90)), 245, 1);
  EXPECT_GT(qRed(b.pixel(85, 90)), 60);
  EXPECT_LT(qRed(b.pixel(95, 90)), 190);
  for (int x = 1; x < 180; ++x) EXPECT_GE(qRed(b.pixel(x, 90)), qRed(b.pixel(x - 1, 90)));
}

TEST(ArtworkBlur, MatchesTheFullGaussianWithinTwoLevels) {
  const QImage covers[] = {artwork::decodeCover(fixture("blocks300.jpg")), artwork::decodeCover(fixture("gradient90.png")),
                           artwork::decodeCover(fixture("flat40.png")),    testCover(640, 640),
                           testCover(333, 500),                            testCover(700, 90),
                           testCover(45, 180)};
  for (const QImage& cover : covers) {
    const QImage mine = artwork::makeBlurred(cover);
    EXPECT_FALSE(mine.isNull());
    EXPECT_LE(maxLevelDifference(mine, referenceBlur(cover)), 2) << cover.width() << "x" << cover.height();
  }
}

TEST(ArtworkBlur, AbsurdlyTallCoversGetNoBlurredCopy) {
  // Up to four times taller than wide the copy is made; beyond, it would be enormous
  // (a 1 x 5000 cover would give 180 x 900,000 pixels).
  EXPECT_EQ(artwork::makeBlurred(flat(100, 400, Qt::red)).size(), QSize(180, 720));
  // The copy may be up to 720 tall, four times its width. 100 x 400 and 5 x 20 land exactly on
  // that limit, while 100 x 401 gives ceil(721.8) = 722 and gets no copy.
  EXPECT_EQ(artwork::makeBlurred(flat(5, 20, Qt::red)).size(), QSize(180, 720));
  for (QSize size : {QSize(100, 401), QSize(2, 1026), QSize(1, 5000), QSize(1, 1'000'000)})
    EXPECT_TRUE(artwork::makeBlurred(flat(size.width(), size.height(), Qt::red)).isNull()) << size.width() << "x" << size.height();
  // The cover itself still loads, with its palette.
  Fixture f;
  // setArtwork keeps the cover and computes its palette even when no blurred copy is made.
  f.player.setArtwork(flat(2, 1026, Qt::red));
  EXPECT_EQ(f.player.artwork().size(), QSize(2, 1026));
  EXPECT_TRUE(f.player.blurredArtwork().isNull());
  EXPECT_EQ(f.player.palette(), QVector<PaletteColor>(4, artwork::hsb(1, 0, 0)));
}

TEST(ArtworkBlur, LargeCoversAreThinnedFirst) {
  // A cover far larger than the copy reads only a bounded sample of its pixels; smooth
  // content comes out as the full scaling gives it, whatever the pixel format.
  QImage big(3000, 3000, QImage::Format_ARGB32);
  QPainter p(&big);
  QLinearGradient g(0, 0, 3000, 3000);
  g.setColorAt(0, QColor(208, 32, 64, 255));
  g.setColorAt(1, QColor(32, 64, 208, 96));
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(big.rect(), g);
  p.end();
  for (QImage::Format format : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32,
                                QImage::Format_Grayscale8}) {
    const QImage cover = big.convertToFormat(format);
    const QImage mine = artwork::makeBlurred(cover);
    EXPECT_EQ(mine.size(), QSize(180, 180));
    // The expected result is the reference over a smooth 360 x 360 scale, twice the copy's width,
    // for each of the four pixel formats.
    EXPECT_LE(maxLevelDifference(mine, referenceBlur(cover.scaled(360, 360, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))), 2)
        << format;
  }
  // 5000 is exactly four times 1250, so this cover sits at the limit and still gets a copy.
  EXPECT_EQ(artwork::makeBlurred(flat(1250, 5000, Qt::blue)).size(), QSize(180, 720));
}

// ---- Decoding -----------------------------------------------------------------------

TEST(ArtworkDecode, RealCoversDecodeAndJunkDoesNot) {
  EXPECT_EQ(artwork::decodeCover(fixture("blocks300.jpg")).size(), QSize(300, 300));
  EXPECT_EQ(artwork::decodeCover(fixture("gradient90.png")).size(), QSize(90, 90));
  EXPECT_TRUE(artwork::decodeCover(QByteArray()).isNull());
  EXPECT_TRUE(artwork::decodeCover(QByteArray(500, 'x')).isNull());
  EXPECT_TRUE(artwork::decodeCover(fixture("blocks300.jpg").left(20)).isNull());
  // The bytes hold only a header, one that states 20000 x 20000.
  EXPECT_TRUE(artwork::decodeCover(pngHeader(20000, 20000)).isNull());
  // The side limit holds up to its last pixel: the memory limit is rounded up, not down.
  EXPECT_EQ(artwork::decodeCover(blackPng(artwork::maxCoverSide, artwork::maxCoverSide)).size(),
            QSize(artwork::maxCoverSide, artwork::maxCoverSide));
  // One pixel over the side limit fails even though the image is only 10 tall, and input over
  // maxCoverBytes fails whatever it contains.
  EXPECT_TRUE(artwork::decodeCover(blackPng(artwork::maxCoverSide + 1, 10)).isNull());
  EXPECT_TRUE(artwork::decodeCover(QByteArray(artwork::maxCoverBytes + 1, '\0')).isNull());
}

// ---- Loading covers -----------------------------------------------------------------

TEST(ArtworkLoad, CoverFromTheWebArrivesInOneAnimatedChange) {
  CoverServer server;
  server.answers["/blocks.jpg"] = {200, fixture("blocks300.jpg"), -1};
  Fixture f;
  std::optional<ui::Animation> animation;
  int paletteChanges = 0;
  // Records the animation that is current while artworkChanged is emitted.
  QObject::connect(&f.player, &Player::artworkChanged, [&] { animation = ui::currentAnimation(); });
  QObject::connect(&f.player, &Player::paletteChanged, [&] { ++paletteChanges; });
  f.play("a", server.url("/blocks.jpg"));
  ASSERT_TRUE(waitUntil([&] { return !f.player.artwork().isNull(); }));
  EXPECT_EQ(f.player.artwork().size(), QSize(300, 300));
  EXPECT_EQ(f.player.blurredArtwork().size(), QSize(180, 180));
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
  // /hold keeps this request open until releaseHeld, so the older track's cover arrives after the
  // newer one's.
  f.play("slow", server.url("/hold"));
  ASSERT_TRUE(waitUntil([&] { return server.requested.contains("/hold"); }));
  f.play("fast", server.url("/gradient.png"));
  ASSERT_TRUE(waitUntil([&] { return !f.player.artwork().isNull(); }));
  server.releaseHeld({200, fixture("blocks300.jpg"), -1});
  // spin gives the late reply time to be handled; the 90 x 90 cover must still be the one shown.
  spin(150);
  EXPECT_EQ(f.player.artwork().size(), QSize(90, 90));

  // A poll without readings while a cover loads: that cover never shows.
  f.play("slow2", server.url("/hold"));
  ASSERT_TRUE(waitUntil([&] { return server.requested.count("/hold") == 2; }));
  // A poll with no readings at all while the held cover is loading.
  f.player.apply({}, 0);
  server.releaseHeld({200, fixture("blocks300.jpg"), -1});
  spin(150);
  EXPECT_TRUE(f.player.artwork().isNull());
}

TEST(ArtworkLoad, BadAddressesAndBodiesGiveNoCover) {
  CoverServer server;
  server.answers["/good.png"] = {200, fixture("gradient90.png"), -1};
  server.answers["/text"] = {200, "just text, no image", -1};
  // Content-Length states one byte over maxCoverBytes, but only 1000 bytes are sent and the
  // connection stays open.
  server.answers["/huge"] = {200, QByteArray(1000, 'x'), artwork::maxCoverBytes + 1};
  const QUrl bad[] = {server.url("/text"), server.url("/missing"), server.url("/huge"),
                      QUrl("file://" QO_TEST_DATA "/covers/flat40.png"), QUrl("ftp://127.0.0.1/x.png"),
                      QUrl("relative/path.png"), QUrl("http://127.0.0.1:1/refused.png")};
  Fixture f;
  int n = 0;
  // Each bad address follows a good cover, so waiting for a null artwork shows that the bad
  // address cleared it.
  for (const QUrl& url : bad) {
    f.play(QString("good%1").arg(n), server.url("/good.png"));
    ASSERT_TRUE(waitUntil([&] { return !f.player.artwork().isNull(); }));
    f.play(QString("bad%1").arg(n++), url);
    ASSERT_TRUE(waitUntil([&] { return f.player.artwork().isNull(); })) << url.toString().toStdString();
    EXPECT_TRUE(f.player.blurredArtwork().isNull());
  }
  EXPECT_FALSE(server.requested.contains("/x.png"));
}

TEST(ArtworkLoad, MusicCoverBytesThroughTheScriptQueue) {
  Fixture f;
  // The music app is marked as running, and the fake host answers the music cover script with the
  // fixture's bytes.
  f.apps->running.insert(bundleIdentifier(Source::music));
  f.host->setData(musicscripts::musicCover(), fixture("flat40.png"));
  f.play("music:1", std::nullopt, Source::music);
  ASSERT_TRUE(waitUntil([&] { return !f.player.artwork().isNull(); }));
  EXPECT_EQ(f.player.artwork().size(), QSize(40, 40));

  // The error branch's empty text, or any answer under 101 bytes, is no cover.
  for (const QByteArray& answer : {QByteArray(), fixture("flat40.png").left(100)}) {
    // Ids carry the answer's size, so they differ between the two passes. The "again" play runs
    // while the bad answer is still set, and the good data then returns under a new id.
    f.host->setData(musicscripts::musicCover(), answer);
    f.play("music:other" + QString::number(answer.size()), std::nullopt, Source::music);
    ASSERT_TRUE(waitUntil([&] { return f.player.artwork().isNull(); }));
    f.play("music:again" + QString::number(answer.size()), std::nullopt, Source::music);
    f.host->setData(musicscripts::musicCover(), fixture("flat40.png"));
    f.play("music:back" + QString::number(answer.size()), std::nullopt, Source::music);
    ASSERT_TRUE(waitUntil([&] { return !f.player.artwork().isNull(); }));
  }
}

TEST(ArtworkLoad, SetArtworkPublishesCoverBlurAndPalette) {
  Fixture f;
  const QImage cover = artwork::decodeCover(fixture("blocks300.jpg"));
  // The cover, the blurred copy and the palette are all in place as soon as setArtwork returns.
  f.player.setArtwork(cover);
  EXPECT_EQ(f.player.artwork().size(), QSize(300, 300));
  EXPECT_EQ(f.player.blurredArtwork().size(), QSize(180, 180));
  EXPECT_EQ(f.player.palette(), artwork::extractPalette(cover));
}
