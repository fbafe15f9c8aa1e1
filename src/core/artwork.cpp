/*
 * Turns raw cover bytes into a size-checked image, a small blurred backdrop and a four-colour
 * palette. decodeCover rejects oversized data, checking the dimensions both before and after
 * decoding. makeBlurred scales the cover to a fixed width, blurs it as float RGBA vectors with a
 * separable Gaussian, then raises saturation and lowers brightness. extractPalette samples a 16 by
 * 16 grid, ranks pixels by vividness and keeps four colours that differ from one another. The blur
 * and the palette both work on premultiplied ARGB32, and each failure shown returns a null image
 * or the default palette.
 */
#include "core/artwork.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <vector>

namespace qo {

const QVector<PaletteColor>& defaultPalette() {
  static const QVector<PaletteColor> p{{0.99, 0.85, 0.75}, {0.0, 0.9, 0.45}, {0.97, 0.7, 0.6}, {0.02, 0.8, 0.3}};
  return p;
}

namespace artwork {

namespace {

// The blur runs on a copy 180 pixels wide, so its cost and look do not depend on the cover's size;
// the brightness shift is added to unpremultiplied channels in the 0 to 1 range.
constexpr int blurWidth = 180;
constexpr double blurSigma = 16.0;
constexpr float saturation = 1.6f;
constexpr float brightness = -0.04f;

// Radius ceil(3 sigma): for sigma 16 that is 48, giving 97 taps. The weights are divided by their
// sum so they add up to 1 and a flat colour stays unchanged.
std::vector<float> gaussianKernel(double sigma) {
  const int radius = static_cast<int>(std::ceil(3.0 * sigma));
  std::vector<float> w(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    const double v = std::exp(-(i * i) / (2.0 * sigma * sigma));
    w[i + radius] = static_cast<float>(v);
    sum += v;
  }
  for (float& v : w) v = static_cast<float>(v / sum);
  return w;
}

// One premultiplied RGBA pixel; GCC and Clang map it onto one SIMD register.
typedef float Px __attribute__((vector_size(16)));

// Separable Gaussian over premultiplied RGBA pixels; pixels beyond the edges repeat
// the edge pixel. The kernel is symmetric, so mirrored taps share one multiply.
void gaussianBlur(std::vector<Px>& px, int w, int h, const std::vector<float>& kernel) {
  // The kernel length is odd (2r + 1), so half of it, rounded down, is the index of the centre
  // tap: 97 taps give r = 48.
  const int r = static_cast<int>(kernel.size() / 2);
  const float centre = kernel[r];

  // Horizontal: each row padded by r edge pixels on both sides.
  std::vector<Px> padded(w + 2 * r);
  for (int y = 0; y < h; ++y) {
    Px* row = px.data() + static_cast<size_t>(y) * w;
    // Clamping x repeats the edge pixel, which also works when the row is narrower than r; w must
    // be at least 1.
    for (int x = -r; x < w + r; ++x) padded[x + r] = row[std::clamp(x, 0, w - 1)];
    const Px* src = padded.data() + r;
    for (int x = 0; x < w; ++x) {
      Px acc = src[x] * centre;
      for (int k = 1; k <= r; ++k) acc += (src[x - k] + src[x + k]) * kernel[r + k];
      row[x] = acc;
    }
  }

  // Vertical: whole rows at a time, source rows clamped to the image.
  std::vector<Px> out(px.size());
  // The vertical pass writes into a separate buffer because each output row reads up to r source
  // rows above it, and rewriting in place would feed already blurred rows back in.
  for (int y = 0; y < h; ++y) {
    Px* __restrict dst = out.data() + static_cast<size_t>(y) * w;
    const Px* mid = px.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) dst[x] = mid[x] * centre;
    for (int k = 1; k <= r; ++k) {
      const Px* up = px.data() + static_cast<size_t>(std::max(y - k, 0)) * w;
      const Px* down = px.data() + static_cast<size_t>(std::min(y + k, h - 1)) * w;
      const float wk = kernel[r + k];
      for (int x = 0; x < w; ++x) dst[x] += (up[x] + down[x]) * wk;
    }
  }
  px.swap(out);
}

}  // namespace

QImage decodeCover(const QByteArray& bytes) {
  // Empty data and data over the byte cap are refused before any decoding starts.
  if (bytes.isEmpty() || bytes.size() > maxCoverBytes) return {};
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Megabytes for the largest 32-bit cover, rounded up so a full-size one still fits.
  constexpr long long mb = 1024 * 1024;
  // Qt takes this limit in whole megabytes: 4 bytes per pixel for a square cover at the side
  // limit. A side of 3000, for example, needs 36,000,000 bytes, which rounds up to 35 MB.
  reader.setAllocationLimit(static_cast<int>((4LL * maxCoverSide * maxCoverSide + mb - 1) / mb));
  const QSize size = reader.size();
  // The header size is checked before decoding when it can be read; an unreadable header falls
  // through to the check after decoding.
  if (size.isValid() && (size.width() > maxCoverSide || size.height() > maxCoverSide)) return {};
  QImage image = reader.read();
  if (image.isNull() || image.width() > maxCoverSide || image.height() > maxCoverSide) return {};
  // Resets the ratio so the image's logical size equals its pixel size.
  image.setDevicePixelRatio(1.0);
  return image;
}

QImage makeBlurred(const QImage& image) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
  // The height keeps the aspect ratio. For a 600×400 cover, k = 0.3 and h = ceil(120 − 1e-9) =
  // 120; the small epsilon keeps a product that floating-point error puts just above 120 from
  // becoming 121.
  const double k = blurWidth / std::max(1.0, static_cast<double>(image.width()));
  const int w = blurWidth;
  const int h = std::max(1, static_cast<int>(std::ceil(image.height() * k - 1e-9)));

  // Converting before scaling makes the smooth scaling average premultiplied pixels, so
  // transparent areas add no colour; the second conversion pins the layout that the QRgb scanline
  // reads below expect.
  const QImage scaled = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                            .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (scaled.isNull() || scaled.width() != w || scaled.height() != h) return {};

  std::vector<Px> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(scaled.constScanLine(y));
    Px* dst = px.data() + static_cast<size_t>(w) * y;
    for (int x = 0; x < w; ++x) {
      const QRgb p = line[x];
      dst[x] = Px{float(qRed(p)), float(qGreen(p)), float(qBlue(p)), float(qAlpha(p))} / 255.f;
    }
  }

  // Built once on first use and shared by every later call.
  static const std::vector<float> kernel = gaussianKernel(blurSigma);
  gaussianBlur(px, w, h, kernel);

  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return {};
  // Clamps to 0 to 1 and rounds to the nearest level, so 0.5 becomes 128.
  auto to8 = [](float v) { return static_cast<int>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
  for (int y = 0; y < h; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    const Px* src = px.data() + static_cast<size_t>(w) * y;
    for (int x = 0; x < w; ++x) {
      const float a = std::clamp(src[x][3], 0.f, 1.f);
      float c[3] = {0, 0, 0};
      // A fully transparent pixel stays all zero, which avoids dividing by zero.
      if (a > 0) {
        // Divides by alpha to unpremultiply, shifts the brightness, then pushes each channel away
        // from its Rec. 709 luma grey by the saturation factor before multiplying alpha back in.
        for (int i = 0; i < 3; ++i) c[i] = src[x][i] / a + brightness;
        const float grey = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
        for (float& v : c) v = std::clamp(grey + (v - grey) * saturation, 0.f, 1.f) * a;
      }
      line[x] = qRgba(to8(c[0]), to8(c[1]), to8(c[2]), to8(a));
    }
  }
  return out;
}

// Standard RGB to hue, saturation and brightness conversion. Black gets saturation 0 and greys
// keep hue 0. Example: (1, 0, 0.5) has red as its maximum, so hue = (0 − 0.5) / 1 = −0.5; divided
// by 6 that is −0.083, and wrapping gives 0.917.
PaletteColor hsb(double r, double g, double b) {
  const double mx = std::max({r, g, b});
  const double mn = std::min({r, g, b});
  const double delta = mx - mn;
  PaletteColor c;
  c.b = mx;
  c.s = mx > 0 ? delta / mx : 0;
  if (delta > 0) {
    double hue;
    if (mx == r)
      hue = (g - b) / delta;
    else if (mx == g)
      hue = (b - r) / delta + 2;
    else
      hue = (r - g) / delta + 4;
    hue /= 6;
    if (hue < 0) hue += 1;
    c.h = hue;
  }
  return c;
}

QVector<PaletteColor> extractPalette(const QImage& image) {
  // A null image, or a sample that fails to scale, falls back to the default colours.
  if (image.isNull()) return defaultPalette();
  constexpr int side = 16;
  // Premultiplied over a transparent sample, so transparent parts read as black.
  const QImage sample = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                            .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (sample.isNull() || sample.width() != side || sample.height() != side) return defaultPalette();

  struct Scored {
    PaletteColor c;
    double score;
  };
  std::vector<Scored> colours;
  colours.reserve(side * side);
  for (int y = 0; y < side; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(sample.constScanLine(y));
    for (int x = 0; x < side; ++x) {
      const PaletteColor c = hsb(qRed(line[x]) / 255.0, qGreen(line[x]) / 255.0, qBlue(line[x]) / 255.0);
      // The score favours bright, saturated pixels: black scores 0, and a fully saturated
      // white-bright colour scores 1. The stable sort keeps scan order among equal scores.
      colours.push_back({c, (0.3 + 0.7 * c.s) * c.b});
    }
  }
  std::stable_sort(colours.begin(), colours.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });

  QVector<PaletteColor> picked;
  for (const Scored& candidate : colours) {
    if (picked.size() == 4) break;
    const bool close = std::any_of(picked.begin(), picked.end(), [&](const PaletteColor& p) {
      const double dh = std::abs(candidate.c.h - p.h);
      // Hue distance is taken around the colour circle, so hues 0.98 and 0.01 are 0.03 apart and
      // count as close when brightness and saturation are also near.
      return std::min(dh, 1.0 - dh) <= 0.05 && std::abs(candidate.c.b - p.b) <= 0.25 &&
             std::abs(candidate.c.s - p.s) <= 0.3;
    });
    if (!close) picked.push_back(candidate.c);
  }
  while (picked.size() < 4) picked.push_back(picked.front());
  return picked;
}

}  // namespace artwork
}  // namespace qo
