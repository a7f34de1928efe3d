// A document with every kind of layer and every document-wide record, with fixed ids, for the
// tests of the manifest records and of the bundle round trip.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "corvanthel_base/json.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_doc/layer.hpp"

namespace document_sample {

namespace doc = corvanthel_doc;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_color::PixelFormat;
using corvanthel_color::SampleType;
using corvanthel_raster::Surface;

// Builds one fixed document that fills in a wide range of layer and document fields, so that a
// field lost or swapped in a round trip shows up in a comparison. Small helpers supply formats,
// colors, byte buffers, patterned surfaces and paths. make() completes each layer in a local
// variable, copies them into the document, then adds the document-wide records. Several records
// refer to each other by id or name, so such values must be changed together.
inline const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
// Single-channel format without alpha, used for the masks, channels, quick mask and selection.
inline const PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

// Copies the text into a shared buffer, so the view need not outlive the call.
inline corvanthel_base::SharedBytes bytes(std::string_view text) {
  return corvanthel_base::share_bytes(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A surface with one tile per coordinate, each filled with bytes that follow `seed`.
inline Surface surface(const PixelFormat& format,
                       std::vector<std::pair<std::int32_t, std::int32_t>> coords,
                       std::uint8_t seed) {
  // An empty coordinate list yields a surface with a format but no tiles, as the "Spot" channel
  // uses.
  Surface s(format);
  for (const auto& [tx, ty] : coords) {
    auto& tile = s.tile_mut(corvanthel_raster::TileCoord{tx, ty});
    for (std::size_t i = 0; i < tile.data.size(); ++i) {
      // The column is mixed in so that neighboring tiles differ: with seed 1, tile (0, 0) starts
      // with 1, 8, 15 and tile (1, 0) with 4, 11, 18. A negative column wraps in size_t, but the
      // mask keeps the right low byte: column -1 with seed 7 starts with 4. The row is not mixed
      // in, so tiles in one column share their content.
      tile.data[i] =
          static_cast<std::uint8_t>((i * 7 + seed + static_cast<std::size_t>(tx) * 3) & 0xff);
    }
  }
  return s;
}

// Replaces whatever id the layer was built with, so comp states can name layers by known numbers
// and results stay the same from run to run.
inline doc::Layer with_id(doc::Layer layer, std::uint64_t id) {
  layer.id = doc::LayerId{id};
  return layer;
}

inline Color red() { return Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f}; }
// Only the first component carries the gray value; the other three stay zero.
inline Color gray(float v) { return Color{ColorMode::Grayscale, {v, 0.0f, 0.0f, 0.0f}, 1.0f}; }

// Builds one closed subpath with three knots; square_path(10, 50) gives anchors (10, 10), (60, 10)
// and (60, 60). The incoming handle sits on the anchor and the outgoing one 0.5 to its right, so
// swapping the two would be noticed.
inline doc::vector::Path square_path(double x0, double size) {
  doc::vector::Path path;
  doc::vector::Subpath sub;
  sub.closed = true;
  for (const auto& [x, y] :
       {std::pair{x0, x0}, std::pair{x0 + size, x0}, std::pair{x0 + size, x0 + size}}) {
    doc::vector::Knot k;
    k.anchor = {x, y};
    k.in_ctrl = {x, y};
    k.out_ctrl = {x + 0.5, y};
    sub.knots.push_back(k);
  }
  path.subpaths.push_back(sub);
  return path;
}

// The document; `missing_comp_layer` adds a comp state for a layer that no longer exists.
inline doc::Document make(bool missing_comp_layer = false) {
  doc::Document d("Sample", 600, 400, ColorMode::Rgb, SampleType::U8);
  // Fixed like the layer ids, so the written record does not depend on how many documents were
  // created before.
  d.id = doc::DocId{500};
  d.resolution_dpi = 300.0f;
  d.icc_profile = bytes("icc profile bytes");

  // Pixel layer with a mask, a style, kept blocks and a link group.
  doc::Layer background = with_id(
      doc::Layer("Background", doc::LayerContent::raster(surface(kRgba8, {{0, 0}, {1, 0}}, 1))),
      1001);
  background.locks.transparency = true;
  background.locks.position = true;
  doc::LayerMask mask = doc::LayerMask::hide_all();
  // Replaces the pixels that hide_all provided with one patterned tile, so the mask has real data
  // to store.
  mask.surface = surface(kGray8, {{0, 0}}, 9);
  mask.density = 0.75f;
  mask.feather = 2.5f;
  mask.linked = false;
  background.mask = std::move(mask);
  background.effects.items.push_back(doc::effects::Effect{doc::effects::Effect::ColorOverlay{
      doc::effects::FxCommon{true, doc::BlendMode::Multiply, 0.5f}, red()}});
  // Arbitrary text stands for the raw block; nothing here parses it, so only its bytes matter.
  background.effects.psd_raw = bytes("lfx2 block");
  background.effects.reference = std::pair{3.0, 4.0};
  background.psd_blocks.push_back(doc::KeptBlock{{'l', 's', 'c', 't'}, bytes("section")});
  background.psd_id = 7;
  background.link_group = 42;
  background.label = doc::LabelColor::Violet;
  background.excluded_channels = 2;
  background.knockout = doc::Knockout::Deep;
  background.blend_clipped = false;
  background.blend_interior = true;
  background.mask_hides_effects = true;
  background.vector_mask_hides_effects = true;
  // Only the first range of this pair has explicit limits, and the second keeps its defaults,
  // which makes an exchange of the two visible.
  background.blend_if.set(1,
                          doc::BlendPair{doc::BlendRange{{10, 20}, {200, 255}}, doc::BlendRange{}});

  // Adjustments of several kinds inside a nested group.
  doc::adjust::Adjustment posterize{doc::adjust::Adjustment::Posterize{}};
  // std::get throws if kind holds another alternative, so this must follow the construction as
  // Posterize above.
  std::get<doc::adjust::Adjustment::Posterize>(posterize.kind).levels = 5;
  doc::adjust::Adjustment bc{doc::adjust::Adjustment::BrightnessContrast{10.0f, -5.0f}};
  doc::Layer invert = with_id(
      doc::Layer("Invert",
                 doc::LayerContent{doc::adjust::Adjustment{doc::adjust::Adjustment::Invert{}}}),
      1002);
  invert.clipped = true;
  doc::Layer levels = with_id(doc::Layer("Posterize", doc::LayerContent{posterize}), 1003);
  // Must be set before the next statement, because the group's initializer list copies the layer.
  levels.opacity = 0.5f;
  doc::Layer inner = with_id(doc::Layer("Inner", doc::LayerContent::group({levels})), 1004);
  inner.blend = doc::BlendMode::PassThrough;
  // Puts Posterize two groups deep, inside "Inner" inside "Artboard 1", so that nested ids and
  // content are covered as well.
  doc::LayerContent outer_content = doc::LayerContent::group(
      {invert, with_id(doc::Layer("Brightness", doc::LayerContent{bc}), 1005), inner});
  outer_content.as_group()->expanded = true;
  doc::comps::Artboard artboard;
  artboard.rect = corvanthel_geom::Rect{0, 0, 300, 200};
  artboard.preset = "Custom";
  outer_content.as_group()->artboard = artboard;
  // Group fields have to be set while outer_content still owns them; it is moved into the layer
  // just below.
  outer_content.as_group()->divider_blocks.push_back(
      doc::KeptBlock{{'l', 's', 'd', 'k'}, bytes("divider")});
  doc::Layer outer = with_id(doc::Layer("Artboard 1", std::move(outer_content)), 1006);

  // Fill layers of each kind, one with its rendered cache.
  doc::Fill::Gradient gradient;
  // The two stops use different color modes, Rgb and Grayscale, so each color needs its own mode
  // kept.
  gradient.stops = {{0.0f, red()}, {1.0f, gray(1.0f)}};
  gradient.style = doc::GradientStyle::Radial;
  gradient.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.25f}};
  // Two color stops leave one gap between them, hence a single midpoint.
  gradient.midpoints = {0.4f};
  gradient.align = true;
  doc::Fill::Pattern pattern_fill;
  pattern_fill.name = "Dots";
  // Matches the id given to the "Dots" pattern in the document's pattern list; change both
  // together.
  pattern_fill.id = "pattern-1";
  pattern_fill.link = true;
  doc::Layer solid =
      with_id(doc::Layer("Solid", doc::LayerContent{doc::Fill{doc::Fill::Solid{red()}}}), 1007);
  // The cache keeps its own copy of the fill beside the pixels, here equal to the layer's content.
  solid.fill_cache =
      doc::FillCache{doc::Fill{doc::Fill::Solid{red()}}, surface(kRgba8, {{0, 0}}, 3)};
  doc::Layer gradient_layer =
      with_id(doc::Layer("Gradient", doc::LayerContent{doc::Fill{gradient}}), 1008);
  doc::Layer pattern_layer =
      with_id(doc::Layer("Pattern", doc::LayerContent{doc::Fill{pattern_fill}}), 1009);

  // A shape with fill, stroke, live shape, cache and a vector mask on the layer.
  doc::vector::ShapeLayer shape;
  shape.path = square_path(10.0, 50.0);
  shape.fill = doc::Fill{doc::Fill::Solid{gray(0.5f)}};
  doc::vector::ShapeStroke stroke;
  stroke.width = 3.0f;
  stroke.paint = doc::Fill{doc::Fill::Solid{red()}};
  stroke.dashes = {2.0f, 1.0f};
  shape.stroke = stroke;
  // The first four numbers repeat the start and size passed to square_path above. The corner
  // values are unequal, so a changed order would show.
  shape.live = doc::vector::LiveShape{
      doc::vector::LiveShape::Rect{{10.0, 10.0, 50.0, 50.0}, {4.0, 4.0, 0.0, 0.0}}};
  shape.cache = surface(kRgba8, {{0, 0}}, 5);
  shape.psd_raw = bytes("vsms");
  doc::Layer shape_layer = with_id(doc::Layer("Shape", doc::LayerContent{shape}), 1010);
  shape_layer.vector_mask =
      doc::vector::VectorMask{square_path(0.0, 20.0), true, false, 0.5f, 1.0f};

  // Text with character and paragraph runs, a box, a warp and a path.
  doc::text::TextLayer text;
  text.text = "Hello\nWorld";
  text.font_family = "Serif";
  text.size_pt = 24.0f;
  text.color = red();
  text.transform = corvanthel_geom::Affine{{1.0, 0.0, 0.0, 1.0, 20.0, 30.0}};
  doc::text::CharStyle bold;
  bold.font_family = "Serif";
  bold.weight = 700;
  // Run lengths must add up to the text: "Hello" and the newline take 6, "World" takes 5, and the
  // single paragraph run spans all 11.
  text.runs = {doc::text::TextRun{6, bold}, doc::text::TextRun{5, doc::text::CharStyle{}}};
  text.paragraphs = {doc::text::ParagraphRun{11, doc::text::ParagraphStyle{}}};
  text.shape.value = doc::text::TextShape::Box{0.0f, 0.0f, 200.0f, 100.0f};
  text.orientation = doc::text::Orientation::Vertical;
  text.antialias = doc::text::AntiAlias::Crisp;
  doc::text::TextWarp warp;
  warp.style = "warpArc";
  warp.value = 50.0f;
  text.warp = warp;
  doc::text::TextPath text_path;
  text_path.segments.push_back({{{0.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 1.0f}, {3.0f, 1.0f}}});
  text.path = text_path;
  text.psd_raw = bytes("TySh");
  doc::Layer text_layer = with_id(doc::Layer("Text", doc::LayerContent{text}), 1011);

  // A smart object with an embedded file, smart filters and their mask.
  doc::LayerContent::Smart smart;
  smart.source.kind = doc::SmartSource::Embedded{"photo.png", bytes("png file bytes")};
  smart.transform = corvanthel_geom::Affine{{0.5, 0.0, 0.0, 0.5, 5.0, 6.0}};
  // One whole and one fractional number, so both forms have to survive as JSON.
  corvanthel_base::json::Object params{{"size", corvanthel_base::json::Value(8)},
                                       {"amount", corvanthel_base::json::Value(0.5)}};
  smart.smart_filters.push_back(
      doc::SmartFilter{"filter.pixelate.mosaic", params, doc::BlendMode::Screen, 0.75f, true});
  // The second filter has a default-constructed value for its parameters instead of an object, and
  // its last flag is false where the first has true.
  smart.smart_filters.push_back(doc::SmartFilter{
      "filter.blur.gaussian", corvanthel_base::json::Value(), doc::BlendMode::Normal, 1.0f, false});
  // A tile at a negative column makes signed coordinates part of the round trip.
  smart.cache = surface(kRgba8, {{-1, 2}}, 7);
  smart.filters_enabled = false;
  smart.filter_mask = doc::LayerMask::reveal_all();
  smart.stack_mode = doc::StackMode::Median;
  // An identity matrix except for the seventh value, 0.001, so dropping that entry or replacing
  // the matrix with the identity is detectable.
  smart.perspective = std::array<double, 9>{1, 0, 0, 0, 1, 0, 0.001, 0, 1};
  doc::Layer smart_layer = with_id(doc::Layer("Smart", doc::LayerContent{smart}), 1012);

  // A video layer.
  doc::Layer video = with_id(doc::Layer("Video", doc::LayerContent::raster(Surface(kRgba8))), 1013);
  // The second surface has no tiles, so an empty entry must keep its place in the list.
  video.video = doc::VideoData{{surface(kRgba8, {{0, 0}}, 11), Surface(kRgba8)},
                               doc::VideoSource{doc::VideoSource::File{"clip.mov"}},
                               24.0f,
                               true};

  // The layers are copied here, so later edits to the locals would not reach the document. Layers
  // 1002 to 1005 are present only inside "Artboard 1".
  d.layers = {background,  outer,      solid,       gradient_layer, pattern_layer,
              shape_layer, text_layer, smart_layer, video};

  // Channels, quick mask, selection and guides.
  d.channels.push_back(doc::AlphaChannel{"Alpha 1", surface(kGray8, {{0, 0}}, 13), std::nullopt,
                                         red(), 0.5f, doc::ColorIndicates::MaskedAreas});
  // Unlike "Alpha 1", this channel has no tiles and fills the optional pair, with a Cmyk color in
  // an Rgb document.
  d.channels.push_back(
      doc::AlphaChannel{"Spot", surface(kGray8, {}, 0),
                        std::pair{Color{ColorMode::Cmyk, {0.0f, 1.0f, 1.0f, 0.0f}, 1.0f}, 0.8f},
                        gray(0.2f), 1.0f, doc::ColorIndicates::SelectedAreas});
  d.quick_mask = doc::AlphaChannel{
      "Quick Mask", Surface(kGray8), std::nullopt, red(), 0.5f, doc::ColorIndicates::SelectedAreas};
  // The only tile is at (1, 1), so the selection does not begin at the origin tile.
  d.selection = surface(kGray8, {{1, 1}}, 17);
  d.guides.horizontal = {10.0f, 20.5f};
  d.guides.vertical = {100.0f};

  // Kept metadata.
  d.metadata.xmp = "<x:xmpmeta/>";
  d.metadata.exif = bytes("Exif\0\0");
  d.metadata.psd_resources.push_back(doc::PsdResource{1036, "thumb", bytes("resource")});
  d.metadata.psd_global_blocks.push_back(
      doc::PsdGlobalBlock{{'8', 'B', 'I', 'M'}, {'P', 'a', 't', 't'}, bytes("patt")});

  // Paths, patterns, comps and the rest.
  d.paths.push_back(doc::vector::NamedPath{"Path 1", square_path(1.0, 5.0), bytes("path data")});
  // No raw bytes here, in contrast to "Path 1", so both the present and the null case are covered.
  d.paths.push_back(doc::vector::NamedPath{"Path 2", square_path(2.0, 6.0), nullptr});
  d.work_path = square_path(3.0, 7.0);
  // Refers to the first saved path by name, so renaming that path means changing this too.
  d.clipping_path = doc::vector::ClippingPath{"Path 1", 0.2f};
  doc::Pattern pattern("Dots", surface(kRgba8, {{0, 0}}, 19), 16, 16);
  pattern.id = "pattern-1";
  d.patterns.push_back(pattern);

  doc::comps::LayerComp comp;
  comp.id = 3;
  comp.name = "Comp A";
  comp.comment = "first";
  comp.apply_visibility = true;
  comp.apply_appearance = true;
  // This state fills every optional part and reuses the background's effects, so background must
  // not have been moved from by now.
  comp.states.push_back(doc::comps::CompLayerState{
      doc::LayerId{1001}, true, std::pair{0, 0},
      doc::comps::CompAppearance{doc::BlendMode::Normal, 1.0f, 0.5f, background.effects}});
  // The other extreme: both optional parts are absent, and the layer it names lies inside nested
  // groups.
  comp.states.push_back(
      doc::comps::CompLayerState{doc::LayerId{1003}, false, std::nullopt, std::nullopt});
  // Id 999 belongs to no layer in this document. The state has to be appended before comp is
  // copied into the list below.
  if (missing_comp_layer) {
    comp.states.push_back(
        doc::comps::CompLayerState{doc::LayerId{999}, true, std::pair{-12, 40}, std::nullopt});
  }
  d.layer_comps.push_back(comp);
  // Equals the id of "Comp A" above.
  d.last_applied_comp = 3;
  doc::comps::LayerComp last;
  last.name = "Last Document State";
  // Names the text layer, so this record also points at a layer that exists.
  last.states.push_back(
      doc::comps::CompLayerState{doc::LayerId{1011}, true, std::nullopt, std::nullopt});
  d.last_document_state = last;

  doc::Timeline timeline;
  timeline.duration = 48;
  timeline.work_end = 48;
  d.timeline = timeline;
  doc::analysis::Note note;
  note.author = "A";
  note.text = "check";
  note.color = red();
  d.notes.push_back(note);
  // Between them, the two style definitions store a boolean, a string and a fractional number; the
  // paragraph style carries two separate objects.
  d.text_styles.character.push_back(doc::text_styles::CharacterStyleDef{
      1, "Emphasis", corvanthel_base::json::Object{{"italic", true}}});
  d.text_styles.paragraph.push_back(doc::text_styles::ParagraphStyleDef{
      2, "Body", corvanthel_base::json::Object{{"align", "Center"}},
      corvanthel_base::json::Object{{"size_pt", 11.0}}});
  doc::slices::Slice slice;
  slice.id = 1;
  slice.name = "banner";
  slice.rect = corvanthel_geom::Rect{0, 0, 100, 50};
  d.slices.groupName = "Web";
  d.slices.list.push_back(slice);
  return d;
}

}  // namespace document_sample
