// Dotted preference paths: lookup and assignment in the preferences' JSON form, the checks of
// a single changed preference, and reset to the defaults. Every change is made on the JSON
// form and read back whole, so a record is replaced completely or not at all.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "corvanthel_base/float_text.hpp"
#include "corvanthel_engine/prefs.hpp"

namespace corvanthel_engine::prefs {

namespace {

// The dot is part of the prefix, so "shortcuts" alone names the whole map and not a key in it.
constexpr std::string_view kShortcutsPrefix = "shortcuts.";
constexpr std::string_view kMenuColorsPrefix = "menus.colors.";

struct RangeRow {
  std::string_view path;
  double min;
  double max;
};
// Both ends are allowed values. A path without a row has no bounds, and `set` then leaves its
// value to the read back.
constexpr RangeRow kRanges[] = {
    {"type.recentFonts", 0, 50},
    {"export.jpegQuality", 1, 100},
    {"unitsAndRulers.gutter", 0, 10000},
    {"rawDefaults.resolution", 1, 10000},
    {"performance.cacheLevels", 1, 8},
    {"integrations.controlPort", 0, 65535},
    {"performance.memoryUsageMb", 256, 1048576},
    {"performance.historyStates", 1, 1000},
    {"performance.cacheTileSize", 256, 16384},
    {"performance.effectCacheMb", 16, 65536},
    {"unitsAndRulers.columnWidth", 0, 10000},
    {"fileHandling.autosaveMinutes", 1, 240},
    {"fileHandling.recentFileCount", 0, 100},
    {"unitsAndRulers.printResolution", 1, 10000},
    {"unitsAndRulers.screenResolution", 1, 10000},
    {"guidesGridAndSlices.subdivisions", 1, 100},
    {"guidesGridAndSlices.gridlineEvery", 0.001, 10000},
    {"transparencyAndGamut.gamutWarningOpacity", 1, 100},
};

struct ChoiceRow {
  std::string_view path;
  std::span<const std::string_view> texts;
};
// Each row borrows its enum's own texts, which `set` both tests against and lists in its message.
const ChoiceRow kChoices[] = {
    {"general.colorPicker", enum_texts<ColorPicker>()},
    {"general.imageInterpolation", enum_texts<Interpolation>()},
    {"interface.theme", enum_texts<Theme>()},
    {"interface.canvasColor", enum_texts<CanvasColor>()},
    {"interface.canvasBorder", enum_texts<CanvasBorder>()},
    {"interface.uiScale", enum_texts<UiScale>()},
    {"interface.uiFontSize", enum_texts<UiFontSize>()},
    {"tools.rightClickWithPaintingTools", enum_texts<RightClickPaint>()},
    {"historyLog.destination", enum_texts<LogDestination>()},
    {"historyLog.detail", enum_texts<LogDetail>()},
    {"fileHandling.imagePreviews", enum_texts<Ask>()},
    {"fileHandling.maximizePsdCompatibility", enum_texts<Ask>()},
    {"export.quickExportFormat", enum_texts<QuickExportFormat>()},
    {"export.quickExportLocation", enum_texts<ExportLocation>()},
    {"export.metadata", enum_texts<ExportMetadata>()},
    {"performance.gpuBackend", enum_texts<GpuBackend>()},
    {"performance.renderingMode", enum_texts<RenderingMode>()},
    {"cursors.painting", enum_texts<PaintingCursor>()},
    {"cursors.other", enum_texts<OtherCursor>()},
    {"transparencyAndGamut.gridSize", enum_texts<CheckerSize>()},
    {"transparencyAndGamut.gridColors", enum_texts<CheckerColors>()},
    {"unitsAndRulers.rulers", enum_texts<Unit>()},
    {"unitsAndRulers.typeUnits", enum_texts<TypeUnit>()},
    {"unitsAndRulers.pointSize", enum_texts<PointSize>()},
    {"guidesGridAndSlices.guideStyle", enum_texts<LineStyle>()},
    {"guidesGridAndSlices.gridStyle", enum_texts<LineStyle>()},
    {"guidesGridAndSlices.gridUnit", enum_texts<Unit>()},
    {"type.textEngine", enum_texts<TextEngine>()},
    {"type.fontPreview", enum_texts<FontPreview>()},
    {"rawDefaults.colorSpace", enum_texts<RawColorSpace>()},
    {"rawDefaults.bitDepth", enum_texts<RawDepth>()},
    {"rawDefaults.sharpenFor", enum_texts<RawSharpen>()},
};

// Matched against the last part of a path, whatever section it is in; see is_color.
constexpr std::string_view kColorKeys[] = {
    "gridColor",       "guideColor",        "sliceColor",        "customDark",       "customLight",
    "smartGuideColor", "canvasCustomColor", "brushPreviewColor", "gamutWarningColor"};

// The key below "shortcuts" or "menus.colors" named by the rest of `path`, with the parent
// path; none for any other path.
std::optional<std::pair<std::string_view, std::string_view>> map_key(std::string_view path) {
  // All that follows the prefix is one key, dots included: "shortcuts.file.save" gives the parent
  // "shortcuts" and the key "file.save". Splitting at each dot would look for an object "file"
  // instead.
  if (path.starts_with(kShortcutsPrefix))
    return std::pair{std::string_view("shortcuts"), path.substr(kShortcutsPrefix.size())};
  if (path.starts_with(kMenuColorsPrefix))
    return std::pair{std::string_view("menus.colors"), path.substr(kMenuColorsPrefix.size())};
  return std::nullopt;
}

// The parts are views into `path`, which must outlive them. "a..b" gives "a", "", "b" with
// `keep_empty` and "a", "b" without; an empty path gives one empty part or none.
std::vector<std::string_view> split(std::string_view path, bool keep_empty) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    const std::string_view segment =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (keep_empty || !segment.empty()) out.push_back(segment);
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// Walks `segments` from `root` through objects only.
template <typename V>
V* walk(V& root, std::span<const std::string_view> segments) {
  // With no segments the root itself is the answer, which set_path relies on for a path of a
  // single part. The result points into the tree, so writing through it changes `root`.
  V* at = &root;
  for (std::string_view segment : segments) {
    if (!at->is_object()) return nullptr;
    at = at->as_object().find(segment);
    if (!at) return nullptr;
  }
  return at;
}

std::string unknown(std::string_view path) { return fmt::format("unknown preference `{}`", path); }

// A change the record refuses: failed, with why.
std::unexpected<EngineError> refuse(std::string why) {
  return std::unexpected(EngineError::failed(std::move(why)));
}

std::string joined(std::span<const std::string_view> texts) {
  std::string out;
  for (std::string_view t : texts) {
    if (!out.empty()) out += '|';
    out += t;
  }
  return out;
}

// From 1 to 16 ASCII letters, digits or hyphens: "auto" and "pt-BR" pass, "pt_BR" does not. The
// form alone is tested, not whether such a language exists.
bool is_language_code(const json::Value& v) {
  if (!v.is_string()) return false;
  const std::string& s = v.as_string();
  if (s.empty() || s.size() > 16) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// For numbers only: any kind but the two integer ones is read as a float, so callers test
// is_number first.
double number_of(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::UInt: return static_cast<double>(v.as_uint());
    case json::Kind::Int: return static_cast<double>(v.as_int());
    default: return v.as_float();
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

const json::Value* get_path(const json::Value& root, std::string_view path) {
  if (path.empty()) return &root;
  if (auto key = map_key(path)) {
    // Neither parent path starts with a map prefix, as the final dot is missing, so this goes one
    // level deep and no further.
    const json::Value* parent = get_path(root, key->first);
    if (!parent || !parent->is_object()) return nullptr;
    return parent->as_object().find(key->second);
  }
  // Empty parts are kept so that a stray dot is not overlooked: "a..b" looks for a member with an
  // empty name and does not fall back to "a.b".
  const std::vector<std::string_view> segments = split(path, true);
  return walk(root, std::span<const std::string_view>(segments));
}

// Every refusal comes before the first write, so `root` is unchanged when this fails.
Result<void> set_path(json::Value& root, std::string_view path, json::Value value) {
  if (auto key = map_key(path)) {
    const std::vector<std::string_view> parents = split(key->first, true);
    json::Value* parent = walk(root, std::span<const std::string_view>(parents));
    if (!parent) return refuse(unknown(path));
    if (!parent->is_object()) return refuse(fmt::format("`{}` is not a map", key->first));
    // These two maps take any key, so a new one is added without a check against known names.
    parent->as_object().insert_or_assign(key->second, std::move(value));
    return {};
  }
  // Unlike in get_path, empty parts are dropped here: "a..b" sets "a.b", and "." has no parts left
  // and is refused.
  const std::vector<std::string_view> segments = split(path, false);
  if (segments.empty()) return refuse("empty path");
  // All parts but the last lead to the object that holds the member.
  json::Value* holder =
      walk(root, std::span<const std::string_view>(segments).first(segments.size() - 1));
  if (!holder) return refuse(unknown(path));
  if (!holder->is_object()) return refuse(fmt::format("`{}` is not inside a section", path));
  json::Object& object = holder->as_object();
  // A member that exists is replaced whatever its kind was; whether the new value fits is for the
  // caller to find out.
  if (json::Value* member = object.find(segments.back())) {
    *member = std::move(value);
    return {};
  }
  // Elsewhere a missing name is an error rather than a new member. Paths that slip past map_key
  // but split into the same parts may still add one, such as "menus..colors.x".
  const bool may_create =
      segments.front() == "shortcuts" ||
      (segments.size() == 3 && segments[0] == "menus" && segments[1] == "colors");
  if (!may_create) return refuse(unknown(path));
  object.insert_or_assign(segments.back(), std::move(value));
  return {};
}

std::optional<std::pair<double, double>> range(std::string_view path) {
  for (const RangeRow& row : kRanges)
    if (row.path == path) return std::pair{row.min, row.max};
  return std::nullopt;
}

std::optional<std::span<const std::string_view>> choices(std::string_view path) {
  for (const ChoiceRow& row : kChoices)
    if (row.path == path) return row.texts;
  return std::nullopt;
}

bool is_color(std::string_view path) {
  // Shortcut ids and menu keys are free text that may end like a colour's name, as in
  // "shortcuts.view.gridColor", so they are ruled out before the last part is compared.
  if (choices(path) || path.starts_with(kShortcutsPrefix) || path.starts_with("menus."))
    return false;
  const std::size_t dot = path.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? path : path.substr(dot + 1);
  return std::find(std::begin(kColorKeys), std::end(kColorKeys), last) != std::end(kColorKeys);
}

// Blanks around the text and any number of leading '#' are dropped, then six digits must remain: "
// #FF8000 " gives 255, 128, 0, while "#fff" gives nothing.
std::optional<Rgb8> parse_hex(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint8_t channels[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = hex_digit(text[2 * i]);
    const int lo = hex_digit(text[2 * i + 1]);
    // Tested before the digits are combined, as hex_digit marks any other character with -1.
    if (hi < 0 || lo < 0) return std::nullopt;
    channels[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Rgb8{channels[0], channels[1], channels[2]};
}

// Checks the value by its path first, for messages that name the preference and its limits, then
// makes the change on the JSON form and reads the whole record back. A refusal at any step leaves
// this record as it was.
Result<void> Preferences::set(std::string_view path, json::Value value) {
  const bool shortcut_path = path.starts_with(kShortcutsPrefix);
  if (shortcut_path) {
    const std::string_view id = path.substr(kShortcutsPrefix.size());
    // Null removes the entry, so `shortcut` gives its fallback again; an id with no entry is no
    // error.
    if (value.is_null()) {
      if (auto it = shortcuts.find(id); it != shortcuts.end()) shortcuts.erase(it);
      return {};
    }
    // An empty text is stored as it is, since it means that the command has no shortcut. Others
    // are stored in their normal form.
    if (value.is_string() && !value.as_string().empty()) {
      auto normal = normalize_shortcut(value.as_string());
      if (!normal) return refuse(fmt::format("`{}` is not a valid shortcut", value.as_string()));
      value = json::Value(std::move(*normal));
    }
  }
  // Null for this one preference passes by the checks below, which would ask for one of the texts;
  // the read back decides on it.
  if (!(path == "performance.renderingMode" && value.is_null())) {
    if (auto texts = choices(path)) {
      if (!value.is_string())
        return refuse(fmt::format("`{}` must be one of {}", path, joined(*texts)));
      if (std::find(texts->begin(), texts->end(), value.as_string()) == texts->end())
        return refuse(fmt::format("`{}` must be one of {} (got `{}`)", path, joined(*texts),
                                  value.as_string()));
    }
    if (path == "interface.language" && !is_language_code(value))
      return refuse("`interface.language` must be `auto` or a language code such as `en` or `ja`");
    if (auto bounds = range(path)) {
      if (!value.is_number()) return refuse(fmt::format("`{}` must be a number", path));
      const double n = number_of(value);
      // Written as a negated "inside", so that NaN is refused too. For "performance.cacheLevels"
      // with bounds 1 and 8, 8 passes and 9 is refused.
      if (!(bounds->first <= n && n <= bounds->second))
        return refuse(fmt::format(
            "`{}` must be within {}..{} (got {})", path, corvanthel_base::float_text(bounds->first),
            corvanthel_base::float_text(bounds->second), corvanthel_base::float_text(n)));
    }
    if (is_color(path) && !(value.is_string() && parse_hex(value.as_string())))
      return refuse(fmt::format("`{}` must be a #rrggbb colour", path));
    // Null and texts were dealt with above, so this catches values such as numbers and objects.
    if (shortcut_path && !value.is_string())
      return refuse(
          fmt::format("shortcut for `{}` must be a string", path.substr(kShortcutsPrefix.size())));
  }
  // The change is made on a copy, and the record is replaced only once that copy has been read
  // back without error.
  json::Value form = to_json();
  if (auto done = set_path(form, path, std::move(value)); !done) return done;
  auto read = read_preferences(form);
  if (!read)
    return refuse(fmt::format("invalid value for `{}`: {}", path, to_string(read.error())));
  *this = std::move(*read);
  return {};
}

Result<void> Preferences::reset(std::optional<std::string_view> path) {
  // No path and an empty path both reset everything, shortcuts included.
  if (!path || path->empty()) {
    *this = Preferences{};
    return {};
  }
  const json::Value defaults = Preferences{}.to_json();
  // The path may name a whole section, whose default object then replaces the current one. A path
  // that the defaults lack is refused as unknown.
  const json::Value* initial = get_path(defaults, *path);
  if (!initial) return refuse(unknown(*path));
  // Emptied directly, without the way through JSON that other paths take.
  if (*path == "shortcuts") {
    shortcuts.clear();
    return {};
  }
  json::Value form = to_json();
  // Goes straight to set_path, without the checks of `set`, as the value comes from the defaults.
  if (auto done = set_path(form, *path, *initial); !done) return done;
  auto read = read_preferences(form);
  if (!read) return std::unexpected(std::move(read.error()));
  *this = std::move(*read);
  return {};
}

// A stored text wins over the fallback, and a stored empty one means none: with the fallback
// "Ctrl+K", an id stored as "" gives nothing, while an id with no entry gives "Ctrl+K".
std::optional<std::string> Preferences::shortcut(std::string_view id,
                                                 std::optional<std::string_view> fallback) const {
  if (auto it = shortcuts.find(id); it != shortcuts.end()) {
    if (it->second.empty()) return std::nullopt;
    return it->second;
  }
  if (fallback) return std::string(*fallback);
  return std::nullopt;
}

}  // namespace corvanthel_engine::prefs
