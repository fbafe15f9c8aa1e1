// The General, Customise, Appearance, Visualizer and Power pages.
#include <QPainter>

#include "platform/defaults.h"
#include "settings/settingspanel.h"
#include "ui/paint.h"

namespace qo {

using view::Node;

// Builds a titled row whose builder receives the available width and returns a segmented control
// bound to key. enumOptions builds that control's options from the store, the key, the current
// value and the given list of pairs.
template <class E>
Node SettingsPanel::choiceRow(PanelContext& ctx, const QString& title, const QString& key, E current,
                              const std::vector<std::pair<E, QString>>& options, double width) {
  return settingRow(ctx, title, width, [&](double w) {
    return segmented(ctx, key, title, enumOptions(ctx.defaults, key, current, options), w);
  });
}

// The template is defined only in this file, so each enum used with choiceRow needs a line here. A
// call from another file with an enum not listed here fails to link.
template Node SettingsPanel::choiceRow(PanelContext&, const QString&, const QString&, BackgroundStyle,
                                       const std::vector<std::pair<BackgroundStyle, QString>>&, double);
template Node SettingsPanel::choiceRow(PanelContext&, const QString&, const QString&, PulseStrength,
                                       const std::vector<std::pair<PulseStrength, QString>>&, double);
template Node SettingsPanel::choiceRow(PanelContext&, const QString&, const QString&, Motion,
                                       const std::vector<std::pair<Motion, QString>>&, double);
template Node SettingsPanel::choiceRow(PanelContext&, const QString&, const QString&, BarsPlacement,
                                       const std::vector<std::pair<BarsPlacement, QString>>&, double);
template Node SettingsPanel::choiceRow(PanelContext&, const QString&, const QString&, BatterySaver,
                                       const std::vector<std::pair<BatterySaver, QString>>&, double);
template Node SettingsPanel::choiceRow(PanelContext&, const QString&, const QString&, LyricsSize,
                                       const std::vector<std::pair<LyricsSize, QString>>&, double);
template Node SettingsPanel::choiceRow(PanelContext&, const QString&, const QString&, FillSpeed,
                                       const std::vector<std::pair<FillSpeed, QString>>&, double);
template Node SettingsPanel::choiceRow(PanelContext&, const QString&, const QString&, LockOpens,
                                       const std::vector<std::pair<LockOpens, QString>>&, double);
template Node SettingsPanel::choiceRow(PanelContext&, const QString&, const QString&, WidgetPosition,
                                       const std::vector<std::pair<WidgetPosition, QString>>&, double);
template Node SettingsPanel::choiceRow(PanelContext&, const QString&, const QString&, WidgetSize,
                                       const std::vector<std::pair<WidgetSize, QString>>&, double);

namespace {
// Built once on first call and returned by reference. Its order, Off then On, sets the order of
// the segments.
const std::vector<std::pair<bool, QString>>& offOn() {
  static const std::vector<std::pair<bool, QString>> o{{false, QStringLiteral("Off")}, {true, QStringLiteral("On")}};
  return o;
}
}  // namespace

std::vector<Node> SettingsPanel::generalPage(PanelContext& ctx, double width) {
  std::vector<Node> out;
  const std::optional<QString> reason = sources_.overlayOffReason();
  // The reason caption shows only while sources_ gives a reason and the overlay is not disabled.
  // value_or keeps the builder from reading an empty optional.
  if (auto n = appearing(ctx, QStringLiteral("general.reason"), reason && !settings_.overlayDisabled,
                         [&] { return caption(ctx, reason.value_or(QString()), width); }, false))
    out.push_back(std::move(*n));

  // Rows are laid out 24 narrower than the page width, while each card gets the full width.
  const double inner = width - 24;
  std::vector<Node> rows;
  // The selected segment is the negation of the stored flag: with overlayDisabled false, On is
  // selected.
  rows.push_back(block(ctx,
                       toggleRow(ctx, keys::lockOverlayDisabled, QStringLiteral("Lock screen"), keys::lockOverlayDisabled,
                                 !settings_.overlayDisabled, offOn(), inner, true),
                       QStringLiteral("Shows the player on your lock screen whenever music's playing. It's the main thing "
                                      "the app does, so I'd leave it on."),
                       inner));
  rows.push_back(divider(inner));
  rows.push_back(block(ctx,
                       toggleRow(ctx, keys::desktopMode, QStringLiteral("Desktop"), keys::desktopMode,
                                 settings_.desktopMode, offOn(), inner),
                       QStringLiteral("Shows the full-screen view as your wallpaper while music plays. It sits behind your "
                                      "windows, so it won't get in the way."),
                       inner));
  out.push_back(card(ctx, width, std::move(rows)));
  // The caption sits outside the card, under both toggles.
  out.push_back(caption(ctx,
                        QStringLiteral("You can have one, both or neither. The Lock Screen and Wallpaper pages have more "
                                       "options for each."),
                        width));
  return out;
}

Node SettingsPanel::themeGrid(PanelContext& ctx, double width) {
  const double inner = width - 24;
  std::vector<Node> parts;
  parts.push_back(view::labelNode(QStringLiteral("Theme"), panelFont(12.5, QFont::DemiBold), white(0.92)));
  // Two columns with an 8 gap, each at least 10 wide. A width of 300 gives inner 276 and tiles
  // (276 − 8) / 2 = 134 wide.
  const double tileWidth = std::max(10.0, (inner - 8) / 2);
  Node grid;
  // h is the tallest tile so far, and it sets the row spacing for each tile placed after it.
  double h = 0;
  int i = 0;
  const QVector<PaletteColor> palette = sources_.palette();
  for (AppTheme theme : allCases<AppTheme>()) {
    ThemeTileSpec spec;
    spec.theme = theme;
    spec.selected = theme == settings_.theme;
    spec.palette = palette;
    Defaults* d = &ctx.defaults;
    // The theme and the store pointer are captured by value, so the action does not refer to the
    // loop variable or ctx once the build ends. The store must outlive the tile. The theme change
    // is written inside a 0.35 s ease-in-out animation.
    spec.action = [d, theme] {
      ui::withAnimation(ui::Animation::easeInOut(0.35), [&] { d->set(keys::theme, toRaw(theme)); });
    };
    Node tile = themeTile(ctx, spec, tileWidth);
    h = std::max(h, tile.height());
    // Tile i goes to column i % 2 and row i / 2. For i = 3 that is column 1 and row 1, at x =
    // tileWidth + 8, y = h + 8.
    grid.children.push_back(view::at(std::move(tile), (i % 2) * (tileWidth + 8), (i / 2) * (h + 8)));
    ++i;
  }
  // The height is rows × h plus an 8 gap between rows, where rows = (i + 1) / 2. Three themes give
  // two rows, so the height is 2h + 8.
  grid.rect = QRectF(0, 0, inner, h * ((i + 1) / 2) + 8 * ((i + 1) / 2 - 1));
  // The grid is exposed as one accessible Grouping named Theme, with the id "themes".
  auto group = view::makeControl(QStringLiteral("themes"), QAccessible::Grouping, QStringLiteral("Theme"));
  grid.control = std::move(group);
  parts.push_back(std::move(grid));
  // albumGlow gets its own caption; every other theme shares the second text.
  parts.push_back(caption(ctx,
                          settings_.theme == AppTheme::albumGlow
                              ? QStringLiteral("Picks up the main colour from whatever album is playing. My personal "
                                               "favourite.")
                              : QStringLiteral("The original look. See-through, and it suits pretty much any wallpaper."),
                          inner));
  return card(ctx, width, std::move(parts));
}

std::vector<Node> SettingsPanel::customisePage(PanelContext& ctx, double width) {
  std::vector<Node> out;
  const double inner = width - 24;
  out.push_back(themeGrid(ctx, width));
  {
    std::vector<Node> rows;
    rows.push_back(block(ctx,
                         toggleRow(ctx, keys::glassEffect, QStringLiteral("Glass effect"), keys::glassEffect,
                                   settings_.glassOn, {{true, QStringLiteral("On")}, {false, QStringLiteral("Off")}}, inner),
                         settings_.glassOn
                             ? QStringLiteral("Panels are see-through and pick up the colours behind them.")
                             : QStringLiteral("Panels are solid instead. Easier to read if your wallpaper is busy."),
                         inner));
    out.push_back(card(ctx, width, std::move(rows)));
  }
  {
    const bool glass = settings_.theme == AppTheme::glass;
    // Any theme other than glass is named in the text in lower case, through themeName.
    const QString text =
        glass ? QStringLiteral("Pick a theme above first, then you can use its colours on the widget and buttons too.")
              : QStringLiteral("Uses the ") + themeName(settings_.theme).toLower() +
                    QStringLiteral(" colours on the lock screen widget and the round buttons as well, so it all matches.");
    Node row = block(ctx,
                     toggleRow(ctx, keys::themeWidget, QStringLiteral("Widget and buttons"), keys::themeWidget,
                               settings_.themeWidget, offOn(), inner),
                     text, inner);
    // Dimmed and fixed while the theme is glass; the theme change animates it.
    row.opacity *= ctx.anim.value(QStringLiteral("dim:widgetColours"), glass ? 0.45 : 1.0,
                                  ui::Animation::easeInOut(0.35), ctx.now);
    // The row is disabled as soon as the theme is glass, while its opacity eases toward 0.45 over
    // 0.35 s.
    row.disabled = glass;
    std::vector<Node> rows;
    rows.push_back(std::move(row));
    out.push_back(card(ctx, width, std::move(rows)));
  }
  return out;
}

std::optional<Node> SettingsPanel::audioAccessNote(PanelContext& ctx, double width) {
  // The note shows when audio is needed and not granted: the background is Pulse, or the bars are
  // anything but off.
  const bool shows = (settings_.bgStyle == BackgroundStyle::pulse || settings_.bars != BarsPlacement::off) &&
                     !settings_.audioGranted;
  if (!shows) return std::nullopt;
  // On the lock screen the text asks the user to unlock. Elsewhere it says that listening is about
  // to start.
  return caption(ctx,
                 sources_.onLockScreen()
                     ? QStringLiteral("This needs audio access. Unlock your computer and it starts when a song plays.")
                     : QStringLiteral("The app is about to start listening to your music app. Once a song plays, the "
                                      "visuals will start moving."),
                 width);
}

std::vector<Node> SettingsPanel::appearancePage(PanelContext& ctx, double width) {
  std::vector<Node> out;
  const double inner = width - 24;
  // pulse controls both the Pulse strength row and the Pulse follows card, each under its own
  // appearing id so each animates on its own.
  const bool pulse = settings_.bgStyle == BackgroundStyle::pulse;
  {
    std::vector<Node> rows;
    rows.push_back(block(ctx,
                         choiceRow(ctx, QStringLiteral("Background"), keys::backgroundStyle, settings_.bgStyle,
                                   {{BackgroundStyle::flowing, QStringLiteral("Flowing")},
                                    {BackgroundStyle::artwork, QStringLiteral("Artwork")},
                                    {BackgroundStyle::pulse, QStringLiteral("Pulse")}},
                                   inner),
                         QStringLiteral("Flowing slowly blends the colours from the album art. Artwork shows a blurred "
                                        "version of the cover. Pulse flashes in time with the beat."),
                         inner));
    if (auto n = appearing(ctx, QStringLiteral("appearance.pulseStrength"), pulse, [&] {
          std::vector<Node> parts;
          parts.push_back(divider(inner));
          parts.push_back(block(ctx,
                                choiceRow(ctx, QStringLiteral("Pulse strength"), keys::pulseStrength, settings_.pulse,
                                          {{PulseStrength::subtle, QStringLiteral("Subtle")},
                                           {PulseStrength::medium, QStringLiteral("Medium")},
                                           {PulseStrength::strong, QStringLiteral("Strong")}},
                                          inner),
                                QStringLiteral("How much the background flashes. Subtle is nice for chilled music, and "
                                               "Strong is better for anything loud."),
                                inner));
          return view::vstack(inner, 10, std::move(parts));
        }))
      rows.push_back(std::move(*n));
    rows.push_back(divider(inner));
    rows.push_back(block(ctx,
                         choiceRow(ctx, QStringLiteral("Animation"), keys::motion, settings_.motion,
                                   {{Motion::bouncy, QStringLiteral("Bouncy")},
                                    {Motion::smooth, QStringLiteral("Smooth")},
                                    {Motion::snappy, QStringLiteral("Snappy")}},
                                   inner),
                         QStringLiteral("Changes how things move when you open or close something. Try each one and see "
                                        "which you like."),
                         inner));
    out.push_back(card(ctx, width, std::move(rows)));
  }
  if (auto n = appearing(ctx, QStringLiteral("appearance.pulseFollows"), pulse, [&] {
        std::vector<Node> parts;
        // The "bg" prefix matches the background mix in BandMixSettings. The visualizer page uses
        // "orbel", and otherBandPrefix pairs these two for sync.
        parts.push_back(bandSliders(ctx, QStringLiteral("Pulse follows"), QStringLiteral("bg"), inner));
        parts.push_back(caption(ctx,
                                QStringLiteral("Pick which part of the song makes it pulse. Auto works it out for each "
                                               "song, and it's usually right."),
                                inner));
        return card(ctx, width, std::move(parts));
      }))
    out.push_back(std::move(*n));
  // Appended last, so it sits below the cards.
  if (auto note = audioAccessNote(ctx, width)) out.push_back(std::move(*note));
  return out;
}

Node SettingsPanel::intensityControl(PanelContext& ctx, double width) {
  const bool autoOn = settings_.orbelAuto;
  ChipButtonSpec chip;
  chip.id = QStringLiteral("orbel/intensityAuto");
  chip.icon = ui::Symbol::sparkles;
  chip.label = QStringLiteral("Auto");
  chip.on = autoOn;
  chip.textSize = 10.5;
  chip.padH = 8;
  chip.padV = 4;
  chip.help = autoOn ? QStringLiteral("Auto adjusts the orbel to each song. Click to set it yourself.")
                     : QStringLiteral("Let Quorvane Orbel pick the intensity for each song");
  Defaults* d = &ctx.defaults;
  // The chip flips orbelAuto, reading a missing key as true, the same default PanelSettings::read
  // uses.
  chip.action = [d] { d->set(keys::orbelAuto, !boolSetting(*d, keys::orbelAuto, true)); };
  Node chipNode = chipButton(ctx, chip);

  const QString id = QStringLiteral("orbel/intensity");
  // With Auto on, the slider shows the live readout; otherwise it shows the stored intensity. A
  // value that is not finite becomes 1.0 and the rest is clamped, so a readout of 2.6 shows as
  // 2.0.
  double target = autoOn ? sources_.readoutValue() : settings_.orbelIntensity;
  target = std::isfinite(target) ? std::clamp(target, kIntensityMin, kIntensityMax) : 1.0;
  // The shown value eases toward target over 0.25 s, except while this slider is the pressed
  // element, when it jumps with no animation.
  const double shown = ctx.anim.value(QStringLiteral("intensity"), target,
                                      ctx.pressedId == id ? ui::Animation::none() : ui::Animation::easeInOut(0.25), ctx.now);
  SliderSpec spec;
  spec.id = id;
  spec.name = QStringLiteral("Intensity");
  spec.minimum = kIntensityMin;
  spec.maximum = kIntensityMax;
  spec.value = shown;
  spec.target = target;
  // The slider can be dragged only with Auto off. Its setter ignores values that are not finite
  // and clamps the rest before writing.
  spec.enabled = !autoOn;
  spec.set = [d](double v) {
    if (std::isfinite(v)) d->set(keys::orbelIntensity, std::clamp(v, kIntensityMin, kIntensityMax));
  };
  // The slider takes the width left after the chip and a 6 gap, at least 12. A width of 200 with a
  // 50-wide chip leaves 144.
  Node bar = slider(ctx, spec, std::max(12.0, width - chipNode.width() - 6));
  const double h = std::max(bar.height(), chipNode.height());
  Node row;
  row.rect = QRectF(0, 0, width, h);
  const double chipWidth = chipNode.width(), chipHeight = chipNode.height();
  // Both parts are centred vertically in the taller height. The bar is offset by kSliderHeight,
  // not by its own node height.
  row.children.push_back(view::at(std::move(bar), 0, (h - kSliderHeight) / 2));
  row.children.push_back(view::at(std::move(chipNode), width - chipWidth, (h - chipHeight) / 2));
  // The slider and the chip are exposed together as one accessible group named Intensity.
  auto group = view::makeControl(QStringLiteral("orbel/intensityGroup"), QAccessible::Grouping, QStringLiteral("Intensity"));
  row.control = std::move(group);
  return row;
}

std::vector<Node> SettingsPanel::visualizerPage(PanelContext& ctx, double width) {
  std::vector<Node> out;
  const double inner = width - 24;
  // The intensity row and the Orbel follows card appear only when the style is Orbel.
  const bool orbel = settings_.bars == BarsPlacement::orbel;
  {
    std::vector<Node> rows;
    rows.push_back(block(ctx,
                         choiceRow(ctx, QStringLiteral("Style"), keys::audioBars, settings_.bars,
                                   {{BarsPlacement::off, QStringLiteral("Off")},
                                    {BarsPlacement::orbel, QStringLiteral("Orbel")},
                                    {BarsPlacement::underControls, QStringLiteral("Bars")}},
                                   inner),
                         QStringLiteral("Orbel puts rings around the album art that move with the music. Bars is a simpler "
                                        "option that sits under the player."),
                         inner));
    if (auto n = appearing(ctx, QStringLiteral("visualizer.intensity"), orbel, [&] {
          std::vector<Node> parts;
          parts.push_back(divider(inner));
          parts.push_back(block(ctx,
                                settingRow(ctx, QStringLiteral("Intensity"), inner,
                                           [&](double w) { return intensityControl(ctx, w); }),
                                QStringLiteral("How big the rings get. Leave it on Auto and it'll adjust for each song."),
                                inner));
          return view::vstack(inner, 10, std::move(parts));
        }))
      rows.push_back(std::move(*n));
    out.push_back(card(ctx, width, std::move(rows)));
  }
  if (auto n = appearing(ctx, QStringLiteral("visualizer.orbelFollows"), orbel, [&] {
        std::vector<Node> parts;
        parts.push_back(bandSliders(ctx, QStringLiteral("Orbel follows"), QStringLiteral("orbel"), inner));
        parts.push_back(caption(ctx,
                                QStringLiteral("Pick which sounds move the rings. Auto chooses for you based on the song."),
                                inner));
        return card(ctx, width, std::move(parts));
      }))
    out.push_back(std::move(*n));
  // The help card shows only while audio is not granted and sources_ reports playback.
  if (!settings_.audioGranted && sources_.isPlaying()) {
    std::vector<Node> parts;
    parts.push_back(caption(ctx,
                            QStringLiteral("Visuals not moving? The app needs to hear your music app through the sound "
                                           "server (PulseAudio or PipeWire). It only listens to that one app and doesn't "
                                           "record anything. Check that the sound server is running and the app may use "
                                           "it in your sound settings."),
                            inner));
    // The Open Settings button appears only where a privacy pane can be opened. Its action
    // captures this, so the panel must outlive the button's action.
    if (sources_.privacySettingsAvailable())
      parts.push_back(textButton(ctx, QStringLiteral("visualsHelp/open"), QStringLiteral("Open Settings"), 11,
                                 white(0.85), true,
                                 [this] { sources_.openPrivacyPane(QStringLiteral("Privacy_ScreenCapture")); }));
    std::vector<Node> content;
    content.push_back(view::vstack(inner, 6, std::move(parts)));
    out.push_back(card(ctx, width, std::move(content)));
  }
  // This note can show together with the help card above it.
  if (auto note = audioAccessNote(ctx, width)) out.push_back(std::move(*note));
  return out;
}

QString SettingsPanel::batterySaverCaption(BatterySaver saver, PowerLevel power) {
  QString text;
  // The first sentence comes from the saver mode. The power level can then add a sentence: auto_
  // with minimal gives the Auto text followed by the paused-animations sentence, and full adds
  // nothing.
  switch (saver) {
    case BatterySaver::off: text = QStringLiteral("Runs at full speed all the time."); break;
    case BatterySaver::auto_:
      text = QStringLiteral("On battery, it turns off the orbel and beat pulse and slows everything else down to save "
                            "power. In power saver mode the animations stop.");
      break;
    case BatterySaver::on:
      text = QStringLiteral("Always runs lighter: no orbel or beat pulse, and a lower frame rate. In power saver mode the "
                            "animations stop.");
      break;
  }
  switch (power) {
    case PowerLevel::full: break;
    case PowerLevel::reduced: text += QStringLiteral(" At the moment it's running lighter."); break;
    case PowerLevel::minimal: text += QStringLiteral(" Power saver mode is on, so animations are paused."); break;
  }
  return text;
}

std::vector<Node> SettingsPanel::powerPage(PanelContext& ctx, double width) {
  std::vector<Node> out;
  // The single block is placed directly at the page width, with no card and no 24 inset.
  out.push_back(block(ctx,
                      choiceRow(ctx, QStringLiteral("Battery saver"), keys::batterySaver, settings_.saver,
                                {{BatterySaver::off, QStringLiteral("Off")},
                                 {BatterySaver::auto_, QStringLiteral("Auto")},
                                 {BatterySaver::on, QStringLiteral("On")}},
                                width),
                      batterySaverCaption(settings_.saver, sources_.power()), width));
  return out;
}

}  // namespace qo
