// The layer reconstruction device: a second drawing device of the page interpreter that turns a
// page's drawing calls back into document layers, in drawing order, bottom to top. Solid fills
// and strokes become shape layers, clips vector masks of what is drawn under them, images
// "Image" layers, transparency groups "Group" layers, and everything without an editable
// equivalent is painted by the page renderer into page-sized "Pixels" layers. Glyph runs become
// text layers, runs that continue a line or a paragraph joined into one.
//
// At most one kind of pending content (a text, a shape or a pixel segment) is open at a time:
// opening one finishes the other, so that the layers come out in the order the page drew them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/siphash.hpp"
#include "corvanthel_color/blend.hpp"
#include "corvanthel_doc/layer.hpp"
#include "corvanthel_doc/text.hpp"
#include "corvanthel_vector/fill.hpp"
#include "corvanthel_vector/path.hpp"
#include "corvanthel_vector/shape.hpp"
#include "pdf/reader.hpp"
#include "pdf/render.hpp"

namespace corvanthel_io::pdf::layers {

using corvanthel_color::blend::BlendMode;

// From this many layers on, the rest of the page is painted into pixels.
inline constexpr std::uint64_t kLayerLimit = 4000;

// The document blend mode of a PDF blend mode (0 to 15 in PDF order); other numbers give Normal.
[[nodiscard]] BlendMode blend_of(int pdf_mode);

enum class Op : std::uint8_t { Move, Line, Quad, Cubic, Close };
// One element of a path in device pixels. Move and Line use p[0..1]; Quad its control point then
// its end; Cubic both control points then its end.
struct Element {
  Op op = Op::Move;
  std::array<double, 6> p{};
  friend bool operator==(const Element&, const Element&) = default;
};
using DevicePath = std::vector<Element>;

// Device-space elements as a knot path: non-zero rule, not inverted; the first subpath Combine,
// the others Join; a closed subpath whose last anchor returns to its first drops the duplicate.
[[nodiscard]] corvanthel_vector::Path bez_to_path(std::span<const Element> path);

// Whether `path` is one axis-aligned rectangle (4 or 5 points, no curves) whose box reaches each
// side of (x0, y0, x1, y1) within half a pixel.
[[nodiscard]] bool covers(std::span<const Element> path, double x0, double y0, double x1,
                          double y1);

// One clip of the clip stack; id 0 restricts nothing a vector mask must show.
struct ClipEntry {
  DevicePath path;
  bool even_odd = false;
  std::uint64_t id = 0;
};

// The vector mask of the clips with a nonzero id (the first Combine, each later one Intersect,
// the innermost one's fill rule); none without such a clip.
[[nodiscard]] std::optional<corvanthel_vector::VectorMask> vector_mask(
    std::span<const ClipEntry> clips);

// Rendered pixels at a page position: straight-alpha 8-bit RGBA of (x1 − x0) × (y1 − y0).
struct PixelPatch {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<std::uint8_t> rgba;
};

// A layer of `name` holding the patch's pixels trimmed to those with alpha, cut to the page of
// width × height; none when nothing shows.
[[nodiscard]] std::optional<corvanthel_doc::Layer> pixel_layer(const std::string& name,
                                                               const PixelPatch& patch,
                                                               std::uint32_t width,
                                                               std::uint32_t height);

// The pending shape: solid fills of one colour merged, or one fill with its stroke.
struct ShapeAcc {
  std::optional<std::uint64_t> clip;  // the innermost clip with a nonzero id at its start
  corvanthel_vector::ShapeLayer shape;
  DevicePath device_path;  // of the last fill (or of the stroke, for a stroke alone)
  std::uint64_t fills = 1;
  bool mergeable = false;
  std::array<std::uint8_t, 4> rgba{};
  BlendMode blend = BlendMode::Normal;
};

// The fewest colour stops (offsets 0 to 1) whose straight lines stay within `tolerance` of
// evenly spaced RGBA samples; the first and last samples are always stops.
[[nodiscard]] std::vector<corvanthel_vector::ColorStop> fewest_stops(
    std::span<const std::array<float, 4>> samples, float tolerance);

// What the page's resources say of one font: its `BaseFont` name (MuPDF keeps only the first 31
// bytes of it), whether its program is embedded, and its descriptor's weight and italic flag.
struct FontFacts {
  std::string base_font;
  bool embedded = false;
  std::optional<std::uint16_t> weight;
  bool italic = false;
};
// A font the text engine can lay out: a family, a weight and an italic flag.
struct ResolvedFont {
  std::string family;
  std::uint16_t weight = 400;
  bool italic = false;
};

// The identity of a font dictionary: SipHash-1-3 with 128-bit output, both keys zero, over the
// dictionary as MuPDF prints it tight and not ASCII-only (so that names and strings go as their
// bytes), an indirect reference printed as its object. None when the print fails or passes
// `kMaxFontDictionaryPrint` bytes.
inline constexpr std::size_t kMaxFontDictionaryPrint = std::size_t{1} << 20;
[[nodiscard]] std::optional<corvanthel_base::Hash128> font_dictionary_identity(fz_context* ctx,
                                                                               pdf_obj* dict);
// The PostScript name without a subset tag ("ABCDEF+" of six capital letters); none when empty.
[[nodiscard]] std::optional<std::string> without_subset_tag(std::string_view name);
// The layer name of a text: its first line, at most 40 characters; "Text" when that is empty or
// white space.
[[nodiscard]] std::string text_layer_name(std::string_view text);

// The glyphs painted for a text layer's pixel cache, in straight 8-bit RGBA, until the cache is
// made: for each tile of the cache that a patch reached, the rows of the tile the patches
// reached, each the tile's whole width. The cache then holds exactly those tiles, every pixel
// that no patch painted transparent, as if each patch had been composited into it in turn.
class GlyphPixels {
 public:
  // Source-over of `patch` (straight alpha) onto the pixels: with source S and destination D,
  // sa = S.a / 255, da = D.a / 255 and oa = sa + da (1 − sa), each colour channel becomes
  // (sa S.c + da (1 − sa) D.c) / oa and alpha oa × 255, rounded half away from zero; a pixel
  // whose oa is 0 becomes transparent black.
  void composite(const PixelPatch& patch);
  // The tiles the pixels reach.
  [[nodiscard]] std::size_t tile_count() const { return bands_.size(); }
  // Writes the pixels into `tiles` (tile_count() tiles of 256 × 256 pixels of 4 bytes, their
  // content unspecified where `zeroed` is 0, zero bytes elsewhere) and puts them into `cache`.
  void place(corvanthel_raster::Surface& cache,
             std::span<const std::shared_ptr<corvanthel_raster::Tile>> tiles,
             std::span<const std::uint8_t> zeroed) const;

 private:
  struct Band {
    corvanthel_geom::TileCoord tile;
    std::int32_t y0 = 0, y1 = 0;     // rows within the tile
    std::vector<std::uint8_t> rgba;  // y1 − y0 rows of 256 pixels
  };
  // The band of the tile at (tx, ty), grown to hold rows [y0, y1) of it.
  Band& band(std::int32_t tx, std::int32_t ty, std::int32_t y0, std::int32_t y1);

  std::vector<Band> bands_;
  std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> index_;  // by (tx, ty)
};

// The pending text: glyph runs of one style joined on a line or on the following lines of a
// paragraph, and their glyphs painted as the page showed them.
struct TextAcc {
  std::optional<double> line_pitch;
  std::optional<std::uint64_t> clip;
  std::string text;  // lines separated by U+000D
  corvanthel_doc::text::CharStyle style;
  GlyphPixels glyphs;
  double para_x = 0, para_y = 0;  // the first glyph's origin
  double line_x = 0, line_y = 0;  // the current line's first glyph's origin
  double angle = 0;               // of the baseline, radians, in device space
  double size_px = 0;             // em size of the first run
  double line_end = 0;            // along the baseline from the line's origin
};

// The layers of one open transparency group, or of the page.
struct Frame {
  std::vector<corvanthel_doc::Layer> layers;
  float opacity = 1.0f;
  std::optional<BlendMode> blend;  // none: its layers join the parent when it closes
  // The interpreter wraps a single drawing call that has a blend mode in a group of its own
  // (no colour space, neither isolated nor knockout, full opacity): one layer left in such a
  // group takes the blend mode instead of a "Group" around it.
  bool one_call = false;
};

class LayerBuilder {
 public:
  // A builder for a page of width × height device pixels (each at least 1) at `resolution`
  // pixels per inch.
  LayerBuilder(fz_context* ctx, std::uint32_t width, std::uint32_t height, float resolution);

  // Records the facts of every font reachable from the page's resources (`Font` and the
  // resources of form XObjects, eight levels deep), keyed by the font dictionary's identity
  // (`font_dictionary_identity`), and maps the font MuPDF loads for the dictionary through its
  // resource store, which is the font each glyph run names, to that identity.
  void walk_fonts(pdf_document* doc, pdf_obj* resources, int depth = 0);
  LayerBuilder(const LayerBuilder&) = delete;
  LayerBuilder& operator=(const LayerBuilder&) = delete;
  ~LayerBuilder();

  // The device the interpreter drives; `close_device` drops it. Null when it cannot be made.
  [[nodiscard]] fz_device* device(render::Control control);

  // Pushes the page clip: `corners` (x, y pairs in device pixels) as a closed path, non-zero.
  void push_page_clip(const double corners[8]);
  // The end of the walk: pops the page clip, finishes pending content and closes every frame
  // above the root; returns the root frame's layers with the summary notices.
  struct Result {
    std::vector<corvanthel_doc::Layer> layers;
    std::vector<std::string> notices;
    std::uint64_t layers_made = 0;
    std::uint64_t fallbacks = 0;
  };
  [[nodiscard]] Result finish();

  // Device operations, in device pixels (`ctm` maps the call's geometry there).
  void fill_path(const fz_path* path, bool even_odd, fz_matrix ctm, fz_colorspace* cs,
                 const float* color, float alpha, fz_color_params params);
  void stroke_path(const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                   fz_colorspace* cs, const float* color, float alpha, fz_color_params params);
  void clip_path(const fz_path* path, bool even_odd, fz_matrix ctm, fz_rect scissor);
  void pop_clip();
  // An axial or radial shading painted as a gradient fill layer, masked by the clip stack;
  // false (nothing done) when the builder is in pixel mode or the shading or its clips cannot be
  // one.
  bool shade(fz_shade* shade, fz_matrix ctm, float alpha) {
    return !pixel_mode() && gradient_fill(shade, ctm, alpha);
  }
  void fill_text(const fz_text* text, fz_matrix ctm, fz_colorspace* cs, const float* color,
                 float alpha, fz_color_params params);
  void image(fz_image* image, fz_matrix ctm, float alpha, fz_color_params params,
             fz_colorspace* mask_cs, const float* mask_color);
  void begin_group(fz_rect area, fz_colorspace* cs, bool isolated, bool knockout, int blend,
                   float alpha);
  void end_group();

  // Calls with no editable equivalent, painted into the pixel segment. `forward` makes the
  // segment device's own call.
  enum class Push : std::uint8_t { None, Clip, Mask, Tile };
  template <class F>
  void to_pixels(Push push, F&& forward);
  void end_mask_definition();
  void end_tile();

  void flush_text();
  void flush_shape();
  void flush_segment();
  void close_frame();

 private:
  // The open segment's device, opening one first.
  fz_device* segment();
  bool pixel_mode() const { return pixel_groups_ > 0 || layers_made_ >= kLayerLimit; }
  // Adds a finished layer on top of the top frame; false when there is no frame to take it.
  bool add_layer(corvanthel_doc::Layer layer);
  // Gives the layers added with their pixels still to come their pixels: waits for the shapes'
  // renders, and makes the texts' caches, the tiles of all of them taken at once. Called before
  // a frame's layers move and at the end of the walk.
  void settle();
  std::optional<std::uint64_t> innermost_clip() const;
  bool gradient_fill(fz_shade* shade, fz_matrix ctm, float alpha);
  // One glyph run along one baseline: joined to the pending text or starting one.
  void add_run(const fz_text* text, fz_matrix ctm, fz_colorspace* cs, const float* color,
               float alpha, fz_color_params params);
  // The identity of a glyph run's font: its dictionary's when the font walk loaded it, else one
  // of its own; the glyph cache keeps the map (`render::GlyphCache::identity`).
  corvanthel_base::Hash128 font_identity(fz_font* font) { return glyphs_.identity(font); }
  std::optional<ResolvedFont> resolve(fz_font* font);
  std::optional<std::string> postscript_name(fz_font* font);
  // The run's glyphs painted under the clip stack, in their box grown by 2 pixels.
  std::optional<PixelPatch> glyph_patch(const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                                        const float* color, float alpha, fz_color_params params);
  void shape_fill(DevicePath path, bool even_odd, std::array<std::uint8_t, 4> rgba,
                  BlendMode blend);
  void shape_stroke(DevicePath path, corvanthel_vector::ShapeStroke stroke,
                    std::array<std::uint8_t, 4> rgba, BlendMode blend);
  void count() {
    if (quiet_ == 0) ++fallbacks_;
  }

 public:
  // Every device call but a group's start forgets that a soft mask's definition just ended.
  void other_call() { after_mask_ = false; }

 private:
  // What a pop of the interpreter ends: a clip path of the clip stack, or a pixel-only push.
  enum class Pop : std::uint8_t { Clip, Pixels, Mask };
  // What an end of a group ends.
  enum class Group : std::uint8_t { Frame, Pixels, MaskedPixels };

  fz_context* ctx_;
  std::uint32_t width_, height_;
  float resolution_;
  std::optional<TextAcc> text_;
  std::map<corvanthel_base::Hash128, std::optional<ResolvedFont>> font_cache_;
  // The identities of the font dictionaries walked so far (none where the print failed), so
  // that a dictionary reached from several resources is printed once; each dictionary is kept
  // alive while the builder lives, so that no other object takes its address.
  std::map<const pdf_obj*, std::optional<corvanthel_base::Hash128>> dictionary_ids_;
  std::map<corvanthel_base::Hash128, FontFacts> fonts_;
  render::Control control_{};
  std::optional<ShapeAcc> shape_;
  // A shape's content and its cache, rendered in the background while the walk goes on.
  struct ShapeRender;
  // The background renders of shapes.
  struct Renders;
  // Layers added whose pixels are still to come: their frames, their places in them, and the
  // glyphs of a text or the render of a shape.
  struct PendingPixels {
    std::size_t frame = 0, index = 0;
    GlyphPixels glyphs;
    std::shared_ptr<ShapeRender> shape;
  };
  std::vector<PendingPixels> pending_;
  std::unique_ptr<Renders> renders_;
  // Shared by the renders of glyph runs, images and segments, which repeat the page's glyphs.
  render::GlyphCache glyphs_;
  cairo_surface_t* segment_surface_ = nullptr;
  cairo_t* segment_cr_ = nullptr;
  fz_device* segment_dev_ = nullptr;
  std::uint64_t segment_clips_ = 0;
  std::vector<ClipEntry> clips_;
  std::vector<Pop> pops_;
  std::vector<Group> groups_;
  std::vector<Frame> frames_;
  std::uint64_t next_clip_id_ = 1;
  std::uint64_t layers_made_ = 0;
  std::uint64_t fallbacks_ = 0;
  std::uint32_t pixel_groups_ = 0;
  std::uint32_t quiet_ = 0;  // inside a soft mask's definition or a tile's cell
  bool after_mask_ = false;  // the last call ended a soft mask's definition
};

template <class F>
void LayerBuilder::to_pixels(Push push, F&& forward) {
  count();
  fz_device* dev = segment();
  switch (push) {
    case Push::None: break;
    case Push::Clip:
      ++pixel_groups_;
      pops_.push_back(Pop::Pixels);
      break;
    case Push::Mask:
      ++pixel_groups_;
      ++quiet_;
      pops_.push_back(Pop::Mask);
      break;
    case Push::Tile:
      ++pixel_groups_;
      ++quiet_;
      break;
  }
  if (dev != nullptr) forward(dev);
}

}  // namespace corvanthel_io::pdf::layers
