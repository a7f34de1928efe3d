// The Color Range dialog: its form, controls and parameters, the samples, the reduced preview
// and confirming.
#include "corvanthel_ui/color_range_ui.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "corvanthel_algo/selection.hpp"
#include "corvanthel_compose/buffer.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_compose/proxy.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_ui/adjust_preview.hpp"
#include "corvanthel_ui/contexts.hpp"
#include "corvanthel_ui/i18n.hpp"
#include "corvanthel_ui/icons.hpp"
#include "corvanthel_ui/theme.hpp"
#include "corvanthel_ui/widgets.hpp"
#include "corvanthel_uikit/context.hpp"
#include "corvanthel_uikit/ui.hpp"
#include "corvanthel_uikit/widgets.hpp"
#include "widgets/dropdown.hpp"
#include "widgets/paint_util.hpp"

namespace corvanthel_ui::color_range_ui {

namespace {

namespace json = corvanthel_base::json;
namespace uik = corvanthel_uikit;

// Doubles as the key of the preview slot in `open_rows`, so dispatching, the form's `__command`
// and the cached preview all hang on this one string.
constexpr std::string_view kCommand = "select.colorRange";
// Side of the preview square in interface units. `preview_scale` uses the literal 200 for the same
// limit, so the two have to change together.
constexpr float kSquare = 200.0f;

struct ChoiceRow {
  std::string_view key, label;
};
// Row order matters: the dropdown hands back an index that is used directly to read the key from
// this table. The keys are also compared as literals in `controls`, `params` and `mask_of`, and a
// key absent from here makes `controls` return its default.
constexpr ChoiceRow kChoices[] = {{"sampledColors", "Sampled Colors"},
                                  {"reds", "Reds"},
                                  {"yellows", "Yellows"},
                                  {"greens", "Greens"},
                                  {"cyans", "Cyans"},
                                  {"blues", "Blues"},
                                  {"magentas", "Magentas"},
                                  {"highlights", "Highlights"},
                                  {"midtones", "Midtones"},
                                  {"shadows", "Shadows"},
                                  {"outOfGamut", "Out Of Gamut"}};

struct ToolRow {
  std::string_view value, icon, tooltip;
};
// The values are stored in the form under `__tool`. `pick` tests for "add" and "subtract" by name
// and treats anything else as a plain sample.
constexpr ToolRow kTools[] = {{"sample", "tools-eyedropper", "Eyedropper"},
                              {"add", "tools-eyedropper_add", "Add to Sample"},
                              {"subtract", "tools-eyedropper_rm", "Subtract from Sample"}};

// A value of the wrong kind counts as missing, so a malformed form falls back instead of failing.
std::string text_or(const json::Object& form, std::string_view key, std::string_view fallback) {
  const json::Value* v = form.find(key);
  return v != nullptr && v->is_string() ? v->as_string() : std::string(fallback);
}

bool flag(const json::Object& form, std::string_view key) {
  const json::Value* v = form.find(key);
  return v != nullptr && v->is_bool() && v->as_bool();
}

// A JSON number may be held as a float, a signed or an unsigned integer. All three are accepted,
// so a point stored as 12 and one stored as 12.0 read the same.
std::optional<double> number(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Float: return v.as_float();
    case json::Kind::Int: return double(v.as_int());
    case json::Kind::UInt: return double(v.as_uint());
    default: return std::nullopt;
  }
}

float number_or(const json::Object& form, std::string_view key, float fallback) {
  const json::Value* v = form.find(key);
  if (v == nullptr) return fallback;
  const auto n = number(*v);
  return n ? float(*n) : fallback;
}

// JSON has no NaN or infinity, so a non-finite float becomes a default-constructed value instead
// of a number.
json::Value float_value(float v) {
  return std::isfinite(v) ? json::Value(double(v)) : json::Value();
}

json::Array point_list(const std::vector<Point>& pts) {
  json::Array out;
  for (const Point& p : pts) out.push_back(json::Array{p[0], p[1]});
  return out;
}

// A slider row over a form number, rounded to whole numbers when moved.
void number_row(uik::Ui& ui, json::Object& form, std::string_view key, std::string_view label,
                float max, float fallback, std::string_view unit) {
  // Clamping affects only what the slider shows. A stored 300 with a maximum of 255 is drawn as
  // 255, while the form keeps 300 until the slider is moved. `before` is taken after the clamp, so
  // the clamp alone never counts as a change.
  float v = std::clamp(number_or(form, key, fallback), 0.0f, max);
  const float before = v;
  // The form key scopes the widget id, which keeps rows with similar labels, such as the two
  // midtone sliders, from sharing state.
  const uik::Response r = ui.push_id(key, [&](uik::Ui& inner) {
                              return widgets::slider_row(inner, label, v, {0.0f, max}, unit);
                            }).inner;
  if (r.changed() && v != before) {
    const double rounded = std::round(double(v));
    form.insert_or_assign(std::string(key),
                          std::isfinite(rounded) ? json::Value(rounded) : json::Value());
  }
}

// Turns mask coverage into an opaque grey image. An existing texture is updated in place and its
// handle returned, so recomputing the mask does not allocate a new texture each time.
std::optional<uik::TextureHandle> grey_texture(uik::Context& ctx, const std::vector<float>& mask,
                                               std::uint32_t w, std::uint32_t h,
                                               std::optional<uik::TextureHandle> existing) {
  uik::ColorImage img(w, h);
  // Stops at the shorter of the two buffers, so a short mask cannot be read past its end.
  for (std::size_t i = 0; i < img.pixels.size() && i < mask.size(); ++i) {
    const float v = std::clamp(mask[i], 0.0f, 1.0f);
    // Rounds to the nearest level: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.5, truncated to
    // 255.
    const auto g = std::uint8_t(std::min(255.0f, std::trunc(v * 255.0f + 0.5f)));
    img.pixels[i] = uik::Color32::from_rgb(g, g, g);
  }
  if (existing) {
    existing->set(std::move(img));
    return existing;
  }
  return ctx.load_texture("color-range-mask", std::move(img));
}

}  // namespace

// Only the presence of the marker key counts, not its value.
bool owns(const json::Object& form) { return form.contains("__colorRange"); }

// The starting form. Keys with a leading double underscore are dialog state that `params` never
// sends to the command. Tone fuzziness has its own key, so switching between sampled colours and a
// tonal choice keeps both slider values.
json::Object fields() {
  const auto* spec = corvanthel_engine::commands::find(kCommand);
  return json::Object{
      {"__colorRange", true},
      {"__command", std::string(kCommand)},
      {"__label", spec ? std::string(spec->label) : std::string(i18n::t("Color Range…"))},
      {"select", "sampledColors"},
      {"fuzziness", 40.0},
      {"localized", false},
      {"range", 100.0},
      {"toneFuzziness", 20.0},
      {"shadowsLevel", 65.0},
      {"highlightsLevel", 190.0},
      {"midtonesLow", 105.0},
      {"midtonesHigh", 150.0},
      {"invert", false},
      {"points", json::Array{}},
      {"subtractPoints", json::Array{}},
      {"__tool", "sample"},
      {"__view", "selection"}};
}

std::uint64_t open(const EditContext& c) {
  // Drops any preview left from an earlier run of the dialog, so its proxy, textures and error do
  // not show up in the new one.
  corvanthel_ui::color_range_ui::preview(c.ui).reset();
  return c.ui.ui_state.open_dialog(DialogKind::Command, fields());
}

// Decides which controls apply to the current choice; `body` and `params` both rely on it, so what
// is shown and what is sent agree. "midtones" switches on tones and fuzziness, "reds" switches on
// nothing, and range needs both sampled colours and the localized box ticked.
Controls controls(const json::Object& form) {
  const std::string choice = text_or(form, "select", "sampledColors");
  if (std::ranges::none_of(kChoices, [&](const ChoiceRow& r) { return r.key == choice; }))
    return {};
  Controls c;
  c.tones = choice == "highlights" || choice == "midtones" || choice == "shadows";
  c.samples = choice == "sampledColors";
  c.fuzziness = c.samples || c.tones;
  c.range = c.samples && flag(form, "localized");
  return c;
}

// Reads a sample list leniently: a missing key or a non-array gives an empty list, and an entry
// that is not a pair of numbers is skipped without dropping the rest.
std::vector<Point> points(const json::Object& form, std::string_view key) {
  std::vector<Point> out;
  const json::Value* v = form.find(key);
  if (v == nullptr || !v->is_array()) return out;
  for (const json::Value& e : v->as_array()) {
    if (!e.is_array() || e.as_array().size() != 2) continue;
    const auto x = number(e.as_array()[0]), y = number(e.as_array()[1]);
    if (x && y) out.push_back({*x, *y});
  }
  return out;
}

void set_points(json::Object& form, std::string_view key, const std::vector<Point>& pts) {
  form.insert_or_assign(std::string(key), point_list(pts));
}

// Builds the command's parameters from the form, leaving out settings that do not apply to the
// choice. "reds" sends just `select` and `invert`. Points stay in document pixels here; `mask_of`
// converts them for the proxy.
json::Object params(const json::Object& form) {
  const Controls c = controls(form);
  const std::string choice = text_or(form, "select", "sampledColors");
  json::Object out{{"select", choice}, {"invert", flag(form, "invert")}};
  if (c.samples) {
    out.insert_or_assign("fuzziness", float_value(number_or(form, "fuzziness", 40.0f)));
    const auto added = points(form, "points"), removed = points(form, "subtractPoints");
    // Empty lists are omitted, so the command sees no point keys at all when nothing has been
    // sampled.
    if (!added.empty()) out.insert_or_assign("points", point_list(added));
    if (!removed.empty()) out.insert_or_assign("subtractPoints", point_list(removed));
    // Localizing measures against samples, so it is sent only when at least one added or
    // subtracted point exists, even if the box is ticked.
    if (c.range && !(added.empty() && removed.empty())) {
      out.insert_or_assign("localized", true);
      out.insert_or_assign("range", float_value(number_or(form, "range", 100.0f)));
    }
  }
  if (c.tones) {
    // The tonal slider is stored as `toneFuzziness` but goes out under the same `fuzziness` name
    // as the sampled-colour one.
    out.insert_or_assign("fuzziness", float_value(number_or(form, "toneFuzziness", 20.0f)));
    if (choice == "highlights")
      out.insert_or_assign("tonalRange", float_value(number_or(form, "highlightsLevel", 190.0f)));
    else if (choice == "shadows")
      out.insert_or_assign("tonalRange", float_value(number_or(form, "shadowsLevel", 65.0f)));
    else {
      // The two midtone sliders move independently and can cross. Sorting here means a low of 180
      // and a high of 150 are sent as [150, 180].
      const float lo = number_or(form, "midtonesLow", 105.0f),
                  hi = number_or(form, "midtonesHigh", 150.0f);
      out.insert_or_assign(
          "tonalRange", json::Array{float_value(std::min(lo, hi)), float_value(std::max(lo, hi))});
    }
  }
  return out;
}

// Records a click, given in document pixels. Shift adds and Alt subtracts whichever tool is
// active, with Shift winning if both are held. The plain eyedropper replaces the added samples
// with this one and clears the subtracted ones.
void pick(const DocumentsView& c, json::Object& form, Point at, Modifiers mods) {
  const corvanthel_engine::DocState* state = c.docs.engine.active_doc();
  if (state == nullptr) return;
  // At least 1, so the upper clamp bound below never drops under 0, which `std::clamp` does not
  // allow.
  const double w = std::max<double>(state->doc->size.width, 1),
               h = std::max<double>(state->doc->size.height, 1);
  // The centre of an edge cell may fall outside the document. At scale 4, cell 150 maps to 602,
  // which a document 601 pixels wide pulls back to 600.
  const Point p{std::clamp(at[0], 0.0, w - 1.0), std::clamp(at[1], 0.0, h - 1.0)};
  const auto append = [&](std::string_view key) {
    auto list = points(form, key);
    list.push_back(p);
    set_points(form, key, list);
  };
  const std::string tool = text_or(form, "__tool", "sample");
  if (mods.shift)
    append("points");
  else if (mods.alt)
    append("subtractPoints");
  else if (tool == "add")
    append("points");
  else if (tool == "subtract")
    append("subtractPoints");
  else {
    set_points(form, "points", {p});
    set_points(form, "subtractPoints", {});
  }
}

// Maps an offset within the drawn preview to the document pixel at the middle of the proxy cell
// under it; `s` is drawn size per proxy pixel. With offset 10.5, `s` 1 and scale 5, cell 10 starts
// at 50 and gives 52. `proxy_params` divides back: floor(52 / 5) = 10, the same cell.
double document_coordinate(double offset, double s, std::uint32_t scale) {
  return std::max(std::floor(offset / s), 0.0) * double(scale) + std::floor(double(scale) / 2.0);
}

// Whole-number reduction that brings the longer side to about 200, rounding the division up: 1000
// gives 5, 1001 gives 6, and anything up to 200 stays at 1. An empty size also gives 1, so callers
// can divide by the result.
std::uint32_t preview_scale(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t longer = std::max({width, height, 1u});
  return std::max<std::uint32_t>(1, (longer + 199) / 200);
}

// Converts sample points from document to proxy pixels and clamps them inside the proxy. It works
// on its own copy of the parameters, so the caller's document coordinates survive. Entries that
// are not number pairs are left as they are.
json::Object proxy_params(json::Object params, std::uint32_t scale, std::uint32_t w,
                          std::uint32_t h) {
  const double s = double(std::max<std::uint32_t>(scale, 1));
  const double xmax = double(std::max<std::uint32_t>(w, 1) - 1),
               ymax = double(std::max<std::uint32_t>(h, 1) - 1);
  for (const std::string_view key : {"points", "subtractPoints"}) {
    json::Value* v = params.find(key);
    if (v == nullptr || !v->is_array()) continue;
    for (json::Value& e : v->as_array()) {
      if (!e.is_array() || e.as_array().size() != 2) continue;
      const auto x = number(e.as_array()[0]), y = number(e.as_array()[1]);
      if (!x || !y) continue;
      e = json::Array{std::min(std::max(std::floor(*x / s), 0.0), xmax),
                      std::min(std::max(std::floor(*y / s), 0.0), ymax)};
    }
  }
  return params;
}

// Fingerprint of the parameters, used to tell whether the cached mask still matches them. Hashes 0
// and 1 both become 1, so the key is never 0.
std::uint64_t params_key(const json::Object& params) {
  const std::string text = json::write_compact(json::Value(params));
  const std::uint64_t h =
      adjust_preview::fnv1a({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return h <= 1 ? 1 : h;
}

// Computes the selection on the reduced proxy as one coverage value per pixel, row size `w`. Out
// of gamut goes straight to `gamut_mask`; every other choice runs the real command in a temporary
// session, so the live document and its selection are not touched. Requires `preview.proxy` to be
// set.
corvanthel_base::Expected<std::vector<float>, std::string> mask_of(const DocumentsView& c,
                                                                   const Preview& preview,
                                                                   const json::Object& params) {
  const corvanthel_doc::Document& proxy = *preview.proxy;
  const std::uint32_t w = proxy.size.width, h = proxy.size.height;
  const std::size_t expected = std::size_t(w) * h;
  if (text_or(params, "select", "") == "outOfGamut") {
    // The proof setup and threshold come from the live engine, looked up by the proxy's document
    // id.
    const corvanthel_engine::ProofView view = c.docs.engine.color.proof(proxy.id);
    auto mask = corvanthel_engine::color_cmds::gamut_mask(proxy, view.setup, view.gamut_threshold);
    if (!mask) return std::unexpected(corvanthel_engine::to_string(mask.error()));
    // The command is not run on this path, so inversion has to be applied here: a byte of 255
    // gives 1.0 normally and 0.0 when inverted.
    const bool invert = flag(params, "invert");
    std::vector<float> out;
    out.reserve(mask->first.size());
    for (const std::uint8_t b : mask->first)
      out.push_back(invert ? 1.0f - float(b) / 255.0f : float(b) / 255.0f);
    if (out.size() != expected)
      return std::unexpected(
          fmt::format("the selection preview has {} pixels, expected {}", out.size(), expected));
    return out;
  }
  corvanthel_engine::Session session;
  // The temporary session takes over the live tool state and, below, the active layer, so the
  // command starts from the same context as the real one.
  session.tool = c.docs.engine.tool;
  (void)session.add_document(proxy, std::nullopt);
  if (const auto* state = c.docs.engine.active_doc())
    if (const auto layer = state->active_layer()) (void)session.select_layer(*layer);
  auto done =
      session.dispatch(kCommand, json::Value(proxy_params(params, preview.scale, w, h)), false);
  if (!done) return std::unexpected(corvanthel_engine::to_string(done.error()));
  // Dispatch may return a job rather than a finished result. It has to be waited for before the
  // selection is read, or the mask would be taken too early.
  if (const auto* job = std::get_if<corvanthel_engine::Job>(&*done)) {
    if (auto waited = session.wait_job(job->id); !waited)
      return std::unexpected(corvanthel_engine::to_string(waited.error()));
  }
  const corvanthel_engine::DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(std::string("no preview document"));
  std::vector<float> mask = corvanthel_algo::selection::mask_from_surface(
      state->doc->selection, corvanthel_geom::Rect::from_size(0, 0, w, h));
  // `grey_texture` would quietly accept a mask of the wrong length, so a mismatch is turned into
  // an error here.
  if (mask.size() != expected)
    return std::unexpected(
        fmt::format("the selection preview has {} pixels, expected {}", mask.size(), expected));
  return mask;
}

// The circle and the label are separate click targets whose responses are merged, so clicking
// either one selects the option. The caller stores the new state.
uik::Response radio(uik::Ui& ui, bool selected, std::string_view label) {
  const Tokens t = paint_util::tokens_of(ui);
  uik::Response out =
      ui.horizontal([&](uik::Ui& row) {
          row.spacing_mut().item_spacing.x = 5.0f;
          const auto [cell, r] = row.allocate_exact_size({14.0f, 14.0f}, uik::Sense::click_());
          const uik::Color32 c = selected ? t.accent : t.text_muted;
          row.painter().circle_stroke(cell.center(), 5.5f, {1.2f, c});
          if (selected) row.painter().circle_filled(cell.center(), 3.0f, c);
          const uik::Response text =
              row.add(uik::Label(std::string(i18n::t(label))).with_sense(uik::Sense::click_()));
          return r.union_(text);
        }).inner;
  return out;
}

// Stores or clears the preview's error. Returning early when the message is unchanged means a
// failure repeated on every redraw is logged once. It needs an existing preview, since that is
// where the message lives.
void report(const EditContext& c, std::optional<std::string> message) {
  auto& preview = corvanthel_ui::color_range_ui::preview(c.ui);
  if (!preview || preview->error == message) return;
  if (message)
    std::fprintf(stderr, "[warning corvanthel_ui::color_range_ui] Color Range preview: %s\n",
                 message->c_str());
  preview->error = std::move(message);
}

void body(const EditContext& edit, uik::Ui& ui, json::Object& form) {
  // These are read once before any widget runs. A new choice in the dropdown therefore changes the
  // layout on the next pass, while the mask further down reads the form again and picks up the
  // change at once.
  const Controls c = controls(form);
  const std::string choice = text_or(form, "select", "sampledColors");
  const Tokens t = paint_util::tokens_of(ui);
  ui.horizontal([&](uik::Ui& row) {
    row.label(std::string(i18n::t("Select:")));
    std::vector<widgets::DropdownEntry> entries;
    for (const ChoiceRow& r : kChoices) entries.push_back({r.label, {}, r.key == choice});
    if (const auto picked = widgets::dropdown_entries(row, "color-range-select", entries, 170.0f))
      form.insert_or_assign("select", std::string(kChoices[*picked].key));
  });
  ui.add_space(4.0f);
  ui.add_enabled_ui(c.samples, [&](uik::Ui& inner) {
    bool localized = flag(form, "localized");
    if (widgets::checkbox(inner, localized, "Localized Color Clusters").changed())
      form.insert_or_assign("localized", localized);
  });
  ui.add_space(4.0f);
  ui.add_enabled_ui(c.fuzziness, [&](uik::Ui& inner) {
    if (c.tones)
      number_row(inner, form, "toneFuzziness", "Fuzziness:", 100.0f, 20.0f, "%");
    else
      number_row(inner, form, "fuzziness", "Fuzziness:", 200.0f, 40.0f, "");
  });
  if (c.range) number_row(ui, form, "range", "Range:", 100.0f, 100.0f, "%");
  if (c.tones) {
    if (choice == "highlights")
      number_row(ui, form, "highlightsLevel", "Highlights from:", 255.0f, 190.0f, "");
    if (choice == "shadows")
      number_row(ui, form, "shadowsLevel", "Shadows up to:", 255.0f, 65.0f, "");
    if (choice == "midtones") {
      number_row(ui, form, "midtonesLow", "Midtones from:", 255.0f, 105.0f, "");
      number_row(ui, form, "midtonesHigh", "Midtones to:", 255.0f, 150.0f, "");
    }
  }
  ui.add_space(6.0f);

  // The preview square.
  const std::string view = text_or(form, "__view", "selection");
  const auto [square, response] = ui.allocate_exact_size({kSquare, kSquare}, uik::Sense::click_());
  ui.painter().rect_filled(square, uik::Rounding::same(0.0f), t.field_bg);
  const corvanthel_engine::DocState* state = edit.docs.engine.active_doc();
  uik::Context ctx = ui.ctx();
  if (state != nullptr) {
    auto& preview = corvanthel_ui::color_range_ui::preview(edit.ui);
    // The proxy is tied to one document at one revision. When either differs, the whole preview is
    // replaced, which also discards the textures and error made from the old contents.
    if (!preview || preview->doc != state->doc->id.value || preview->revision != state->revision) {
      Preview fresh;
      fresh.scale = preview_scale(state->doc->size.width, state->doc->size.height);
      fresh.proxy = std::make_shared<const corvanthel_doc::Document>(
          corvanthel_compose::proxy::proxy_document(*state->doc, fresh.scale));
      fresh.doc = state->doc->id.value;
      fresh.revision = state->revision;
      preview = std::move(fresh);
    }
    Preview& p = *preview;
    const std::uint32_t w = p.proxy->size.width, h = p.proxy->size.height;
    // The image is built on first use and kept, because it depends only on the proxy and not on
    // the dialog's settings.
    if (view == "image" && !p.image) {
      const corvanthel_compose::Buffer buffer =
          corvanthel_compose::thumbnail_buffer(*p.proxy, std::max(w, h));
      if (buffer.width() != w || buffer.height() != h) {
        report(edit, fmt::format("the image thumbnail is {}×{}, expected {}×{}", buffer.width(),
                                 buffer.height(), w, h));
      } else {
        const std::vector<std::uint8_t> rgba = buffer.to_rgba8();
        uik::ColorImage img(w, h);
        for (std::size_t i = 0; i < img.pixels.size(); ++i)
          img.pixels[i] = uik::Color32::from_rgba_unmultiplied(rgba[4 * i], rgba[4 * i + 1],
                                                               rgba[4 * i + 2], rgba[4 * i + 3]);
        p.image = ctx.load_texture("color-range-image", std::move(img));
      }
    }
    if (view != "image") {
      const json::Object sent = params(form);
      const std::uint64_t key = params_key(sent);
      // Running the command is the costly part, so it is repeated only when the parameters sent
      // would differ. Changing the tool or the view does not alter the key.
      if (!p.mask || p.key != key) {
        auto mask = mask_of(edit, p, sent);
        if (mask) {
          report(edit, std::nullopt);
        } else {
          report(edit, mask.error());
          // A failure still yields an all-black mask and stores its key, so the same failing
          // parameters are not run again on every redraw.
          mask = std::vector<float>(std::size_t(w) * h, 0.0f);
        }
        // Hands the old texture over for reuse; `p.mask` is filled again by the returned handle.
        p.mask = grey_texture(ctx, *mask, w, h, std::move(p.mask));
        p.key = key;
      }
    }
    const auto& texture = view == "image" ? p.image : p.mask;
    // Fits the proxy in the square with its proportions kept. A 200 by 100 proxy is drawn at 1,
    // and one of 50 by 50 is enlarged by 4. The click conversion below must use this same factor.
    const float s = std::min(kSquare / float(std::max(w, 1u)), kSquare / float(std::max(h, 1u)));
    const uik::Rect drawn =
        uik::Rect::from_center_size(square.center(), {float(w) * s, float(h) * s});
    if (texture)
      ui.painter().image(texture->id(), drawn, uik::Rect::from_min_max({0, 0}, {1, 1}),
                         uik::Color32::white());
    // Clicks count only for sampled colours and only on the drawn picture, not the empty margins
    // beside it. The sample is added after the mask was made, so it shows on the next pass.
    if (c.samples && response.clicked())
      if (const auto at = response.interact_pointer_pos(); at && drawn.contains(*at)) {
        const auto& input = ctx.input();
        pick(edit, form,
             {document_coordinate(at->x - drawn.min.x, s, p.scale),
              document_coordinate(at->y - drawn.min.y, s, p.scale)},
             {input.modifiers.shift, input.modifiers.alt});
      }
    if (p.error) {
      ui.painter().rect_filled(square, uik::Rounding::same(0.0f), t.field_bg);
      const auto g =
          ctx.layout("Preview unavailable:\n" + *p.error, {11.0f, uik::FontFamily::proportional()},
                     t.text_muted, kSquare - 16.0f);
      ui.painter().galley(square.center() - g->size() * 0.5f, g, t.text_muted);
    }
  }
  ui.painter().rect_stroke(square, uik::Rounding::same(0.0f), {1.0f, t.border});
  ui.add_space(10.0f);
  ui.add_enabled_ui(c.samples, [&](uik::Ui& inner) {
    inner.horizontal([&](uik::Ui& row) {
      const std::string tool = text_or(form, "__tool", "sample");
      for (const ToolRow& r : kTools) {
        const auto [cell, resp] = row.allocate_exact_size({26.0f, 26.0f}, uik::Sense::click_());
        if (tool == r.value)
          row.painter().rect_filled(cell, uik::Rounding::same(4.0f), t.accent_soft);
        icons::image(row, r.icon, t.text,
                     uik::Rect::from_center_size(cell.center(), {18.0f, 18.0f}));
        if (resp.on_hover_text(std::string(i18n::t(r.tooltip))).clicked())
          form.insert_or_assign("__tool", std::string(r.value));
      }
    });
    // Counted afresh from the form, so a sample picked earlier in this same pass is already
    // included. Three added and one subtracted read as "3 samples, 1 subtracted".
    const std::size_t n = points(form, "points").size(), m = points(form, "subtractPoints").size();
    std::string status;
    const std::string added = i18n::trn(i18n::Lang::current(), n, "{n} sample", "{n} samples");
    if (n == 0 && m == 0)
      status = std::string(i18n::t("Sample: foreground colour"));
    else if (m == 0)
      status = added;
    else
      status = fmt::format("{}, {} subtracted", added, m);
    inner.add(uik::Label(status).text_color(t.text_muted));
    if (n + m > 0 && widgets::secondary_button(inner, "Clear Samples", 0.0f).clicked()) {
      set_points(form, "points", {});
      set_points(form, "subtractPoints", {});
    }
  });
  ui.add_space(8.0f);
  bool invert = flag(form, "invert");
  if (widgets::checkbox(ui, invert, "Invert").changed()) form.insert_or_assign("invert", invert);
  ui.add_space(4.0f);
  ui.horizontal([&](uik::Ui& row) {
    // `view` was read before the square was drawn, so a switch made here takes effect on the next
    // pass.
    if (radio(row, view == "selection", "Selection").clicked())
      form.insert_or_assign("__view", "selection");
    row.add_space(8.0f);
    if (radio(row, view == "image", "Image").clicked()) form.insert_or_assign("__view", "image");
  });
  if (state == nullptr) ui.label(std::string(i18n::t("Open a document to select a colour range.")));
}

// Discards the preview and runs the command through `door` with the unscaled parameters, so sample
// points stay in full document pixels instead of the proxy's.
CommandResult confirm(const EditContext& c, const json::Object& form) {
  corvanthel_ui::color_range_ui::preview(c.ui).reset();
  return c.door.run(kCommand, json::Value(params(form)));
}

// The preview lives in the interface's slot storage, which is how it outlasts a single `body`
// call. Both overloads must use the same type and key to reach the same slot.
std::optional<Preview>& preview(AppInterface& ui) { return ui.open_rows.slot<Preview>(kCommand); }
const std::optional<Preview>& preview(const AppInterface& ui) {
  return ui.open_rows.slot<Preview>(kCommand);
}

}  // namespace corvanthel_ui::color_range_ui
