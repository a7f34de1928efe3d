/*
 * Draws the strip along the bottom of the window: zoom field, one line about the document, a menu
 * that picks which line, the latest status message, and job progress at the right end. The outer
 * function builds the fixed-height panel and hands a left-to-right row to the inner one, which
 * reads the active document and its view. Text making is split from drawing: helpers turn a
 * document and a choice key into a string, and that string is remembered between frames. The drawn
 * row is in turn replayed while a key of its inputs stays equal. Edits made in the row go straight
 * to the view's zoom or the stored choice key, so the next frame picks them up.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_cms/error.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/color_state.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_ui/chrome_ui.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/jobs_ui.hpp"
#include "corvanthel_ui/lang.hpp"
#include "corvanthel_ui/lib.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/tool.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/button_menu.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/kept.hpp"
#include "corvanthel_uikit/panel.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::chrome_ui {

namespace uik = corvanthel_uikit;
using corvanthel_color::ColorMode;
using corvanthel_doc::Document;
namespace profile = corvanthel_cms::profile;

namespace {

// The first string of a pair is the key kept in the interface state and tested when the text is
// made; the second is what the menu shows. A new entry needs its own branch in status_info_text,
// or it shows the dimensions.
constexpr InfoChoice kChoices[] = {
    {"sizes", "Document Sizes"},
    {"profile", "Document Profile"},
    {"dimensions", "Document Dimensions"},
    {"measurementScale", "Measurement Scale"},
    {"scratch", "Scratch Sizes"},
    {"efficiency", "Efficiency"},
    {"tool", "Current Tool"},
    {"layers", "Layer Count"},
};
// Counted in code points, not bytes, so the UTF-8 result can be up to four times as long.
constexpr std::size_t kMaxDescription = 128;

// Colour channels and bytes per sample as the document sizes count them.
std::uint64_t channels_of(ColorMode mode) {
  switch (mode) {
    case ColorMode::Cmyk: return 4;
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Lab:
    case ColorMode::Multichannel: return 3;
    // Bitmap, grayscale and duotone land here, so a bitmap pixel counts as a whole sample rather
    // than one bit.
    default: return 1;
  }
}
std::uint64_t sample_bytes(corvanthel_color::SampleType t) {
  switch (t) {
    case corvanthel_color::SampleType::U16: return 2;
    case corvanthel_color::SampleType::F32: return 4;
    default: return 1;
  }
}

// Tells whether a profile's colour space can describe the mode. Indexed, RGB and multichannel
// documents fall to the default and need an RGB profile.
bool space_suits(const profile::ColorSpace& space, ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return space.is<profile::ColorSpace::Gray>();
    case ColorMode::Cmyk: return space.is<profile::ColorSpace::Cmyk>();
    case ColorMode::Lab: return space.is<profile::ColorSpace::Lab>();
    default: return space.is<profile::ColorSpace::Rgb>();
  }
}

// The code points of valid UTF-8 text.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    // Set by the call below when no sequence is found at this offset: how many bytes to step over.
    std::size_t skip = 1;
    const std::size_t n = corvanthel_base::utf8_sequence(text, i, skip);
    if (n == 0) {
      out.push_back(0xFFFD);
      // The lower bound of one byte guarantees progress, so the loop ends whatever the input.
      i += std::max<std::size_t>(skip, 1);
      continue;
    }
    const auto b = [&](std::size_t k) { return char32_t(std::uint8_t(text[i + k])); };
    // The lead byte gives its low bits and each following byte six more. For E2 80 A6 this is
    // 0x2000 | 0 | 0x26 = 0x2026, the ellipsis.
    char32_t cp = n == 1   ? b(0)
                  : n == 2 ? ((b(0) & 0x1F) << 6) | (b(1) & 0x3F)
                  : n == 3 ? ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)
                           : ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) |
                                 (b(3) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

std::string dimensions_text(const Document& doc) {
  // Rounds to one decimal first, so that the test for a whole number agrees with what is printed:
  // 299.99 becomes 300.0 and shows as "300", while 118.11 becomes 118.1 and shows as "118.1".
  const double r = std::round(double(doc.resolution_dpi) * 10.0) / 10.0;
  const std::string ppi = std::abs(r - std::round(r)) < 1e-9
                              ? fmt::format("{}", std::int64_t(std::round(r)))
                              : fmt::format("{:.1f}", r);
  return i18n::fmt(i18n::t("{w} px x {h} px ({ppi} ppi)"), {{"w", std::to_string(doc.size.width)},
                                                            {"h", std::to_string(doc.size.height)},
                                                            {"ppi", ppi}});
}

}  // namespace

std::span<const InfoChoice> info_choices() { return kChoices; }

// The labels are also lookup keys for translation in profile_text, so changing one here changes
// which translation is found.
std::string_view mode_label(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap: return "Bitmap";
    case ColorMode::Grayscale: return "Gray";
    case ColorMode::Indexed: return "Indexed";
    case ColorMode::Rgb: return "RGB";
    case ColorMode::Cmyk: return "CMYK";
    case ColorMode::Lab: return "Lab";
    case ColorMode::Multichannel: return "Multichannel";
    case ColorMode::Duotone: return "Duotone";
  }
  // Reached only by a value outside the listed modes, as each case above returns.
  return "RGB";
}

// Gives the flattened size and the size with layers, both in bytes and uncompressed. An 8-bit RGB
// document of 1000 x 800 is 1 * 3 * 800,000 = 2,400,000 bytes flat; one raster layer covering it
// adds a fourth channel and makes 3,200,000. size_text shows these as "2.3M" and "3.1M".
std::pair<std::uint64_t, std::uint64_t> document_sizes(const Document& doc) {
  const std::uint64_t b = sample_bytes(doc.depth), c = channels_of(doc.mode);
  // Widened to 64 bits before multiplying, as the byte count of a large canvas passes 32 bits.
  const std::uint64_t w = doc.size.width, h = doc.size.height;
  const std::uint64_t flat = b * c * w * h;
  std::uint64_t layered = 0;
  // Rectangle coordinates are signed 32-bit, so the size is capped before the cast to keep it from
  // turning negative.
  const corvanthel_geom::Rect canvas{0, 0, std::int32_t(std::min<std::uint64_t>(w, INT32_MAX)),
                                     std::int32_t(std::min<std::uint64_t>(h, INT32_MAX))};
  // A lambda cannot name itself, so it takes itself as the first argument to descend into groups.
  // Visibility is not looked at: a hidden layer counts like a shown one.
  const auto walk = [&](const auto& self, const corvanthel_doc::LayerList& list) -> void {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const corvanthel_doc::Layer& layer = list[i];
      if (const auto* children = layer.children()) self(self, *children);
      if (const auto* surface = layer.content.as_raster()) {
        // Counts the area the layer's tiles span within the canvas, not the whole canvas. The
        // check below drops an empty intersection, whose negative extents would become huge once
        // cast to unsigned.
        const corvanthel_geom::Rect r = surface->tile_bounds().intersect(canvas);
        if (r.x1 > r.x0 && r.y1 > r.y0)
          layered += b * (c + 1) * std::uint64_t(r.x1 - r.x0) * std::uint64_t(r.y1 - r.y0);
      }
    }
  };
  walk(walk, doc.layers);
  // The second number is never below the first, so a document with few or no raster pixels still
  // reports its flat size.
  return {flat, std::max(flat, layered)};
}

// Units are powers of 1024 with one decimal. Kilobytes are the smallest unit, so 0 gives "0.0K"
// and 1536 gives "1.5K".
std::string size_text(std::uint64_t s) {
  if (s >= (1ull << 30)) return fmt::format("{:.1f}G", double(s) / double(1ull << 30));
  if (s >= (1ull << 20)) return fmt::format("{:.1f}M", double(s) / double(1ull << 20));
  return fmt::format("{:.1f}K", double(s) / 1024.0);
}

std::string profile_text(const Document& doc) {
  const std::string mode(i18n::t(mode_label(doc.mode)));
  if (!doc.icc_profile) return i18n::fmt(i18n::t("Untagged {mode}"), {{"mode", mode}});
  const auto parsed = corvanthel_engine::color_cmds::profile_from_bytes(doc.icc_profile);
  // The order matters: the result must hold a value and that value must be non-null before its
  // colour space is read. A readable profile for another kind of mode is reported as invalid too.
  if (!parsed || !*parsed || !space_suits((*parsed)->color_space, doc.mode))
    return i18n::fmt(i18n::t("Invalid {mode} profile"), {{"mode", mode}});
  // Control characters out, then the first 128 characters, trimmed.
  std::vector<char32_t> kept;
  for (const char32_t cp : code_points((*parsed)->description)) {
    // Dropped characters are skipped before counting, so they use up none of the limit. The ranges
    // are the C0 controls, DEL and the C1 controls.
    if (cp < 32 || (cp >= 127 && cp <= 159)) continue;
    kept.push_back(cp);
    if (kept.size() == kMaxDescription) break;
  }
  // Trimming works on the already cut text, so spaces at its ends can leave fewer than 128
  // characters. Both loops stop where the bounds meet, which covers an empty or all-blank
  // description.
  std::size_t a = 0, e = kept.size();
  while (a < e && corvanthel_base::is_unicode_whitespace(kept[a])) ++a;
  while (e > a && corvanthel_base::is_unicode_whitespace(kept[e - 1])) --e;
  if (a == e) return i18n::fmt(i18n::t("Unnamed {mode} profile"), {{"mode", mode}});
  std::string out;
  for (std::size_t i = a; i < e; ++i) corvanthel_base::append_utf8(out, kept[i]);
  return out;
}

// The caller supplies the tool label and the profile text ready made; the profile is read for the
// "profile" key alone and may be empty otherwise.
std::string status_info_text(const Document& doc, std::string_view key, std::string_view tool_label,
                             std::string_view profile) {
  if (key == "tool") return std::string(tool_label);
  if (key == "sizes") {
    const auto [flat, layered] = document_sizes(doc);
    return i18n::fmt(i18n::t("Doc: {flat}/{layered}"),
                     {{"flat", size_text(flat)}, {"layered", size_text(layered)}});
  }
  if (key == "layers") {
    const std::size_t n = doc.layer_count();
    // The count chooses between singular and plural by the current language's rules.
    return i18n::fmt(i18n::trn(i18n::Lang::current(), n, "{n} Layer", "{n} Layers"),
                     {{"n", std::to_string(n)}});
  }
  if (key == "profile") {
    const int bits = doc.depth == corvanthel_color::SampleType::U16   ? 16
                     : doc.depth == corvanthel_color::SampleType::F32 ? 32
                                                                      : 8;
    return fmt::format("{} ({}bpc)", profile, bits);
  }
  if (key == "scratch")
    return i18n::fmt(i18n::t("Scratch: {size}"), {{"size", size_text(document_sizes(doc).second)}});
  if (key == "efficiency") return std::string(i18n::t("Efficiency: 100%"));
  if (key == "measurementScale") return "1 pixel = 1.0000 pixels";
  // Serves "dimensions" and also a key that matches none of the above, so an unknown stored choice
  // still shows something.
  return dimensions_text(doc);
}

namespace {
// What the strip after the "No document" case draws from besides the toolkit's state: while it
// stays the same, the strip is drawn again from its kept output.
struct StatusKey {
  std::string info;
  float zoom = 0.0f;
  std::string shown, message;
  bool error = false;
  Tokens tokens;
  i18n::Lang lang;
  // Compares each member, so a field added above takes part without further work.
  bool operator==(const StatusKey&) const = default;
};
}  // namespace

void status_bar_pro(CorvanthelApp& app, uik::Ui& ui) {
  const Tokens t = paint_util::tokens_of(ui);
  const corvanthel_engine::DocState* state = app.engine.active_doc();
  // The index is checked against the views here because it is used unchecked to fetch the view
  // further down.
  if (state == nullptr || !app.engine.active || *app.engine.active >= app.ui_state.views.size()) {
    ui.add(uik::Label(std::string(i18n::t("No document"))).text_color(t.text));
    return;
  }
  const Document& doc = *state->doc;
  const std::string& key = app.ui_state.status_info;
  // The text is made again only when the snapshot (held, so that a new one is never taken for
  // it), the choice, the tool or the language changed.
  struct InfoSeen {
    std::shared_ptr<const Document> doc;
    std::string key;
    Tool tool{};
    // Empty until the first text is made, so the comparison below cannot match a fresh record.
    std::optional<i18n::Lang> lang;
    std::string info;
  };
  uik::Context ctx = ui.ctx();
  InfoSeen& seen = ctx.data().get_temp_mut_or_default<InfoSeen>(uik::Id::from("status-info-seen"));
  const i18n::Lang lang = i18n::Lang::current();
  // Documents are compared by pointer, not content: a change shows up here only when it arrives as
  // a different snapshot.
  if (seen.doc != state->doc || seen.key != key || seen.tool != app.ui_state.tool ||
      seen.lang != lang) {
    // The profile is parsed only for the text that shows it.
    const std::string profile = key == "profile" ? profile_text(doc) : std::string();
    seen = {state->doc, key, app.ui_state.tool, lang,
            status_info_text(doc, key, i18n::t(label(app.ui_state.tool)), profile)};
  }
  const std::string& info = seen.info;

  View& view = app.ui_state.views[*app.engine.active];
  // The field shows the zoom within its range; only an edit writes it back, so that a zoom
  // beyond the range set elsewhere is not limited by being shown.
  const float in_range = std::clamp(view.zoom * 100.0f, 1.0f, 3200.0f);
  // Everything the row below reads from the application has to be in this key; a value left out
  // would keep showing its old state while the rest stays equal.
  const StatusKey kept_key{info,
                           in_range,
                           key,
                           app.ui_state.status,
                           app.ui_state.status_error,
                           t,
                           i18n::Lang::current()};
  (void)uik::kept_scope(ui, uik::Id::from("status-bar-kept"), kept_key, [&](uik::Ui& row) {
    // A zoom of 0.005 is 0.5 %, shown as 1 %. The view keeps 0.005 until the field reports a
    // change to a value other than that 1 %.
    float percent = in_range;
    if (widgets::value_field(row, percent, {1.0f, 3200.0f}, "%", 64.0f).changed() &&
        percent != in_range) {
      view.zoom = percent / 100.0f;
      view.fit_pending = false;
    }
    row.add_space(12.0f);
    // Laid out before space is claimed, since the text's own size decides how much the row gives
    // it.
    const auto galley =
        row.painter().layout_no_wrap(info, {12.0f, uik::FontFamily::proportional()}, t.text);
    const auto [ir, iresp] = row.allocate_exact_size(galley->size(), uik::Sense::hover());
    (void)iresp;
    row.painter().galley(ir.min, galley, t.text);

    const auto [br, button] = row.allocate_exact_size({18.0f, 18.0f}, uik::Sense::click_());
    if (button.hovered())
      row.painter().rect_filled(br, paint_util::small_radius(t), t.control_hover);
    icons::image(row, "chevron-right", t.text,
                 uik::Rect::from_center_size(br.center(), {11.0f, 11.0f}));
    const uik::Response shown = button.on_hover_text(std::string(i18n::t("Show")));
    uik::button_menu(row, shown, [&](uik::Ui& menu) {
      menu.set_min_width(200.0f);
      for (const InfoChoice& c : kChoices)
        if (menu.selectable_label(c.key == key, std::string(c.label)).clicked()) {
          // The text in this row was made for the former choice; the changed key makes it anew the
          // next time the bar runs.
          app.ui_state.status_info = std::string(c.key);
          menu.close_menu();
        }
    });

    const std::string& message = app.ui_state.status;
    // Leaves only this callback: without a message the row ends after the menu button, with no
    // separator.
    if (message.empty()) return;
    const auto [sep, sresp] = row.allocate_exact_size({17.0f, 16.0f}, uik::Sense::hover());
    (void)sresp;
    row.painter().line_segment({sep.center().x, sep.min.y}, {sep.center().x, sep.max.y},
                               {1.0f, t.hairline});
    // Text that begins with "Couldn" gets the warning colour even when the error flag is not set.
    const bool warn = app.ui_state.status_error || message.starts_with("Couldn");
    // A message (which may quote a name) is laid out only as far as the window could show it.
    const std::string_view head = uik::row_head(message, row.text_style_font(uik::TextStyle::Body),
                                                row.ctx().screen_rect().width());
    row.add(uik::Label(std::string(head)).text_color(warn ? t.warning : t.text_muted));
  });
}

}  // namespace corvanthel_ui::chrome_ui

namespace corvanthel_ui::panels {

namespace uik = corvanthel_uikit;

// Minimum and maximum height are equal, so the panel cannot be resized.
void status_bar(CorvanthelApp& app, uik::Context& ctx) {
  const Tokens t = Tokens::get(ctx);
  uik::Frame frame;
  frame.fill = t.panel_bg;
  frame.inner_margin = {10.0f, 10.0f, 0.0f, 0.0f};
  uik::TopBottomPanel::bottom(uik::Id::from("status-bar"))
      .with_default_size(kStatusBarHeight)
      .with_size_range(kStatusBarHeight, kStatusBarHeight)
      .with_frame(frame)
      .show(ctx, [&](uik::Ui& ui) {
        const uik::Rect r = ui.max_rect();
        ui.painter().hline(r.min.x, r.max.x, r.min.y, {1.0f, t.hairline});
        uik::Ui row = ui.child_ui_with_id(r, uik::Layout::left_to_right(uik::Align::Center),
                                          ui.id().with("status-row"));
        chrome_ui::status_bar_pro(app, row);
        // Built after the row has been filled, because it takes the space the row left over. It
        // lays out from the right edge, which keeps job progress at the far end.
        uik::Ui end = row.child_ui_with_id(row.available_rect_before_wrap(),
                                           uik::Layout::right_to_left(uik::Align::Center),
                                           row.id().with("status-jobs"));
        jobs_ui::status_progress(app, end);
      });
}

}  // namespace corvanthel_ui::panels
