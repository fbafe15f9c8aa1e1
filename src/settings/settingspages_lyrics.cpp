// The Lyrics, Lock Screen and Wallpaper pages, and the download of translation languages.
#include <QPainter>
#include <QPointer>
#include <QUrl>

#include "base/languages.h"
#include "buildconfig.h"
#include "platform/defaults.h"
#include "settings/settingspanel.h"
#include "ui/paint.h"

namespace qo {

using view::Node;

namespace {
// Shared Off/On labels for plain toggles, built once and reused by each call.
const std::vector<std::pair<bool, QString>>& offOn() {
  static const std::vector<std::pair<bool, QString>> o{{false, QStringLiteral("Off")}, {true, QStringLiteral("On")}};
  return o;
}
}  // namespace

// Shows "Redo…" when the user already timed this song, otherwise "Sync lyrics…". The button is
// disabled on the lock screen. It is a pill 24 px wider than its label and 10 px taller than one
// line, with a corner radius of half its height.
Node SettingsPanel::syncButton(PanelContext& ctx) {
  const bool redo = sources_.timedByYou();
  const QString title = redo ? QStringLiteral("Redo…") : QStringLiteral("Sync lyrics…");
  const bool enabled = !sources_.onLockScreen();
  // The theme's colours as the album gives them, not the panel's animated ones.
  const ThemeColors colors = ThemeColors::make(settings_.theme, sources_.palette());
  const QFont font = panelFont(11.5, QFont::DemiBold);
  Node n;
  n.rect = QRectF(0, 0, std::ceil(view::textWidth(title, font)) + 24, view::lineHeight(font) + 10);
  n.paint = [font, title, colors](QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(ui::roundedRect(r, r.height() / 2), colors.accent);
    p.setFont(font);
    p.setPen(colors.onAccent);
    p.drawText(r, Qt::AlignCenter, title);
  };
  // Pressing hides the dropdown and opens lyric syncing in its place.
  makeButton(ctx, n, QStringLiteral("lyrics/sync"), title, enabled, [this] { sources_.hideDropdownAndShowLyricSync(); });
  return n;
}

// Records which source and target pair is downloading and bumps a generation counter. It marks the
// view dirty straight away, so the in-progress state shows before the download ends.
void SettingsPanel::startDownload(const TranslationNote& note) {
  const QString source = note.source, target = sources_.userLanguage();
  download_ = std::make_pair(source, target);
  const int generation = ++downloadGeneration_;
  QPointer<SettingsPanel> self(this);
  // The completion runs only if the panel still exists, which the QPointer guards, and if no later
  // download began since. If so, it clears the state, retranslates and redraws.
  sources_.prepareTranslation(source, target, [self, generation] {
    // A later press replaced this one; its own end clears the state.
    if (!self || generation != self->downloadGeneration_) return;
    self->download_.reset();
    self->sources_.retranslate();
    self->markDirty();
  });
  markDirty();
}

Node SettingsPanel::translationNotesList(PanelContext& ctx, double width) {
  const QVector<TranslationNote> notes = sources_.translationNotes();
  // Without notes, the page describes translation into the user's language. The language falls
  // back to the code "en" when none is found, and to "your language" when that code has no name.
  if (notes.isEmpty()) {
    QString code = languageCodeOf(sources_.userLanguage());
    if (code.isEmpty()) code = QStringLiteral("en");
    const QString language = sources_.languageName(code).value_or(QStringLiteral("your language"));
    return caption(ctx,
                   QStringLiteral("Translates into ") + language +
                       QStringLiteral(", and works with songs that switch languages too. It's done on your computer, so "
                                      "the lyrics don't get sent anywhere."),
                   width);
  }
  std::vector<Node> rows;
  const bool enabled = !sources_.onLockScreen();
  // Each note gets its text and, when a download is needed, a Download button whose id carries the
  // note's source language. These buttons are disabled on the lock screen.
  for (const TranslationNote& note : notes) {
    std::vector<Node> parts;
    parts.push_back(caption(ctx, note.text, width));
    if (note.needsDownload)
      parts.push_back(textButton(ctx, QStringLiteral("download/") + note.source, QStringLiteral("Download"), 11,
                                 white(0.85), enabled, [this, note] { startDownload(note); }));
    rows.push_back(view::vstack(width, 6, std::move(parts)));
  }
  return view::vstack(width, 8, std::move(rows));
}

// Stacks the cards in a fixed order: the show-lyrics toggle, timing, reminders, look, translation,
// then a caption. Everything past the first card depends on lyrics being on.
std::vector<Node> SettingsPanel::lyricsPage(PanelContext& ctx, double width) {
  std::vector<Node> out;
  const double inner = width - 24;
  {
    std::vector<Node> rows;
    rows.push_back(block(ctx,
                         toggleRow(ctx, keys::lyricsEnabled, QStringLiteral("Show lyrics"), keys::lyricsEnabled,
                                   settings_.lyricsEnabled, offOn(), inner),
                         QStringLiteral("Shows the lyrics in the full-screen view and fills them in as they're sung."),
                         inner));
    out.push_back(card(ctx, width, std::move(rows)));
  }
  const bool on = settings_.lyricsEnabled;
  const bool timed = sources_.timedByYou();
  // The timing card appears only with lyrics on and either the user's own timing or plain, untimed
  // lyrics. For example, lyrics that are on and plain but not user-timed show the invitation text.
  const bool timing = on && (timed || sources_.lyricsStatus() == LyricsStatus::plain);
  if (auto n = appearing(ctx, QStringLiteral("lyrics.timing"), timing, [&] {
        std::vector<Node> rows;
        rows.push_back(block(ctx,
                             customRow(ctx, QStringLiteral("Timing"), inner, [&](double) { return syncButton(ctx); }),
                             timed ? QStringLiteral("You timed this song yourself, so it follows along now.")
                                   : QStringLiteral("This song's lyrics aren't timed, so they won't follow along. You can "
                                                    "time them yourself in one listen, and share it so everyone gets it."),
                             inner));
        return card(ctx, width, std::move(rows));
      }))
    out.push_back(std::move(*n));
  // Unlike its neighbours, the reminders card is added directly rather than through appearing.
  if (on) {
    std::vector<Node> rows;
    rows.push_back(block(ctx,
                         toggleRow(ctx, keys::syncReminders, QStringLiteral("Reminders"), keys::syncReminders,
                                   settings_.syncReminders, offOn(), inner),
                         QStringLiteral("When a song's lyrics aren't timed, a small note pops up asking if you'd like to "
                                        "time them for everyone."),
                         inner));
    out.push_back(card(ctx, width, std::move(rows)));
  }
  if (auto n = appearing(ctx, QStringLiteral("lyrics.look"), on, [&] {
        std::vector<Node> rows;
        rows.push_back(block(ctx,
                             choiceRow(ctx, QStringLiteral("Size"), keys::lyricsSize, settings_.lyricsSize,
                                       {{LyricsSize::small, QStringLiteral("Small")},
                                        {LyricsSize::medium, QStringLiteral("Medium")},
                                        {LyricsSize::large, QStringLiteral("Large")}},
                                       inner),
                             QStringLiteral("Make them bigger if you're watching from across the room."), inner));
        rows.push_back(divider(inner));
        rows.push_back(block(ctx,
                             choiceRow(ctx, QStringLiteral("Fill speed"), keys::fillSpeed, settings_.fill,
                                       {{FillSpeed::relaxed, QStringLiteral("Relaxed")},
                                        {FillSpeed::normal, QStringLiteral("Normal")},
                                        {FillSpeed::quick, QStringLiteral("Quick")}},
                                       inner),
                             QStringLiteral("How fast each line fills in. If it's running ahead of the singer, try Relaxed."),
                             inner));
        return card(ctx, width, std::move(rows));
      }))
    out.push_back(std::move(*n));
  if (auto n = appearing(ctx, QStringLiteral("lyrics.translate"), on, [&] {
        std::vector<Node> rows;
        rows.push_back(block(ctx,
                             toggleRow(ctx, keys::lyricsTranslate, QStringLiteral("Translate"), keys::lyricsTranslate,
                                       settings_.translate, offOn(), inner),
                             QStringLiteral("If a song isn't in your language, a translation shows up under each line."),
                             inner));
        // A nested appearing shows the notes list only while Translate is on, inside the already
        // conditional card.
        if (auto notes = appearing(ctx, QStringLiteral("lyrics.notes"), settings_.translate,
                                   [&] { return translationNotesList(ctx, inner); }))
          rows.push_back(std::move(*notes));
        return card(ctx, width, std::move(rows));
      }))
    out.push_back(std::move(*n));
  // With lyrics on, the caption credits the source. With them off, it explains what would be sent
  // and that nothing is sent now.
  if (on) {
    out.push_back(caption(ctx,
                          QStringLiteral("Lyrics are from LRCLIB (") + QUrl(QStringLiteral(QO_LRCLIB_BASE_URL)).host() +
                              QStringLiteral(") and belong to their owners."),
                          width));
  } else {
    out.push_back(caption(ctx,
                          QStringLiteral("To find lyrics, the app sends the song's title, artist, album and length to "
                                         "LRCLIB, a free lyrics site run by the community. Nothing is sent while this is "
                                         "off."),
                          width));
  }
  return out;
}

std::vector<Node> SettingsPanel::lockScreenPage(PanelContext& ctx, double width) {
  std::vector<Node> out;
  const double inner = width - 24;
  const bool off = settings_.overlayDisabled;
  // The banner's action copies this pointer rather than holding a reference to a local, so it
  // still works after the builder returns.
  Defaults* d = &ctx.defaults;
  // The banner shows only while the overlay is disabled, and its button turns the overlay back on.
  // The extra false is passed to appearing here and on the wallpaper page.
  if (auto n = appearing(ctx, QStringLiteral("lockScreen.banner"), off, [&] {
        return turnOnBanner(ctx, QStringLiteral("lockScreen/banner"),
                            QStringLiteral("The lock screen is turned off at the moment."),
                            [d] { d->set(keys::lockOverlayDisabled, false); }, width);
      }, false))
    out.push_back(std::move(*n));
  std::vector<Node> rows;
  rows.push_back(block(ctx,
                       choiceRow(ctx, QStringLiteral("Opens as"), keys::lockOpens, settings_.lockOpens,
                                 {{LockOpens::widget, QStringLiteral("Widget")},
                                  {LockOpens::fullScreen, QStringLiteral("Full screen")}},
                                 inner),
                       QStringLiteral("Widget is small and stays out of the way. Full screen shows the artwork, clock and "
                                      "lyrics."),
                       inner));
  rows.push_back(divider(inner));
  rows.push_back(block(ctx,
                       choiceRow(ctx, QStringLiteral("Position"), keys::widgetPosition, settings_.position,
                                 {{WidgetPosition::higher, QStringLiteral("Higher")},
                                  {WidgetPosition::middle, QStringLiteral("Middle")},
                                  {WidgetPosition::lower, QStringLiteral("Lower")}},
                                 inner),
                       QStringLiteral("Move the widget up or down so it doesn't cover anything on your wallpaper."), inner));
  rows.push_back(divider(inner));
  rows.push_back(block(ctx,
                       choiceRow(ctx, QStringLiteral("Size"), keys::widgetSize, settings_.size,
                                 {{WidgetSize::small, QStringLiteral("Small")},
                                  {WidgetSize::medium, QStringLiteral("Medium")},
                                  {WidgetSize::large, QStringLiteral("Large")}},
                                 inner),
                       QStringLiteral("Make the widget smaller or bigger."), inner));
  // The card is always built but dimmed while the lock screen is off, so its choices stay visible.
  out.push_back(dimmed(ctx, QStringLiteral("lockScreen.card"), card(ctx, width, std::move(rows)), off));
  return out;
}

std::vector<Node> SettingsPanel::wallpaperPage(PanelContext& ctx, double width) {
  std::vector<Node> out;
  const double inner = width - 24;
  // Inverted from desktopMode so that the banner and the dimming both key on "off".
  const bool off = !settings_.desktopMode;
  Defaults* d = &ctx.defaults;
  if (auto n = appearing(ctx, QStringLiteral("wallpaper.banner"), off, [&] {
        return turnOnBanner(ctx, QStringLiteral("wallpaper/banner"),
                            QStringLiteral("The desktop wallpaper is turned off at the moment."),
                            [d] { d->set(keys::desktopMode, true); }, width);
      }, false))
    out.push_back(std::move(*n));
  // The chips run Art, Lyrics, Clock, Visuals, and Lyrics is left out entirely while lyrics are
  // disabled.
  std::vector<ChipItem> chips{{keys::wpArt, QStringLiteral("Art")}};
  if (settings_.lyricsEnabled) chips.push_back({keys::wpLyrics, QStringLiteral("Lyrics")});
  chips.push_back({keys::wpClock, QStringLiteral("Clock")});
  chips.push_back({keys::wpVisualizer, QStringLiteral("Visuals")});
  std::vector<Node> rows;
  rows.push_back(block(ctx, chipsRow(ctx, QStringLiteral("Shows"), chips, inner),
                       QStringLiteral("Choose what shows up on the wallpaper. Turn things off if it feels too busy."),
                       inner));
  rows.push_back(divider(inner));
  // Like other toggles, but its "on" label reads "Album colour" instead of "On".
  rows.push_back(block(ctx,
                       toggleRow(ctx, keys::iconTint, QStringLiteral("Icon tint"), keys::iconTint, settings_.iconTint,
                                 {{false, QStringLiteral("Off")}, {true, QStringLiteral("Album colour")}}, inner),
                       QStringLiteral("If your desktop tints its icons, they'll change to match the album while the "
                                      "wallpaper is on, then go back afterwards. If you change the tint yourself, the app "
                                      "won't touch it."),
                       inner));
  // As on the lock screen page, the settings card stays built and is dimmed while the wallpaper is
  // off.
  out.push_back(dimmed(ctx, QStringLiteral("wallpaper.card"), card(ctx, width, std::move(rows)), off));
  return out;
}

}  // namespace qo
