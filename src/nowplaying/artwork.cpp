#include "nowplaying/artwork.h"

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

constexpr int blurWidth = 180;
constexpr double blurSigma = 16.0;
constexpr float saturation = 1.6f;
constexpr float brightness = -0.04f;
// A cover more than four times taller than wide would give an absurd copy (a 1 x 5000
// cover: 180 x 900,000 pixels), so it gets none.
constexpr int maxBlurHeight = 4 * blurWidth;
// A cover of more pixels than this is first thinned to at most sourcePerPixel source
// pixels per copy pixel each way, so the smooth scaling reads a bounded number of
// pixels whatever the cover's size.
constexpr qint64 directPixels = 1024 * 1024;
constexpr int sourcePerPixel = 2;
// The blur runs on a grid of half the copy's resolution and is interpolated back: a
// Gaussian of sigma 16 leaves nothing that a grid of 2 pixels cannot carry (the result
// stays within a level of the full-resolution blur), at a fraction of the work.
constexpr int gridStep = 2;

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

// Premultiplied pixels; an opaque RGB32 image already reads as such, without a copy.
QImage premultiplied(const QImage& image) {
  if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied) return image;
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The nearest pixels of `image` on a size.width() x size.height() grid, premultiplied.
// 32-bit images are read in place, as QImage's own nearest scaling is several times
// slower on them.
QImage thinned(const QImage& image, QSize size) {
  const QImage::Format format = image.format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return premultiplied(image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
  QImage out(size, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return {};
  auto nearest = [](int i, int to, int from) { return static_cast<int>((2LL * i + 1) * from / (2LL * to)); };
  std::vector<int> columns(size.width());
  for (int i = 0; i < size.width(); ++i) columns[i] = nearest(i, size.width(), image.width());
  for (int j = 0; j < size.height(); ++j) {
    const QRgb* src = reinterpret_cast<const QRgb*>(image.constScanLine(nearest(j, size.height(), image.height())));
    QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(j));
    for (int i = 0; i < size.width(); ++i) {
      const QRgb p = src[columns[i]];
      dst[i] = format == QImage::Format_ARGB32 ? qPremultiply(p) : format == QImage::Format_RGB32 ? p | 0xff000000u : p;
    }
  }
  return out;
}

// Blur-grid cells over n copy pixels; a short last cell repeats the edge pixel.
int gridCells(int n) { return (n + gridStep - 1) / gridStep; }

// The blurred cells around a w x h copy: (cells + 2) x (rows + 2), the first and last
// ones just beyond the copy's edges, so every copy pixel lies between two of them.
//
// Beyond the edges the cells repeat the edge pixels themselves, not the edge cells:
// under clamping the edge pixel weighs up to half the kernel, so averaging it with its
// neighbour first would shift every pixel near a sharp edge.
std::vector<Px> blurredCells(const QImage& copy, const std::vector<float>& kernel) {
  const int w = copy.width(), h = copy.height();
  const int r = static_cast<int>(kernel.size() / 2);
  const int cols = gridCells(w), rows = gridCells(h);
  const int cw = cols + 2, ch = rows + 2;
  const float centre = kernel[r];
  const float scale = 1.f / (255.f * gridStep * gridStep);

  // Across: one row of cells made from the copy rows of cell row c (clamped), with r + 1
  // clamped cells on both sides, blurred horizontally where the vertical pass reads.
  // Rows: the top edge, the cell rows, the bottom edge.
  std::vector<Px> line(static_cast<size_t>(cols) + 2 * (r + 1));
  std::vector<Px> across(static_cast<size_t>(cw) * (rows + 2));
  for (int row = 0; row < rows + 2; ++row) {
    const int c = row == 0 ? -1 : row == rows + 1 ? rows : row - 1;
    const QRgb* lines[gridStep];
    for (int dy = 0; dy < gridStep; ++dy)
      lines[dy] = reinterpret_cast<const QRgb*>(copy.constScanLine(std::clamp(c * gridStep + dy, 0, h - 1)));
    for (int i = 0; i < static_cast<int>(line.size()); ++i) {
      Px sum{0, 0, 0, 0};
      for (int dx = 0; dx < gridStep; ++dx) {
        const int x = std::clamp((i - r - 1) * gridStep + dx, 0, w - 1);
        for (const QRgb* l : lines) sum += Px{float(qRed(l[x])), float(qGreen(l[x])), float(qBlue(l[x])), float(qAlpha(l[x]))};
      }
      line[i] = sum * scale;
    }
    const Px* src = line.data() + r;  // cell -1
    Px* dst = across.data() + static_cast<size_t>(cw) * row;
    for (int i = 0; i < cw; ++i) {
      Px acc = src[i] * centre;
      for (int k = 1; k <= r; ++k) acc += (src[i - k] + src[i + k]) * kernel[r + k];
      dst[i] = acc;
    }
  }

  // Down: cell rows beyond the edges read the edge rows.
  auto acrossRow = [&](int c) {
    const int row = c < 0 ? 0 : c >= rows ? rows + 1 : c + 1;
    return across.data() + static_cast<size_t>(cw) * row;
  };
  std::vector<Px> out(static_cast<size_t>(cw) * ch);
  for (int j = 0; j < ch; ++j) {
    const int c = j - 1;
    Px* __restrict dst = out.data() + static_cast<size_t>(cw) * j;
    const Px* mid = acrossRow(c);
    for (int i = 0; i < cw; ++i) dst[i] = mid[i] * centre;
    for (int k = 1; k <= r; ++k) {
      const Px* up = acrossRow(c - k);
      const Px* down = acrossRow(c + k);
      const float wk = kernel[r + k];
      for (int i = 0; i < cw; ++i) dst[i] += (up[i] + down[i]) * wk;
    }
  }
  return out;
}

// For each of n copy pixels, the blurred cell before it (cell -1 is index 0) and the
// weight of the one after it: linear interpolation between cell centres.
struct Tap {
  int lo;
  float t;
};
std::vector<Tap> interpolationTaps(int n) {
  std::vector<Tap> taps(n);
  for (int i = 0; i < n; ++i) {
    const float u = (i + 0.5f) / gridStep - 0.5f;
    const float below = std::floor(u);
    taps[i] = {static_cast<int>(below) + 1, u - below};
  }
  return taps;
}

}  // namespace

QImage decodeCover(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > maxCoverBytes) return {};
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Megabytes for the largest 32-bit cover, rounded up so a full-size one still fits.
  constexpr long long mb = 1024 * 1024;
  reader.setAllocationLimit(static_cast<int>((4LL * maxCoverSide * maxCoverSide + mb - 1) / mb));
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > maxCoverSide || size.height() > maxCoverSide)) return {};
  QImage image = reader.read();
  if (image.isNull() || image.width() > maxCoverSide || image.height() > maxCoverSide) return {};
  image.setDevicePixelRatio(1.0);
  return image;
}

QImage makeBlurred(const QImage& image) {
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
  const double k = blurWidth / std::max(1.0, static_cast<double>(image.width()));
  const int w = blurWidth;
  const double exactHeight = std::ceil(image.height() * k - 1e-9);
  if (!(exactHeight <= maxBlurHeight)) return {};
  const int h = std::max(1, static_cast<int>(exactHeight));

  // Thin a large cover by nearest pixels first, then scale it smoothly.
  QImage source = image;
  if (static_cast<qint64>(image.width()) * image.height() > directPixels) {
    const QSize size(std::min(image.width(), sourcePerPixel * w), std::min(image.height(), sourcePerPixel * h));
    if (size != image.size()) source = thinned(image, size);
  }
  const QImage scaled =
      premultiplied(premultiplied(source).scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  if (scaled.isNull() || scaled.width() != w || scaled.height() != h) return {};

  static const std::vector<float> kernel = gaussianKernel(blurSigma / gridStep);
  const std::vector<Px> cells = blurredCells(scaled, kernel);
  const int cw = gridCells(w) + 2;

  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return {};
  const std::vector<Tap> across = interpolationTaps(w);
  const std::vector<Tap> down = interpolationTaps(h);
  auto to8 = [](float v) { return static_cast<int>(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
  for (int y = 0; y < h; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    const Px* upper = cells.data() + static_cast<size_t>(cw) * down[y].lo;
    const Px* lower = upper + cw;
    const float ty = down[y].t;
    for (int x = 0; x < w; ++x) {
      const int i = across[x].lo;
      const float tx = across[x].t;
      const Px top = upper[i] + (upper[i + 1] - upper[i]) * tx;
      const Px bottom = lower[i] + (lower[i + 1] - lower[i]) * tx;
      const Px v = top + (bottom - top) * ty;
      const float a = std::clamp(v[3], 0.f, 1.f);
      float c[3] = {0, 0, 0};
      if (a > 0) {
        for (int n = 0; n < 3; ++n) c[n] = v[n] / a + brightness;
        const float grey = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
        for (float& channel : c) channel = std::clamp(grey + (channel - grey) * saturation, 0.f, 1.f) * a;
      }
      line[x] = qRgba(to8(c[0]), to8(c[1]), to8(c[2]), to8(a));
    }
  }
  return out;
}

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
      colours.push_back({c, (0.3 + 0.7 * c.s) * c.b});
    }
  }
  std::stable_sort(colours.begin(), colours.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });

  QVector<PaletteColor> picked;
  for (const Scored& candidate : colours) {
    if (picked.size() == 4) break;
    const bool close = std::any_of(picked.begin(), picked.end(), [&](const PaletteColor& p) {
      const double dh = std::abs(candidate.c.h - p.h);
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
