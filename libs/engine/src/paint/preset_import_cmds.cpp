/*
 * Turns the parameters of a library import into preset groups in the session. The three imports
 * share one path: the argument pointers are read, bytes_of fetches the library, group_of names the
 * group, a format reader parses the bytes, and the result goes into the session with a bump of its
 * revision counters. The brush import splits this in two, abr_work reading without the session and
 * abr_apply changing it afterwards, while styles and gradients do both in one call. Refusals come
 * before the session is touched, so a bad file leaves the presets as they were.
 */
#include "paint/preset_import_cmds.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <compare>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/jobs.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_engine/presets/state.hpp"
#include "corvanthel_engine/session.hpp"
#include "corvanthel_io/abr_import.hpp"
#include "corvanthel_io/asl_map.hpp"
#include "corvanthel_paint/tile.hpp"
#include "edit/presets.hpp"
#include "file/file_cmds.hpp"
#include "paint/brush_cmds.hpp"
#include "paint/pattern_cmds.hpp"

namespace corvanthel_engine::preset_import_cmds {

namespace {

using corvanthel_paint::brush::BrushPreset;
using corvanthel_paint::brush::BrushSettings;
using presets::gradients::GradientPreset;
using presets::gradients::StopColor;

constexpr std::string_view kAbrId = "brush.presets.importAbr";
constexpr std::string_view kAslId = "style.presets.importAsl";
constexpr std::string_view kGrdId = "gradient.presets.importGrd";
constexpr std::span<const std::string_view> kNoMenu{};

// Every key as it stands: each import reads them in its own order.
struct ImportArgs {
  // These point into the parameter object and own nothing, so that object must outlive them. A
  // null pointer is handled as a key that was not given. The values stay untyped because the
  // readers differ in strictness: a `data` of the wrong type is refused, a `replace` of the wrong
  // type counts as the default.
  const json::Value* path = nullptr;
  const json::Value* data = nullptr;
  const json::Value* group = nullptr;
  const json::Value* replace = nullptr;
  const json::Value* select = nullptr;
};
// The indices follow the order of the arrays in `decls`; reordering those without these tables
// would bind a key to the wrong member. Only this table fills `select`, so it stays null in the
// other imports.
const params::Field<ImportArgs> kAbrFields[] = {
    params::field<&ImportArgs::path>(decls::kAbr[0]),
    params::field<&ImportArgs::data>(decls::kAbr[1]),
    params::field<&ImportArgs::group>(decls::kAbr[2]),
    params::field<&ImportArgs::replace>(decls::kAbr[3]),
    params::field<&ImportArgs::select>(decls::kAbr[4])};
const params::Field<ImportArgs> kAslFields[] = {
    params::field<&ImportArgs::path>(decls::kAsl[0]),
    params::field<&ImportArgs::data>(decls::kAsl[1]),
    params::field<&ImportArgs::group>(decls::kAsl[2]),
    params::field<&ImportArgs::replace>(decls::kAsl[3])};
const params::Field<ImportArgs> kGrdFields[] = {
    params::field<&ImportArgs::path>(decls::kGrd[0]),
    params::field<&ImportArgs::data>(decls::kGrd[1]),
    params::field<&ImportArgs::group>(decls::kGrd[2]),
    params::field<&ImportArgs::replace>(decls::kGrd[3])};

// For faults in what the caller gave; file system errors go through EngineError::failed instead.
EngineError bad(std::string_view id, std::string message) {
  return EngineError::invalid_params(std::string(id), std::move(message));
}

// Folds A to Z only, whatever the locale: "Soft" equals "SOFT", but bytes outside ASCII must match
// exactly. The sizes are compared first because std::equal reads as many characters of `b` as `a`
// has.
bool same_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Standard base64 with blanks between the characters; "=" only in the last group.
std::optional<std::vector<std::uint8_t>> decode_data(std::string_view text) {
  std::string packed;
  packed.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') packed += c;
  // Padding fills the end of the last group only.
  const std::size_t pad = packed.find('=');
  // With blanks gone, "QQ==" has its first "=" at 2, and 2 + 4 is not below 4, so it passes.
  // "QQ==QQ==" fails as 6 < 8, and "Q=Q=" fails because a character follows the padding.
  if (pad != std::string::npos &&
      (pad + 4 < packed.size() || packed.find_first_not_of('=', pad) != std::string::npos))
    return std::nullopt;
  return corvanthel_paint::tile::b64_decode(packed);
}

// `data` wins over `path` whenever it is present: a faulty `data` is an error and never falls back
// to the file. A `path` that is blank or not a string counts as missing and ends in the last
// refusal.
Result<std::pair<std::vector<std::uint8_t>, std::string>> bytes_of(const ImportArgs& args,
                                                                   std::string_view id,
                                                                   std::string_view kind) {
  if (args.data != nullptr) {
    if (!args.data->is_string()) return std::unexpected(bad(id, "`data` must be a base64 string"));
    const std::string& text = args.data->as_string();
    // Checked on the raw text, blanks included, before anything is copied. The limit matches the
    // file limit: 536870912 bytes make 178956971 groups of three, the last one padded, and so
    // 715827884 characters.
    if (text.size() > kMaxDataChars) return std::unexpected(bad(id, "`data` is too large"));
    auto decoded = decode_data(text);
    if (!decoded) return std::unexpected(bad(id, "`data` is not valid base64"));
    return std::pair{std::move(*decoded), std::string()};
  }
  if (args.path != nullptr && args.path->is_string() &&
      !corvanthel_base::trim_unicode_whitespace(args.path->as_string()).empty()) {
    // Trimming served only to detect a blank path; the path is opened exactly as given, since a
    // file name may begin or end with a space.
    const std::string& path = args.path->as_string();
    std::error_code ec;
    // Asking for the size first refuses a huge file without reading it. The limit is passed to the
    // read again because the file can change between the two calls.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::unexpected(EngineError::failed(fmt::format("{}: {}", path, ec.message())));
    if (size > kMaxFileBytes)
      return std::unexpected(bad(id, fmt::format("{}: file too large ({} bytes)", path, size)));
    auto bytes = file_cmds::read_regular_file(path, kMaxFileBytes, "file too large");
    if (!bytes) return std::unexpected(EngineError::failed(fmt::format("{}: {}", path, bytes.error())));
    // The stem may become the group name, which has to be text, while the bytes of a file name
    // need not be valid UTF-8.
    return std::pair{std::move(*bytes), corvanthel_base::utf8_lossy(file_cmds::stem(path))};
  }
  return std::unexpected(bad(id, fmt::format("give `path` ({}) or `data` (base64)", kind)));
}

// The name comes from `group`, then from the file's stem, then from `fallback`, which serves
// `data` imports as they have no file name. A `group` that is given but blank or not a string is
// refused rather than skipped.
Result<std::string> group_of(const ImportArgs& args, std::string_view id,
                             const std::string& source, std::string_view fallback) {
  if (args.group != nullptr) {
    const std::string_view trimmed =
        args.group->is_string() ? corvanthel_base::trim_unicode_whitespace(args.group->as_string())
                                : std::string_view{};
    if (trimmed.empty()) return std::unexpected(bad(id, "`group` must be a non-empty string"));
    return std::string(trimmed);
  }
  if (!source.empty()) return source;
  return std::string(fallback);
}

// Only an explicit false turns replacing off; a missing value or one of another type means true.
bool replacing(const ImportArgs& args) {
  return !(args.replace != nullptr && args.replace->is_bool() && !args.replace->as_bool());
}

// Called after the style or gradient groups have changed. The brush import does not come through
// here; it stores its list with set_presets and raises its own counter.
void changed_presets(Session& session) {
  session.preset_state->revision += 1;
  session.prefs_revision += 1;
}

// ---- brushes ----

struct AbrDone {
  // What abr_work hands to abr_apply. The flags are already settled here, so applying needs
  // neither the parameters nor the file.
  std::string group;
  corvanthel_io::abr_map::AbrImport read;
  bool replace = true;
  bool select = false;
};

// Runs without the session, so it can only read and report. Argument errors also surface from
// here, because the command is registered without typed argument reading.
Result<AbrDone> abr_work(const json::Value& params, const JobCtx& ctx) {
  ctx.progress("Importing brushes", 0.0f);
  CORVANTHEL_TRY_ASSIGN(const ImportArgs args, params::read<ImportArgs>(kAbrId, params, kAbrFields));
  CORVANTHEL_TRY_ASSIGN(auto source, bytes_of(args, kAbrId, ".abr file"));
  CORVANTHEL_TRY_ASSIGN(std::string group, group_of(args, kAbrId, source.second, "Imported Brushes"));
  if (ctx.cancelled()) return std::unexpected(EngineError::cancelled());
  ctx.progress("", 0.05f);
  // The reader's progress from 0 to 1 is mapped onto the remaining 0.05 to 1. The lambda borrows
  // `source` and `group`, so `group` may be moved away only after the stage returns.
  auto read = ctx.stage("", 0.05f, 1.0f, [&](auto cancel, auto progress) {
    return corvanthel_io::abr_map::read_abr_with(source.first, group, cancel, progress);
  });
  if (!read) {
    // Cancelling can also make the reader fail, so this is asked first; otherwise a cancelled
    // import would be reported as a bad file.
    if (ctx.cancelled()) return std::unexpected(EngineError::cancelled());
    return std::unexpected(bad(kAbrId, to_string(read.error())));
  }
  return AbrDone{std::move(group), std::move(*read), replacing(args),
                 args.select != nullptr && args.select->is_bool() && args.select->as_bool()};
}

Result<json::Value> abr_apply(Session& session, AbrDone done) {
  // The presets a replace drops are left out of the copy rather than copied and erased: each
  // holds its sampled tip.
  const edit_menu_cmds::Presets& current = edit_menu_cmds::presets_of(session);
  // Shapes and patterns are carried over unchanged, since the whole set is stored again below.
  // Built-in brushes stay even when their group has the name being replaced.
  edit_menu_cmds::Presets presets{{}, current.shapes, current.patterns};
  std::vector<BrushPreset>& list = presets.brushes;
  list.reserve(current.brushes.size() + done.read.presets.size());
  for (const BrushPreset& p : current.brushes)
    if (!done.replace || p.group != done.group || p.builtin) list.push_back(p);
  // Names are gathered from the brushes that stay, across all groups. Dropped ones are not among
  // them, so importing the same library again with replace does not turn "Soft" into "Soft 2"
  // because of its own earlier copy.
  std::vector<std::string> taken;
  taken.reserve(list.size() + done.read.presets.size());
  for (const BrushPreset& p : list) taken.push_back(p.name);
  json::Array imported;
  std::optional<std::string> first;
  for (BrushPreset& preset : done.read.presets) {
    // Adding each name at once keeps the library's own duplicates apart: two brushes called "Soft"
    // become "Soft" and "Soft 2". The reply lists these final names.
    preset.name = unique(preset.name, taken);
    taken.push_back(preset.name);
    imported.emplace_back(preset.name);
    if (!first) first = preset.name;
    list.push_back(std::move(preset));
  }
  // Worked out before set_presets, because `list` refers into `presets`, which is moved there. The
  // first imported name was free when chosen and later ones avoid it, so the search finds that
  // brush and no older one.
  std::optional<BrushSettings> picked;
  if (done.select && first)
    for (const BrushPreset& p : list)
      if (same_ascii(p.name, *first)) {
        picked = BrushSettings::picked_over(p.brush, brush_cmds::current_brush(session));
        break;
      }
  edit_menu_cmds::set_presets(session, std::move(presets));
  session.tool.presets_revision += 1;
  // The settings are shared as const, so a new object takes their place; whoever still holds the
  // old pointer keeps the old values.
  if (picked) session.brush = std::make_shared<const BrushSettings>(std::move(*picked));
  json::Array warnings;
  for (const std::string& w : done.read.notices) warnings.emplace_back(w);
  // Taken before the reply is built: the braces are evaluated left to right, so by the "count"
  // entry the array has already been moved from.
  const std::size_t count = imported.size();
  return json::Object{{"group", done.group},
                      {"imported", std::move(imported)},
                      {"count", count},
                      {"version", done.read.version},
                      {"warnings", std::move(warnings)}};
}

Result<json::Value> import_abr(Session& session, const json::Value& params, const RunCtx& run) {
  // The job captures its own copy of the parameters, as the argument pointers read inside it must
  // not depend on the caller's object.
  return jobs::run(
      session, run, "Import Brushes", false,
      [params = json::Value(params)](JobCtx ctx) { return abr_work(params, ctx); }, abr_apply);
}

// ---- styles ----

Result<json::Value> import_asl(Session& session, const ImportArgs& args, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(auto source, bytes_of(args, kAslId, ".asl file"));
  CORVANTHEL_TRY_ASSIGN(const std::string group,
                        group_of(args, kAslId, source.second, "Imported Styles"));
  auto read = corvanthel_io::asl_map::read_asl(source.first);
  if (!read) return std::unexpected(bad(kAslId, to_string(read.error())));
  auto& [styles, patterns] = *read;
  if (styles.empty()) return std::unexpected(bad(kAslId, "the file holds no styles"));
  json::Array warnings;
  // Counted before the loop below moves the effects out. Such styles are still imported; they only
  // add a warning.
  const auto empty = std::count_if(styles.begin(), styles.end(), [](const auto& s) {
    return s.effects.empty() && !s.blend && !s.fill_opacity;
  });
  if (empty > 0) warnings.emplace_back(fmt::format("{} style(s) have no effects Ondrel can draw", empty));
  presets::Group<presets::styles::StylePreset> made{group, {}};
  // Starts empty, so style names are made unique within this import alone, unlike brush names,
  // which are compared with all brushes kept.
  std::vector<std::string> taken;
  json::Array imported;
  for (auto& style : styles) {
    presets::styles::StylePreset preset;
    preset.name = unique(style.name, taken);
    taken.push_back(preset.name);
    imported.emplace_back(preset.name);
    preset.effects = std::move(style.effects);
    preset.blend = style.blend;
    preset.fill_opacity = style.fill_opacity;
    made.items.push_back(std::move(preset));
  }
  // Read before the patterns are moved into the session.
  const std::size_t pattern_count = patterns.size();
  if (!patterns.empty()) pattern_cmds::attach_group(session, group, std::move(patterns));
  auto& groups = session.preset_state->styles;
  // Removes all groups with exactly this name, case included. The new group is appended, so a
  // replaced one moves to the end; without replace, groups of the same name stand side by side.
  if (replacing(args)) std::erase_if(groups, [&](const auto& g) { return g.name == group; });
  groups.push_back(std::move(made));
  changed_presets(session);
  const std::size_t count = imported.size();
  return json::Object{{"group", group},
                      {"imported", std::move(imported)},
                      {"count", count},
                      {"patterns", pattern_count},
                      {"warnings", std::move(warnings)}};
}

// ---- gradients ----

// An sRGB value clamped to 0..1, anything not finite as 0.
float unit(double v) { return std::isfinite(v) ? float(std::clamp(v, 0.0, 1.0)) : 0.0f; }

// `h` is in degrees, `s` and `v` run from 0 to 1. For 210, 0.5, 0.8: c is 0.4, h / 60 is 3.5, x is
// 0.2 and m is 0.4; sector 3 gives green x and blue c, so the result is 0.4, 0.6, 0.8.
presets::gradients::Rgb hsb_to_rgb(double h, double s, double v) {
  h = std::fmod(h, 360.0);
  // std::fmod keeps the sign of its input: -30 stays -30 and becomes 330 here.
  if (h < 0) h += 360.0;
  const double c = s * v;
  const double x = c * (1.0 - std::abs(std::fmod(h / 60.0, 2.0) - 1.0));
  const double m = v - c;
  double r = 0, g = 0, b = 0;
  // A tiny negative hue plus 360 can round to exactly 360, which would be sector 6. Clamped to 5
  // it has x = 0 and gives the same red as hue 0.
  switch (std::clamp(int(std::floor(h / 60.0)), 0, 5)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
  }
  return {unit(r + m), unit(g + m), unit(b + m)};
}

double srgb_encode(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// Goes from Lab through XYZ to linear RGB, then encodes. `l` runs from 0 to 100: with 100, 0, 0
// all three of fx, fy and fz are 1, and the rows sum to about 1.0001, 1.0000 and 0.9995, which is
// white after clamping.
presets::gradients::Rgb lab_to_rgb(double l, double a, double b) {
  const double fy = (l + 16.0) / 116.0, fx = fy + a / 500.0, fz = fy - b / 200.0;
  // The cube and the straight line meet at the threshold, both near 0.00886, so dark colours show
  // no step.
  const auto inverse = [](double t) {
    return t > 0.20689656 ? t * t * t : (t - 0.13793103) * 0.12841856;
  };
  const double x = 0.9642 * inverse(fx), y = inverse(fy), z = 0.8249 * inverse(fz);
  const double r = 3.1339 * x - 1.6169 * y - 0.4906 * z;
  const double g = -0.9788 * x + 1.9161 * y + 0.0335 * z;
  const double bl = 0.0719 * x - 0.2290 * y + 1.4052 * z;
  // Encoding would clamp an infinite component to 1; sent straight to unit it becomes 0, like NaN.
  if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(bl))
    return {unit(r), unit(g), unit(bl)};
  return {unit(srgb_encode(r)), unit(srgb_encode(g)), unit(srgb_encode(bl))};
}

// std::strong_order also places NaN, where a plain < would break the ordering std::stable_sort
// requires. Stability keeps stops at the same position in file order.
template <typename T>
void sort_total(std::vector<T>& stops) {
  std::stable_sort(stops.begin(), stops.end(), [](const T& a, const T& b) {
    return std::strong_order(a.position, b.position) < 0;
  });
}

Result<json::Value> import_grd(Session& session, const ImportArgs& args, const RunCtx&) {
  CORVANTHEL_TRY_ASSIGN(auto source, bytes_of(args, kGrdId, ".grd file"));
  CORVANTHEL_TRY_ASSIGN(const std::string group,
                        group_of(args, kGrdId, source.second, "Imported Gradients"));
  auto parsed = corvanthel_psd::grd::parse(source.first);
  if (!parsed)
    return std::unexpected(bad(
        kGrdId, fmt::format("not a readable Duruzuvaz gradient file: {}", to_string(parsed.error()))));
  auto [made, warnings] = convert_gradients(*parsed);
  // Checked before the session changes, so a library without usable gradients does not remove an
  // existing group of that name.
  if (made.empty())
    return std::unexpected(
        bad(kGrdId, "the file holds no gradients Ondrel can use (noise gradients only)"));
  json::Array imported;
  // Collected before `made` is moved into the group. Gradient names are taken as converted and may
  // repeat.
  for (const GradientPreset& p : made) imported.emplace_back(p.name);
  auto& groups = session.preset_state->gradients;
  if (replacing(args)) std::erase_if(groups, [&](const auto& g) { return g.name == group; });
  groups.push_back(presets::Group<GradientPreset>{group, std::move(made)});
  changed_presets(session);
  json::Array warning_texts;
  for (std::string& w : warnings) warning_texts.emplace_back(std::move(w));
  const std::size_t count = imported.size();
  return json::Object{{"group", group},
                      {"imported", std::move(imported)},
                      {"count", count},
                      {"warnings", std::move(warning_texts)}};
}

}  // namespace

Result<std::pair<std::vector<std::uint8_t>, std::string>> file_bytes(const json::Value& params,
                                                                     std::string_view id,
                                                                     std::string_view kind) {
  // The gradient table serves whatever `id` is passed, because bytes_of looks only at `path` and
  // `data`; `id` just labels the errors.
  CORVANTHEL_TRY_ASSIGN(const ImportArgs args, params::read<ImportArgs>(id, params, kGrdFields));
  return bytes_of(args, id, kind);
}

// The result is not added to `taken`; a caller naming several presets must do that itself. The
// number follows the whole wanted name: with "soft" and "Soft 2" taken, "Soft" gives "Soft 3", and
// "Soft 2" gives "Soft 2 2".
std::string unique(std::string_view wanted, const std::vector<std::string>& taken) {
  const auto free = [&](std::string_view name) {
    return std::none_of(taken.begin(), taken.end(),
                        [&](const std::string& t) { return same_ascii(t, name); });
  };
  if (free(wanted)) return std::string(wanted);
  for (std::uint64_t n = 2;; ++n) {
    std::string name = fmt::format("{} {}", wanted, n);
    if (free(name)) return name;
  }
}

StopColor stop_color(const corvanthel_psd::GrdStop& stop) {
  using Form = corvanthel_psd::GrdStop::Form;
  const auto& c = stop.color;
  switch (stop.form) {
    case Form::Rgb: return presets::gradients::Rgb{unit(c[0]), unit(c[1]), unit(c[2])};
    case Form::Hsb: return hsb_to_rgb(c[0], c[1], c[2]);
    case Form::Cmyk:
      // Each ink and black darken by multiplication: cyan 0.2 with black 0.5 leaves red 0.8 * 0.5
      // = 0.4.
      return presets::gradients::Rgb{unit((1.0 - c[0]) * (1.0 - c[3])),
                                      unit((1.0 - c[1]) * (1.0 - c[3])),
                                      unit((1.0 - c[2]) * (1.0 - c[3]))};
    case Form::Lab: return lab_to_rgb(c[0], c[1], c[2]);
    case Form::Gray: {
      // The value counts as ink, not light: 0.25 gives a grey of 0.75.
      const float v = unit(1.0 - c[0]);
      return presets::gradients::Rgb{v, v, v};
    }
    case Form::Foreground: return presets::gradients::Foreground{};
    // Leaves the switch for the return below, which also catches a form outside the enumerators.
    case Form::Background: break;
  }
  return presets::gradients::Background{};
}

std::pair<std::vector<GradientPreset>, std::vector<std::string>> convert_gradients(
    const std::vector<corvanthel_psd::GrdGradient>& gradients) {
  std::vector<GradientPreset> out;
  std::size_t skipped = 0;
  bool midpoints = false;
  for (std::size_t n = 0; n < gradients.size(); ++n) {
    const corvanthel_psd::GrdGradient& g = gradients[n];
    // A gradient needs at least two colour stops; those with fewer are left out and counted with
    // the noise gradients.
    if (g.noise || g.stops.size() < 2) {
      ++skipped;
      continue;
    }
    // Written as a negated <= so that a NaN midpoint is reported too. Up to about 0.01 off the
    // middle passes: 0.495 is silent, 0.52 warns. Skipped gradients never get here.
    for (const auto& s : g.stops) midpoints |= !(std::abs(s.midpoint - 0.5f) <= 0.01f);
    for (const auto& s : g.transparency) midpoints |= !(std::abs(s.midpoint - 0.5f) <= 0.01f);
    GradientPreset preset;
    for (const auto& s : g.stops) preset.stops.push_back({s.location, stop_color(s)});
    sort_total(preset.stops);
    for (const auto& t : g.transparency) preset.opacity.push_back({t.location, t.opacity});
    sort_total(preset.opacity);
    // Fully opaque gradients are stored with an empty opacity list, whether the file gave no
    // opacity stops or only solid ones.
    if (std::all_of(preset.opacity.begin(), preset.opacity.end(),
                    [](const auto& o) { return o.opacity >= 1.0f; }))
      preset.opacity.clear();
    const std::string_view name = corvanthel_base::trim_unicode_whitespace(g.name);
    // The number is the place in the file, skipped gradients included: an unnamed third gradient
    // is "Gradient 3" even if the first was left out.
    preset.name = name.empty() ? fmt::format("Gradient {}", n + 1) : std::string(name);
    out.push_back(std::move(preset));
  }
  std::vector<std::string> warnings;
  if (skipped > 0)
    warnings.push_back(fmt::format("{} noise gradients are not supported and were skipped", skipped));
  if (midpoints)
    warnings.emplace_back("colour and opacity midpoints other than 50 % are drawn at 50 %");
  return {std::move(out), std::move(warnings)};
}

// The brush entry takes import_abr directly, as its job reads the raw parameters; the other two
// get their ImportArgs from typed_run, with the field table that matches their declarations.
std::vector<CommandSpec> specs() {
  return {
      {kAbrId, "Import Brushes…", kNoMenu, kDeclared, brush_cmds::always, import_abr,
       std::nullopt, true, decls::kAbr},
      {kGrdId, "Import Gradients…", kNoMenu, kDeclared, brush_cmds::always,
       params::typed_run<kGrdFields, import_grd>, std::nullopt, true, decls::kGrd},
      {kAslId, "Import Styles…", kNoMenu, kDeclared, brush_cmds::always,
       params::typed_run<kAslFields, import_asl>, std::nullopt, true, decls::kAsl},
  };
}

}  // namespace corvanthel_engine::preset_import_cmds
