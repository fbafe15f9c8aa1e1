/*
 * Tests the about panel. The credits HTML must read in a fixed order once rendered, and a licence
 * path holding markup must not inject tags. Only the credits label is rich text, and its links
 * open through the platform workspace rather than by Qt itself.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>

#include "menu/aboutpanel.h"
#include "platform/platform.h"
#include "support/fakeworkspace.h"

namespace qo {
namespace {

// Renders through QTextDocument, so comparisons see the text as shown, with tags removed and
// entities decoded.
QString plain(const QString& html) {
  QTextDocument doc;
  doc.setHtml(html);
  return doc.toPlainText();
}

TEST(AboutCredits, RunsInOrderWithAndWithoutTheLicence) {
  const QUrl lrclib(QStringLiteral("https://lrclib.net"));
  // No licence: the credits hold exactly one link, to the lyrics site.
  const QString without = aboutCreditsHtml(std::nullopt, lrclib, Qt::gray);
  EXPECT_EQ(plain(without),
            QStringLiteral("Your desktop, as a music visualiser.\n\n") + aboutCreditLine() +
                QStringLiteral("\nLyrics are provided by LRCLIB, a community database. Lyrics belong to their "
                               "respective owners.\n\nQuorvane Orbel is an independent project. It is not "
                               "affiliated with, endorsed by, or sponsored by Spotify or Apple. Spotify and Apple "
                               "Music are trademarks of their respective owners."));
  EXPECT_EQ(without.count(QStringLiteral("<a ")), 1);
  EXPECT_TRUE(without.contains(QStringLiteral("href=\"https://lrclib.net\"")));

  // A licence file whose path holds markup stays a plain address.
  const QUrl licence = QUrl::fromLocalFile(QStringLiteral("/opt/o<b>\"x\"/Licence.txt"));
  const QString with = aboutCreditsHtml(licence, lrclib, Qt::gray);
  EXPECT_TRUE(plain(with).contains(aboutCreditLine() + QStringLiteral("\nRead the licence\n\nLyrics are provided by ")));
  // The licence link adds a second anchor, and its text appears between the credit line and the
  // lyrics paragraph.
  EXPECT_EQ(with.count(QStringLiteral("<a ")), 2);
  EXPECT_FALSE(with.contains(QStringLiteral("<b>")));
  EXPECT_EQ(plain(with).count(QStringLiteral("<b>")), 0);
}

TEST(AboutPanel, OnlyTheCreditsAreRichTextAndLinksOpenWithTheWorkspace) {
  // Installs a platform with a fake workspace and restores the saved one afterwards, so other
  // tests keep the real platform.
  const Platform saved = Platform::current();
  auto ws = std::make_shared<test::FakeWorkspace>();
  Platform p = saved;
  p.workspace = ws;
  Platform::install(p);
  {
    // Scoped, so the panel is destroyed before the saved platform is reinstalled.
    AboutPanel panel;
    for (QLabel* l : panel.findChildren<QLabel*>()) {
      // Every other label with text must be plain, so no label text is ever read as markup.
      if (l != panel.credits() && !l->text().isEmpty()) {
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
      }
    }
    EXPECT_EQ(panel.credits()->textFormat(), Qt::RichText);
    // Qt does not open links itself. Activating one must reach the workspace, as the fake's list
    // of opened addresses shows.
    EXPECT_FALSE(panel.credits()->openExternalLinks());
    emit panel.credits()->linkActivated(QStringLiteral("https://lrclib.net"));
    ASSERT_EQ(ws->opened.size(), 1);
    EXPECT_EQ(ws->opened.first(), QUrl(QStringLiteral("https://lrclib.net")));
  }
  Platform::install(saved);
}

}  // namespace
}  // namespace qo
