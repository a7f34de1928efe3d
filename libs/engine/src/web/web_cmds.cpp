// The web command family: Save for Web, Export Preferences, Quick Export and Image Assets, the
// image assets written from layer names, and the scanner-import record.
#include "corvanthel_engine/web_cmds.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "automate/automate_cmds.hpp"
#include "core/typed_run.hpp"
#include "corvanthel_base/utf8.hpp"
#include "corvanthel_compose/compose.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/interface_support.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "file/file_cmds.hpp"
#include "layer/run_and_wait.hpp"
#include "web/web_output.hpp"
#include "web/web_params.hpp"

namespace corvanthel_engine::web_cmds {

namespace {

constexpr std::string_view kFileExport[] = {"File", "Export"};
constexpr std::string_view kFileGenerate[] = {"File", "Generate"};
constexpr std::string_view kFileImport[] = {"File", "Import"};

// Returns a view into the caller's text, so the result must not outlive that text. An all-blank
// input comes back empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                           text.front() == '\r' || text.front() == '\f' || text.front() == '\v'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                           text.back() == '\r' || text.back() == '\f' || text.back() == '\v'))
    text.remove_suffix(1);
  return text;
}
// Tests the same six characters that trim strips. Keep the two in step, since parse_size cuts
// words with this one and cleans the remainder with the other.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Only the bytes A to Z change, whatever the locale, so UTF-8 sequences pass through and the
// length stays the same. parse_asset_name relies on that length when it takes offsets in the
// lowered extension back to the original text.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A view over the string's own storage: the string must stay alive and unchanged while the span is
// in use.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// An unsigned 32-bit number of decimal digits after an optional "+"; none otherwise.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // A lone "+" is empty by now and counts as no number.
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + std::uint64_t(c - '0');
    // Testing after each digit keeps the 64-bit sum from wrapping: the largest value that passes,
    // times ten plus nine, still fits. A number too large is refused, not capped.
    if (n > 4294967295ull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

// The quality text after "jpg" or "jpeg": 0 for no quality, 1..100 for a quality, -1 for a text
// that makes the piece no asset.
int quality_of(std::string_view text) {
  text = trim(text);
  if (text.empty()) return 0;
  // With a percent sign the number is the quality itself, held to 1..100: "0%" gives 1 and "250%"
  // gives 100. It can't give 0, which is the answer for no quality.
  if (text.back() == '%') {
    const auto n = read_u32(text.substr(0, text.size() - 1));
    if (!n) return -1;
    return static_cast<int>(std::clamp<std::uint32_t>(*n, 1, 100));
  }
  const auto n = read_u32(text);
  if (!n) return -1;
  // A bare number counts in tens, up to 10: "8" gives 80, "0" gives 10 and "75" is capped at 10,
  // so it gives 100.
  return *n == 0 ? 10 : static_cast<int>(std::min<std::uint32_t>(*n, 10) * 10);
}

// The settings an asset kind is written with.
WebSettings asset_settings(std::string_view kind, std::optional<std::uint8_t> quality) {
  WebSettings s;
  s.metadata = WebMetadata::None;
  s.convert_to_srgb = true;
  if (kind == "png8" || kind == "gif") {
    s.format = kind == "gif" ? WebFormat::Gif : WebFormat::Png8;
    s.dither = WebDither::None;
    s.matte.reset();
  } else if (kind == "jpg") {
    s.format = WebFormat::Jpeg;
    // parse_asset_name leaves the quality unset for a plain "jpg" or "jpeg", which ends up here as
    // 90.
    s.quality = quality.value_or(90);
  } else if (kind == "png24") {
    s.format = WebFormat::Png24;
    s.transparency = false;
  } else {
    // Both "png32" and "webp" arrive here. For webp the settings only shape the document in
    // web_document; write_asset then saves it through save_doc and not through optimize.
    s.format = WebFormat::Png24;
    s.matte.reset();
  }
  return s;
}

// A pixel size rounded to a whole number of at least 1: 0.3 gives 1 and 24.5 gives 25. NaN also
// gives 1, because std::max keeps its first argument when the comparison is false. Infinity
// becomes a null value.
json::Value size_number(double v) {
  const double r = std::max(1.0, std::round(v));
  return std::isfinite(r) ? json::Value(r) : json::Value();
}

// True when one part between separators is exactly ".." or the text starts with a separator. Both
// "/" and "\" separate parts on every platform. "a/../b.png" is true, while "a..b.png" is false
// because no whole part is "..".
bool leaves_folder(std::string_view relative) {
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t cut = relative.find_first_of("/\\", start);
    const std::string_view part = relative.substr(
        start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    if (part == "..") return true;
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  return !relative.empty() && (relative.front() == '/' || relative.front() == '\\');
}

// One asset written: its path, or the failure's text.
Result<std::string> write_asset(const Document& document, LayerId layer, const AssetSpec& spec,
                                const AssetDefault& def, std::string_view folder) {
  const auto dot = spec.name.rfind('.');
  const std::string stem = dot == std::string::npos ? spec.name : spec.name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string("png") : spec.name.substr(dot + 1);
  const std::string relative = def.folder + stem + def.suffix + "." + ext;
  // The test runs on the joined path, since the folder and the stem both come from layer names and
  // either may hold separators. It comes before any rendering or writing.
  if (leaves_folder(relative))
    return std::unexpected(EngineError::failed(
        fmt::format("`{}` would be written outside the assets folder", relative)));
  CORVANTHEL_TRY(fits_for_web(document, "generating image assets"));
  CORVANTHEL_TRY_ASSIGN(const Document own, layer_menu_cmds::layer_document(document, layer));
  // The sizes below start from the layer's own document, not from the whole canvas.
  const double w0 = own.size.width;
  const double h0 = own.size.height;
  double w = w0;
  double h = h0;
  // A single given side keeps the proportions: a 200 x 100 layer with width 50 gets height 50 *
  // 100 / 200 = 25. With both sides given the proportions may change.
  if (spec.width) {
    w = *spec.width;
    h = spec.height ? *spec.height : *spec.width * h0 / w0;
  } else if (spec.height) {
    w = *spec.height * w0 / h0;
    h = *spec.height;
  } else {
    // The scale counts only when neither side is given; no size at all means the layer's own size.
    const double s = spec.scale.value_or(1.0);
    w = w0 * s;
    h = h0 * s;
  }
  // The default's scale multiplies what the asset asked for: 50 x 25 under a 200% default becomes
  // 100 x 50.
  if (def.scale) {
    w *= *def.scale;
    h *= *def.scale;
  }
  // A side given by the default replaces the asset's size and keeps only its proportions: 100 x 50
  // under a default width of 300 becomes 300 x 150. The new height is worked out before w is
  // overwritten, since it needs the old w. parse_size sets a scale or sides, not both, so one
  // default never uses this step and the scale above together.
  if (def.width) {
    const double dh = def.height ? *def.height : *def.width * h / w;
    w = *def.width;
    h = dh;
  } else if (def.height) {
    w = *def.height * w / h;
    h = *def.height;
  }
  json::Object size;
  size.insert_or_assign("width", size_number(w));
  size.insert_or_assign("height", size_number(h));
  const WebSettings settings = asset_settings(spec.kind, spec.quality);
  CORVANTHEL_TRY_ASSIGN(const WebDocument prepared,
                        web_document(own, json::Value(std::move(size)), settings));
  const std::string path = file_cmds::join(folder, relative);
  const Document& doc = *prepared.document;
  if (spec.kind == "webp") {
    // Only success matters here: warnings from the save are dropped, whereas quick_export returns
    // them.
    CORVANTHEL_TRY(file_cmds::save_doc(doc, path));
    return path;
  }
  // The size is read back from the prepared document, so the rectangle and the row length match
  // what is rendered, whatever w and h were before rounding.
  const auto W = static_cast<std::int32_t>(doc.size.width);
  const auto H = static_cast<std::int32_t>(doc.size.height);
  const Rect whole{0, 0, W, H};
  const auto composite = corvanthel_compose::render_tiled(doc, whole, 256);
  // The two nullopt arguments stand where quick_export passes the ICC profile and the XMP text; an
  // asset is encoded with neither.
  CORVANTHEL_TRY_ASSIGN(const Optimized o,
                        optimize(composite.pixels, std::size_t(W), whole, settings, std::nullopt,
                                 std::nullopt, doc.resolution_dpi, false));
  CORVANTHEL_TRY(file_cmds::write_file(path, o.bytes));
  return path;
}

// What Image Assets reads.
struct AssetArgs {
  // Kept as the raw value so that image_assets can tell a real true or false from a missing or
  // non-boolean `on`, which toggles instead.
  const json::Value* on = nullptr;
  std::optional<std::string> dir;
};
const params::Field<AssetArgs> kAssetFields[] = {
    params::field<&AssetArgs::on>(decls::kOn),
    params::field<&AssetArgs::dir>(decls::kAssetsDir),
};

// What Quick Export reads: only the path.
struct QuickArgs {
  std::optional<std::string> path;
};
const params::Field<QuickArgs> kQuickFields[] = {
    params::field<&QuickArgs::path>(decls::kQuickPath),
};

// This and the next three functions fit the public functions to the signature the command table
// needs; the run context is not used.
Result<json::Value> run_save_for_web(Session& session, const json::Value& params, const RunCtx&) {
  return save_for_web(session, params);
}
Result<json::Value> run_export_preferences(Session& session, const json::Value& params,
                                           const RunCtx&) {
  return export_preferences(session, params);
}
Result<json::Value> run_quick_export(Session& session, const json::Value& params, const RunCtx&) {
  return quick_export(session, params);
}
Result<json::Value> run_image_assets(Session& session, const json::Value& params, const RunCtx&) {
  return image_assets(session, params);
}
// Answers with success and `available` false instead of an error, and reads neither the session
// nor the parameters, so it needs no open document.
Result<json::Value> run_wia(Session&, const json::Value&, const RunCtx&) {
  json::Object out;
  out.insert_or_assign("available", json::Value(false));
  out.insert_or_assign("devices", json::Value(json::Array{}));
  out.insert_or_assign(
      "note", json::Value(std::string("WIA scanner/camera import is available on Windows only")));
  return json::Value(std::move(out));
}

}  // namespace

// Splits a leading size from a layer-name piece, trying three forms in order: "50% rest", "100x50
// rest" and "100 x 50 rest". The first that fits wins and the remainder goes to `rest`. If none
// fits, all the trimmed text is `rest` and no size is set, so a name that merely starts with a
// digit stays whole. `resolution` is handed to unit_px with each side.
AssetSize parse_size(std::string_view piece, double resolution) {
  const std::string_view text = trim(piece);
  AssetSize out;
  std::size_t blank = 0;
  while (blank < text.size() && !is_blank(text[blank])) ++blank;
  const std::string_view token = text.substr(0, blank);
  const std::string_view after = trim(text.substr(blank));
  if (!token.empty() && token.back() == '%') {
    const auto n = read_decimal(token.substr(0, token.size() - 1));
    // A zero or negative percentage is not a size: "0% a.png" falls through the later forms and
    // stays whole in `rest`.
    if (n && *n > 0.0) {
      out.scale = *n / 100.0;
      out.rest = std::string(after);
      return out;
    }
  }
  const std::size_t x = token.find_first_of("xX");
  // There must be text on both sides of the first "x", so a word such as "box" isn't split.
  if (x != std::string_view::npos && x > 0 && x + 1 < token.size()) {
    const UnitPx a = unit_px(token.substr(0, x), resolution);
    const UnitPx b = unit_px(token.substr(x + 1), resolution);
    if (a.kind != UnitPx::Kind::Invalid && b.kind != UnitPx::Kind::Invalid) {
      // A side that unit_px accepts as something other than a length stays unset, and write_asset
      // then derives it from the other side. If neither side is a length, the size words are
      // consumed but no size is set.
      if (a.kind == UnitPx::Kind::Length) out.width = a.pixels;
      if (b.kind == UnitPx::Kind::Length) out.height = b.pixels;
      out.rest = std::string(after);
      return out;
    }
  }
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && is_blank(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !is_blank(text[j])) ++j;
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j;
  }
  // The spaced form needs four words: width, a lone "x", height and at least one word for what
  // follows.
  if (words.size() >= 4 && (words[1] == "x" || words[1] == "X")) {
    const UnitPx a = unit_px(words[0], resolution);
    const UnitPx b = unit_px(words[2], resolution);
    if (a.kind != UnitPx::Kind::Invalid && b.kind != UnitPx::Kind::Invalid) {
      if (a.kind == UnitPx::Kind::Length) out.width = a.pixels;
      if (b.kind == UnitPx::Kind::Length) out.height = b.pixels;
      out.rest = std::string(text.substr(text.find(words[3])));
      return out;
    }
  }
  out.rest = std::string(text);
  return out;
}

// Each piece between "+" and "," may be one asset, so "a.png, 50% b.jpg8" gives a.png at full size
// and b.jpg at half size with quality 80. A piece without a known extension is skipped without an
// error, which is why an ordinary layer name gives an empty list.
std::vector<AssetSpec> parse_asset_name(std::string_view name, double resolution) {
  std::vector<AssetSpec> out;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t cut = name.find_first_of("+,", start);
    const std::string_view piece =
        name.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    // After the last piece, start goes one past the end to stop the loop. A trailing separator
    // gives one more, empty piece, which the dot test below drops.
    start = cut == std::string_view::npos ? name.size() + 1 : cut + 1;
    const AssetSize size = parse_size(piece, resolution);
    const std::string_view rest = trim(size.rest);
    const std::size_t dot = rest.rfind('.');
    // The last dot counts, so "a.b.png" has the stem "a.b". A piece with nothing before or after
    // that dot, such as ".png" or "a.", is no asset.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size()) continue;
    const std::string ext = ascii_lower(rest.substr(dot + 1));
    AssetSpec spec{size.scale, size.width, size.height, {}, {}, std::nullopt};
    std::string canonical;
    if (ext == "png" || ext == "png32") {
      spec.kind = "png32";
      canonical = "png";
    } else if (ext == "png24" || ext == "png8" || ext == "gif" || ext == "webp") {
      spec.kind = ext;
      // The digits choose the kind but don't reach the file name: "a.png8" is encoded as png8 and
      // written as "a.png".
      canonical = ext == "png24" || ext == "png8" ? "png" : ext;
    } else if (ext.starts_with("jpeg") || ext.starts_with("jpg")) {
      // A prefix test, because the quality follows directly, as in "jpg8" or "jpeg60%". Which
      // spelling was used is remembered so that the file keeps it.
      const bool long_form = ext.starts_with("jpeg");
      // The quality text keeps its own letter case; only its digits and signs count.
      const std::string_view quality_text = rest.substr(dot + 1 + (long_form ? 4 : 3));
      const int quality = quality_of(quality_text);
      // Text after "jpg" that isn't a quality, as in "a.jpgx", drops this piece only; the pieces
      // after it are still read.
      if (quality < 0) continue;
      spec.kind = "jpg";
      if (quality > 0) spec.quality = static_cast<std::uint8_t>(quality);
      canonical = long_form ? "jpeg" : "jpg";
    } else {
      continue;
    }
    // The stem keeps its letter case while the extension becomes lower case: "Icon.PNG" is written
    // as "Icon.png".
    spec.name = std::string(rest.substr(0, dot)) + "." + canonical;
    out.push_back(std::move(spec));
  }
  return out;
}

// No value means the layer is not a defaults layer; an empty list means it is one but sets
// nothing. generate_assets treats the two differently. "default 200% hi/@2x" gives one entry with
// scale 2, folder "hi/" and suffix "@2x".
std::optional<std::vector<AssetDefault>> parse_defaults(std::string_view name, double resolution) {
  const std::string_view text = trim(name);
  constexpr std::string_view kWord = "default";
  if (!text.starts_with(kWord)) return std::nullopt;
  // The word must end the name or be followed by a blank, so "default-icon.png" is still read as
  // an asset name. The match is case-sensitive.
  if (text.size() > kWord.size() && !is_blank(text[kWord.size()])) return std::nullopt;
  const std::string_view body = text.substr(kWord.size());
  std::vector<AssetDefault> out;
  std::size_t start = 0;
  while (start <= body.size()) {
    const std::size_t cut = body.find_first_of("+,", start);
    const std::string_view piece =
        body.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    start = cut == std::string_view::npos ? body.size() + 1 : cut + 1;
    const AssetSize size = parse_size(piece, resolution);
    const std::string_view rest = trim(size.rest);
    // Blank pieces are dropped, so a bare "default" gives the empty list. A piece with only a size
    // is kept and writes with no folder or suffix.
    if (!size.scale && !size.width && !size.height && rest.empty()) continue;
    AssetDefault d{size.scale, size.width, size.height, {}, {}};
    const std::size_t slash = rest.rfind('/');
    if (slash == std::string_view::npos) {
      d.suffix = std::string(rest);
    } else {
      // The slash stays with the folder because write_asset simply joins folder, stem and suffix.
      // Without a slash the whole text is a suffix.
      d.folder = std::string(rest.substr(0, slash + 1));
      d.suffix = std::string(rest.substr(slash + 1));
    }
    out.push_back(std::move(d));
  }
  return out;
}

// The folder lies beside the document and is named after its stem, so "logo" gets "logo-assets".
std::string assets_dir(std::string_view document_path) {
  return file_cmds::join(parent_text(document_path), file_cmds::stem(document_path) + "-assets");
}

// Works in two passes: the layer names are all read first and the files written after, so a
// defaults layer applies to every asset wherever it stands in the walk. Returns the paths written
// and one error object for each failed file; a failure doesn't stop the files after it.
std::pair<std::vector<std::string>, std::vector<json::Value>> generate_assets(
    const Document& document, std::string_view folder) {
  const double r = std::max(double(document.resolution_dpi), 1.0);
  // std::max keeps its first argument when that is NaN, so a NaN resolution needs its own test;
  // values below 1 were already raised to 1.
  const double resolution = std::isnan(r) ? 1.0 : r;
  std::vector<AssetDefault> defaults;
  std::vector<std::pair<LayerId, AssetSpec>> assets;
  for (const corvanthel_doc::WalkEntry& entry : document.walk()) {
    const corvanthel_doc::Layer& layer = *entry.layer;
    if (auto d = parse_defaults(layer.name, resolution)) {
      // A later defaults layer replaces an earlier one entirely, and a bare "default" clears it.
      // This test comes before the adjustment test, so an adjustment layer can hold the defaults
      // although it can't be an asset.
      defaults = std::move(*d);
      continue;
    }
    if (std::holds_alternative<corvanthel_doc::adjust::Adjustment>(layer.content.kind)) continue;
    for (AssetSpec& spec : parse_asset_name(layer.name, resolution))
      assets.emplace_back(layer.id, std::move(spec));
  }
  // One blank default lets the inner loop run once, so each asset is written exactly as its name
  // says.
  if (defaults.empty()) defaults.push_back(AssetDefault{});
  std::vector<std::string> files;
  std::vector<json::Value> errors;
  for (const auto& [layer, spec] : assets) {
    // Each asset is written once per default: three assets under two defaults make six files.
    for (const AssetDefault& def : defaults) {
      auto written = write_asset(document, layer, spec, def, folder);
      if (written) {
        files.push_back(std::move(*written));
      } else {
        json::Object e;
        e.insert_or_assign("asset", json::Value(spec.name));
        e.insert_or_assign("error", json::Value(to_string(written.error())));
        errors.emplace_back(std::move(e));
      }
    }
  }
  return {std::move(files), std::move(errors)};
}

namespace {

// The answer shared by saving and by the command. The lists are taken by value so that their
// strings can be moved out.
json::Value asset_summary(std::optional<std::string> dir,
                          std::pair<std::vector<std::string>, std::vector<json::Value>> made) {
  json::Object out;
  out.insert_or_assign("dir", dir ? json::Value(*dir) : json::Value());
  json::Array files;
  for (std::string& f : made.first) files.emplace_back(std::move(f));
  out.insert_or_assign("files", json::Value(std::move(files)));
  out.insert_or_assign("errors", json::Value(json::Array(std::move(made.second))));
  return json::Value(std::move(out));
}

}  // namespace

// Gives no value, and writes nothing, when the index is out of range, the document isn't switched
// on or it has no path. Otherwise the files are made again from the current layer names. Failures
// don't surface as an error of the save: they are listed under "errors" in the summary. The folder
// here is the one beside the document.
std::optional<json::Value> on_saved(Session& session, std::size_t index) {
  if (index >= session.documents.size()) return std::nullopt;
  const DocState& state = session.documents[index];
  const auto& on = session.image_asset_docs;
  if (std::find(on.begin(), on.end(), state.doc->id) == on.end() || !state.path)
    return std::nullopt;
  const std::string dir = assets_dir(*state.path);
  return asset_summary(dir, generate_assets(*state.doc, dir));
}

Result<json::Value> image_assets(Session& session, const json::Value& params) {
  constexpr std::string_view kId = "file.generate.imageAssets";
  DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(const AssetArgs args,
                        params.is_object() ? params::read<AssetArgs>(kId, params, kAssetFields)
                                           : Result<AssetArgs>(AssetArgs{}));
  auto& on = session.image_asset_docs;
  const auto it = std::find(on.begin(), on.end(), state->doc->id);
  const bool was_on = it != on.end();
  // Only a boolean `on` sets the state; anything else flips it.
  const bool now_on = args.on != nullptr && args.on->is_bool() ? args.on->as_bool() : !was_on;
  // Adding only when absent keeps each id in the list once, so the single erase below is enough.
  // That erase runs only if the id was found, in which case nothing was added and `it` is still
  // valid.
  if (now_on && !was_on) on.push_back(state->doc->id);
  if (!now_on && was_on) on.erase(it);
  json::Object out;
  out.insert_or_assign("enabled", json::Value(now_on));
  if (!now_on) return json::Value(std::move(out));
  // An explicit folder wins over the one beside the document, and lets a document that was never
  // saved write its assets now.
  std::optional<std::string> dir = args.dir;
  if (!dir && state->path) dir = assets_dir(*state->path);
  // The switch stays on although there is nowhere to write yet; on_saved makes the files once the
  // document has a path.
  if (!dir) {
    out.insert_or_assign("dir", json::Value());
    out.insert_or_assign("files", json::Value(json::Array{}));
    out.insert_or_assign("note",
                         json::Value(std::string("assets are written when the document is saved")));
    return json::Value(std::move(out));
  }
  json::Value summary = asset_summary(*dir, generate_assets(*state->doc, *dir));
  summary.as_object().insert_or_assign("enabled", json::Value(true));
  return summary;
}

// The format, metadata and colour choices come from the preferences; the parameters give only the
// path. The "export" event fires after the file is written, so a failed export fires none, and the
// event's own result doesn't change the answer.
Result<json::Value> quick_export(Session& session, const json::Value& params) {
  constexpr std::string_view kId = "file.export.quickExport";
  // Held in a local for the whole function, since the pointers that `pref` returns lead into it.
  const json::Value prefs = session.prefs.to_json();
  const auto pref = [&prefs](std::string_view key) { return prefs::get_path(prefs, key); };
  const json::Value* format_value = pref("export.quickExportFormat");
  const std::string format =
      format_value != nullptr && format_value->is_string() ? format_value->as_string() : "png";
  const DocState* state = session.active_doc();
  if (state == nullptr) return std::unexpected(EngineError::no_document());
  CORVANTHEL_TRY_ASSIGN(const QuickArgs args,
                        params.is_object() ? params::read<QuickArgs>(kId, params, kQuickFields)
                                           : Result<QuickArgs>(QuickArgs{}));
  const json::Value* location = pref("export.quickExportLocation");
  std::string path;
  // A non-empty path in the parameters wins. Without one, the "sameFolder" preference puts the
  // export beside the document under the same stem, so "logo" exported as jpg becomes "logo.jpg".
  // An unsaved document has no such folder and ends in the error.
  if (args.path && !args.path->empty()) {
    path = *args.path;
  } else if (location != nullptr && location->is_string() &&
             location->as_string() == "sameFolder" && state->path) {
    path = file_cmds::join(parent_text(*state->path), file_cmds::stem(*state->path) + "." + format);
  } else {
    return std::unexpected(EngineError::invalid_params(
        std::string(kId),
        "missing `path` (Export Preferences \u203a Location is \"ask\", or the document was never "
        "saved)"));
  }
  const json::Value* metadata_value = pref("export.metadata");
  std::string metadata = metadata_value != nullptr && metadata_value->is_string()
                             ? metadata_value->as_string()
                             : std::string("copyright");
  if (metadata != "none" && metadata != "copyright" && metadata != "all") metadata = "copyright";
  const json::Value* srgb_value = pref("export.convertToSrgb");
  const bool srgb = srgb_value != nullptr && srgb_value->is_bool() ? srgb_value->as_bool() : true;
  // This copy of the shared pointer keeps the document alive until the export ends.
  const std::shared_ptr<const Document> active = state->doc;
  CORVANTHEL_TRY(fits_for_web(*active, "exporting"));
  // WebP is written by the document saver and not by optimize, so this answer carries the saver's
  // warnings in place of a byte count.
  if (format == "webp") {
    WebSettings settings;
    settings.convert_to_srgb = srgb;
    CORVANTHEL_TRY_ASSIGN(const WebDocument prepared,
                          web_document(*active, json::Value(json::Object{}), settings));
    CORVANTHEL_TRY_ASSIGN(const std::vector<std::string> warnings,
                          file_cmds::save_doc(*prepared.document, path));
    (void)automate_cmds::fire_event(session, "export");
    json::Object out;
    out.insert_or_assign("path", json::Value(path));
    out.insert_or_assign("format", json::Value(std::string("webp")));
    json::Array list;
    for (const std::string& w : warnings) list.emplace_back(w);
    out.insert_or_assign("warnings", json::Value(std::move(list)));
    return json::Value(std::move(out));
  }
  // The preferences are recast as web parameters and read through WebSettings::from_params, so a
  // value it refuses ends the export before anything is rendered.
  json::Object web;
  web.insert_or_assign("metadata", json::Value(metadata));
  web.insert_or_assign("convertToSrgb", json::Value(srgb));
  web.insert_or_assign("transparency", json::Value(true));
  if (format == "jpg") {
    web.insert_or_assign("format", json::Value(std::string("jpeg")));
    const json::Value* q = pref("export.jpegQuality");
    const double quality = q != nullptr && q->is_number() ? params::number_value(*q) : 85.0;
    // Only the upper end is capped here; a low value reaches from_params unchanged. The default is
    // 85.
    web.insert_or_assign("quality", json::Value(std::min(quality, 100.0)));
  } else if (format == "gif") {
    web.insert_or_assign("format", json::Value(std::string("gif")));
  } else {
    web.insert_or_assign("format", json::Value(std::string("png24")));
  }
  CORVANTHEL_TRY_ASSIGN(const WebSettings settings,
                        WebSettings::from_params(json::Value(std::move(web)), kId));
  CORVANTHEL_TRY_ASSIGN(const WebDocument prepared,
                        web_document(*active, json::Value(json::Object{}), settings));
  const Document& doc = *prepared.document;
  const auto W = static_cast<std::int32_t>(doc.size.width);
  const auto H = static_cast<std::int32_t>(doc.size.height);
  const Rect whole{0, 0, W, H};
  const auto composite = corvanthel_compose::render_tiled(doc, whole, 256);
  // The XMP comes from the open document, while the ICC profile comes from the prepared one,
  // because that is the document whose pixels are encoded.
  const std::optional<std::string> xmp_text = web_xmp(*active, settings.metadata);
  // This span and the one for the XMP only point into `prepared` and `xmp_text`, so both must live
  // until optimize returns.
  std::optional<std::span<const std::uint8_t>> icc;
  if (doc.icc_profile) icc = std::span<const std::uint8_t>(*doc.icc_profile);
  std::optional<std::span<const std::uint8_t>> xmp;
  if (xmp_text) xmp = bytes_of(*xmp_text);
  CORVANTHEL_TRY_ASSIGN(const Optimized o, optimize(composite.pixels, std::size_t(W), whole,
                                                    settings, icc, xmp, doc.resolution_dpi, false));
  CORVANTHEL_TRY(file_cmds::write_file(path, o.bytes));
  (void)automate_cmds::fire_event(session, "export");
  json::Object out;
  out.insert_or_assign("path", json::Value(path));
  out.insert_or_assign("format", json::Value(format));
  out.insert_or_assign("bytes", json::Value(std::uint64_t(o.bytes.size())));
  return json::Value(std::move(out));
}

// Stores the values that were sent, if there are any, and answers with the whole "export" section.
// Called without values it only reads.
Result<json::Value> export_preferences(Session& session, const json::Value& params) {
  constexpr std::string_view kId = "file.export.exportPreferences";
  json::Object values;
  if (params.is_object()) {
    // Only declared keys are copied, each with the "export." prefix under which quick_export looks
    // them up; other keys in the parameters are ignored.
    for (const params::Decl& d : decls::kExportPreferences)
      if (const json::Value* v = params::value_of(params, d))
        values.insert_or_assign("export." + std::string(d.key), *v);
  }
  if (!values.empty()) {
    json::Object set;
    set.insert_or_assign("values", json::Value(std::move(values)));
    // The change goes through the prefs.set command and waits for its end, so the section read
    // below already holds the new values. A failure is reported under this command's id.
    auto done = commands::run_and_wait(session, "prefs.set", json::Value(std::move(set)));
    if (!done)
      return std::unexpected(
          EngineError::invalid_params(std::string(kId), to_string(done.error())));
  }
  const json::Value prefs = session.prefs.to_json();
  const json::Value* section = prefs::get_path(prefs, "export");
  json::Object out;
  out.insert_or_assign("section", json::Value(std::string("export")));
  out.insert_or_assign("values", section != nullptr ? *section : json::Value());
  return json::Value(std::move(out));
}

// The ids here must match the kId constants in the functions above, which name the command in
// error texts. Quick Export has an empty menu path, and Export Preferences is the one record that
// doesn't require an open document.
std::vector<CommandSpec> specs() {
  return {
      {"file.export.saveForWebLegacy", "Save for Web (Legacy)\u2026", kFileExport, kDeclared,
       color_cmds::has_doc, run_save_for_web, "Cmd+Alt+Shift+S", true, decls::kSaveForWeb,
       decls::kSaveForWebNote},
      {"file.export.exportPreferences", "Export Preferences\u2026", kFileExport, kDeclared,
       brush_cmds::always, run_export_preferences, std::nullopt, true, decls::kExportPreferences,
       decls::kExportPreferencesNote},
      {"file.export.quickExport",
       "Quick Export",
       {},
       kDeclared,
       color_cmds::has_doc,
       run_quick_export,
       std::nullopt,
       true,
       decls::kQuickExport,
       decls::kQuickExportNote},
      {"file.generate.imageAssets", "Image Assets", kFileGenerate, kDeclared, color_cmds::has_doc,
       run_image_assets, std::nullopt, true, decls::kImageAssets, decls::kImageAssetsNote},
  };
}

// Not part of specs(), so whoever builds the table has to add this record separately. It declares
// no parameters, in line with run_wia ignoring them.
CommandSpec wia_support_spec() {
  return {"file.import.wiaSupport",
          "WIA Support\u2026",
          kFileImport,
          {},
          brush_cmds::always,
          run_wia,
          std::nullopt,
          false,
          {},
          decls::kWiaNote};
}

}  // namespace corvanthel_engine::web_cmds
