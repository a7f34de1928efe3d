// The smart-object commands: their records, turning layers into smart objects, Edit Contents with
// the write-back into every instance (and what closing a changed child does), Convert to Layers,
// and the commands that replace, export, relink, update, embed and link the contents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include <fmt/format.h>

#include "corvanthel_base/read_all.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_engine/commands.hpp"
#include "corvanthel_platform/blake3.hpp"
#include "file/file_cmds.hpp"
#include "layer/layer_cmds.hpp"
#include "layer/smart_cmds.hpp"
#include "layer_cmd_fixture.hpp"

namespace corvanthel_engine {
namespace smart_object_cmds_test {
namespace {

using namespace testing;
namespace sc = smart_cmds;
using corvanthel_doc::Document;
using corvanthel_doc::SmartSource;
using SmartContent = LayerContent::Smart;
using corvanthel_color::blend::BlendMode;
using corvanthel_geom::Rect;

// The id must name a layer of `doc` whose content is a smart object: the layer pointer is
// dereferenced unchecked, and std::get throws for another content kind. The reference points into
// `doc`, so a caller that needs the old value after a command copies it first.
const SmartContent& smart_of_layer(const Document& doc, LayerId id) {
  return std::get<SmartContent>(doc.layer(id)->content.kind);
}

// A linked source makes std::get throw, so calling this also asserts that the contents are
// embedded.
const SmartSource::Embedded& embedded_of(const Document& doc, LayerId id) {
  return std::get<SmartSource::Embedded>(smart_of_layer(doc, id).source.kind);
}

// The decoded contents of an embedded smart object.
Document contents_of(const Document& doc, LayerId id) {
  // Decoding goes by the stored file name together with the bytes, so both have to survive
  // whatever a test does to the smart object.
  const auto& e = embedded_of(doc, id);
  auto decoded = sc::decode_source(e.file_name, *e.blob);
  EXPECT_TRUE(decoded) << error_text(decoded);
  return decoded ? std::move(*decoded) : Document("none", 1, 1, ColorMode::Rgb, SampleType::U8);
}

// Reads an unsigned integer out of a command's JSON answer. A missing key or another kind of value
// fails the test with the whole answer printed, and gives id 0.
LayerId id_in(const json::Value& result, std::string_view key = "layer") {
  const json::Value* v = result.find(key);
  EXPECT_TRUE(v != nullptr && v->kind() == json::Kind::UInt) << json::write_compact(result);
  // EXPECT_ doesn't stop the function, so the check is repeated before as_uint() is reached.
  return LayerId{v != nullptr && v->kind() == json::Kind::UInt ? v->as_uint() : 0};
}

// Converts `layer` of the active document and answers the smart object's id.
LayerId converted(Session& s, LayerId layer) {
  // The answered id is what later calls must use; the tests don't assume that the converted layer
  // keeps the id it had before.
  return id_in(run(s, "layer.smartObjects.convertToSmartObject",
                   R"({"layer":)" + std::to_string(layer.value) + "}"));
}

// `more` is raw JSON text that starts with its own comma: with_layer(LayerId{5},
// R"(,"path":"/tmp/a.png")") gives {"layer":5,"path":"/tmp/a.png"}. Nothing is escaped, so paths
// with quotes or backslashes don't belong here.
std::string with_layer(LayerId id, std::string_view more = "") {
  return R"({"layer":)" + std::to_string(id.value) + std::string(more) + "}";
}

// A red and a blue 8 × 6 block in a 32 × 24 document; the red one is made a smart object.
struct TwoBlocks {
  // The red contents are 8 × 6 and sit at (2, 3), so contents pixel (0, 0) shows at document pixel
  // (2, 3). Many expectations below rest on that offset.
  Session s;
  LayerId red, blue;
  TwoBlocks() {
    Layer r = pixel_layer("Red", {2, 3, 10, 9}, {1, 0, 0, 1});
    Layer b = pixel_layer("Blue", {12, 4, 20, 10}, {0, 0, 1, 1});
    // The ids are read before the layers are moved into the session.
    const LayerId r_id = r.id;
    blue = b.id;
    s = holding(32, 24, {std::move(r), std::move(b)});
    // The conversion is itself an undoable step, so a fresh fixture already has history. Tests
    // compare with a count taken at their start or include this step in their total.
    red = converted(s, r_id);
  }
};

// A directory that lives as long as the object. Declare it before whatever uses its files, since
// the destructor deletes everything below it.
struct TempDir {
  std::filesystem::path path;
  // A number from next_id() follows the name, so two directories asked for under one name in the
  // same run stay apart.
  explicit TempDir(std::string_view name)
      : path(std::filesystem::temp_directory_path() /
             (std::string(name) + "-" + std::to_string(corvanthel_doc::next_id()))) {
    std::filesystem::create_directories(path);
  }
  // Owner rights are given back first because a directory without them can't be emptied. Both
  // calls take an error_code, so a failed cleanup doesn't throw out of the destructor. Only the
  // top directory gets its rights back; a test that locks a nested one has to unlock it itself.
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
  [[nodiscard]] std::string file(std::string_view name) const { return (path / name).string(); }
};

// An unopenable file is expected to give an empty vector, which the locked-directory test uses to
// find out whether permissions apply to the current user.
std::vector<std::uint8_t> bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return corvanthel_base::read_all(in);
}

// Writes a w × h PNG of one opaque colour.
void write_png(const std::string& path, std::uint32_t w, std::uint32_t h, std::vector<float> rgba) {
  // The document goes through the engine's own save path, and the file name is all that tells it
  // the format, so `path` has to end in .png.
  Document doc("png", w, h, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(pixel_layer("P", Rect::from_size(0, 0, w, h), std::move(rgba)));
  auto saved = file_cmds::save_doc(doc, path);
  // ASSERT_ leaves just this helper; the calling test goes on with the file missing.
  ASSERT_TRUE(saved) << error_text(saved);
}

// Answers one float per sample of the surface's format, so an RGB surface with alpha gives four.
// Coordinates are the surface's own: document pixels for a smart object's cache, contents pixels
// for a layer inside the contents.
std::vector<float> pixel(const Surface& s, std::int32_t x, std::int32_t y) {
  std::vector<float> px(s.format().samples_per_pixel());
  s.read_pixel(x, y, px);
  return px;
}

// ---- the records ----

TEST(SmartObjectCmds, TheWholeTableInOrder) {
  // One expected record. `menu` is the menu path joined with " > ", and is empty for a command
  // that appears in no menu.
  struct Row {
    std::string_view id, label, menu, refusal_without_document;
  };
  const std::string_view objects = "Layer > Smart Objects";
  // Rows stand in the order of sc::specs(), since they are compared by index. A new command in the
  // middle of the table needs its row at the same place here.
  const std::vector<Row> rows = {
      {"layer.smartObjects.convertToSmartObject", "Convert to Smart Object", objects,
       "no document open"},
      {"filter.convertForSmartFilters", "Convert for Smart Filters", "Filter", "no document open"},
      {"layer.smartObjects.newSmartObjectViaCopy", "New Smart Object via Copy", objects,
       "no document open"},
      {"layer.smartObjects.rasterize", "Rasterize", objects, "no document open"},
      {"layer.smartObjects.editContents", "Edit Contents", objects, "no document open"},
      {"layer.smartObjects.saveContents", "Save Contents", "", "no document open"},
      {"layer.smartObjects.replaceContents", "Replace Contents\u2026", objects, "no document open"},
      {"layer.smartObjects.exportContents", "Export Contents\u2026", objects, "no document open"},
      {"layer.smartObjects.relinkToFile", "Relink to File\u2026", objects, "no document open"},
      {"layer.smartObjects.updateModifiedContent", "Update Modified Content", objects,
       "no document open"},
      {"layer.smartObjects.updateAllModifiedContent", "Update All Modified Content", objects,
       "no document open"},
      {"layer.smartObjects.convertToLayers", "Convert to Layers", objects, "no document open"},
      {"layer.smartObjects.convertToEmbedded", "Convert to Embedded", objects, "no document open"},
      {"layer.smartObjects.convertToLinked", "Convert to Linked\u2026", objects,
       "no document open"},
  };
  const auto specs = sc::specs();
  // The 14 rows are followed by 9 more records, of which just the first is looked at below. This
  // is an ASSERT because the loop and the check of index 14 would otherwise read past a shorter
  // table.
  ASSERT_EQ(specs.size(), 23u);
  const Session empty;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    EXPECT_EQ(specs[i].id, row.id);
    // The record is also looked up by id through the general registry, so a command that is in the
    // smart-object table but was never registered fails here.
    const CommandSpec* spec = commands::find(row.id);
    ASSERT_NE(spec, nullptr) << row.id;
    EXPECT_EQ(spec->label, row.label);
    std::string path;
    // Joins the menu levels, for example "Layer" and "Smart Objects" to "Layer > Smart Objects".
    // An empty menu leaves an empty string.
    for (std::string_view m : spec->menu) path += (path.empty() ? "" : " > ") + std::string(m);
    EXPECT_EQ(path, row.menu) << row.id;
    // Export Contents and Save Contents are flagged as mutating too, although exporting leaves the
    // document as it is.
    EXPECT_TRUE(spec->mutating) << row.id;
    EXPECT_FALSE(spec->shortcut) << row.id;
    // No reason means the command is available, which value_or turns into "(enabled)" so that both
    // outcomes compare as text. In a session without documents this check comes before any rule
    // about layers.
    EXPECT_EQ(empty.disabled_reason_with(row.id, json::Object{}).value_or("(enabled)"),
              row.refusal_without_document)
        << row.id;
  }
  // The smart-filter commands start right after the 14 rows.
  EXPECT_EQ(specs[14].id, "layer.smartFilter.disableSmartFilters");
  // The rules over a pixel layer and an embedded smart object.
  TwoBlocks t;
  // A command's availability with `active` as the active layer; "(enabled)" stands for no reason
  // at all.
  struct Rule {
    LayerId active;
    std::string_view id, reason;
  };
  // The parameters are empty, so the active layer decides. Two commands look at the document
  // instead: Save Contents asks whether it was opened as smart object contents, and Update All
  // Modified Content is available even when nothing is linked.
  const std::vector<Rule> rules = {
      {t.blue, "layer.smartObjects.convertToSmartObject", "(enabled)"},
      {t.blue, "filter.convertForSmartFilters", "(enabled)"},
      {t.blue, "layer.smartObjects.editContents",
       "the active layer is a Pixel layer, not a smart object"},
      {t.blue, "layer.smartObjects.saveContents", "this document isn't smart object contents"},
      {t.blue, "layer.smartObjects.updateAllModifiedContent", "(enabled)"},
      {t.red, "filter.convertForSmartFilters", "the layer is already a smart object"},
      {t.red, "layer.smartObjects.convertToEmbedded", "the smart object is embedded"},
      {t.red, "layer.smartObjects.updateModifiedContent", "the smart object is embedded"},
      {t.red, "layer.smartObjects.convertToLinked", "(enabled)"},
  };
  for (const Rule& rule : rules) {
    // Availability is worked out from the selection at the moment of asking, so it has to be set
    // before the question.
    ASSERT_TRUE(t.s.select_layer(rule.active));
    EXPECT_EQ(t.s.disabled_reason_with(rule.id, json::Object{}).value_or("(enabled)"), rule.reason)
        << rule.id;
  }
}

// ---- creation ----

TEST(SmartCreation, TheBackgroundBecomesLayer0WithoutLocks) {
  Session s;
  s.add_document(Document::with_background("Doc", 16, 12, ColorMode::Rgb, SampleType::U8,
                                           corvanthel_color::Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}),
                 std::nullopt);
  // The background is the single layer of the new document.
  const LayerId background = current(s).layers.front().id;
  const LayerId made =
      id_in(run_undoable(s, "layer.smartObjects.convertToSmartObject", with_layer(background)));
  // The label is the command's menu text, which is what the history shows.
  EXPECT_EQ(label(s), "Convert to Smart Object");
  EXPECT_EQ(s.active_doc()->active_layer(), made);
  const Layer& layer = *current(s).layer(made);
  // The background is renamed on the way in, so the smart object outside and the layer inside are
  // both called "Layer 0".
  EXPECT_EQ(layer.name, "Layer 0");
  // Default-constructed Locks means nothing is locked. The background's locks must neither stay on
  // the smart object nor travel into the contents.
  EXPECT_EQ(layer.locks, corvanthel_doc::Locks{});
  // The contents' file name comes from the layer's name before the renaming, hence "Background"
  // and not "Layer 0".
  EXPECT_EQ(embedded_of(current(s), made).file_name, "Background.zorvik");
  const Document inside = contents_of(current(s), made);
  ASSERT_EQ(inside.layers.size(), 1u);
  EXPECT_EQ(inside.layers.front().name, "Layer 0");
  EXPECT_EQ(inside.layers.front().locks, corvanthel_doc::Locks{});
}

TEST(SmartCreation, ContentsAreTheTightRectanglePlacedBackByATranslation) {
  // The block is 30 × 15 and lies away from the origin, so contents cut to the wrong rectangle or
  // placed without an offset would show up. Opacity and blend mode differ from their defaults to
  // tell which side of the conversion they end up on.
  Layer block = pixel_layer("Block", {10, 20, 40, 35}, {0.2f, 0.4f, 0.6f, 1});
  block.opacity = 0.5f;
  block.blend = BlendMode::Multiply;
  const LayerId id = block.id;
  Session s = holding(64, 48, {std::move(block)});
  const LayerId made = converted(s, id);
  const Layer& layer = *current(s).layer(made);
  const SmartContent& smart = smart_of_layer(current(s), made);
  // The last two numbers are the translation: contents pixel (0, 0) lands at (10, 20), with no
  // scaling or rotation.
  EXPECT_EQ(smart.transform, (corvanthel_geom::Affine{{1, 0, 0, 1, 10, 20}}));
  ASSERT_TRUE(smart.cache);
  // The cache is in document coordinates, so its bounds are those of the original block.
  EXPECT_EQ(smart.cache->content_bounds(), (Rect{10, 20, 40, 35}));
  // Opacity and blend stay outside; the contents hold the layer at 100 % in Normal.
  EXPECT_EQ(layer.opacity, 0.5f);
  EXPECT_EQ(layer.blend, BlendMode::Multiply);
  const Document inside = contents_of(current(s), made);
  // 40 - 10 = 30 wide and 35 - 20 = 15 high: the block's rectangle and not the 64 × 48 canvas.
  EXPECT_EQ(inside.size.width, 30u);
  EXPECT_EQ(inside.size.height, 15u);
  EXPECT_EQ(inside.layers.front().opacity, 1.0f);
  EXPECT_EQ(inside.layers.front().blend, BlendMode::Normal);
  EXPECT_EQ(inside.layers.front().content.as_raster()->content_bounds(), (Rect{0, 0, 30, 15}));
  // The first render finds the contents decoded already, the same pixels as the cache.
  const auto& blob = embedded_of(current(s), made).blob;
  // The cache key combines the contents with the pixel format of the parent's layers, so the same
  // contents in a document of another mode or depth are a different entry.
  const auto hit = sc::cache_get(sc::plain_key(*blob, commands::layer_pixel_format(current(s))));
  ASSERT_TRUE(hit);
  // These bounds start at (0, 0) because the entry holds the contents before placement, unlike the
  // layer's own cache above.
  EXPECT_EQ(hit->bounds, (Rect{0, 0, 30, 15}));
}

TEST(SmartCreation, EffectsPastTheCanvasAndPassThroughGroups) {
  namespace fx = corvanthel_doc::effects;
  // The layer fills the canvas exactly, so whatever lies outside afterwards can come only from the
  // effect.
  Layer wide = pixel_layer("Wide", {0, 0, 16, 12}, {1, 1, 0, 1});
  fx::Effect::DropShadow shadow{};
  shadow.common = {true, BlendMode::Normal, 1.0f};
  shadow.color = corvanthel_color::Color{ColorMode::Rgb, {0, 0, 0, 0}, 1};
  // A distance of 40 at 45 degrees moves the shadow about 28 pixels along both axes (40 × 0.707),
  // more than the 16 × 12 canvas measures.
  shadow.distance = 40;
  shadow.angle = 45;
  wide.effects.items.push_back(fx::Effect{shadow});
  const LayerId wide_id = wide.id;
  Layer group("Pass", LayerContent::group({}));
  // A pass-through group blends its children straight into what lies below it, which a layer with
  // rendered contents of its own can't do.
  group.blend = BlendMode::PassThrough;
  group.children()->push_back(pixel_layer("In", {1, 1, 3, 3}, {1, 0, 0, 1}));
  const LayerId group_id = group.id;
  Session s = holding(16, 12, {std::move(wide), std::move(group)});
  const LayerId shadowed = converted(s, wide_id);
  // The cache's bounds are the union of the layer and its shadow. Cutting them to the canvas would
  // lose pixels that moving the layer later should reveal.
  const Rect kept = smart_of_layer(current(s), shadowed).cache->content_bounds();
  EXPECT_FALSE(Rect::from_size(0, 0, 16, 12).contains(kept))
      << "the shadow past the canvas is kept: " << kept.x0 << "," << kept.y0 << " " << kept.x1
      << "," << kept.y1;
  const Document inside = contents_of(current(s), shadowed);
  // The contents document is as large as the kept rectangle, so the part past the canvas is stored
  // inside and not just drawn. The casts bring the unsigned sizes to the signed type of the
  // rectangle.
  EXPECT_EQ(static_cast<std::int32_t>(inside.size.width), kept.width());
  EXPECT_EQ(static_cast<std::int32_t>(inside.size.height), kept.height());

  const LayerId packed = converted(s, group_id);
  // The smart object is Normal, while the group keeps PassThrough inside the contents, where it
  // still has a meaning.
  EXPECT_EQ(current(s).layer(packed)->blend, BlendMode::Normal);
  EXPECT_EQ(contents_of(current(s), packed).layers.front().blend, BlendMode::PassThrough);
}

TEST(SmartCreation, RefusalsLeaveTheDocumentAsItWas) {
  TwoBlocks t;
  // A raster layer without any pixels; its id is used after the insertion, so it is kept in a
  // variable of its own.
  Layer empty = pixel_layer("Empty", {0, 0, 0, 0}, {1, 0, 0, 1});
  auto added = t.s.edit(RunCtx{}, "Add", [&](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    doc.insert_above(std::nullopt, empty);
    return json::Value{};
  });
  ASSERT_TRUE(added);
  // The document and the number of history states are both kept, since a refusal must neither
  // install a new document nor leave an empty step behind.
  const auto before = t.s.active_doc()->doc;
  const std::size_t states = t.s.active_doc()->history.past().size();
  struct Case {
    std::string_view id;
    std::string params, error;
  };
  // Three cases name their layer and are refused by the command itself. The Convert for Smart
  // Filters case passes none, so it depends on the red smart object being selected before the
  // loop, and it is refused by the availability check, whose message wraps the reason.
  const std::vector<Case> cases = {
      {"layer.smartObjects.convertToSmartObject", with_layer(empty.id),
       "the layer is empty, so there is nothing to convert"},
      {"layer.smartObjects.convertToSmartObject", with_layer(LayerId{987654321}),
       to_string(EngineError::no_such_layer(LayerId{987654321}))},
      {"filter.convertForSmartFilters", "{}",
       "command `filter.convertForSmartFilters` is not available right now: the layer is already "
       "a smart object"},
      {"layer.smartObjects.newSmartObjectViaCopy", with_layer(t.blue),
       "the layer is not a smart object"},
  };
  (void)t.s.select_layer(t.red);
  for (const Case& c : cases) {
    EXPECT_EQ(run_error(t.s, c.id, c.params), c.error) << c.id << " " << c.params;
    // Checked after every case, so a change is reported beside the command that made it.
    EXPECT_EQ(t.s.active_doc()->doc, before) << c.id;
    EXPECT_EQ(t.s.active_doc()->history.past().size(), states) << c.id;
  }
  // Convert to Smart Object nests a smart object inside a new one.
  const LayerId nested = converted(t.s, t.red);
  const Document inside = contents_of(current(t.s), nested);
  // The inner smart object stays one: it isn't flattened when it becomes the contents of another.
  EXPECT_TRUE(std::holds_alternative<SmartContent>(inside.layers.front().content.kind));
}

TEST(SmartCreation, ViaCopyHasContentsOfItsOwn) {
  TwoBlocks t;
  // run_undoable is given the red layer by id, whatever layer is active at that moment.
  const LayerId copy = id_in(run_undoable(t.s, "layer.smartObjects.newSmartObjectViaCopy", with_layer(t.red)));
  EXPECT_EQ(label(t.s), "New Smart Object via Copy");
  const Document& doc = current(t.s);
  EXPECT_EQ(doc.layer(copy)->name, "Red copy");
  // The copy goes directly above its original: Red is at index 0, the copy at 1, and Blue moves up
  // to 2.
  EXPECT_EQ(*doc.path_of(copy), (corvanthel_doc::IndexPath{1}));
  EXPECT_EQ(t.s.active_doc()->active_layer(), copy);
  const auto& mine = embedded_of(doc, copy);
  const auto& theirs = embedded_of(doc, t.red);
  // The bytes are equal but the blob is another object. Instances count as linked when they share
  // one blob, so this is what keeps an edit of the original from reaching the copy.
  EXPECT_NE(mine.blob.get(), theirs.blob.get());
  EXPECT_EQ(*mine.blob, *theirs.blob);
  EXPECT_EQ(smart_of_layer(doc, copy).cache, smart_of_layer(doc, t.red).cache);

  // A linked smart object whose file is missing keeps its link in the copy.
  auto linked = t.s.edit(RunCtx{}, "Link", [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
    // The link is written straight into the document because Relink to File would refuse a path it
    // can't read.
    std::get<SmartContent>(d.layer_mut(t.red)->content.kind).source.kind =
        SmartSource::Linked{"/nonexistent/gone.png"};
    return json::Value{};
  });
  ASSERT_TRUE(linked);
  const LayerId second = id_in(run(t.s, "layer.smartObjects.newSmartObjectViaCopy", with_layer(t.red)));
  // There are no bytes to duplicate here, so the copy holds the same path instead of failing.
  EXPECT_EQ(std::get<SmartSource::Linked>(smart_of_layer(current(t.s), second).source.kind).path,
            "/nonexistent/gone.png");
}

TEST(SmartCreation, RasterizeIsTheLayerCommandUnderAnotherName) {
  TwoBlocks t;
  // Copied by value, since rasterizing replaces the content that owns this surface.
  const Surface shown = *smart_of_layer(current(t.s), t.red).cache;
  (void)run_undoable(t.s, "layer.smartObjects.rasterize", with_layer(t.red));
  // A second fixture runs the layer command under its own id; equal labels show that both ids lead
  // to the same step.
  TwoBlocks u;
  (void)run(u.s, "layer.rasterize.smartObject", with_layer(u.red));
  EXPECT_EQ(label(t.s), label(u.s));
  // The layer is found under the id it had as a smart object, so rasterizing swaps its content and
  // keeps its identity.
  const Layer& flat = *current(t.s).layer(t.red);
  ASSERT_NE(flat.content.as_raster(), nullptr);
  EXPECT_EQ(flat.content.as_raster()->content_bounds(), shown.content_bounds());
}

// ---- Edit Contents ----

// Paints the child's only layer green over (0, 0)–(2, 2) as one step.
void paint_child(Session& s) {
  // Works on the active document, which must be a child opened by Edit Contents whose front layer
  // is a raster. Going through edit() adds a history step and marks the child as changed, which
  // closing it later depends on.
  auto painted = s.edit(RunCtx{}, "Paint", [](Document& doc, std::optional<LayerId>&) -> Result<json::Value> {
    Layer& layer = doc.layers.mut_front();
    // These are contents coordinates. In the fixture's parent the green square shows at (2, 3) to
    // (4, 5).
    layer.content.as_raster()->fill_rect({0, 0, 2, 2}, std::vector<float>{0, 1, 0, 1});
    return json::Value{};
  });
  ASSERT_TRUE(painted);
}

TEST(SmartEditContents, SaveUpdatesEveryInstanceSharingTheBlobInOneStep) {
  TwoBlocks t;
  // A duplicate sharing the blob, and a copy with a blob of its own.
  LayerId twin;
  auto duplicated = t.s.edit(RunCtx{}, "Duplicate", [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
    // Copying a layer copies its reference to the blob, so the two layers share one set of
    // contents. The ids must be new because a document addresses its layers by id.
    Layer copy = *d.layer(t.red);
    copy.reassign_ids();
    twin = d.insert_above(t.red, std::move(copy));
    return json::Value{};
  });
  ASSERT_TRUE(duplicated);
  // Made after the twin, with a blob of its own, as the counter-example that must stay untouched.
  const LayerId own = id_in(run(t.s, "layer.smartObjects.newSmartObjectViaCopy", with_layer(t.red)));
  // A full copy of the document, taken after the three instances exist, to compare with the state
  // after undo.
  const Document before = current(t.s);

  const json::Value opened = run(t.s, "layer.smartObjects.editContents", with_layer(t.red));
  // The answer names the smart object that was opened and the child's index in the session's
  // document list.
  EXPECT_EQ(opened.find("parentLayer")->as_uint(), t.red.value);
  const auto child = static_cast<std::size_t>(opened.find("document")->as_uint());
  // Edit Contents switches to the child, so later commands without a target act on it and not on
  // the parent.
  ASSERT_EQ(t.s.active, child);
  EXPECT_EQ(t.s.smart_links.size(), 1u);
  // The child has the size of the contents, 8 pixels wide, and not the parent's 32.
  EXPECT_EQ(current(t.s).size.width, 8u);
  paint_child(t.s);
  // Save Contents is run while the child is active; the link recorded at opening leads it back to
  // the parent.
  EXPECT_EQ(run(t.s, "layer.smartObjects.saveContents", "{}"), parse(R"({"updated":true})"));
  EXPECT_EQ(t.s.active, child);
  // Saving leaves the child open and active but no longer changed, so closing it now would have
  // nothing to write back.
  EXPECT_FALSE(t.s.documents[child].dirty());

  const DocState& parent = t.s.documents[0];
  // The write-back is a step of the parent's history, named after the command that opened the
  // child.
  EXPECT_EQ(parent.history.current_label(), "Edit Contents");
  const Document& after = *parent.doc;
  const auto& updated = embedded_of(after, t.red);
  EXPECT_EQ(updated.file_name, "Red.zorvik");
  // Both instances get the very same new blob, so they remain linked and the next edit reaches
  // both again.
  EXPECT_EQ(embedded_of(after, twin).blob.get(), updated.blob.get());
  // The independent copy still holds the identical blob object, so it wasn't rewritten with equal
  // bytes.
  EXPECT_EQ(embedded_of(after, own).blob.get(), embedded_of(before, own).blob.get());
  // The painted corner shows green on both instances, red on the copy.
  for (const LayerId id : {t.red, twin})
    EXPECT_EQ(pixel(*smart_of_layer(after, id).cache, 2, 3), (std::vector<float>{0, 1, 0, 1}));
  // Contents pixel (0, 0) shows at (2, 3), inside the painted square, and is still red on the
  // copy.
  EXPECT_EQ(pixel(*smart_of_layer(after, own).cache, 2, 3), (std::vector<float>{1, 0, 0, 1}));
  // One undo gives every instance its old contents and pixels back.
  t.s.active = 0;
  // Undo acts on the active document, hence the switch to the parent above. One call has to
  // restore both instances, which proves that they were written in a single step.
  ASSERT_TRUE(t.s.undo());
  EXPECT_TRUE(current(t.s) == before);
}

TEST(SmartEditContents, TwoChildrenOfOneLayerEachSaveTheirOwnContents) {
  TwoBlocks t;
  const auto first = static_cast<std::size_t>(
      run(t.s, "layer.smartObjects.editContents", with_layer(t.red)).find("document")->as_uint());
  // Painting happens in the first child before the second is opened. Nothing has been saved yet,
  // so the second child still starts from the red contents.
  paint_child(t.s);
  t.s.active = 0;
  const auto second = static_cast<std::size_t>(
      run(t.s, "layer.smartObjects.editContents", with_layer(t.red)).find("document")->as_uint());
  // Opening the same layer again makes a new child and doesn't return to the one already open.
  ASSERT_NE(first, second);
  EXPECT_EQ(t.s.smart_links.size(), 2u);
  // The second child is the contents as they were: saving it puts the red corner back.
  const std::vector<float> green{0, 1, 0, 1}, red{1, 0, 0, 1};
  t.s.active = first;
  (void)run(t.s, "layer.smartObjects.saveContents", "{}");
  // The first save changes the blob that the second child was opened from. The second child must
  // still find its layer afterwards, so a link can't depend on the old blob alone.
  EXPECT_EQ(pixel(*smart_of_layer(*t.s.documents[0].doc, t.red).cache, 2, 3), green);
  t.s.active = second;
  (void)run(t.s, "layer.smartObjects.saveContents", "{}");
  EXPECT_EQ(pixel(*smart_of_layer(*t.s.documents[0].doc, t.red).cache, 2, 3), red);
  // One state from the fixture's conversion and one from each of the two saves.
  EXPECT_EQ(t.s.documents[0].history.past().size(), 3u);
}

TEST(SmartEditContents, ALinkedSourceBecomesEmbeddedUnderTheChildsName) {
  TempDir dir("smart-edit-linked");
  const std::string photo = dir.file("photo.png");
  write_png(photo, 4, 3, {0, 0, 1, 1});
  // Kept to show at the end that saving never writes to the linked file.
  const auto on_disk = bytes_of(photo);
  TwoBlocks t;
  LayerId other;
  auto linked = t.s.edit(RunCtx{}, "Link", [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
    // The copy below is taken after this line, so both layers point to the same path. For linked
    // contents the shared path plays the part that the shared blob plays for embedded ones.
    std::get<SmartContent>(d.layer_mut(t.red)->content.kind).source.kind = SmartSource::Linked{photo};
    Layer copy = *d.layer(t.red);
    copy.reassign_ids();
    other = d.insert_above(std::nullopt, std::move(copy));
    return json::Value{};
  });
  ASSERT_TRUE(linked);
  (void)run(t.s, "layer.smartObjects.editContents", with_layer(t.red));
  paint_child(t.s);
  (void)run(t.s, "layer.smartObjects.saveContents", "{}");
  const Document& after = *t.s.documents[0].doc;
  // The extension is replaced, since the saved contents are in the native format: photo.png
  // becomes photo.zorvik.
  EXPECT_EQ(embedded_of(after, t.red).file_name, "photo.zorvik");
  // The second instance was linked to the same file, so it is switched over as well and shares the
  // new blob.
  EXPECT_EQ(embedded_of(after, other).blob.get(), embedded_of(after, t.red).blob.get());
  // The user's file keeps its bytes; the edit lives in the parent document from now on.
  EXPECT_EQ(bytes_of(photo), on_disk);
}

TEST(SmartEditContents, NamesWithoutADotAndDocumentsThatAreNoChild) {
  TwoBlocks t;
  auto renamed = t.s.edit(RunCtx{}, "Name", [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
    auto& smart = std::get<SmartContent>(d.layer_mut(t.red)->content.kind);
    // A name without an extension has nothing to replace, so the native one is appended when the
    // contents are saved.
    std::get<SmartSource::Embedded>(smart.source.kind).file_name = "Logo";
    return json::Value{};
  });
  ASSERT_TRUE(renamed);
  // The parent is active here. It contains a smart object but isn't the contents of one, so the
  // command isn't available.
  EXPECT_EQ(run_error(t.s, "layer.smartObjects.saveContents", "{}"),
            "command `layer.smartObjects.saveContents` is not available right now: this document "
            "isn't smart object contents");
  // Called directly, the write-back answers false for a document that is no child and for an index
  // past the end of the list. Neither is an error, so code that closes documents can call it
  // without asking first.
  EXPECT_EQ(sc::commit_child(t.s, 0), Result<bool>(false));
  EXPECT_EQ(sc::commit_child(t.s, 7), Result<bool>(false));
  (void)run(t.s, "layer.smartObjects.editContents", with_layer(t.red));
  (void)run(t.s, "layer.smartObjects.saveContents", "{}");
  EXPECT_EQ(embedded_of(*t.s.documents[0].doc, t.red).file_name, "Logo.zorvik");
}

TEST(SmartEditContents, ClosingWritesBackChangesAndKeepsAChildWhoseWriteBackFails) {
  TwoBlocks t;
  // Counted after the fixture's own conversion, so closing an unchanged child must leave exactly
  // this number.
  const std::size_t parent_states = t.s.documents[0].history.past().size();
  // Unchanged: nothing is written back.
  (void)run(t.s, "layer.smartObjects.editContents", with_layer(t.red));
  (void)run(t.s, "file.close", "{}");
  EXPECT_EQ(t.s.documents.size(), 1u);
  EXPECT_EQ(t.s.documents[0].history.past().size(), parent_states);
  // Closing also removes the child's link, so none is left that refers to a document no longer
  // open.
  EXPECT_TRUE(t.s.smart_links.empty());
  // Changed: closing writes back as Save Contents would.
  (void)run(t.s, "layer.smartObjects.editContents", with_layer(t.red));
  paint_child(t.s);
  (void)run(t.s, "file.close", "{}");
  // The close succeeded because the write-back did; the child is gone and the parent is the active
  // document again.
  EXPECT_EQ(t.s.documents.size(), 1u);
  EXPECT_EQ(t.s.documents[0].history.current_label(), "Edit Contents");
  // current() is the parent here, and the painted corner has arrived although Save Contents was
  // never run.
  EXPECT_EQ(pixel(*smart_of_layer(current(t.s), t.red).cache, 2, 3), (std::vector<float>{0, 1, 0, 1}));

  // The parent closed first: the changed child stays open with the reason, then closes.
  (void)run(t.s, "layer.smartObjects.editContents", with_layer(t.red));
  paint_child(t.s);
  // The parent is at index 0 and has to be active for file.close to close it and not the child.
  t.s.active = 0;
  (void)run(t.s, "file.close", "{}");
  // The child has moved from index 1 to index 0.
  ASSERT_EQ(t.s.documents.size(), 1u);
  // A failed save keeps the link, which is why the close that follows still tries the write-back
  // and reports the same reason.
  EXPECT_EQ(run_error(t.s, "layer.smartObjects.saveContents", "{}"),
            "the smart object's document was closed");
  EXPECT_EQ(run_error(t.s, "file.close", "{}"), "the smart object's document was closed");
  ASSERT_EQ(t.s.documents.size(), 1u);
  EXPECT_TRUE(t.s.documents[0].dirty());
  // The failed close drops the link but keeps the changed document. The user is told once that the
  // changes can't go back; the next close treats it as an ordinary document and succeeds.
  EXPECT_TRUE(t.s.smart_links.empty());
  (void)run(t.s, "file.close", "{}");
  EXPECT_TRUE(t.s.documents.empty());
}

TEST(SmartEditContents, AFailedWriteBackChangesNothing) {
  TwoBlocks t;
  (void)run(t.s, "layer.smartObjects.editContents", with_layer(t.red));
  paint_child(t.s);
  // The smart object is deleted in the parent meanwhile.
  t.s.active = 0;
  // The edit goes to the parent, which was made active just before, and removes the layer that the
  // child's link names.
  auto deleted = t.s.edit(RunCtx{}, "Delete", [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
    (void)d.remove(t.red);
    return json::Value{};
  });
  ASSERT_TRUE(deleted);
  // Taken after the deletion, so the comparison below covers the failed save and nothing earlier.
  const auto parent = t.s.documents[0].doc;
  t.s.active = 1;
  // The parent is still open, so the reason differs from that of a closed parent: it is the layer
  // that can't be found.
  EXPECT_EQ(run_error(t.s, "layer.smartObjects.saveContents", "{}"),
            to_string(EngineError::no_such_layer(t.red)));
  EXPECT_EQ(t.s.documents[0].doc, parent);
  // The child stays marked as changed, because its contents haven't been stored anywhere.
  EXPECT_TRUE(t.s.documents[1].dirty());
  EXPECT_EQ(t.s.active, 1u);
  // Closing runs into the same failure and leaves both documents open.
  EXPECT_EQ(run_error(t.s, "file.close", "{}"), to_string(EngineError::no_such_layer(t.red)));
  EXPECT_EQ(t.s.documents.size(), 2u);

  // Close All and Close Others leave such a child open and do not count it.
  for (const std::string_view id : {"file.closeAll", "file.closeOthers"}) {
    TwoBlocks u;
    (void)run(u.s, "layer.smartObjects.editContents", with_layer(u.red));
    paint_child(u.s);
    // The id identifies the child after the parent is closed, when its index is no longer the one
    // it was opened at.
    const corvanthel_doc::DocId child = current(u.s).id;
    u.s.active = 0;
    ASSERT_TRUE(u.s.edit(RunCtx{}, "Delete", [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
      (void)d.remove(u.red);
      return json::Value{};
    }));
    // Close Others keeps a third document, after the child.
    if (id == "file.closeOthers") {
      // The list is now the parent at 0, the child at 1 and this document at 2.
      u.s.add_document(Document("Other", 4, 4, ColorMode::Rgb, SampleType::U8), std::nullopt);
      // Close Others keeps document 2 and tries the other two. The parent closes, the child's
      // write-back fails, so the count is 1 and the list shrinks to the child and "Other".
      EXPECT_EQ(run(u.s, id, R"({"document":2})"), parse(R"({"closed":1})"));
      ASSERT_EQ(u.s.documents.size(), 2u);
      EXPECT_EQ(u.s.documents[0].doc->id, child);
      // The kept document is the active one even though its index went from 2 to 1.
      EXPECT_EQ(current(u.s).name, "Other");
    } else {
      // Two documents were open and one is left, so the answer counts what really closed and not
      // what was tried.
      EXPECT_EQ(run(u.s, id, "{}"), parse(R"({"closed":1})"));
      ASSERT_EQ(u.s.documents.size(), 1u);
      EXPECT_EQ(u.s.documents[0].doc->id, child);
    }
  }
}

// ---- Convert to Layers ----

TEST(SmartUnpack, OneLayerOrAGroupAtThePlacement) {
  TwoBlocks t;
  // A copy of the pixels, since the smart object and its cache are gone after the command.
  const Surface shown = *smart_of_layer(current(t.s), t.red).cache;
  const json::Value result = run_undoable(t.s, "layer.smartObjects.convertToLayers", with_layer(t.red));
  EXPECT_EQ(label(t.s), "Convert to Layers");
  // A single plain layer comes back as itself, without a group around it.
  EXPECT_EQ(result.find("group")->as_bool(), false);
  EXPECT_EQ(result.find("discardedSmartFilters")->as_uint(), 0u);
  const Layer& back = *current(t.s).layer(id_in(result));
  EXPECT_EQ(back.name, "Red");
  ASSERT_NE(back.content.as_raster(), nullptr);
  // The contents start at (0, 0); the placement moves the layer back to where the original block
  // was.
  EXPECT_EQ(back.content.as_raster()->content_bounds(), (Rect{2, 3, 10, 9}));
  EXPECT_EQ(pixel(*back.content.as_raster(), 5, 5), pixel(shown, 5, 5));

  // With a layer mask and three smart filters: a group named after it carrying the mask.
  TwoBlocks m;
  auto masked = m.s.edit(RunCtx{}, "Mask", [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
    Layer& l = *d.layer_mut(m.red);
    // The mask belongs to the smart object and not to a layer inside it, so something around the
    // unpacked layer has to carry it.
    l.mask = corvanthel_doc::LayerMask::reveal_all();
    auto& smart = std::get<SmartContent>(l.content.kind);
    // The entries are pushed in by hand and nothing is rendered from them; the test needs just
    // their number.
    for (int i = 0; i < 3; ++i) smart.smart_filters.push_back({"none", json::Object{}, BlendMode::Normal, 1, false});
    return json::Value{};
  });
  ASSERT_TRUE(masked);
  const json::Value grouped = run(m.s, "layer.smartObjects.convertToLayers", with_layer(m.red));
  // The mask is what calls for a group. A smart filter alone doesn't, as the half-scale test below
  // shows.
  EXPECT_EQ(grouped.find("group")->as_bool(), true);
  // Filters apply to the smart object as a whole and can't be kept on its layers, so the answer
  // says how many were dropped.
  EXPECT_EQ(grouped.find("discardedSmartFilters")->as_uint(), 3u);
  const Layer& group = *current(m.s).layer(id_in(grouped));
  EXPECT_EQ(group.name, "Red");
  EXPECT_TRUE(group.mask);
  ASSERT_TRUE(group.is_group());
  EXPECT_EQ(group.children()->size(), 1u);
}

TEST(SmartUnpack, ScaledPlacementsResampleAndWarpsAreRefused) {
  TwoBlocks t;
  auto scaled = t.s.edit(RunCtx{}, "Scale", [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
    auto& smart = std::get<SmartContent>(d.layer_mut(t.red)->content.kind);
    // Half size at (2, 3): the first and fourth numbers scale, the last two move.
    smart.transform = corvanthel_geom::Affine{{0.5, 0, 0, 0.5, 2, 3}};
    // Writing the transform leaves the cache as it was; refresh renders it again. A failure leaves
    // the lambda through the macro and reaches the caller as the result of edit().
    CORVANTHEL_TRY(sc::refresh(d, t.red));
    return json::Value{};
  });
  ASSERT_TRUE(scaled) << error_text(scaled);
  const json::Value result = run(t.s, "layer.smartObjects.convertToLayers", with_layer(t.red));
  const Rect bounds = current(t.s).layer(id_in(result))->content.as_raster()->content_bounds();
  // The 8 × 6 contents become 4 × 3, from (2, 3) to (6, 6).
  EXPECT_EQ(bounds, (Rect{2, 3, 6, 6}));

  TwoBlocks w;
  auto warped = w.s.edit(RunCtx{}, "Warp", [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
    corvanthel_geom::warp::Warp warp;
    warp.style = corvanthel_geom::warp::WarpStyle::Arc;
    warp.bend = 50;
    // The warp's frame is the size of the contents, 8 × 6.
    warp.bounds = {0, 0, 8, 6};
    std::get<SmartContent>(d.layer_mut(w.red)->content.kind).warp = warp;
    return json::Value{};
  });
  ASSERT_TRUE(warped);
  // The refusal names the command that does work, so the text is checked in full.
  EXPECT_EQ(run_error(w.s, "layer.smartObjects.convertToLayers", with_layer(w.red)),
            "a warped smart object can't be converted to layers; rasterize it instead (Layer \u203a "
            "Smart Objects \u203a Rasterize)");
}

// Catmull-Rom at a scale of one half samples every output pixel half-way between two source
// columns, with the weights (-1, 9, 9, -1) / 16. Columns of the fixture come in pairs of one red,
// alternately 0.8 and 0.2, so each output column shows -h(k-1)/16 + 9h(k)/8 - h(k+1)/16 of the
// pairs around it: 0.875 or 0.125, where bilinear sampling would keep 0.8 and 0.2.
TEST(SmartUnpack, HalfScaleResamplesBicubicallyAndDropsTheFilters) {
  // Green stays at 0.5 throughout, as a control next to the striped red.
  Layer stripes = pixel_layer("Stripes", {0, 0, 16, 16}, {0, 0.5f, 0, 1});
  const auto pair_red = [](std::int32_t k) { return k % 2 == 0 ? 0.8 : 0.2; };
  for (std::int32_t k = 0; k < 8; ++k)
    stripes.content.as_raster()->fill_rect(
        {2 * k, 0, 2 * k + 2, 16}, std::vector<float>{static_cast<float>(pair_red(k)), 0.5f, 0, 1});
  const LayerId stripes_id = stripes.id;
  Session s = holding(32, 32, {std::move(stripes)});
  const LayerId id = converted(s, stripes_id);
  // A blur would soften the stripes clearly. It is added so that the expected values hold only if
  // the resampling starts from the unfiltered contents.
  ASSERT_TRUE(sc::add_smart_filter(s, id, "filter.blur.gaussianBlur", parse(R"({"radius":3})")));
  auto scaled =
      s.edit(RunCtx{}, "Scale", [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
        std::get<SmartContent>(d.layer_mut(id)->content.kind).transform =
            corvanthel_geom::Affine{{0.5, 0, 0, 0.5, 4, 2}};
        CORVANTHEL_TRY(sc::refresh(d, id));
        return json::Value{};
      });
  ASSERT_TRUE(scaled) << error_text(scaled);

  const json::Value result = run_undoable(s, "layer.smartObjects.convertToLayers", with_layer(id));
  // A filter without a mask leaves the result a single layer; the filter is merely counted as
  // dropped.
  EXPECT_EQ(result.find("group")->as_bool(), false);
  EXPECT_EQ(result.find("discardedSmartFilters")->as_uint(), 1u);
  const Surface& back = *current(s).layer(id_in(result))->content.as_raster();
  EXPECT_EQ(back.content_bounds(), (Rect{4, 2, 12, 10}));
  // Output column X samples source columns 2(X - 4) - 1 .. 2(X - 4) + 2: pairs X - 5 .. X - 3.
  // Rows and columns whose four taps all fall inside the contents; no blur shows.
  for (std::int32_t x = 5; x <= 10; ++x) {
    // Column 5 gives k = 1 with the taps 1 to 4, and column 10 gives k = 6 with the taps 11 to 14.
    // Columns 4 and 11 are left out because they would need source columns -1 and 16, outside the
    // contents.
    const std::int32_t k = x - 4;
    // For k = 1 this is -0.8/16 + 9 × 0.2/8 - 0.8/16 = 0.125, and for k = 2 it is -0.2/16 + 9 ×
    // 0.8/8 - 0.2/16 = 0.875.
    const double expected = -pair_red(k - 1) / 16 + 9 * pair_red(k) / 8 - pair_red(k + 1) / 16;
    for (std::int32_t y = 3; y <= 8; ++y) {
      const auto px = pixel(back, x, y);
      // The surface is 8-bit, so the result may be off by one step of 1/255, with a little room
      // for float error. Bilinear sampling would miss by 0.075, far more than that.
      EXPECT_NEAR(px[0], expected, 1.01 / 255) << x << "," << y;
      // The weights add up to 1, so a constant channel must come through unchanged.
      EXPECT_NEAR(px[1], 0.5, 1.01 / 255) << x << "," << y;
      EXPECT_FLOAT_EQ(px[3], 1.0f) << x << "," << y;
    }
  }
}

TEST(SmartUnpack, ContentsComeInTheDocumentsModeAndDepthAndMultiplyStaysInside) {
  // 16-bit RGB contents, Multiply inside, in an 8-bit CMYK document.
  Document inside("inside.zorvik", 4, 4, ColorMode::Rgb, SampleType::U16);
  Layer multiply = pixel_layer("M", {0, 0, 4, 4}, {1, 0, 0, 1});
  // The raster is converted to 16 bits to match its document, so a depth of 8 at the end shows a
  // conversion by the command.
  multiply.content = LayerContent::raster(
      multiply.content.as_raster()->convert({ColorMode::Rgb, SampleType::U16, true}));
  multiply.blend = BlendMode::Multiply;
  inside.layers.push_back(std::move(multiply));
  // The contents are encoded as a conversion would store them, which lets the test choose a mode
  // and depth that differ from the parent's.
  auto encoded = sc::encode_source(inside);
  ASSERT_TRUE(encoded) << error_text(encoded);
  // Built by hand, with its cache never set, so the command has to work from the stored bytes.
  SmartContent smart;
  smart.source.kind = SmartSource::Embedded{
      "inside.zorvik", std::make_shared<const std::vector<std::uint8_t>>(std::move(*encoded))};
  Layer layer("S", LayerContent{std::move(smart)});
  const LayerId id = layer.id;
  Session s;
  Document cmyk("Doc", 8, 8, ColorMode::Cmyk, SampleType::U8);
  cmyk.layers.push_back(std::move(layer));
  s.add_document(std::move(cmyk), std::nullopt);
  const json::Value result = run(s, "layer.smartObjects.convertToLayers", with_layer(id));
  // There is just one layer inside, but it blends with Multiply. The group keeps that blending
  // among the contents, where it was before.
  EXPECT_EQ(result.find("group")->as_bool(), true);
  const Layer& group = *current(s).layer(id_in(result));
  const Layer& child = group.children()->front();
  // The blend mode stays on the child and isn't moved up to the group.
  EXPECT_EQ(child.blend, BlendMode::Multiply);
  // The pixels now have the parent's CMYK mode and 8-bit depth, since the layers of a document
  // share its format.
  const auto format = child.content.as_raster()->format();
  EXPECT_EQ(format.mode, ColorMode::Cmyk);
  EXPECT_EQ(format.sample, SampleType::U8);
}

// ---- the source commands ----

TEST(SmartSources, PathsAreCheckedFirst) {
  TwoBlocks t;
  for (std::string_view id :
       {"layer.smartObjects.replaceContents", "layer.smartObjects.exportContents",
        "layer.smartObjects.relinkToFile", "layer.smartObjects.convertToLinked"}) {
    // No path, an empty one, a value of the wrong type, and parameters that aren't an object. The
    // four must give the same message in all four commands.
    for (std::string_view params : {"{}", R"({"path":""})", R"({"path":7})", "null"}) {
      EXPECT_EQ(run_error(t.s, id, params),
                "invalid parameters for `" + std::string(id) + "`: pass `path`")
          << id << " " << params;
    }
  }
}

TEST(SmartSources, ReplaceKeepsThePlacementAndRefusesWhatCannotBeImported) {
  TempDir dir("smart-replace");
  TwoBlocks t;
  auto scaled = t.s.edit(RunCtx{}, "Scale", [&](Document& d, std::optional<LayerId>&) -> Result<json::Value> {
    // The scale is set so that the replacement has a placement to keep; a plain translation
    // wouldn't show whether it was fitted to the new size.
    std::get<SmartContent>(d.layer_mut(t.red)->content.kind).transform =
        corvanthel_geom::Affine{{0.5, 0, 0, 0.5, 2, 3}};
    return json::Value{};
  });
  ASSERT_TRUE(scaled);
  const auto before = t.s.active_doc()->doc;
  const std::size_t states = t.s.active_doc()->history.past().size();
  const std::string text = dir.file("notes.txt");
  std::ofstream(text) << "not an image";
  const std::string empty = dir.file("empty.png");
  // Opening and closing the stream leaves a file of zero bytes.
  std::ofstream(empty).close();
  // A PSD cut short.
  const std::string cut = dir.file("cut.psd");
  {
    Document whole("whole", 8, 8, ColorMode::Rgb, SampleType::U8);
    whole.layers.push_back(pixel_layer("P", {0, 0, 8, 8}, {1, 0, 0, 1}));
    ASSERT_TRUE(file_cmds::save_doc(whole, cut));
    // The file is read back, halved and written over itself, so it still starts like a valid PSD
    // and fails later in the reader.
    auto bytes = bytes_of(cut);
    bytes.resize(bytes.size() / 2);
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  }
  // A PDF the reader refuses: its header and nothing a page could be read from.
  const std::string pdf = dir.file("broken.pdf");
  std::ofstream(pdf) << "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 9 0 R >>\nendobj\n%%EOF\n";
  const std::string missing = dir.file("missing.png");
  const std::string cant_read = run_error(t.s, "layer.smartObjects.replaceContents",
                                          R"({"path":")" + missing + R"("})");
  // The end of the message comes from the system and may vary, so only its beginning is compared.
  EXPECT_TRUE(cant_read.starts_with("can't read " + missing + ": ")) << cant_read;
  for (const auto& [path, name] : {std::pair{text, "notes.txt"}, std::pair{empty, "empty.png"},
                                   std::pair{cut, "cut.psd"}, std::pair{pdf, "broken.pdf"}}) {
    // The layer id names no layer, yet the error is about the contents. The file is read and
    // decoded before the layer is looked up.
    const std::string refused = run_error(t.s, "layer.smartObjects.replaceContents",
                                          with_layer(LayerId{123456789}, R"(,"path":")" + path + "\""));
    EXPECT_TRUE(refused.starts_with("can't read smart object contents \"" + std::string(name) + "\": "))
        << refused;
  }
  // Compared once after all five refusals; none of them may touch the document or its history.
  EXPECT_EQ(t.s.active_doc()->doc, before);
  EXPECT_EQ(t.s.active_doc()->history.past().size(), states);

  const std::string wide = dir.file("wide.png");
  write_png(wide, 16, 6, {0, 1, 0, 1});
  (void)run_undoable(t.s, "layer.smartObjects.replaceContents", with_layer(t.red, R"(,"path":")" + wide + "\""));
  EXPECT_EQ(label(t.s), "Replace Contents");
  // 16 × 6 at one half is 8 × 3, from (2, 3) to (10, 6). The transform is kept as it is, so the
  // wider image covers a wider area.
  EXPECT_EQ(smart_of_layer(current(t.s), t.red).cache->content_bounds(), (Rect{2, 3, 10, 6}));
  // The contents keep the bytes and the name of the chosen file, so the extension stays .png.
  EXPECT_EQ(embedded_of(current(t.s), t.red).file_name, "wide.png");
}

TEST(SmartSources, RelinkUpdateAndUpdateAll) {
  TempDir dir("smart-links");
  const std::string a = dir.file("a.png"), b = dir.file("b.png");
  write_png(a, 4, 4, {1, 0, 0, 1});
  write_png(b, 4, 4, {0, 0, 1, 1});
  TwoBlocks t;
  // The blue block becomes the second smart object, which gives two links that can fail
  // independently.
  const LayerId second = converted(t.s, t.blue);
  const auto before = t.s.active_doc()->doc;
  // Relinking renders the new contents before it changes anything, so a missing file leaves the
  // old embedded contents in place.
  EXPECT_EQ(run_error(t.s, "layer.smartObjects.relinkToFile",
                      with_layer(t.red, R"(,"path":")" + dir.file("none.png") + "\"")),
            "the smart object's contents are unavailable (missing linked file?), so it can't be "
            "re-rendered");
  EXPECT_EQ(t.s.active_doc()->doc, before);
  (void)run_undoable(t.s, "layer.smartObjects.relinkToFile", with_layer(t.red, R"(,"path":")" + a + "\""));
  EXPECT_EQ(label(t.s), "Relink to File");
  (void)run(t.s, "layer.smartObjects.relinkToFile", with_layer(second, R"(,"path":")" + b + "\""));
  // Both 4 × 4 files are smaller than the 8 × 6 block they replace. Pixel (3, 4) is contents pixel
  // (1, 1) of the red one, well inside.
  EXPECT_EQ(pixel(*smart_of_layer(current(t.s), t.red).cache, 3, 4), (std::vector<float>{1, 0, 0, 1}));

  // The file changes on disk under the same path. The smart object goes on showing its cache until
  // the update command reads the file again.
  write_png(a, 4, 4, {0, 1, 0, 1});
  (void)run_undoable(t.s, "layer.smartObjects.updateModifiedContent", with_layer(t.red));
  EXPECT_EQ(label(t.s), "Update Modified Content");
  EXPECT_EQ(pixel(*smart_of_layer(current(t.s), t.red).cache, 3, 4), (std::vector<float>{0, 1, 0, 1}));

  std::filesystem::remove(b);
  // A single update reports a missing file as an error, unlike the update of all links below.
  EXPECT_EQ(run_error(t.s, "layer.smartObjects.updateModifiedContent", with_layer(second)),
            "the smart object's contents are unavailable (missing linked file?), so it can't be "
            "re-rendered");
  const json::Value all = run_undoable(t.s, "layer.smartObjects.updateAllModifiedContent", "{}");
  // The link whose file is gone is passed over and the other is still updated, so the answer lists
  // the red layer alone.
  EXPECT_EQ(all, json::Value(json::Object{{"updated", json::Array{json::Value(t.red.value)}}}));
  EXPECT_EQ(label(t.s), "Update All Modified Content");

  TwoBlocks none;
  const std::size_t states = none.s.active_doc()->history.past().size();
  EXPECT_EQ(run(none.s, "layer.smartObjects.updateAllModifiedContent", "{}"), parse(R"({"updated":[]})"));
  // With nothing linked the answer is an empty list, but the command still adds a history state.
  EXPECT_EQ(none.s.active_doc()->history.past().size(), states + 1);
}

TEST(SmartSources, EmbedLinkAndExportWriteTheSameBytes) {
  TempDir dir("smart-embed");
  TwoBlocks t;
  // Holds on to the blob itself, so the original bytes remain comparable after the source turns
  // into a link.
  const auto blob = embedded_of(current(t.s), t.red).blob;
  // Export writes the native bundle whatever the extension, and changes nothing.
  const auto before = t.s.active_doc()->doc;
  const std::string exported = dir.file("contents.png");
  const json::Value result =
      run(t.s, "layer.smartObjects.exportContents", with_layer(t.red, R"(,"path":")" + exported + "\""));
  // The answer gives the path written, the contents' own file name and the number of bytes. The
  // name stays Red.zorvik although the file is called contents.png.
  EXPECT_EQ(result, json::Value(json::Object{{"path", exported},
                                             {"fileName", "Red.zorvik"},
                                             {"bytes", json::Value(std::uint64_t{blob->size()})}}));
  EXPECT_EQ(bytes_of(exported), *blob);
  // Exporting leaves the document exactly as it was.
  EXPECT_EQ(t.s.active_doc()->doc, before);

  const std::string linked = dir.file("linked.zorvik");
  (void)run_undoable(t.s, "layer.smartObjects.convertToLinked", with_layer(t.red, R"(,"path":")" + linked + "\""));
  EXPECT_EQ(label(t.s), "Convert to Linked");
  // The link's file gets the stored bytes unchanged, without decoding and encoding them again.
  EXPECT_EQ(bytes_of(linked), *blob);
  EXPECT_EQ(std::get<SmartSource::Linked>(smart_of_layer(current(t.s), t.red).source.kind).path, linked);
  (void)run_undoable(t.s, "layer.smartObjects.convertToEmbedded", with_layer(t.red));
  EXPECT_EQ(label(t.s), "Convert to Embedded");
  // The new name is taken from the linked file and not from the name the contents had before.
  EXPECT_EQ(embedded_of(current(t.s), t.red).file_name, "linked.zorvik");
  // After the trip from embedded to linked and back, the bytes are the ones the test started with.
  EXPECT_EQ(*embedded_of(current(t.s), t.red).blob, *blob);

  const std::string again = dir.file("again.zorvik");
  (void)run(t.s, "layer.smartObjects.convertToLinked", with_layer(t.red, R"(,"path":")" + again + "\""));
  // With the file gone there is no source left to read. The smart object still has its cached
  // pixels, but embedding and exporting need the contents themselves.
  std::filesystem::remove(again);
  EXPECT_EQ(run_error(t.s, "layer.smartObjects.convertToEmbedded", with_layer(t.red)),
            "the linked file can't be read");
  EXPECT_EQ(run_error(t.s, "layer.smartObjects.exportContents",
                      with_layer(t.red, R"(,"path":")" + dir.file("x.zorvik") + "\"")),
            "the smart object's contents are unavailable");
}

TEST(SmartSources, LinkedPathsThatNameNoReadableRegularFile) {
  TempDir dir("smart-locked");
  // A device that never ends and a FIFO nobody writes: refused at once, nothing read.
  const std::string fifo = dir.file("fifo.png");
  // Opening a FIFO for reading normally blocks until a writer appears, so a command that opened it
  // before checking its kind would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    TwoBlocks t;
    const auto before = t.s.active_doc()->doc;
    for (const std::string& path : {std::string("/dev/zero"), fifo}) {
      // Relink reports such a path like a missing file, while Replace Contents names the path and
      // the reason.
      EXPECT_EQ(run_error(t.s, "layer.smartObjects.relinkToFile",
                          with_layer(t.red, R"(,"path":")" + path + "\"")),
                "the smart object's contents are unavailable (missing linked file?), so it can't "
                "be re-rendered")
          << path;
      EXPECT_EQ(run_error(t.s, "layer.smartObjects.replaceContents",
                          with_layer(t.red, R"(,"path":")" + path + "\"")),
                "can't read " + path + ": not a regular file")
          << path;
      EXPECT_EQ(t.s.active_doc()->doc, before);
    }
  }
  const std::string inner = dir.file("locked");
  std::filesystem::create_directories(inner);
  write_png(inner + "/p.png", 2, 2, {1, 1, 1, 1});
  // Without rights on the directory, the files in it can't be reached, whatever their own
  // permissions are.
  std::filesystem::permissions(inner, std::filesystem::perms::none);
  TwoBlocks t;
  const auto before = t.s.active_doc()->doc;
  // A privileged user such as root reads the file all the same. The expectation runs only where
  // the lock really works.
  if (bytes_of(inner + "/p.png").empty()) {
    EXPECT_EQ(run_error(t.s, "layer.smartObjects.relinkToFile",
                        with_layer(t.red, R"(,"path":")" + inner + "/p.png\"")),
              "the smart object's contents are unavailable (missing linked file?), so it can't be "
              "re-rendered");
    EXPECT_EQ(t.s.active_doc()->doc, before);
  }
  // Needed before the directory is removed: the TempDir destructor unlocks its own directory and
  // not this one inside it. The checks above are EXPECT_, so a failure still gets here.
  std::filesystem::permissions(inner, std::filesystem::perms::owner_all);
}

// ---- the round trip through a PSD file ----

// psd-tools: per smart-object layer of the file argv[1], its name, the kind of its contents and
// their file name; the contents of the first are written to argv[2].
constexpr const char* kPsdToolsSmartObjects = R"PY(
import sys
from psd_tools import PSDImage
psd = PSDImage.open(sys.argv[1])
first = True
for layer in psd.descendants():
    if layer.kind != 'smartobject':
        continue
    so = layer.smart_object
    print(layer.name, so.kind, so.filename)
    if first:
        with open(sys.argv[2], 'wb') as f:
            f.write(so.data)
        first = False
)PY";

// Runs a shell command and answers its standard output. If the command can't be started the answer
// is empty; its exit status isn't looked at, so callers judge by the text. Longer output is put
// together from pieces of up to 255 characters.
std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    ::pclose(pipe);
  }
  return out;
}

// An independent digest of a file, to compare with the engine's own hash. BLAKE3 gives 32 bytes,
// so 64 hex digits; the cut drops the newline. Short output fails the test but doesn't throw,
// since substr from 0 takes what there is.
std::string b3sum(const std::string& path) {
  const std::string digest = command_output(fmt::format("b3sum --no-names '{}'", path));
  EXPECT_GE(digest.size(), 64u) << "b3sum gave no digest";
  return digest.substr(0, 64);
}

// The smart object named `name` of a document read back from a file.
const SmartContent* smart_named(const Document& doc, std::string_view name) {
  // The first layer of that name decides, at whatever depth: if it is no smart object the answer
  // is null, and later layers aren't tried. The pointer is into `doc`, which must outlive it.
  for (const auto& entry : doc.walk())
    if (entry.layer->name == name) return std::get_if<SmartContent>(&entry.layer->content.kind);
  return nullptr;
}

TEST(SmartRoundTrip, PsdToolsReadsTheContentsThatReopenHereAsTheyWere) {
  // The Python package is an optional tool of the machine, so its absence skips the test and
  // doesn't fail it.
  if (std::system("/usr/bin/python3 -c 'import psd_tools' > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-psd-tools is not installed";
  TempDir dir("smart-psd");
  const std::string script = dir.file("list.py");
  // The stream is a temporary, so the script is flushed and closed at the end of this statement,
  // before Python opens it.
  std::ofstream(script) << kPsdToolsSmartObjects;
  // Contents of a file keep their bytes: a PNG placed as the contents, with a smart filter.
  const std::string png = dir.file("tile.png");
  write_png(png, 6, 4, {0.2f, 0.6f, 0.4f, 1});
  TwoBlocks t;
  (void)run(t.s, "layer.smartObjects.replaceContents", with_layer(t.red, R"(,"path":")" + png + "\""));
  ASSERT_TRUE(sc::add_smart_filter(t.s, t.red, "filter.blur.gaussianBlur", parse(R"({"radius":1})")));
  const Document& doc = current(t.s);
  // The PNG's bytes as stored in the document, which both readers of the PSD have to give back
  // unchanged.
  const auto blob = embedded_of(doc, t.red).blob;
  const std::string psd = dir.file("smart.psd"), data = dir.file("contents.bin");
  ASSERT_TRUE(file_cmds::save_doc(doc, psd));
  // The line is the layer's name, the kind and the file name as the script prints them. A single
  // line also shows that the file holds just one smart object layer.
  EXPECT_EQ(command_output(fmt::format("/usr/bin/python3 '{}' '{}' '{}'", script, psd, data)),
            "Red data tile.png\n");
  // The digest of what the other program extracted against the digest of the blob in memory.
  EXPECT_EQ(b3sum(data),
            corvanthel_platform::blake3::to_hex(corvanthel_platform::blake3::hash(*blob)));
  // Import takes the name and the bytes separately, so nothing of the saving session can leak into
  // the reopened document.
  auto reopened = file_cmds::import("smart.psd", bytes_of(psd));
  ASSERT_TRUE(reopened) << error_text(reopened);
  const SmartContent* back = smart_named(*reopened, "Red");
  ASSERT_NE(back, nullptr);
  const SmartContent& mine = smart_of_layer(doc, t.red);
  EXPECT_EQ(*std::get<SmartSource::Embedded>(back->source.kind).blob, *blob);
  EXPECT_EQ(back->transform, mine.transform);
  // An ASSERT, because the next line reads the first filter.
  ASSERT_EQ(back->smart_filters.size(), 1u);
  EXPECT_EQ(back->smart_filters[0].command, "filter.blur.gaussianBlur");

  // Contents made here travel as a PSB that psd-tools reads, and come back as that PSB with
  // the same pixels and placement.
  TwoBlocks native;
  const Document& made = current(native.s);
  const std::string psd2 = dir.file("native.psd"), data2 = dir.file("native.bin");
  ASSERT_TRUE(file_cmds::save_doc(made, psd2));
  // The file name follows the format the contents were saved in: Red.zorvik in the document,
  // Red.psb in the file.
  EXPECT_EQ(command_output(fmt::format("/usr/bin/python3 '{}' '{}' '{}'", script, psd2, data2)),
            "Red data Red.psb\n");
  auto again = file_cmds::import("native.psd", bytes_of(psd2));
  ASSERT_TRUE(again) << error_text(again);
  const SmartContent* native_back = smart_named(*again, "Red");
  ASSERT_NE(native_back, nullptr);
  const auto& kept = std::get<SmartSource::Embedded>(native_back->source.kind);
  // Compared with the blob of the reopened document, since the bytes are now the PSB and no longer
  // those the smart object had in memory.
  EXPECT_EQ(b3sum(data2), corvanthel_platform::blake3::to_hex(corvanthel_platform::blake3::hash(*kept.blob)));
  EXPECT_EQ(native_back->transform, smart_of_layer(made, native.red).transform);
  // Rendered from the reopened contents and not taken from a stored cache, so the comparison
  // covers decoding the PSB and placing it. The result can fail or hold nothing, hence both
  // checks.
  auto rendered = sc::render(*again, *native_back);
  ASSERT_TRUE(rendered && *rendered) << error_text(rendered);
  const Surface& ours = *smart_of_layer(made, native.red).cache;
  EXPECT_EQ((*rendered)->content_bounds(), ours.content_bounds());
  // Pixel (5, 5) lies inside the red block, which covers (2, 3) to (10, 9).
  EXPECT_EQ(pixel(**rendered, 5, 5), pixel(ours, 5, 5));
}

}  // namespace
}  // namespace smart_object_cmds_test
}  // namespace corvanthel_engine
