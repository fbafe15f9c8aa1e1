// The Permissions and About pages.
#include <QPainter>
#include <QUrl>

#include <cmath>

#include "buildconfig.h"
#include "maintenance/diagnostics.h"
#include "settings/communitylogo.h"
#include "settings/settingspanel.h"
#include "ui/paint.h"

namespace qo {

using view::Node;

namespace {

// Status dot colours used by accessLook and audioLook: green for allowed or working, red for
// denied, and gray for every other state.
const QColor kGreen(52, 199, 89);
const QColor kRed(255, 59, 48);
const QColor kGray(142, 142, 147);

// Adds the plural "s" for every count except exactly 1, so 0 gives "0 minutes" and 2 gives "2
// hours".
QString unitText(qint64 n, const char* unit) {
  return QString::number(n) + QLatin1Char(' ') + QString::fromLatin1(unit) + (n == 1 ? QString() : QStringLiteral("s"));
}

}  // namespace

// secsTo is positive when date lies after now. Gaps under a day are measured in elapsed seconds;
// longer ones use calendar days. Example: date 90 s before now gives seconds = -90, past = true, s
// = 90, so the result is "1 minute ago".
QString SettingsPanel::relativeDate(const QDateTime& date, const QDateTime& now) {
  const qint64 seconds = now.secsTo(date);  // negative: in the past
  const bool past = seconds < 0;
  const qint64 s = std::llabs(seconds);
  auto phrase = [past](const QString& amount) {
    return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
  };
  // secsTo counts whole seconds, so this holds only when both times fall in the same second.
  if (s < 1) return QStringLiteral("now");
  if (s < 60) return phrase(unitText(s, "second"));
  // Integer division truncates: 3599 s gives 59 minutes, not one hour.
  if (s < 3600) return phrase(unitText(s / 60, "minute"));
  if (s < 86400) return phrase(unitText(s / 3600, "hour"));
  // Calendar units from here on, counted in whole days.
  const qint64 days = std::llabs(now.date().daysTo(date.date()));
  // The floor of one keeps the result from ever reading "0 days".
  const qint64 d = std::max<qint64>(1, days);
  if (d < 7) return d == 1 ? (past ? QStringLiteral("yesterday") : QStringLiteral("tomorrow")) : phrase(unitText(d, "day"));
  // 7 to 29 days map to 1 to 4 weeks. For example, 13 days gives w = 1, which reads "last week" or
  // "next week".
  if (d < 30) {
    const qint64 w = d / 7;
    return w == 1 ? (past ? QStringLiteral("last week") : QStringLiteral("next week")) : phrase(unitText(w, "week"));
  }
  if (d < 365) {
    // Months are 30 days each. Because d is 30..364, m runs 1..12, so 360 to 364 days read "12
    // months ago" rather than "last year".
    const qint64 m = std::max<qint64>(1, d / 30);
    return m == 1 ? (past ? QStringLiteral("last month") : QStringLiteral("next month")) : phrase(unitText(m, "month"));
  }
  // Years are 365 days with no leap adjustment: 729 days still gives y = 1, and 730 gives "2 years
  // ago".
  const qint64 y = d / 365;
  return y == 1 ? (past ? QStringLiteral("last year") : QStringLiteral("next year")) : phrase(unitText(y, "year"));
}

// A non-empty status from the update source always wins. Without one, the text reports how long
// ago the last check was. A missing or invalid check time falls back to an invitation to check.
QString SettingsPanel::updateStatusText(const QString& status, const std::optional<QDateTime>& lastChecked,
                                        const QDateTime& now) {
  if (!status.isEmpty()) return status;
  if (!lastChecked || !lastChecked->isValid()) return QStringLiteral("Check whether there's a newer version.");
  return QStringLiteral("Last checked ") + relativeDate(*lastChecked, now) + QLatin1Char('.');
}

// Each look carries the status word, the dot colour and whether the row may offer "Fix…". Only a
// denied state asks for the fix; any state besides allowed and denied falls to gray.
SettingsPanel::AccessLook SettingsPanel::accessLook(AutomationState access) {
  switch (access) {
    case AutomationState::allowed: return {automationWord(access), kGreen, false};
    case AutomationState::denied: return {automationWord(access), kRed, true};
    default: return {automationWord(access), kGray, false};
  }
}

// When audio isn't confirmed, the row offers "Fix…" (if privacy settings exist) but stays gray
// rather than red.
SettingsPanel::AccessLook SettingsPanel::audioLook(bool granted) {
  if (granted) return {QStringLiteral("Working"), kGreen, false};
  return {QStringLiteral("Not confirmed yet"), kGray, true};
}

// Lays the title line out from the right edge inward: the optional Fix button, an 8 px gap, the
// status word, then the title at x = 0. A caption sits under the line, and the block is shifted
// past the 8 px dot plus a 10 px gap.
Node SettingsPanel::permissionRow(PanelContext& ctx, const QString& id, const QString& title, const AccessLook& look,
                                  const QString& anchor, const QString& captionText, bool combine, double width) {
  const double textLeft = 8 + 10;
  // Clamped so a very narrow panel can't produce a negative layout width.
  const double textWidth = std::max(0.0, width - textLeft);
  // The title line: title, a flexible space, the status word and maybe "Fix…".
  Node titleLabel = view::labelNode(title, panelFont(12.5, QFont::DemiBold), white(0.92));
  Node word = view::labelNode(look.word, panelFont(11), white(0.6));
  std::optional<Node> fix;
  // Only where the system has privacy settings to open.
  if (look.fix && sources_.privacySettingsAvailable())
    fix = textButton(ctx, id + QStringLiteral("/fix"), QStringLiteral("Fix…"), 11, white(0.85), true,
                     [this, anchor] { sources_.openPrivacyPane(anchor); },
                     QStringLiteral("Open the privacy settings"));
  // The line is as tall as its tallest piece, and each piece is centred vertically with (lineH -
  // h) / 2.
  double lineH = std::max(titleLabel.height(), word.height());
  if (fix) lineH = std::max(lineH, fix->height());
  Node line;
  line.rect = QRectF(0, 0, textWidth, lineH);
  double right = textWidth;
  // The fix action is copied out before the button node is moved into the line, because the
  // moved-from node can no longer be read.
  std::function<void()> fixAction;
  if (fix) {
    right -= fix->width();
    fixAction = fix->control->action;
    const double fh = fix->height();
    line.children.push_back(view::at(std::move(*fix), right, (lineH - fh) / 2));
    right -= 8;
  }
  right -= word.width();
  const double wh = word.height();
  // Outside combined mode the status word keeps no control of its own; the row's control still
  // reports it as its value.
  if (!combine) word.control = nullptr;
  line.children.push_back(view::at(std::move(word), right, (lineH - wh) / 2));
  const double th = titleLabel.height();
  line.children.push_back(view::at(std::move(titleLabel), 0, (lineH - th) / 2));

  std::vector<Node> parts;
  parts.push_back(std::move(line));
  parts.push_back(caption(ctx, captionText, textWidth));
  Node text = view::vstack(textWidth, 3, std::move(parts));

  Node row;
  row.rect = QRectF(0, 0, width, text.height());
  const QColor dot = withAlpha(look.dot, 0.9);
  // The dot is centred on the title line but never closer than 4 px to the top. For example, lineH
  // = 20 puts it at y = 6, while lineH = 14 gives 3, which is raised to 4.
  row.paint = [dot, lineH](QPainter& p, const QRectF&) {
    p.setRenderHint(QPainter::Antialiasing);
    // Lined up with the title.
    p.fillPath(ui::circle(QRectF(0, std::max(4.0, (lineH - 8) / 2), 8, 8)), dot);
  };
  row.children.push_back(view::at(std::move(text), textLeft, 0));
  auto c = std::make_shared<view::Control>();
  c->id = id;
  c->name = title;
  c->value = look.word;
  c->description = captionText;
  if (combine) {
    // One element that reads the whole row and, when the row offers one, carries its fix.
    c->combine = true;
    // With a fix present, the combined row acts as a button that opens the privacy pane; otherwise
    // it is plain text.
    c->role = fixAction ? QAccessible::Button : QAccessible::StaticText;
    c->action = fixAction;
  } else {
    // Not combined, the row is only a group, so its children, such as the Fix button, remain
    // separate elements.
    c->role = QAccessible::Grouping;
  }
  row.control = std::move(c);
  return row;
}

// Builds three rows split by dividers. Spotify and Music both open the Automation privacy pane,
// while Audio points at screen capture. Audio is the one row built uncombined, and its caption
// changes with whether access was granted.
std::vector<Node> SettingsPanel::permissionsPage(PanelContext& ctx, double width) {
  std::vector<Node> out;
  const QString automation = QStringLiteral("Privacy_Automation");
  out.push_back(permissionRow(ctx, QStringLiteral("perm/spotify"), QStringLiteral("Spotify"),
                              accessLook(sources_.spotifyAccess()), automation,
                              QStringLiteral("Lets the app see what's playing and control it."), true, width));
  out.push_back(divider(width));
  out.push_back(permissionRow(ctx, QStringLiteral("perm/music"), QStringLiteral("Music"), accessLook(sources_.musicAccess()),
                              automation, QStringLiteral("The same, but for Apple Music."), true, width));
  out.push_back(divider(width));
  // Read from the stored settings, not asked of the system at build time.
  const bool granted = settings_.audioGranted;
  out.push_back(permissionRow(
      ctx, QStringLiteral("perm/audio"), QStringLiteral("Audio"), audioLook(granted),
      QStringLiteral("Privacy_ScreenCapture"),
      granted ? QStringLiteral("Used for the visuals. It only listens to your music app and never records anything.")
              : QStringLiteral("This turns green once a song plays and the app can hear it. If the visuals stay still, "
                               "check that the sound server (PulseAudio or PipeWire) is running and that the app may use "
                               "it in your sound settings."),
      false, width));
  return out;
}

// Builds one row: the 46 px logo, the title and wrapped subtitle, and an arrow at the right. The
// row is at least as tall as the logo and grows when the subtitle wraps onto more lines. The text
// width leaves room for the logo, its 12 px gap, another 12 px and the arrow.
Node SettingsPanel::communityRow(PanelContext& ctx, double width) {
  const QString invite = QStringLiteral(QO_COMMUNITY_INVITE_URL);
  const QFont titleFont = panelFont(12.5, QFont::DemiBold);
  const QFont subFont = panelFont(10.5);
  const double textLeft = 46 + 12;
  const double arrowW = ui::symbolSize(ui::Symbol::arrowUpRight, 11, QFont::DemiBold).width();
  const double textW = std::max(0.0, width - textLeft - 12 - arrowW);
  const QString subtitle = QStringLiteral("Ask questions, share your setup and hear about updates first.");
  // The subtitle height is measured before painting, so the row's rect and the painted text use
  // the same figure.
  const double subH = view::wrappedTextHeight(subtitle, subFont, textW);
  const double textH = view::lineHeight(titleFont) + 2 + subH;
  const double h = std::max(46.0, textH);
  const QColor muted = ctx.colors.muted;
  Node n;
  n.rect = QRectF(0, 0, width, h);
  n.paint = [=](QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage& logo = communityLogo();
    // A null logo leaves its slot empty; the text keeps the same offset either way.
    if (!logo.isNull()) p.drawImage(QRectF(0, (r.height() - 46) / 2, 46, 46), logo);
    // Centres the title plus subtitle block in the row, which matters when the 46 px minimum is
    // taller than the text.
    const double top = (r.height() - textH) / 2;
    p.setFont(titleFont);
    p.setPen(white(1));
    p.drawText(QRectF(textLeft, top, textW, view::lineHeight(titleFont)), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Join the Discord"));
    p.setFont(subFont);
    p.setPen(muted);
    p.drawText(QRectF(textLeft, top + view::lineHeight(titleFont) + 2, textW, subH), Qt::TextWordWrap, subtitle);
    // The arrow's centre sits half its width in from the right edge, so its right side touches the
    // edge.
    ui::drawSymbol(p, ui::Symbol::arrowUpRight, QPointF(r.width() - arrowW / 2, r.height() / 2), 11, muted,
                   QFont::DemiBold);
  };
  // Screen readers get one link element named like the visible title. The invite URL appears as
  // its tooltip, and activating the link opens that URL.
  auto c = view::makeControl(QStringLiteral("about/community"), QAccessible::Link, QStringLiteral("Join the Discord"));
  c->description = subtitle;
  c->tooltip = invite;
  c->combine = true;
  c->action = [this, invite] { sources_.openUrl(QUrl(invite)); };
  n.control = std::move(c);
  // Uses the same id as the control, so the press highlight follows this row.
  applyPressLook(ctx, n, QStringLiteral("about/community"), 1.0);
  return n;
}

// Builds three cards (version and updates, help, links) and then a footer caption. Rows inside the
// cards are given 24 px less than the page width.
std::vector<Node> SettingsPanel::aboutPage(PanelContext& ctx, double width) {
  std::vector<Node> out;
  const double inner = width - 24;
  const QString support = QStringLiteral(QO_SUPPORT_ADDRESS);
  const QString site = QStringLiteral(QO_MAKER_SITE_URL);

  {  // Version and updates.
    // Read once per build, so the button's label and enabled state show the value from when the
    // page was last built.
    const bool busy = sources_.updateBusy();
    std::vector<Node> rows;
    rows.push_back(block(ctx,
                         customRow(ctx, QStringLiteral("Quorvane Orbel ") + sources_.appVersion(), inner,
                                   [&](double) {
                                     return linkButton(ctx, QStringLiteral("about/update"),
                                                       busy ? QStringLiteral("Checking…")
                                                            : QStringLiteral("Check for Updates"),
                                                       [this] { sources_.checkForUpdates(); }, !busy);
                                   }),
                         updateStatusText(sources_.updateStatus(), sources_.lastUpdateCheck(),
                                          QDateTime::currentDateTimeUtc()) +
                             QStringLiteral(" It also checks each time the app opens, and always asks before installing."),
                         inner));
    out.push_back(card(ctx, width, std::move(rows)));
  }
  {  // Help.
    std::vector<Node> rows;
    rows.push_back(block(ctx,
                         customRow(ctx, QStringLiteral("Need help?"), inner,
                                   [&](double) {
                                     Node email = linkButton(ctx, QStringLiteral("about/email"), QStringLiteral("Email"),
                                                             [this, support] {
                                                               // The mail link opens only if prefixing "mailto:"
                                                               // yields a valid URL.
                                                               const QUrl url(QStringLiteral("mailto:") + support);
                                                               if (url.isValid()) sources_.openUrl(url);
                                                             });
                                     Node report = linkButton(ctx, QStringLiteral("about/report"),
                                                              QStringLiteral("Report a Problem"),
                                                              [this] { sources_.openProblemReport(); });
                                     // Places the two buttons side by side with a 6 px gap. The
                                     // Email width is saved before that node is moved.
                                     Node pair;
                                     const double h = std::max(email.height(), report.height());
                                     pair.rect = QRectF(0, 0, email.width() + 6 + report.width(), h);
                                     const double ew = email.width();
                                     pair.children.push_back(view::at(std::move(email), 0, 0));
                                     pair.children.push_back(view::at(std::move(report), ew + 6, 0));
                                     return pair;
                                   }),
                         QStringLiteral("Email ") + support +
                             QStringLiteral(". Include what you were doing and what you expected. \"Report a Problem\" "
                                            "fills in your system and app version for you."),
                         inner));
    rows.push_back(divider(inner));
    rows.push_back(communityRow(ctx, inner));
    out.push_back(card(ctx, width, std::move(rows)));
  }
  {  // Links.
    std::vector<Node> rows;
    QString siteText = site;
    // The scheme is stripped only for the shown text; the Open button still uses the full address.
    siteText.remove(QStringLiteral("https://"));
    rows.push_back(block(ctx,
                         customRow(ctx, QStringLiteral("Website"), inner,
                                   [&](double) {
                                     return linkButton(ctx, QStringLiteral("about/website"), QStringLiteral("Open"),
                                                       [this, site] {
                                                         const QUrl url(site);
                                                         // A URL with no scheme is never opened.
                                                         if (url.isValid() && !url.scheme().isEmpty()) sources_.openUrl(url);
                                                       });
                                   }),
                         QStringLiteral("Downloads, install help and news at ") + siteText + QLatin1Char('.'), inner));
    rows.push_back(divider(inner));
    rows.push_back(block(ctx,
                         customRow(ctx, QStringLiteral("Licence"), inner,
                                   [&](double) {
                                     return linkButton(ctx, QStringLiteral("about/licence"), QStringLiteral("Read"), [this] {
                                       const QString path = sources_.licencePath();
                                       // An empty licence path makes the button do nothing.
                                       if (!path.isEmpty()) sources_.openUrl(QUrl::fromLocalFile(path));
                                     });
                                   }),
                         QStringLiteral("Quorvane Orbel is free to use on your computer. All rights are reserved; it may "
                                        "not be copied, redistributed or modified."),
                         inner));
    out.push_back(card(ctx, width, std::move(rows)));
  }
  // Only the host of the lyrics service's base URL is shown, not its full path.
  out.push_back(caption(ctx,
                        QStringLiteral("Made by Quorvane, one song at a time. Lyrics are provided by LRCLIB (") +
                            QUrl(QStringLiteral(QO_LRCLIB_BASE_URL)).host() +
                            QStringLiteral(") and belong to their owners. Quorvane Orbel is an independent project, not "
                                           "affiliated with Spotify or Apple. Discord and its logo are trademarks of "
                                           "Discord Inc."),
                        width));
  return out;
}

}  // namespace qo
