/*
 * Builds the About dialog: an icon, the application name, its version and build, and a rich-text
 * credits label. The credits come from aboutCreditsHtml, which escapes every text run and adds
 * only span, line-break and link markup. licenceFile supplies the licence link when a licence file
 * is found on disk. Links are handed to the platform workspace rather than opened by the label,
 * and showShared keeps one panel per process and brings it forward on each call.
 */
#include "menu/aboutpanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "buildconfig.h"
#include "menu/menubarcontroller.h"
#include "platform/platform.h"
#include "platform/workspace.h"
#include "state/appinfo.h"
#include "ui/paint.h"

namespace qo {

namespace {

// Escapes the text first and only then turns each newline into a line-break tag, so characters
// such as < or & in the text never become markup while the inserted breaks do.
QString plainRun(const QString& text, const QString& color) {
  return QStringLiteral("<span style=\"color:%1\">").arg(color) +
         text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) + QStringLiteral("</span>");
}

// The URL is percent-encoded and then HTML-escaped, so a quote or ampersand in it cannot end the
// href attribute early.
QString linkRun(const QString& text, const QUrl& url) {
  return QStringLiteral("<a href=\"") + url.toString(QUrl::FullyEncoded).toHtmlEscaped() + QStringLiteral("\">") +
         text.toHtmlEscaped() + QStringLiteral("</a>");
}

}  // namespace

QString aboutCreditLine() { return QStringLiteral("© 2025 The Quorvane Orbel Project. All rights reserved."); }

QString aboutCreditsHtml(const std::optional<QUrl>& licence, const QUrl& lrclibHome, const QColor& secondaryColor) {
  const QString secondary = secondaryColor.toRgb().name(QColor::HexRgb);
  QString html = QStringLiteral("<div style=\"font-size:11px\">");
  html += plainRun(QStringLiteral("Your desktop, as a music visualiser.\n\n") + aboutCreditLine() + QLatin1Char('\n'),
                   secondary);
  // Without a licence file the link and its two breaks are skipped, leaving only the single break
  // that ends the first run before the lyrics credit.
  if (licence) html += linkRun(QStringLiteral("Read the licence"), *licence) + QStringLiteral("<br><br>");
  html += plainRun(QStringLiteral("Lyrics are provided by "), secondary);
  html += linkRun(QStringLiteral("LRCLIB"), lrclibHome);
  html += plainRun(QStringLiteral(", a community database. Lyrics belong to their respective owners.\n\n") +
                       QStringLiteral("Quorvane Orbel") +
                       QStringLiteral(" is an independent project. It is not affiliated with, endorsed by, or "
                                      "sponsored by Spotify or Apple. Spotify and Apple Music are trademarks of "
                                      "their respective owners."),
                   secondary);
  html += QStringLiteral("</div>");
  return html;
}

std::optional<QUrl> licenceFile() {
  QStringList candidates;
  // Candidates are tried in order: the standard application data locations, beside the executable,
  // then a share folder one level up; the first regular file wins.
  const QString data = QStandardPaths::locate(QStandardPaths::AppDataLocation, QStringLiteral("Licence.txt"));
  if (!data.isEmpty()) candidates << data;
  const QString dir = QCoreApplication::applicationDirPath();
  candidates << dir + QStringLiteral("/Licence.txt") << dir + QStringLiteral("/../share/quorvane-orbel/Licence.txt");
  for (const QString& c : candidates)
    if (QFileInfo(c).isFile()) return QUrl::fromLocalFile(QFileInfo(c).canonicalFilePath());
  return std::nullopt;
}

AboutPanel::AboutPanel(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Quorvane Orbel"));
  // Closing only hides the dialog, so the pointer held by showShared stays set and the same panel
  // is reused.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(8);

  auto* icon = new QLabel(this);
  icon->setPixmap(statusIconPixmap(64, devicePixelRatioF()));
  icon->setAlignment(Qt::AlignHCenter);
  layout->addWidget(icon);

  auto* name = new QLabel(QStringLiteral("Quorvane Orbel"), this);
  name->setTextFormat(Qt::PlainText);
  name->setFont(ui::systemFont(14, QFont::Bold));
  name->setAlignment(Qt::AlignHCenter);
  layout->addWidget(name);

  auto* version = new QLabel(QStringLiteral("Version ") + appVersion() + QStringLiteral(" (") + appBuild() +
                                 QLatin1Char(')'),
                             this);
  version->setTextFormat(Qt::PlainText);
  version->setFont(ui::systemFont(11));
  version->setAlignment(Qt::AlignHCenter);
  layout->addWidget(version);

  credits_ = new QLabel(this);
  credits_->setTextFormat(Qt::RichText);
  credits_->setFont(ui::systemFont(11));
  credits_->setWordWrap(true);
  credits_->setAlignment(Qt::AlignHCenter);
  // The fixed width gives word wrap its line length; with the fixed-size layout below, the
  // dialog's size follows its contents.
  credits_->setFixedWidth(300);
  // Off so that every link goes through linkActivated below instead.
  credits_->setOpenExternalLinks(false);
  credits_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  credits_->setText(aboutCreditsHtml(licenceFile(), QUrl(QStringLiteral(QO_LRCLIB_BASE_URL)),
                                    palette().color(QPalette::PlaceholderText)));
  // The workspace is looked up at click time; when the platform has none, the click does nothing.
  connect(credits_, &QLabel::linkActivated, this, [](const QString& link) {
    if (const auto& ws = Platform::current().workspace) ws->open(QUrl(link, QUrl::StrictMode));
  });
  layout->addWidget(credits_);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

AboutPanel& AboutPanel::showShared() {
  // Made on first call with no parent; if the panel is ever deleted the pointer clears and the
  // next call builds a new one.
  static QPointer<AboutPanel> panel;
  if (!panel) panel = new AboutPanel();
  panel->show();
  panel->raise();
  panel->activateWindow();
  return *panel;
}

}  // namespace qo
