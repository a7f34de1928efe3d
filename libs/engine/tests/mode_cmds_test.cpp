// The colour-mode commands through dispatch: Indexed Color, Color Table, Bitmap and Duotone with
// their parameters, results, errors and undo, the mode rules, colour parsing, the named tables and
// the duotone display copy.
#include <gtest/gtest.h>

#include <set>

#include "corvanthel_algo/quantize.hpp"
#include "corvanthel_compose/compose.hpp"
#include "fixture.hpp"
#include "image/mode_cmds.hpp"
#include "select/channel_cmds.hpp"
#include "corvanthel_doc/document.hpp"

namespace corvanthel_engine {
namespace mode_cmds_test {
namespace {

using namespace testing;
using corvanthel_color::Color;
using Rgb8 = std::array<std::uint8_t, 3>;

// The last field asks for an alpha channel, so pixels of this format are written and read as a
// pair, grey then alpha. The same format with false takes a single float, as for masks and
// channels.
const PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, true};

// A w × h RGB document with one unlocked layer "Ramp" whose pixel (x, y) is (x / w, y / h, 0.5),
// opaque, except the left `hole` columns, which are transparent.
Document ramp_document(std::uint32_t w, std::uint32_t h, std::uint32_t hole = 0) {
  // The document starts without a Background, so the layer pushed below is layers[0] and the
  // bottom of the stack, which the tests index directly.
  Document d("ramp", w, h, ColorMode::Rgb, SampleType::U8);
  Surface s(kRgba8);
  // Dividing by w and h rather than w - 1 keeps the values below 1: a width of 4 gives 0, 0.25,
  // 0.5 and 0.75. At the sizes used here the steps stay wider than one byte level, so a 32 × 32
  // ramp holds 1024 different colours.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = hole; x < w; ++x) {
      const float v[] = {static_cast<float>(x) / static_cast<float>(w),
                         static_cast<float>(y) / static_cast<float>(h), 0.5f, 1.0f};
      // Columns left of the hole boundary are never written, which is what makes them transparent.
      s.write_pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), v);
    }
  d.layers.push_back(Layer("Ramp", LayerContent::raster(std::move(s))));
  return d;
}

// A w × h grayscale document whose Background is filled with `grey`.
Document gray_document(std::uint32_t w, std::uint32_t h, float grey) {
  return Document::with_background("gray", w, h, ColorMode::Grayscale, SampleType::U8,
                                   Color{ColorMode::Grayscale, {grey, 0, 0, 0}, 1});
}

// Takes the document by value so that callers can move in one they have just built. Each call
// gives a new session, whose history the tests expect to be empty.
Session session_with(Document d) {
  Session s;
  s.add_document(std::move(d), std::nullopt);
  return s;
}

// Needs an open document, since neither pointer is checked. The result is a reference into the
// session, so a test that wants the state from before a command has to copy it.
const Document& mode_cmds_doc(const Session& s) { return *s.active_doc()->doc; }

// The distinct RGB bytes of the only layer's opaque pixels, and whether any pixel is transparent.
std::pair<std::set<Rgb8>, bool> layer_colors(const Document& d) {
  std::set<Rgb8> colors;
  bool transparent = false;
  const Surface& s = *d.layers[0].content.as_raster();
  for (std::int32_t y = 0; y < static_cast<std::int32_t>(d.size.height); ++y)
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(d.size.width); ++x) {
      const auto p = s.rgba(x, y);
      // A transparent pixel still reads back with colour values. Counting them would put a colour
      // in the set that no visible pixel has and that the table need not hold.
      if (p[3] == 0.0f) {
        transparent = true;
        continue;
      }
      // Rounding to bytes lets the float pixels be compared exactly with colour table entries,
      // which are stored as bytes.
      colors.insert({corvanthel_base::encode_u8(p[0]), corvanthel_base::encode_u8(p[1]),
                     corvanthel_base::encode_u8(p[2])});
    }
  return {colors, transparent};
}

// Runs the command, checks that undo gives back the document before it and redo the one after.
json::Value run_and_undo(Session& s, std::string_view id, std::string_view params) {
  // Both states are copied, not referenced, because undo and redo change what the session returns.
  const Document before = mode_cmds_doc(s);
  const json::Value result = run(s, id, params);
  const Document after = mode_cmds_doc(s);
  // The command has to record exactly one step: with two, a single undo would stop halfway and the
  // comparison would fail. The closing redo leaves the session in the state after the command, so
  // callers can go on checking its result.
  EXPECT_TRUE(s.undo());
  EXPECT_TRUE(mode_cmds_doc(s) == before) << id;
  EXPECT_TRUE(s.redo());
  EXPECT_TRUE(mode_cmds_doc(s) == after) << id;
  return result;
}

TEST(ModeTable, RecordsAndGrammars) {
  const auto specs = mode_cmds::specs();
  // This is an assertion that stops the test because the loop below indexes rows by the number of
  // specs; a sixth spec would read past the array.
  ASSERT_EQ(specs.size(), 5u);
  const struct {
    const char* id;
    const char* label;
    const char* params;
  } rows[] = {
      {"image.rotation.arbitrary", "Arbitrary…",
       R"({"angle":-359.99..359.99=0,"direction":"cw|ccw"="cw","interpolation":"bicubic|bilinear|nearest"="bicubic"})"},
      {"image.mode.indexedColor", "Indexed Color…",
       R"({"palette":"selective|perceptual|adaptive|exact|systemMac|systemWindows|web|uniform"="selective","colors":2..256=256,"forced":"blackWhite|none|primaries|web"="blackWhite","transparency":bool=true,"dither":"diffusion|none|pattern|noise"="diffusion","amount":0..100=75} (flattens))"},
      {"image.mode.colorTable", "Color Table…",
       R"({"table":"custom|blackBody|grayscale|spectrum|systemMac|systemWindows|web"="custom","colors":json,"entries":json,"transparent":json} (colors: ["#rrggbb", …]; entries: {"index": "#rrggbb"}; transparent: index|null))"},
      {"image.mode.bitmap", "Bitmap…",
       R"({"method":"diffusion|threshold|pattern|halftone"="diffusion","frequency":1..999=53,"angle":-180..180=45,"shape":"round|ellipse|line|square|diamond|cross"="round"} (halftone frequency in lines/inch; flattens))"},
      {"image.mode.duotone", "Duotone…",
       R"({"type":"duotone|monotone|tritone|quadtone"="duotone","inks":json} (inks: [{"name","color":"#rrggbb","curve":[[in,out],…] in 0..100}, …]))"},
  };
  // Order counts here, as row i is compared with spec i. A command inserted in the middle needs
  // its row at the same place.
  for (std::size_t i = 0; i < specs.size(); ++i) {
    EXPECT_EQ(specs[i].id, rows[i].id);
    EXPECT_EQ(specs[i].label, rows[i].label);
    EXPECT_EQ(specs[i].params, rows[i].params);
    EXPECT_TRUE(specs[i].mutating);
    EXPECT_FALSE(specs[i].shortcut.has_value());
    // Being in the specs is not enough for dispatch, so the id must also be found in the general
    // command lookup.
    EXPECT_NE(commands::find(rows[i].id), nullptr) << rows[i].id;
  }
  EXPECT_EQ(std::vector<std::string_view>(specs[0].menu.begin(), specs[0].menu.end()),
            (std::vector<std::string_view>{"Image", "Image Rotation"}));
  EXPECT_EQ(std::vector<std::string_view>(specs[3].menu.begin(), specs[3].menu.end()),
            (std::vector<std::string_view>{"Image", "Mode"}));
}

TEST(ModeTable, RulesNameTheDocumentMode) {
  Session none;
  // The reason is queried without running anything, so these checks cover availability alone and
  // leave the documents unchanged.
  EXPECT_EQ(none.disabled_reason_with("image.mode.bitmap", json::Value{}), "no document open");
  Session rgb = session_with(ramp_document(4, 4));
  EXPECT_EQ(
      rgb.disabled_reason_with("image.mode.bitmap", json::Value{}),
      "Bitmap needs a Grayscale image (Image › Mode › Grayscale first) (the document is Rgb)");
  EXPECT_EQ(
      rgb.disabled_reason_with("image.mode.duotone", json::Value{}),
      "Duotone needs a Grayscale image (Image › Mode › Grayscale first) (the document is Rgb)");
  EXPECT_EQ(rgb.disabled_reason_with("image.mode.colorTable", json::Value{}),
            "Color Table needs an Indexed Color image (the document is Rgb)");
  // An empty optional means that the command is available.
  EXPECT_EQ(rgb.disabled_reason_with("image.mode.indexedColor", json::Value{}), std::nullopt);
  for (ColorMode refused : {ColorMode::Bitmap, ColorMode::Multichannel}) {
    Document d = gray_document(4, 4, 0.5f);
    // Only the mode field is switched; the pixels stay grayscale. That is enough here because the
    // refusal depends on the mode.
    d.mode = refused;
    Session s = session_with(std::move(d));
    EXPECT_EQ(s.disabled_reason_with("image.mode.indexedColor", json::Value{}),
              "Indexed Color needs an RGB or Grayscale image (the document is " +
                  std::string(corvanthel_color::name(refused)) + ")");
  }
  Session gray = session_with(gray_document(4, 4, 0.5f));
  EXPECT_EQ(gray.disabled_reason_with("image.mode.bitmap", json::Value{}), std::nullopt);
  EXPECT_EQ(gray.disabled_reason_with("image.mode.duotone", json::Value{}), std::nullopt);
}

TEST(IndexedColor, OpaqueImageGetsALockedBackground) {
  // The 24 × 20 ramp has 480 different colours, so asking for 16 forces a real reduction.
  Document d = ramp_document(24, 20);
  // The quick mask and the 16-bit channel are there to be changed: the conversion drops the first
  // and brings the second down to 8 bits, as checked further down.
  d.quick_mask = channel_cmds::blank_channel();
  corvanthel_doc::AlphaChannel alpha = channel_cmds::blank_channel();
  alpha.surface = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U16, false});
  d.channels.push_back(alpha);
  Session s = session_with(std::move(d));
  const json::Value r =
      run_and_undo(s, "image.mode.indexedColor", R"({"colors": 16, "dither": "none"})");
  // Transparency is on by default, yet no entry is set aside for it because this image has no
  // transparent pixel.
  EXPECT_EQ(json::write_compact(r), R"({"colors":16,"transparentIndex":null})");
  const Document& doc = mode_cmds_doc(s);
  EXPECT_EQ(doc.mode, ColorMode::Indexed);
  EXPECT_EQ(doc.depth, SampleType::U8);
  ASSERT_EQ(doc.layers.size(), 1u);
  EXPECT_EQ(doc.layers[0].name, "Background");
  EXPECT_TRUE(doc.layers[0].locks.transparency && doc.layers[0].locks.position);
  // The layer keeps RGBA pixels even in Indexed mode. Indices are not stored in the surface, so
  // pixels and table are tied together only by equal colours.
  EXPECT_EQ(doc.layers[0].content.as_raster()->format(), kRgba8);
  // The conversion leaves a single layer, and both the active layer and the selection must name
  // it; an id from before the flattening would point at nothing.
  EXPECT_EQ(s.active_doc()->active_layer(), doc.layers[0].id);
  EXPECT_EQ(s.active_doc()->selected_layer_ids(), std::vector<LayerId>{doc.layers[0].id});
  EXPECT_FALSE(doc.quick_mask.has_value());
  EXPECT_EQ(doc.channels[0].surface.format(),
            (PixelFormat{ColorMode::Grayscale, SampleType::U8, false}));
  ASSERT_TRUE(doc.color_table.has_value());
  // Every pixel holds a colour of the table; black and white are forced first.
  const auto& table = doc.color_table->colors;
  // The request gives no forced set, so the default blackWhite applies and takes the first two
  // indices.
  EXPECT_EQ(table[0], (Rgb8{0, 0, 0}));
  EXPECT_EQ(table[1], (Rgb8{255, 255, 255}));
  const auto [colors, transparent] = layer_colors(doc);
  EXPECT_FALSE(transparent);
  // Dithering is off and the comparison is byte for byte, so a pixel even one level away from its
  // table entry fails.
  for (const Rgb8& c : colors) EXPECT_NE(std::find(table.begin(), table.end(), c), table.end());
  EXPECT_EQ(s.active_doc()->history.current_label(), "Indexed Color");
}

TEST(IndexedColor, TransparencyTakesTheLastEntry) {
  // Transparent left columns and 16 colours: 15 built colours at most, then white for the
  // transparent entry, on a layer "Index" that is no Background.
  Session s = session_with(ramp_document(24, 20, 6));
  const json::Value r = run(s, "image.mode.indexedColor", R"({"colors": 16})");
  const Document& doc = mode_cmds_doc(s);
  ASSERT_TRUE(doc.color_table.has_value());
  const auto& table = *doc.color_table;
  // Stops the test if there is no transparent index, because the lines below dereference it.
  ASSERT_TRUE(table.transparent.has_value());
  EXPECT_LE(table.colors.size(), 16u);
  // The transparent entry counts towards the requested 16. With a full table of 16 colours its
  // index is 15.
  EXPECT_EQ(*table.transparent, table.colors.size() - 1);
  EXPECT_EQ(table.colors.back(), (Rgb8{255, 255, 255}));
  EXPECT_EQ(r.find("colors")->as_uint(), table.colors.size());
  EXPECT_EQ(r.find("transparentIndex")->as_uint(), *table.transparent);
  EXPECT_EQ(doc.layers[0].name, "Index");
  EXPECT_FALSE(doc.layers[0].locks.transparency);
  EXPECT_EQ(layer_colors(doc).second, true);
  // The transparent pixel is stored as all zeros, not as the white of its table entry, so its
  // entry cannot be found from its colour alone.
  EXPECT_EQ(doc.layers[0].content.as_raster()->rgba(0, 0), (corvanthel_raster::Rgba{0, 0, 0, 0}));

  // Without transparency the holes turn white first and no entry is kept for them.
  Session opaque = session_with(ramp_document(24, 20, 6));
  const json::Value o =
      run(opaque, "image.mode.indexedColor", R"({"colors": 16, "transparency": false})");
  // Turning transparency off gives a null index even though the source has holes.
  EXPECT_TRUE(o.find("transparentIndex")->is_null());
  EXPECT_EQ(mode_cmds_doc(opaque).layers[0].content.as_raster()->rgba(0, 0),
            (corvanthel_raster::Rgba{1, 1, 1, 1}));
  // A fixed palette of 256 colours has no room for a transparent entry.
  Session win = session_with(ramp_document(24, 20, 6));
  EXPECT_EQ(
      json::write_compact(run(win, "image.mode.indexedColor", R"({"palette": "systemWindows"})")),
      R"({"colors":256,"transparentIndex":null})");
}

TEST(IndexedColor, ParameterReading) {
  // Counts are limited and fractions cut: 1 becomes 2 and 17.9 becomes 17. The uniform palette
  // asked for 999 gives 216, which is 6 × 6 × 6, as a cube of side 7 would need 343. A palette
  // that is not a string counts as absent, and the spellings blackAndWhite and localSelective are
  // accepted although the grammar does not list them.
  const struct {
    const char* params;
    std::size_t colors;
  } cases[] = {
      {R"({"colors": 1, "forced": "none"})", 2},
      {R"({"colors": 999, "palette": "uniform"})", 216},
      {R"({"colors": 17.9, "forced": "none"})", 17},
      {R"({"colors": 17.9, "palette": 5})", 17},
      {R"({"palette": "web", "forced": "blackAndWhite"})", 216},
      {R"({"palette": "localSelective", "colors": 9})", 9},
  };
  for (const auto& c : cases) {
    Session s = session_with(ramp_document(32, 32));
    const json::Value r = run(s, "image.mode.indexedColor", c.params);
    EXPECT_EQ(r.find("colors")->as_uint(), c.colors) << c.params;
  }
  // Names are case-sensitive. The rows with two bad values fix the order of checking: palette is
  // reported before forced, and forced before dither.
  const struct {
    const char* params;
    const char* error;
  } errors[] = {
      {R"({"palette": "Selective"})",
       "palette: exact|systemMac|systemWindows|web|uniform|perceptual|selective|adaptive"},
      {R"({"forced": "all", "palette": "nope"})",
       "palette: exact|systemMac|systemWindows|web|uniform|perceptual|selective|adaptive"},
      {R"({"forced": "all", "dither": "x"})", "forced: none|blackWhite|primaries|web"},
      {R"({"dither": "floyd"})", "dither: none|diffusion|pattern|noise"},
      {R"({"palette": "exact"})", "the image has 1024 colours; Exact needs 256 or fewer"},
  };
  // Each failing call must leave the document equal to its copy and add nothing to the history,
  // including the exact case, which fails on the image and not on a parameter name.
  for (const auto& e : errors) {
    Session s = session_with(ramp_document(32, 32));
    const Document before = mode_cmds_doc(s);
    EXPECT_EQ(run_error(s, "image.mode.indexedColor", e.params),
              std::string("invalid parameters for `image.mode.indexedColor`: ") + e.error);
    EXPECT_TRUE(mode_cmds_doc(s) == before);
    EXPECT_TRUE(s.active_doc()->history.past().empty());
  }
}

TEST(IndexedColor, SeveralLayersBecomeOneAndIndexedConvertsAgain) {
  Document d = small_document(16, 16);
  // The blue pixels sit inside a group, so they reach the table only if nested layers are drawn
  // into the flattened image.
  d.layers.push_back(
      Layer("Group", LayerContent::group({pixel_layer("Inner", {0, 0, 2, 2}, {0, 0, 1, 1})})));
  Session s = session_with(std::move(d));
  run(s, "image.mode.indexedColor", R"({"palette": "exact", "forced": "none"})");
  EXPECT_EQ(mode_cmds_doc(s).layers.size(), 1u);
  EXPECT_EQ(mode_cmds_doc(s).color_table->colors.size(), 3u);  // white, red, blue
  // The document is Indexed by now and the command still runs, although its refusal text speaks of
  // RGB or Grayscale. Converting again finds the same three colours.
  run(s, "image.mode.indexedColor", R"({"palette": "exact", "forced": "none"})");
  EXPECT_EQ(mode_cmds_doc(s).color_table->colors.size(), 3u);
}

// A 16-colour indexed document: the left half holds entry 0, the right half entry 3.
Session indexed_session() {
  Session s = session_with(ramp_document(8, 4));
  // Runs the real command to obtain a valid Indexed document; its table and pixels are then
  // replaced with known values.
  run(s, "image.mode.indexedColor",
      R"({"palette": "uniform", "colors": 8, "forced": "none", "dither": "none"})");
  corvanthel_doc::ColorTable table;
  // Entry i is (16i, 255 - 16i, 7), so entry 3 is (48, 207, 7) and entry 15 is (240, 15, 7). The
  // sixteen entries all differ, which lets a pixel's colour point to one index.
  for (int i = 0; i < 16; ++i)
    table.colors.push_back(
        {static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 16), 7});
  Document d = mode_cmds_doc(s);
  d.color_table = table;
  Surface& px = *d.layers.mut(0).content.as_raster();
  // These must match entries 0 and 3 to the byte, since the surface stores colours and not
  // indices.
  const float e0[] = {0, 1, 7.0f / 255, 1}, e3[] = {48.0f / 255, 207.0f / 255, 7.0f / 255, 1};
  px.fill_rect({0, 0, 4, 4}, e0);
  px.fill_rect({4, 0, 8, 4}, e3);
  // A new session drops the step recorded by the conversion above, so tests can expect an empty
  // history until they run a command of their own.
  Session out = session_with(std::move(d));
  return out;
}

// Ignores alpha, so a transparent pixel cannot be told from an opaque one here; the transparency
// checks read the fourth value themselves.
Rgb8 pixel_bytes(const Session& s, std::int32_t x, std::int32_t y) {
  const auto p = mode_cmds_doc(s).layers[0].content.as_raster()->rgba(x, y);
  return {corvanthel_base::encode_u8(p[0]), corvanthel_base::encode_u8(p[1]),
          corvanthel_base::encode_u8(p[2])};
}

TEST(ColorTable, EditsRecolourByIndex) {
  Session s = indexed_session();
  // Nothing asked: the table comes back and nothing is recorded.
  const json::Value same = run(s, "image.mode.colorTable", "{}");
  EXPECT_EQ(same.find("colors")->as_array().size(), 16u);
  // Entry 3 is (48, 207, 7), in hexadecimal 30, cf and 07.
  EXPECT_EQ(same.find("colors")->as_array()[3].as_string(), "#30cf07");
  EXPECT_TRUE(s.active_doc()->history.past().empty());

  run_and_undo(s, "image.mode.colorTable", R"({"entries": {"0": [255, 0, 0]}})");
  EXPECT_EQ(pixel_bytes(s, 0, 0), (Rgb8{255, 0, 0}));
  // Only the entry that was named changes; pixels of index 3 keep their colour.
  EXPECT_EQ(pixel_bytes(s, 5, 0), (Rgb8{48, 207, 7}));
  EXPECT_EQ(s.active_doc()->history.current_label(), "Color Table");

  // The grey table: each pixel takes the grey of its index.
  run(s, "image.mode.colorTable", R"({"table": "grayscale"})");
  // The preset replaces the whole table, so it grows from 16 to 256 entries.
  EXPECT_EQ(mode_cmds_doc(s).color_table->colors.size(), 256u);
  EXPECT_EQ(pixel_bytes(s, 5, 0), (Rgb8{3, 3, 3}));
  // This pixel was red after the previous edit. It turns black because its index is 0, not because
  // black is near red.
  EXPECT_EQ(pixel_bytes(s, 0, 0), (Rgb8{0, 0, 0}));
}

TEST(ColorTable, ShorterTablesAndTransparency) {
  Session s = indexed_session();
  // Two entries: index 0 keeps its place (white), index 3 (48, 207, 7) takes the nearer of the
  // two, black.
  run(s, "image.mode.colorTable", R"({"colors": ["#ffffff", [0, 0, 0]]})");
  EXPECT_EQ(pixel_bytes(s, 0, 0), (Rgb8{255, 255, 255}));
  // In squared byte distance black is 48² + 207² + 7² = 45202 away and white 207² + 48² + 248² =
  // 106657.
  EXPECT_EQ(pixel_bytes(s, 5, 0), (Rgb8{0, 0, 0}));

  Session t = indexed_session();
  // Marking an index as transparent clears the pixels that hold it: the right half loses its alpha
  // and the left half stays opaque.
  run(t, "image.mode.colorTable", R"({"transparent": 3})");
  EXPECT_EQ(mode_cmds_doc(t).layers[0].content.as_raster()->rgba(5, 0)[3], 0.0f);
  EXPECT_EQ(mode_cmds_doc(t).layers[0].content.as_raster()->rgba(0, 0)[3], 1.0f);
  const json::Value cleared = run(t, "image.mode.colorTable", R"({"transparent": null})");
  EXPECT_TRUE(cleared.find("transparent")->is_null());
  // Clearing the index does not bring the pixels back; they stay transparent.
  EXPECT_EQ(mode_cmds_doc(t).layers[0].content.as_raster()->rgba(5, 0)[3], 0.0f);
  // Values that name no index are ignored.
  const std::size_t steps = t.active_doc()->history.past().size();
  // A string, a number past the 16 entries and a fraction are passed over without an error, unlike
  // a bad key in entries. The unchanged step count shows that such calls record nothing.
  run(t, "image.mode.colorTable", R"({"transparent": "5"})");
  run(t, "image.mode.colorTable", R"({"transparent": 999})");
  run(t, "image.mode.colorTable", R"({"transparent": 2.5})");
  EXPECT_EQ(t.active_doc()->history.past().size(), steps);
}

TEST(ColorTable, Errors) {
  // The key 300 is a readable number and fails against the table size, whereas x and -1 are
  // refused as indices before that. A colour needs six or eight digits, so four are an error.
  const struct {
    const char* params;
    const char* error;
  } cases[] = {
      {R"({"entries": {"300": "#ff0000"}})", "entry 300 is past the table (16 entries)"},
      {R"({"entries": {"x": "#ff0000"}})", "entry index `x`"},
      {R"({"entries": {"-1": "#ff0000"}})", "entry index `-1`"},
      {R"({"entries": {"2": "#ff00"}})", "entry 2: bad colour"},
      {R"({"colors": []})", "a color table has 1 to 256 entries"},
      {R"({"colors": ["#000000", 5]})", R"(colors: ["#rrggbb" | [r, g, b], …])"},
      {R"({"table": "sepia"})", "unknown table `sepia`"},
  };
  for (const auto& c : cases) {
    Session s = indexed_session();
    EXPECT_EQ(run_error(s, "image.mode.colorTable", c.params),
              std::string("invalid parameters for `image.mode.colorTable`: ") + c.error);
    EXPECT_TRUE(s.active_doc()->history.past().empty());
  }
  // 257 colours.
  std::string many = R"({"colors": [)";
  // A comma goes before each item but the first, and the closing brackets are added at the call.
  // 257 is one more than the limit.
  for (int i = 0; i < 257; ++i) many += std::string(i ? "," : "") + R"("#010203")";
  Session s = indexed_session();
  EXPECT_EQ(run_error(s, "image.mode.colorTable", many + "]}"),
            "invalid parameters for `image.mode.colorTable`: a color table has 1 to 256 entries");
  // "+1" and "007" are decimal indices.
  run(s, "image.mode.colorTable", R"({"entries": {"+1": "#010101", "007": "#020202"}})");
  // The session that has just refused the oversized table goes on working. Its entries now come
  // from the two unusual keys, with 007 read as 7.
  EXPECT_EQ(mode_cmds_doc(s).color_table->colors[1], (Rgb8{1, 1, 1}));
  EXPECT_EQ(mode_cmds_doc(s).color_table->colors[7], (Rgb8{2, 2, 2}));
  // A document without a table.
  Document d = ramp_document(4, 4);
  // Setting the mode alone passes the availability rule, so the command itself has to notice the
  // missing table. Its message lacks the invalid parameters prefix because no parameter is at
  // fault.
  d.mode = ColorMode::Indexed;
  Session no_table = session_with(std::move(d));
  EXPECT_EQ(run_error(no_table, "image.mode.colorTable", "{}"), "the document has no color table");
}

TEST(ColorTable, ParseColorAndNamedTables) {
  // Text may have no # or several, in either letter case; eight digits lose their alpha and three
  // are refused. Numbers in an array are limited to 0..255 and rounded, so [300, -4, 12.5] gives
  // (255, 0, 13), and a fourth number is ignored.
  const struct {
    const char* json;
    std::optional<Rgb8> color;
  } cases[] = {{R"("##FF8800")", Rgb8{255, 136, 0}}, {R"("ff8800")", Rgb8{255, 136, 0}},
               {R"("#ff000080")", Rgb8{255, 0, 0}},  {R"("#fff")", std::nullopt},
               {R"("#ff88zz")", std::nullopt},       {R"([300, -4, 12.5])", Rgb8{255, 0, 13}},
               {R"([1, 2, 3, 0.5])", Rgb8{1, 2, 3}}, {R"([1, 2])", std::nullopt},
               {R"([1, "2", 3])", std::nullopt},     {R"(7)", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(mode_cmds::parse_color(parse(c.json)), c.color) << c.json;

  const auto gray = mode_cmds::preset_table("grayscale");
  ASSERT_TRUE(gray);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ((*gray)[static_cast<std::size_t>(i)],
              (Rgb8{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                    static_cast<std::uint8_t>(i)}));
  const auto body = mode_cmds::preset_table("blackBody");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->front(), (Rgb8{0, 0, 0}));
  EXPECT_EQ((*body)[85], (Rgb8{255, 0, 0}));  // x = 1/3: red saturates
  EXPECT_EQ(body->back(), (Rgb8{255, 255, 255}));
  const auto spectrum = mode_cmds::preset_table("spectrum");
  ASSERT_TRUE(spectrum);
  EXPECT_EQ(spectrum->front(), (Rgb8{255, 0, 0}));
  // The spectrum ends at magenta instead of coming back to red, so its first and last entries
  // differ.
  EXPECT_EQ(spectrum->back(), (Rgb8{255, 0, 255}));
  EXPECT_EQ(mode_cmds::preset_table("web")->size(), 216u);
  // The name system is a second spelling of systemMac, accepted here although the command's
  // grammar does not list it.
  EXPECT_EQ(mode_cmds::preset_table("system"), mode_cmds::preset_table("systemMac"));
  EXPECT_EQ(mode_cmds::preset_table("systemWindows"), corvanthel_algo::quantize::windows_palette());
  // The name custom stands for no preset, so the lookup gives an empty result and not an empty
  // table.
  EXPECT_FALSE(mode_cmds::preset_table("custom"));
}

TEST(Bitmap, MethodsAndResult) {
  // A grey of exactly 0.5 (stored as 128/255) over the threshold is white; a layer's transparent
  // part is flattened over white.
  Document d = gray_document(8, 8, 0.5f);
  Surface half(kGray8);
  const float dark[] = {0.2f, 1.0f};
  // Covers columns 0 to 3 only. Columns 4 to 7 stay transparent, so the Background shows through
  // there.
  half.fill_rect({0, 0, 4, 8}, dark);
  d.layers.push_back(Layer("Dark", LayerContent::raster(std::move(half))));
  Session s = session_with(std::move(d));
  EXPECT_TRUE(run_and_undo(s, "image.mode.bitmap", R"({"method": "threshold"})").is_null());
  const Document& doc = mode_cmds_doc(s);
  EXPECT_EQ(doc.mode, ColorMode::Bitmap);
  ASSERT_EQ(doc.layers.size(), 1u);
  EXPECT_EQ(doc.layers[0].name, "Background");
  EXPECT_TRUE(doc.layers[0].locks.transparency && doc.layers[0].locks.position);
  const Surface& px = *doc.layers[0].content.as_raster();
  // A Bitmap document keeps 8-bit grey pixels with alpha; only the values are restricted, to 0 and
  // 1.
  EXPECT_EQ(px.format(), kGray8);
  EXPECT_EQ(value_at(px, 1, 1), 0.0f);
  // The stored grey is 128/255, about 0.502, just over one half, while the 0.2 on the left falls
  // below it.
  EXPECT_EQ(value_at(px, 6, 1), 1.0f);
  EXPECT_EQ(s.active_doc()->history.current_label(), "Bitmap");

  Session t = session_with(gray_document(4, 4, 0.5f));
  EXPECT_EQ(run_error(t, "image.mode.bitmap", R"({"method": "Threshold"})"),
            "invalid parameters for `image.mode.bitmap`: method `Threshold` "
            "(threshold|pattern|diffusion|halftone)");
  Session rgb = session_with(ramp_document(4, 4));
  // The mode rule refuses the call before its parameters matter, which is why the message has
  // another form than the one above.
  EXPECT_EQ(run_error(rgb, "image.mode.bitmap", "{}"),
            "command `image.mode.bitmap` is not available right now: Bitmap needs a Grayscale "
            "image (Image › Mode › "
            "Grayscale first) (the document is Rgb)");
}

TEST(Bitmap, HalftoneCellFollowsResolution) {
  // The command's screen against the one-bit conversion of the same greys with the cell that
  // the resolution gives: 72 / 53 is below the minimum of 2, 300 / 53 about 5.66.
  namespace q = corvanthel_algo::quantize;
  for (const auto& [resolution, cell] :
       {std::pair{72.0f, 2.0f}, std::pair{300.0f, 300.0f / 53.0f}}) {
    // Only the canvas size is wanted from the ramp; its mode is changed and its RGB layer replaced
    // below.
    Document d = ramp_document(40, 12);
    d.mode = ColorMode::Grayscale;
    Surface g(kGray8);
    std::vector<float> grey;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 40; ++x) {
        const float v[] = {static_cast<float>(x) / 39.0f, 1.0f};
        g.write_pixel(x, y, v);
        // Reads the value back because writing rounds it to a byte. The expected result must start
        // from the stored grey, not from x / 39.
        const float stored = value_at(g, x, y);
        // Summing three weighted copies of one grey can differ from that grey in the last bit,
        // which could flip a pixel lying on the threshold. The sum is kept in this form because
        // the results are compared exactly.
        grey.push_back(0.299f * stored + 0.587f * stored + 0.114f * stored);
      }
    d.layers.clear();
    d.layers.push_back(Layer("Grey", LayerContent::raster(std::move(g))));
    d.resolution_dpi = resolution;
    Session s = session_with(std::move(d));
    // The shape star is unknown and falls back to round, as the expected screen below shows. An
    // unknown method, by contrast, is an error.
    run(s, "image.mode.bitmap",
        R"({"method": "halftone", "frequency": 53, "angle": 30, "shape": "star"})");
    // Works in place: grey goes in as the source values and comes out as the expected black and
    // white pixels.
    q::to_bitmap(grey, 40, {q::BitmapMethod::Halftone, q::HalftoneShape::Round, cell, 30.0f});
    const Surface& px = *mode_cmds_doc(s).layers[0].content.as_raster();
    for (int i = 0; i < 40 * 12; ++i)
      ASSERT_EQ(value_at(px, i % 40, i / 40), grey[static_cast<std::size_t>(i)]) << i;
  }
}

TEST(Duotone, InksFromParameters) {
  // The type fixes the number of inks. Missing ones are filled from the defaults by position and
  // extra ones dropped, so a quadtone given only Cyan keeps defaults two to four. An item that is
  // no object, or a name that is no string, leaves the default at its place, and a type that is no
  // string means duotone.
  const struct {
    const char* params;
    std::vector<std::string> names;
  } cases[] = {
      {"{}", {"Black", "Warm Brown"}},
      {R"({"type": "quadtone", "inks": [{"name": "Cyan"}]})",
       {"Cyan", "Warm Brown", "Gold", "Slate Blue"}},
      {R"({"type": "monotone", "inks": [{"name": "A"}, {"name": "B"}, {"name": "C"}]})", {"A"}},
      {R"({"type": "tritone", "inks": [7, {"name": 3}, {"name": "Third"}]})",
       {"Black", "Warm Brown", "Third"}},
      {R"({"type": 4})", {"Black", "Warm Brown"}},
  };
  for (const auto& c : cases) {
    Session s = session_with(gray_document(4, 4, 0.5f));
    const json::Value r = run(s, "image.mode.duotone", c.params);
    json::Array names;
    for (const auto& n : c.names) names.push_back(json::Value(n));
    EXPECT_EQ(r, json::Value(json::Object{{"inks", json::Value(names)}})) << c.params;
    EXPECT_EQ(mode_cmds_doc(s).mode, ColorMode::Duotone);
  }
  Session s = session_with(gray_document(4, 4, 0.5f));
  run_and_undo(
      s, "image.mode.duotone",
      R"({"inks": [{"curve": [[0, 0], [50, 80], [100, 100]], "color": "#102030"}, {"curve": [[100, 100], "x", [0, 0]]}, {"curve": [[50, 50]]}]})");
  const auto& inks = mode_cmds_doc(s).duotone->inks;
  // Three inks were passed but the default type is duotone, so the third is dropped.
  ASSERT_EQ(inks.size(), 2u);
  using P = corvanthel_doc::adjust::CurvePoint;
  // Curve points arrive in 0..100 and are stored in 0..1, so [50, 80] becomes (0.5, 0.8).
  EXPECT_EQ(inks[0].curve, (std::vector<P>{{0, 0}, {0.5f, 0.8f}, {1, 1}}));
  EXPECT_EQ(inks[0].color, (std::array<float, 3>{16.0f / 255, 32.0f / 255, 48.0f / 255}));
  // The unreadable item in the middle is skipped and the two points left are put in order of
  // input, although they were given in reverse.
  EXPECT_EQ(inks[1].curve, (std::vector<P>{{0, 0}, {1, 1}}));
  // This ink had no colour of its own, so it keeps that of the second default ink.
  EXPECT_EQ(inks[1].color, (std::array<float, 3>{0.62f, 0.38f, 0.18f}));
  EXPECT_EQ(s.active_doc()->history.current_label(), "Duotone");
  // Again without inks: the defaults come back.
  run(s, "image.mode.duotone", "{}");
  // The command can run again on a Duotone document, and the custom inks from the earlier call are
  // not carried over.
  EXPECT_EQ(mode_cmds_doc(s).duotone->inks, mode_cmds::default_inks(2));

  // Bad items inside the list are tolerated, but a value for inks that is not a list is refused.
  EXPECT_EQ(
      run_error(s, "image.mode.duotone", R"({"inks": {"name": "x"}})"),
      R"(invalid parameters for `image.mode.duotone`: inks: [{"name","color":"#rrggbb","curve":[[in,out],…] (0..100)}, …])");
  EXPECT_EQ(run_error(s, "image.mode.duotone", R"({"type": "pentatone"})"),
            "invalid parameters for `image.mode.duotone`: type `pentatone` "
            "(monotone|duotone|tritone|quadtone)");
}

TEST(Duotone, DisplayCopyPaintsTheInks) {
  // A document without duotone inks gets no display copy, so callers must be ready for an empty
  // result.
  EXPECT_FALSE(mode_cmds::display_document(gray_document(4, 4, 0.5f)).has_value());
  // With the defaults a grey of 0.5 lays both inks at half strength and multiplies them. Black
  // gives 0.5 and the brown's red of 0.62 gives 1 - 0.5 × 0.38 = 0.81, so red shows as 0.405;
  // green is 0.5 × 0.69 = 0.345 and blue 0.5 × 0.59 = 0.295. Black alone leaves the grey as it
  // was.
  const struct {
    const char* params;
    float grey;
    std::array<float, 3> shown;
  } cases[] = {
      {R"({"type": "monotone"})", 64.0f / 255, {64.0f / 255, 64.0f / 255, 64.0f / 255}},
      {"{}", 0.5f, {0.405f, 0.345f, 0.295f}},
  };
  for (const auto& c : cases) {
    Session s = session_with(gray_document(4, 4, c.grey));
    run(s, "image.mode.duotone", c.params);
    const auto shown = mode_cmds::display_document(mode_cmds_doc(s));
    ASSERT_TRUE(shown.has_value());
    // The inks are painted by one extra layer, which must be the topmost so that it acts on
    // everything below.
    EXPECT_EQ(shown->layers.size(), mode_cmds_doc(s).layers.size() + 1);
    EXPECT_EQ(shown->layers.back().name, "Duotone");
    const auto px = corvanthel_compose::render_tiled(*shown, {1, 1, 2, 2}, 256).pixels[0];
    // The tolerance is about one and a half byte levels. It has to absorb the rounding of 0.5 to
    // 128/255, which the expected values leave out.
    for (std::size_t ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(px[ch], c.shown[ch], 0.006f) << c.params << " " << ch;
    // The extra layer belongs to the copy alone; the session's document still has its single
    // layer.
    EXPECT_EQ(mode_cmds_doc(s).layers.size(), 1u);
  }
}

}  // namespace
}  // namespace mode_cmds_test
}  // namespace corvanthel_engine
