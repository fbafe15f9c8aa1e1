/*
 * Describes the machine from text files under a root folder. The model comes from the DMI fields,
 * the processor from cpuinfo, and the system version from os-release plus the kernel release.
 * Every reader returns "?" when it finds nothing, and each read is capped at kMaxRead bytes.
 */
#include "platform/linux/linuxsysteminfo.h"

#include <QFile>
#include <QStringList>

namespace qo {

namespace {

// The files read here are small; a broken one never makes us read megabytes.
constexpr qint64 kMaxRead = 256 * 1024;

// The trimmed text of a file, empty when it cannot be read.
QString readText(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // The text is decoded as UTF-8 and trimmed, which drops the trailing newline these files end
  // with.
  return QString::fromUtf8(f.read(kMaxRead)).trimmed();
}

// Texts firmware writers leave in fields they never filled.
bool isPlaceholder(const QString& v) {
  static const QStringList junk{QStringLiteral("To Be Filled By O.E.M."), QStringLiteral("To be filled by O.E.M."),
                                QStringLiteral("System Product Name"),    QStringLiteral("System manufacturer"),
                                QStringLiteral("Default string"),         QStringLiteral("Not Specified"),
                                QStringLiteral("None")};
  // An empty value counts as a placeholder, so a missing file is treated like a junk one. The
  // match is exact and case-sensitive, which is why two spellings are listed.
  return v.isEmpty() || junk.contains(v);
}

QString unquote(QString v) {
  // Only one matching pair of quotes is stripped: "\"Example OS 3\"" becomes Example OS 3. A lone
  // or mismatched quote is kept.
  if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
    v = v.mid(1, v.size() - 2);
  return v.trimmed();
}

}  // namespace

LinuxSystemInfo::LinuxSystemInfo(QString root) : root_(std::move(root)) {
  // root_ is made to end in '/', so path() can simply append: "/tmp/r" plus "proc/cpuinfo" gives
  // "/tmp/r/proc/cpuinfo".
  if (!root_.endsWith(QLatin1Char('/'))) root_ += QLatin1Char('/');
}

QString LinuxSystemInfo::path(const QString& relative) const { return root_ + relative; }

QString LinuxSystemInfo::model() const {
  const QString dmi = QStringLiteral("sys/devices/virtual/dmi/id/");
  const QString vendor = readText(path(dmi + QStringLiteral("sys_vendor")));
  QString product = readText(path(dmi + QStringLiteral("product_name")));
  // Some makers keep the marketing name in the version field.
  const QString version = readText(path(dmi + QStringLiteral("product_version")));
  // The version is used only when the product is a placeholder. If both are placeholders, the
  // product ends up empty.
  if (isPlaceholder(product)) product = isPlaceholder(version) ? QString() : version;
  if (product.isEmpty()) return QStringLiteral("?");
  // The vendor is left out when it is junk or already leads the product: vendor "Acme" with
  // product "ACME Box 5" gives "ACME Box 5".
  if (isPlaceholder(vendor) || product.startsWith(vendor, Qt::CaseInsensitive)) return product;
  return vendor + QLatin1Char(' ') + product;
}

QString LinuxSystemInfo::processor() const {
  QFile f(path(QStringLiteral("proc/cpuinfo")));
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
  // x86 names the processor "model name"; other machines use "Processor", "cpu" or "Hardware".
  static const QStringList fields{QStringLiteral("model name"), QStringLiteral("Processor"), QStringLiteral("cpu"),
                                  QStringLiteral("Hardware")};
  QString best;
  // A field's rank is its index in fields, and lower wins. Starting at fields.size() lets any
  // listed field beat nothing. The strict < keeps the first of the repeated per-core lines.
  int bestRank = int(fields.size());
  const QStringList lines = QString::fromUtf8(f.read(kMaxRead)).split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    // Lines without a colon, or starting with one, are skipped.
    if (colon <= 0) continue;
    const int rank = int(fields.indexOf(line.left(colon).trimmed()));
    const QString value = line.mid(colon + 1).simplified();
    if (rank >= 0 && rank < bestRank && !value.isEmpty()) {
      best = value;
      bestRank = rank;
    }
  }
  return best.isEmpty() ? QStringLiteral("?") : best;
}

QString LinuxSystemInfo::systemVersion() const {
  QString name;
  // usr/lib/os-release is read only when etc/os-release cannot be opened.
  for (const QString& file : {QStringLiteral("etc/os-release"), QStringLiteral("usr/lib/os-release")}) {
    QFile f(path(file));
    if (!f.open(QIODevice::ReadOnly)) continue;
    QString plain;
    const QStringList lines = QString::fromUtf8(f.read(kMaxRead)).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
      if (line.startsWith(QLatin1String("PRETTY_NAME="))) name = unquote(line.mid(12));
      if (line.startsWith(QLatin1String("NAME="))) plain = unquote(line.mid(5));
    }
    if (name.isEmpty()) name = plain;
    // The loop stops at the first file that opens, even if neither name was found in it.
    break;
  }
  const QString kernel = readText(path(QStringLiteral("proc/sys/kernel/osrelease")));
  if (name.isEmpty() && kernel.isEmpty()) return QStringLiteral("?");
  if (kernel.isEmpty()) return name;
  const QString k = QStringLiteral("Linux ") + kernel;
  // For example, name "Example OS 3" with kernel "6.1.0" gives "Example OS 3, Linux 6.1.0".
  return name.isEmpty() ? k : name + QStringLiteral(", ") + k;
}

}  // namespace qo
