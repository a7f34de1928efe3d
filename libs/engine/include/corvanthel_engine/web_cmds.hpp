// Web output: the settings of one web image with their fourteen presets, the preparation of a
// document for the web, the optimiser that encodes a rectangle of its composite as GIF, PNG,
// JPEG, WebP or WBMP, Save for Web with its HTML table of slices, Quick Export, Export
// Preferences and image assets generated from layer names.
//
// Everything here runs on the caller's thread; only the optimiser's banded palette mapping uses
// the shared data-parallel pool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvanthel_algo/quantize.hpp"
#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/json.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_engine/error.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_doc {
struct Document;
}
namespace corvanthel_codecs {
struct CodecError;
}

namespace corvanthel_engine {

class Session;

namespace web_cmds {

namespace json = corvanthel_base::json;
using corvanthel_algo::quantize::PaletteKind;
using corvanthel_doc::Document;
using corvanthel_geom::Rect;

// The output format; the ordinal is the one used everywhere in web output.
enum class WebFormat : std::uint8_t { Gif, Png8, Png24, Jpeg, Wbmp, Webp, WebpLossless };
inline constexpr auto kWebFormatIds = corvanthel_base::enum_names<WebFormat>(
    "gif", "png8", "png24", "jpeg", "wbmp", "webp", "webpLossless");
inline constexpr auto kWebFormatExtensions =
    corvanthel_base::enum_names<WebFormat>("gif", "png", "png", "jpg", "wbmp", "webp", "webp");
// The id `to_params` writes.
[[nodiscard]] std::string_view web_format_id(WebFormat format);
// The extension of the output file.
[[nodiscard]] std::string_view web_format_extension(WebFormat format);
// The format of an id, compared after lowering ASCII letters: "gif"; "png8", "png-8"; "png",
// "png24", "png32", "png-24"; "jpg", "jpeg"; "wbmp"; "webp"; "webplossless", "webp-lossless".
[[nodiscard]] std::optional<WebFormat> web_format_from_id(std::string_view id);

// The dithering of indexed and 1-bit output.
enum class WebDither : std::uint8_t { None, Diffusion, Pattern, Noise };
inline constexpr auto kWebDitherNames =
    corvanthel_base::enum_names<WebDither>("none", "diffusion", "pattern", "noise");

// How much of the document's XMP metadata goes into the file.
enum class WebMetadata : std::uint8_t { None, Copyright, CopyrightAndContact, All };
inline constexpr auto kWebMetadataNames =
    corvanthel_base::enum_names<WebMetadata>("none", "copyright", "copyrightAndContact", "all");

// The palette kinds as `to_params` writes them (kind 3, the web-safe palette, is "restrictive").
inline constexpr auto kPaletteNames =
    corvanthel_base::enum_names<PaletteKind>("exact", "systemMac", "systemWindows", "restrictive",
                                             "uniform", "perceptual", "selective", "adaptive");

using Rgb = std::array<float, 3>;

// The choices for turning a flat image into one web file.
struct WebSettings {
  WebFormat format = WebFormat::Png24;
  PaletteKind palette = PaletteKind::Selective;
  std::size_t colors = 256;  // 2..256
  WebDither dither = WebDither::Diffusion;
  float dither_amount = 0.88f;  // 0..1
  bool transparency = true;
  std::optional<Rgb> matte = Rgb{1.0f, 1.0f, 1.0f};  // none: no matte
  bool interlaced = false;
  float web_snap = 0.0f;      // 0..1
  std::uint8_t quality = 60;  // 0..100
  bool progressive = false;
  bool optimized = true;
  bool embed_icc = false;
  WebMetadata metadata = WebMetadata::Copyright;
  bool convert_to_srgb = true;

  // The settings of command parameters read on behalf of `command`, from the defaults (or the
  // named "preset"); parameters that are no object give the defaults.
  [[nodiscard]] static Result<WebSettings> from_params(const json::Value& params,
                                                       std::string_view command);
  // All fifteen keys.
  [[nodiscard]] json::Value to_params() const;

  friend bool operator==(const WebSettings&, const WebSettings&) = default;
};

// The settings of a named preset (matched exactly), or none.
[[nodiscard]] std::optional<WebSettings> preset_settings(std::string_view name);
// The fourteen preset names, in table order.
[[nodiscard]] std::span<const std::string_view> preset_names();

// One encoded web image.
struct Optimized {
  std::optional<std::size_t> colors;  // palette entries (gif, png8), 2 for wbmp
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> preview;  // 8-bit RGBA of the region; empty unless asked for
  std::string extension;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A prepared copy of a document (RGB, optionally sRGB, optionally resized) and its scale factors.
struct WebDocument {
  std::shared_ptr<const Document> document;
  double sx = 1.0;
  double sy = 1.0;
};

// Prepares a copy of `document` for the web in a private session; the caller's document is not
// changed. The size keys "percent", "width", "height" and "resample" come from `params`.
[[nodiscard]] Result<WebDocument> web_document(const Document& document, const json::Value& params,
                                               const WebSettings& settings);

// Encodes `region` of RGBA working pixels (`stride` pixels a row) under `settings`.
[[nodiscard]] Result<Optimized> optimize(std::span<const std::array<float, 4>> pixels,
                                         std::size_t stride, const Rect& region,
                                         const WebSettings& settings,
                                         std::optional<std::span<const std::uint8_t>> icc,
                                         std::optional<std::span<const std::uint8_t>> xmp,
                                         float resolution, bool preview);

// Maps one band of pixels (`width` a row, its first row `first_row` of the region) to palette
// indices.
[[nodiscard]] std::vector<std::uint8_t> quantize_band(
    std::span<const std::array<float, 4>> pixels, std::size_t width, std::size_t first_row,
    std::span<const std::array<std::uint8_t, 3>> palette, WebDither dither, float amount,
    bool has_transparent, std::uint8_t transparent_index);

// The plain-message error of a codec failure, its display text unchanged.
[[nodiscard]] EngineError other(const corvanthel_codecs::CodecError& error);

// ---- Save for Web output ----

// A table cell: its rectangle in output pixels, the text inside its opening tag, its content.
struct Cell {
  Rect rect;
  std::string attributes;
  std::string content;
};

// "&", "<", ">" and the double quote as entities (the ampersand first); apostrophes unchanged.
[[nodiscard]] std::string html_escape(std::string_view text);
// The file stem of a slice name: Unicode letters, digits and "-" kept, anything else "_";
// "slice" for an empty name.
[[nodiscard]] std::string slice_file(std::string_view name);
// The HTML page whose table puts the cells back together, with spacer cells when `spacer` is
// given.
[[nodiscard]] std::string html_table(std::string_view title, std::uint32_t width,
                                     std::uint32_t height, std::span<const Cell> cells,
                                     std::optional<std::string_view> spacer);
// The XMP packet written into web files at the metadata level, or none.
[[nodiscard]] std::optional<std::string> web_xmp(const Document& document, WebMetadata metadata);

// A length with an optional unit "px", "in", "cm" or "mm" at `resolution` pixels per inch.
struct UnitPx {
  enum class Kind : std::uint8_t { NotGiven, Length, Invalid };
  Kind kind = Kind::Invalid;
  double pixels = 0.0;
  friend bool operator==(const UnitPx&, const UnitPx&) = default;
};
[[nodiscard]] UnitPx unit_px(std::string_view text, double resolution);

// ---- image assets ----

struct AssetSize {
  std::optional<double> scale;
  std::optional<double> width;
  std::optional<double> height;
  std::string rest;
  friend bool operator==(const AssetSize&, const AssetSize&) = default;
};
struct AssetSpec {
  std::optional<double> scale;
  std::optional<double> width;
  std::optional<double> height;
  std::string name;
  std::string kind;
  std::optional<std::uint8_t> quality;
  friend bool operator==(const AssetSpec&, const AssetSpec&) = default;
};
struct AssetDefault {
  std::optional<double> scale;
  std::optional<double> width;
  std::optional<double> height;
  std::string folder;
  std::string suffix;
  friend bool operator==(const AssetDefault&, const AssetDefault&) = default;
};

[[nodiscard]] AssetSize parse_size(std::string_view piece, double resolution);
[[nodiscard]] std::vector<AssetSpec> parse_asset_name(std::string_view name, double resolution);
[[nodiscard]] std::optional<std::vector<AssetDefault>> parse_defaults(std::string_view name,
                                                                      double resolution);
// The folder beside a document path named after it with "-assets" appended.
[[nodiscard]] std::string assets_dir(std::string_view document_path);
// Writes the assets of the document's layers into `folder`: the paths written and the failures.
[[nodiscard]] std::pair<std::vector<std::string>, std::vector<json::Value>> generate_assets(
    const Document& document, std::string_view folder);
// The regeneration after document `index` was saved, when its assets are on and it has a path.
[[nodiscard]] std::optional<json::Value> on_saved(Session& session, std::size_t index);

// ---- the commands ----

[[nodiscard]] Result<json::Value> save_for_web(Session& session, const json::Value& params);
[[nodiscard]] Result<json::Value> quick_export(Session& session, const json::Value& params);
[[nodiscard]] Result<json::Value> export_preferences(Session& session, const json::Value& params);
[[nodiscard]] Result<json::Value> image_assets(Session& session, const json::Value& params);

// The four records: "file.export.saveForWebLegacy", "file.export.exportPreferences",
// "file.export.quickExport", "file.generate.imageAssets".
[[nodiscard]] std::vector<CommandSpec> specs();
// The scanner-import record "file.import.wiaSupport" of the general table.
[[nodiscard]] CommandSpec wia_support_spec();

}  // namespace web_cmds
}  // namespace corvanthel_engine
