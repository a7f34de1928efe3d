// Layer, content, comp, document and top records of the manifest: a whole document written
// against a checked-in fixture and read back equal, reading defaults, array forms and refused
// inputs with their messages.
#include <gtest/gtest.h>

#include <string>

#include "corvanthel_format/manifest/records.hpp"
#include "corvanthel_format/store.hpp"
#include "document_sample.hpp"
#include "manifest_document_fixture.hpp"
#include "manifest_test_support.hpp"

namespace {

using namespace manifest_test;
namespace m = corvanthel_format::manifest;
namespace store = corvanthel_format::store;
namespace doc = corvanthel_doc;

// Gives the full message with its prefix, as in "manifest JSON: missing field `name`", which the
// layer-order test compares as a whole.
std::string error_text(const corvanthel_format::FormatError& e) {
  return corvanthel_format::to_string(e);
}

// The top record of `d` as the saver writes it.
m::Manifest manifest_of(const corvanthel_doc::Document& d) {
  // The initializer goes by position: format version 1, the generator string, the document, then
  // two optionals left empty. A member put into the middle of the record would shift these values.
  return m::Manifest{1, std::string(store::kGenerator), d, std::nullopt, std::nullopt};
}

// The records read back from `text` as a bundle load reads them, ids kept.
m::Manifest read_back(std::string_view text) {
  auto tree = json::parse(text);
  EXPECT_TRUE(tree);
  // With ids kept, the document read back can be compared directly with the one that was written,
  // layer ids included.
  m::Load load(test_store(), true);
  // The tree is moved into the reader, so nothing below this line may use it again.
  auto records = m::read_manifest(std::move(*tree), load);
  EXPECT_TRUE(records) << (records ? "" : error_text(records.error()));
  // A failed read has already been reported by the expectation above. An initial record is
  // returned so that the calling test can carry on to its own checks instead of using an empty
  // result.
  return records ? *records : m::initial<m::Manifest>();
}

// Gives one of three outcomes: "parse" when the text is not JSON at all, "ok" when the records are
// read, or the reader's full message. The separate "parse" outcome keeps a typing mistake in a
// test input from passing for a refusal by the record readers.
std::string read_error(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return "parse";
  m::Load load(test_store(), true);
  auto records = m::read_manifest(std::move(*tree), load);
  return records ? "ok" : error_text(records.error());
}

// The text is pinned before the read: comparing with the fixture catches a change of layout that a
// writer and a reader altered together would still carry through a round trip.
TEST(ManifestDocument, WholeDocumentMatchesTheFixtureAndReadsBack) {
  const m::Manifest top = manifest_of(document_sample::make());
  const std::string text = pretty(top);
  EXPECT_EQ(text, kDocumentFixture);
  EXPECT_TRUE(read_back(text) == top);
  // Every layer kind is there, a group nested in a group included.
  for (const char* kind : {"\"raster\"", "\"group\"", "\"adjustment\"", "\"fill\"", "\"text\"",
                           "\"shape\"", "\"smart\""}) {
    // This guards the sample itself. If a kind were dropped from both the sample and the fixture,
    // the two comparisons above would still pass. The search includes the single space that the
    // pretty writer puts after the colon.
    EXPECT_NE(text.find(std::string("\"kind\": ") + kind), std::string::npos) << kind;
  }
}

// A new layer falls into three groups of keys: those written with a value, those written as null
// and those left out while they hold their default. The 18 written keys and the 7 left out add up
// to the 25 elements that the reader's messages give for the record.
TEST(ManifestDocument, NewLayerWritesEighteenKeys) {
  corvanthel_doc::Layer layer("L", corvanthel_doc::LayerContent{corvanthel_doc::Fill{}});
  const std::string text = pretty(layer);
  const json::Value tree = json::parse(text).value();
  // The count finds a new key that neither of the two lists below names.
  EXPECT_EQ(tree.as_object().size(), 18u) << text;
  for (const char* absent : {"excluded_channels", "blend_if", "knockout", "blend_clipped",
                             "blend_interior", "mask_hides_effects", "vector_mask_hides_effects"}) {
    EXPECT_FALSE(tree.find(absent)) << absent;
  }
  for (const char* null_key :
       {"mask", "vector_mask", "psd_id", "fill_cache", "link_group", "video"}) {
    // The lookup result is dereferenced on the next line, so a missing key has to end the test
    // here.
    ASSERT_TRUE(tree.find(null_key));
    EXPECT_TRUE(tree.find(null_key)->is_null()) << null_key;
  }
}

// A minimal layer record around `content`, the members of `extra` added.
std::string layer_text(std::string_view content, std::string_view extra = "") {
  // `extra` is pasted in just before "content" and has to bring its own trailing comma. It comes
  // after the fixed members, so a key repeated in it overrides the earlier one: an "id" given
  // there replaces the 5.
  return std::string(
             R"({"id": 5, "name": "L", "visible": true, "locks": {"transparency": false, "pixels": false,
      "position": false, "artboard": false, "all": false}, "blend": "Normal", "opacity": 1, "fill_opacity": 1,
      "clipped": false, "effects": {"enabled": true, "items": []}, "label": "None", "psd_blocks": [], )") +
         std::string(extra) + "\"content\": " + std::string(content) + "}";
}

// Written with integers where the members are floating point, so each use also relies on the
// reader taking 0 for 0.0 and 1 for 1.0.
constexpr const char* kFill =
    R"({"kind": "fill", "fill": {"Solid": {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}}})";
// The tile list is empty, so a raster layer built on this refers to no stored tile.
constexpr const char* kSurface =
    R"({"format": {"mode": "Grayscale", "sample": "U8", "alpha": false}, "default": "00", "tiles": []})";

TEST(ManifestDocument, LayerRecordInputs) {
  const doc::Layer plain = read_ok<doc::Layer>(layer_text(kFill), kTree);
  // None of these keys stands in the text, so the values are the reader's defaults.
  // `blend_clipped` is the odd one out: it defaults to true, so plain zero initialization of the
  // record would give the wrong layer.
  EXPECT_TRUE(plain.blend_clipped);
  EXPECT_FALSE(plain.blend_interior || plain.mask_hides_effects || plain.vector_mask_hides_effects);
  EXPECT_EQ(plain.knockout, corvanthel_doc::Knockout::None);
  EXPECT_FALSE(plain.mask || plain.vector_mask || plain.psd_id || plain.fill_cache ||
               plain.link_group || plain.video);
  // The repeated "id" wins over the 5 before it. The value is the largest 64-bit id; reading it by
  // way of a double would round it up to 2^64, which no longer fits.
  EXPECT_EQ(
      read_ok<doc::Layer>(layer_text(kFill, R"("id": 18446744073709551615, )"), kTree).id.value,
      UINT64_MAX);
  // Key names are matched by case, so "Name" is an unknown key and its integer value is skipped
  // instead of being refused as a name. A null "link_group" reads the same as an absent one.
  EXPECT_EQ(read_ok<doc::Layer>(
                layer_text(kFill, R"("Name": 3, "locked": 1, "link_group": null, )"), kTree),
            plain);

  // Array forms: 16 elements read with every later key at its default.
  const std::string head =
      std::string(R"([5, "L", true, [false, false, false, false, false], "Normal", 1, 1, false,
      null, null, [true, [], null], "None", )") +
      kFill;
  // The head holds 13 values and three more make 16, which leaves the last 9 of the 25 elements to
  // their defaults. The locks and the effects stand in array form as well.
  EXPECT_EQ(read_ok<doc::Layer>(head + R"(, [], null, null])", kTree), plain);
  // Each case gives a text, its outcome when read from the tree and, where it differs, the outcome
  // on the buffered path. The strings built in place live until this call ends, so the list cannot
  // simply be moved into a variable. The nine-value array reports length 10 because the tenth
  // element has a default; the read stops at the eleventh, the effects.
  expect_cases<doc::Layer>({
      {(head + R"(, [], null])").c_str(),
       "invalid length 15, expected struct LayerM with 25 elements", nullptr},
      {R"([5, "L", true, [false, false, false, false, false], "Normal", 1, 1, false, null])",
       "invalid length 10, expected struct LayerM with 25 elements", nullptr},
      {layer_text(kFill, R"("id": -1, )").c_str(), "invalid value: integer `-1`, expected u64",
       nullptr},
      {layer_text(kFill, R"("id": 1.0, )").c_str(),
       "invalid type: floating point `1.0`, expected u64", nullptr},
      {layer_text(kFill, R"("psd_id": 4294967296, )").c_str(),
       "invalid value: integer `4294967296`, expected u32", nullptr},
      {layer_text(kFill, R"("psd_blocks": [["6c736374"]], )").c_str(),
       "invalid length 1, expected a tuple of size 2", nullptr},
      {R"({"id": 1, "visible": true})", "missing field `name`", nullptr},
      {R"({"name": "x"})", "missing field `id`", nullptr},
      {R"("layer")", "invalid type: string \"layer\", expected struct LayerM", nullptr},
  });
  // A record missing both "opacity" and "label" names "opacity".
  std::string no_opacity = layer_text(kFill);
  // The opening quote in the search keeps it from matching "fill_opacity". The length 14 covers
  // the key, its value, the comma and the space, so the text stays valid JSON.
  no_opacity.replace(no_opacity.find("\"opacity\": 1, "), 14, "");
  // 17 characters again run up to and including the space after the comma.
  no_opacity.replace(no_opacity.find("\"label\": \"None\", "), 17, "");
  EXPECT_EQ(outcome<doc::Layer>(no_opacity, kTree), "missing field `opacity`");
}

TEST(ManifestDocument, ContentRecordInputs) {
  // The tag stands behind the body here, which shows that the reader finds "kind" wherever it is
  // in the object.
  const std::string raster = std::string(R"({"surface": )") + kSurface + R"(, "kind": "raster"})";
  EXPECT_TRUE(std::holds_alternative<corvanthel_raster::Surface>(
      read_ok<doc::LayerContent>(raster, kTree).kind));
  // `rfind` with position 0 tests for a prefix: whatever the order was on input, the writer puts
  // "kind" first.
  EXPECT_EQ(pretty(read_ok<doc::LayerContent>(raster, kTree))
                .rfind("{\n  \"kind\": \"raster\",\n  \"surface\"", 0),
            0u);
  const doc::LayerContent group =
      read_ok<doc::LayerContent>(R"({"kind": "group", "children": [], "expanded": false})", kTree);
  const auto& g = std::get<doc::LayerContent::Group>(group.kind);
  // Neither "artboard" nor "divider_blocks" is in the input, so both come from defaults.
  EXPECT_TRUE(g.children.empty() && !g.artboard && g.divider_blocks.empty());
  // The two defaults are written differently: an unset artboard appears as null, while empty
  // divider blocks leave no key at all.
  EXPECT_EQ(pretty(group),
            "{\n  \"kind\": \"group\",\n  \"children\": [],\n  \"expanded\": false,\n  "
            "\"artboard\": null\n}");
  // In array form the tag is the first element and the members follow in record order; the two
  // trailing ones may be left off.
  EXPECT_EQ(read_ok<doc::LayerContent>(R"(["group", [], false])", kTree), group);
  // The last "kind" decides. Had the first one counted, the read would have failed for want of a
  // "surface".
  EXPECT_EQ(read_ok<doc::LayerContent>(
                R"({"kind": "raster", "kind": "group", "children": [], "expanded": false})", kTree),
            group);
  // The tree path takes a kind by name, the buffered path also by position: counting from 0,
  // raster, group, adjustment and fill make 3 a fill, and 9 is refused because there are seven
  // kinds. Lengths in the array messages leave out the tag, so `["group", []]` has length 1 and
  // `["raster"]` length 0.
  expect_cases<doc::LayerContent>({
      {R"({"kind": "raster"})", "missing field `surface`", nullptr},
      {R"({"kind": "Raster"})",
       "unknown variant `Raster`, expected one of `raster`, `group`, `adjustment`, `fill`, `text`, "
       "`shape`, `smart`",
       nullptr},
      {R"({"kind": 3, "fill": {"Solid": {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}}})",
       "invalid type: integer `3`, expected variant identifier", "ok"},
      {R"({"kind": 9})", "invalid type: integer `9`, expected variant identifier",
       "invalid value: integer `9`, expected variant index 0 <= i < 7"},
      {R"({"kind": null})", "invalid type: null, expected variant identifier", nullptr},
      {R"({"kind": "group"})", "missing field `children`", nullptr},
      {R"({"kind": "group", "children": [], "expanded": 1})",
       "invalid type: integer `1`, expected a boolean", nullptr},
      {R"({"kind": "group", "children": [], "expanded": true, "divider_blocks": null})",
       "invalid type: null, expected a sequence", nullptr},
      {R"({"kind": "group", "children": [], "expanded": true, "divider_blocks": [["a", "b", "c"]]})",
       "invalid length 3, expected 2 elements in sequence", nullptr},
      {R"(["group", []])",
       "invalid length 1, expected struct variant ContentM::Group with 4 elements", nullptr},
      {R"(["raster"])", "invalid length 0, expected struct variant ContentM::Raster with 1 element",
       nullptr},
      {R"(["fill"])", "invalid length 0, expected struct variant ContentM::Fill with 1 element",
       nullptr},
      {R"(["group", [], true, null, [], 5])", "invalid length 5, expected 4 elements in sequence",
       nullptr},
      {R"([])", "missing field `kind`", nullptr},
      {R"({"surface": 1})", "missing field `kind`", nullptr},
      {R"(null)", "invalid type: null, expected internally tagged enum ContentM", nullptr},
      {R"(true)", "invalid type: boolean `true`, expected internally tagged enum ContentM",
       nullptr},
      {R"({"kind": "adjustment"})", "missing field `adjustment`", nullptr},
  });
}

// The five members of a text layer that have no default. There are no outer braces, so a test can
// put "kind" in front and further members behind.
constexpr const char* kTextRequired =
    R"("text": "Hi", "font_family": "Sans", "size_pt": 12, "color": {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1},
       "transform": {"m": [1, 0, 0, 1, 0, 0]})";

TEST(ManifestDocument, TextShapeAndSmartBodies) {
  const doc::LayerContent text =
      read_ok<doc::LayerContent>(std::string(R"({"kind": "text", )") + kTextRequired + "}", kTree);
  const auto& t = std::get<doc::text::TextLayer>(text.kind);
  EXPECT_EQ(t.size_pt, 12.0f);
  EXPECT_EQ(t.antialias, corvanthel_doc::text::AntiAlias::Smooth);
  // These four stay unset when their keys are absent.
  EXPECT_FALSE(t.cache || t.psd_raw || t.warp || t.path);
  const std::string written = pretty(text);
  // Defaults are spelled out in the written text, so a file shows them even if the input left them
  // out.
  for (const char* key :
       {"\"cache\": null", "\"psd_raw\": null", "\"runs\": []", "\"paragraphs\": []",
        "\"shape\": \"Point\"", "\"orientation\": \"Horizontal\"", "\"antialias\": \"Smooth\"",
        "\"warp\": null"}) {
    EXPECT_NE(written.find(key), std::string::npos) << key;
  }
  // Unlike "warp", an unset path is not written as null but left out.
  EXPECT_EQ(written.find("\"path\""), std::string::npos);
  // The array form needs seven values after the tag, two of them null, although the object form
  // does with five members. With six the read is refused, as one of the cases below shows.
  EXPECT_EQ(read_ok<doc::LayerContent>(
                R"(["text", "Hi", "Sans", 12, {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1},
                                    {"m": [1, 0, 0, 1, 0, 0]}, null, null])",
                kTree),
            text);

  // The tag alone makes a valid shape layer; the path then has no subpaths and the NonZero rule.
  const doc::LayerContent shape = read_ok<doc::LayerContent>(R"({"kind": "shape"})", kTree);
  EXPECT_EQ(pretty(shape), R"({
  "kind": "shape",
  "fill": null,
  "cache": null,
  "psd_raw": null,
  "path": {
    "subpaths": [],
    "fill_rule": "NonZero",
    "inverted": false
  },
  "stroke": null,
  "live": null
})");

  // One filter with several traits at once: its parameters are out of key order, mix integers with
  // a floating-point number, and "command" is given twice. The source names its path before its
  // kind.
  const std::string smart_min =
      R"({"kind": "smart", "source": {"path": "a.psb", "kind": "linked"}, "transform": {"m": [1, 0, 0, 1, 0, 0]},
          "smart_filters": [{"params": {"z": {"b": 1, "a": 2.0}, "y": 5}, "command": "c", "command": "f",
                             "blend": "Normal", "opacity": 1, "visible": true}]})";
  const doc::LayerContent smart = read_ok<doc::LayerContent>(smart_min, kTree);
  const auto& s = std::get<doc::LayerContent::Smart>(smart.kind);
  // "filters_enabled" is absent from the input and defaults to true.
  EXPECT_TRUE(s.filters_enabled);
  EXPECT_EQ(s.smart_filters[0].command, "f");
  const std::string smart_text = pretty(smart);
  // The parameters are free-form JSON and come back with sorted keys, y before z and a before b.
  // Numbers keep their type: 2.0 is not shortened to 2, and 5 gains no fraction. The indentation
  // is part of the comparison.
  EXPECT_NE(smart_text.find(R"("params": {
        "y": 5,
        "z": {
          "a": 2.0,
          "b": 1
        }
      },)"),
            std::string::npos)
      << smart_text;
  // An absent perspective leaves no key, whereas the stack mode is written as null; the closing
  // brace in the next search also pins it as the last key.
  EXPECT_EQ(smart_text.find("\"perspective\""), std::string::npos);
  EXPECT_NE(smart_text.find("\"stack_mode\": null\n}"), std::string::npos);

  // The source is a tagged enum of its own and takes its kind by position on both paths: kind 1
  // passes, so the error named is the later "filters_enabled", while kind 2 is out of range. A
  // perspective must have nine numbers, so eight are refused.
  expect_cases<doc::LayerContent>({
      {(std::string(R"({"kind": "text", )") + kTextRequired + R"(, "runs": null})").c_str(),
       "invalid type: null, expected a sequence", nullptr},
      {R"({"kind": "text", "font_family": "Sans"})", "missing field `text`", nullptr},
      {R"(["text", "Hi", "Sans", 12, {"mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}, {"m": [1, 0, 0, 1, 0, 0]}, null])",
       "invalid length 6, expected struct variant ContentM::Text with 14 elements", nullptr},
      {R"(["shape", null, null])",
       "invalid length 2, expected struct variant ContentM::Shape with 6 elements", nullptr},
      {R"({"kind": "smart", "source": {"kind": "linked", "path": "a"}, "transform": {"m": [1, 0, 0, 1, 0, 0]}})",
       "missing field `smart_filters`", nullptr},
      {R"({"kind": "smart", "source": {"kind": 1, "path": "a"}, "transform": {"m": [1, 0, 0, 1, 0, 0]},
           "smart_filters": [], "filters_enabled": 1})",
       "invalid type: integer `1`, expected a boolean", nullptr},
      {R"({"kind": "smart", "source": {"kind": 2}, "transform": {"m": [1, 0, 0, 1, 0, 0]}, "smart_filters": []})",
       "invalid value: integer `2`, expected variant index 0 <= i < 2", nullptr},
      {R"({"kind": "smart", "source": {"kind": "embedded"}, "transform": {"m": [1, 0, 0, 1, 0, 0]},
           "smart_filters": []})",
       "missing field `file_name`", nullptr},
      {R"({"kind": "smart", "source": {"kind": "linked", "path": "a"}, "transform": {"m": [1, 0, 0, 1, 0, 0]},
           "smart_filters": [], "perspective": [1, 2, 3, 4, 5, 6, 7, 8]})",
       "invalid length 8, expected an array of length 9", nullptr},
      {R"({"kind": "smart", "source": {"kind": "linked", "path": "a"}, "transform": {"m": [1, 0, 0, 1, 0, 0]},
           "smart_filters": [{"command": "c", "blend": "Normal", "opacity": 1, "visible": true}]})",
       "missing field `params`", nullptr},
      {R"({"kind": "smart", "source": 5, "transform": {"m": [1, 0, 0, 1, 0, 0]}, "smart_filters": []})",
       "invalid type: integer `5`, expected internally tagged enum SmartSourceM", nullptr},
  });
}

TEST(ManifestDocument, CompRecords) {
  const doc::comps::CompLayerState state =
      read_ok<doc::comps::CompLayerState>(R"({"layer": 7})", kTree);
  // A state needs just its layer; the three unset members mean that nothing is recorded for them.
  EXPECT_FALSE(state.visible || state.position || state.appearance);
  EXPECT_EQ(read_ok<doc::comps::CompLayerState>("[7]", kTree), state);
  const doc::comps::LayerComp comp = read_ok<doc::comps::LayerComp>(
      R"({"id": 1, "name": "A", "apply_visibility": true, "apply_position": false, "apply_appearance": false})",
      kTree);
  EXPECT_TRUE(comp.comment.empty() && comp.states.empty());
  // The two-value array reports length 3: the third element has a default, and the read stops at
  // the fourth, which is required. The comp's own id is 32 bits wide, so 4294967296, which is
  // 2^32, is one too large.
  expect_cases<doc::comps::LayerComp>({
      {R"({"id": 1, "apply_visibility": true, "apply_appearance": false})", "missing field `name`",
       nullptr},
      {R"({"id": 4294967296, "name": "A", "apply_visibility": true, "apply_position": false,
           "apply_appearance": false})",
       "invalid value: integer `4294967296`, expected u32", nullptr},
      {R"([1, "A"])", "invalid length 3, expected struct LayerCompM with 7 elements", nullptr},
  });
  expect_cases<doc::comps::CompAppearance>({
      {R"({"blend": "Normal", "opacity": 1, "fill_opacity": 1})", "missing field `effects`",
       nullptr},
      {R"(["Normal", 1, 1])", "invalid length 3, expected struct CompAppearanceM with 4 elements",
       nullptr},
  });
}

TEST(ManifestDocument, DocumentRecordDefaults) {
  // Holds the members without a default, plus an unknown key whose array value has to be skipped.
  const std::string required =
      R"({"id": 1, "name": "D", "size": {"width": 1, "height": 1}, "resolution_dpi": 72,
      "mode": "Rgb", "depth": "U8", "layers": [], "channels": [], "guides": {"horizontal": [], "vertical": []},
      "metadata": {"xmp": null, "exif": null, "psd_resources": [], "psd_global_blocks": []},
      "global_light": {"angle": 120, "altitude": 30}, "unknown": [1]})";
  const doc::Document d = read_ok<doc::Document>(required, kTree);
  EXPECT_EQ(d.text_styles, corvanthel_doc::text_styles::TextStyles{});
  EXPECT_EQ(d.measurement, corvanthel_doc::analysis::Measurement{});
  EXPECT_TRUE(d.paths.empty() && d.patterns.empty() && d.layer_comps.empty() && d.notes.empty());
  EXPECT_FALSE(d.work_path || d.clipping_path || d.quick_mask || d.color_table || d.duotone ||
               d.last_applied_comp || d.last_document_state || d.timeline || d.icc_profile ||
               d.selection);
  const std::string written = pretty(d);
  EXPECT_EQ(written.find("\"slices\""), std::string::npos);
  // Searching for three neighbouring lines at once pins their order as well as their values.
  EXPECT_NE(
      written.find(
          "\"layer_comps\": [],\n  \"last_applied_comp\": null,\n  \"last_document_state\": null"),
      std::string::npos);
  // Reading the written text again shows that keys left out and keys written as null lead to the
  // same document.
  EXPECT_EQ(read_ok<doc::Document>(written, kTree), d);
  // Twelve values stop just short of the global light, which is required.
  expect_cases<doc::Document>({
      {R"({"id": 1})", "missing field `name`", nullptr},
      {R"([1, "D", [1, 1], 72, "Rgb", "U8", null, [], [], [[], []], null, [null, null, [], []]])",
       "invalid length 12, expected struct DocM with 29 elements", nullptr},
  });
  // With the light as the thirteenth value the array reads, and the other 16 of the 29 elements
  // take their defaults. Size, guides, metadata and light are themselves given as arrays.
  EXPECT_EQ(
      read_ok<doc::Document>(R"([1, "D", [1, 1], 72, "Rgb", "U8", null, [], [], [[], []], null,
                                 [null, null, [], []], [120, 30]])",
                             kTree)
          .name,
      "D");
  // A missing "xmp" or "exif" is not reported, as both are optional. Resource ids are 16 bits
  // wide, up to 65535, so 70000 is refused.
  expect_cases<doc::Metadata>({
      {R"({"psd_resources": []})", "missing field `psd_global_blocks`", nullptr},
      {R"({"psd_resources": [[70000, "n", "h"]], "psd_global_blocks": []})",
       "invalid value: integer `70000`, expected u16", nullptr},
      {R"({"psd_resources": [[1, "n"]], "psd_global_blocks": []})",
       "invalid length 2, expected a tuple of size 3", nullptr},
  });
  expect_cases<doc::vector::NamedPath>({
      {R"({"name": "P"})", "missing field `path`", nullptr},
  });
  // In the thumbnail case the document is complete, so the error can come from the thumbnail
  // alone.
  expect_cases<m::Manifest>({
      {R"({"format_version": 1, "generator": "", "document": 5})",
       "invalid type: integer `5`, expected struct DocM", nullptr},
      {(R"({"format_version": 1, "generator": "", "thumbnail": 5, "document": )" + required + "}")
           .c_str(),
       "invalid type: integer `5`, expected a string", nullptr},
  });
}

TEST(ManifestDocument, LayersAreReadChildrenFirst) {
  const std::string deep =
      R"({"format_version": 1, "generator": "g", "document": {"id": 1, "name": "D",
      "size": {"width": 1, "height": 1}, "resolution_dpi": 72, "mode": "Rgb", "depth": "U8",
      "layers": [LAYERS], "channels": [], "guides": {"horizontal": [], "vertical": []},
      "metadata": {"xmp": null, "exif": null, "psd_resources": [], "psd_global_blocks": []},
      "global_light": {"angle": 120, "altitude": 30}}})";
  const auto with_layers = [&](const std::string& layers) {
    // Works on a copy, so the template keeps its placeholder for the next call. The upper-case
    // word does not match the "layers" key, and 6 is its length.
    std::string text = deep;
    text.replace(text.find("LAYERS"), 6, layers);
    return text;
  };
  const std::string inner = layer_text(kFill);
  const std::string group =
      layer_text(R"({"kind": "group", "expanded": true, "children": [)" + inner + "]}");
  const std::string outer =
      layer_text(R"({"kind": "group", "expanded": false, "children": [)" + group + "]}");
  const m::Manifest top = read_back(with_layers(outer));
  // The size checks here and below end the test before an element that may not exist is accessed.
  ASSERT_EQ(top.document.layers.size(), 1u);
  const auto& g1 = std::get<doc::LayerContent::Group>(top.document.layers[0].content.kind);
  ASSERT_EQ(g1.children.size(), 1u);
  const auto& g2 = std::get<doc::LayerContent::Group>(g1.children[0].content.kind);
  ASSERT_EQ(g2.children.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<doc::Fill>(g2.children[0].content.kind));

  // Children of a non-group kind are read and dropped; a broken one still fails the load.
  const std::string raster_with_children =
      layer_text(std::string(R"({"kind": "raster", "surface": )") + kSurface +
                 R"(, "children": [)" + inner + "]}");
  // The raster kind has no children, yet the list is accepted as long as its layers can be read.
  EXPECT_EQ(read_error(with_layers(raster_with_children)), "ok");
  const std::string broken = layer_text(std::string(R"({"kind": "raster", "surface": )") +
                                        kSurface + R"(, "children": [{"id": 1}]})");
  // The child `{"id": 1}` lacks a name. Its error shows that children are read before the kind of
  // their parent is known to have no use for them.
  EXPECT_EQ(read_error(with_layers(broken)), "manifest JSON: missing field `name`");
  // The dropped children count for nothing: a comp state naming one names no layer.
  std::string with_comp =
      with_layers(layer_text(std::string(R"({"kind": "raster", "surface": )") + kSurface +
                             R"(, "children": [)" + layer_text(kFill, R"("id": 77, )") + "]}"));
  const std::string channels = R"("channels": [])";
  // Puts a comp behind the empty channel list, with one state for the dropped layer 77 and one for
  // the raster layer, whose id is 5.
  with_comp.replace(with_comp.find(channels), channels.size(),
                    R"("channels": [], "layer_comps": [{"id": 1, "name": "A",
      "apply_visibility": true, "apply_position": false, "apply_appearance": false,
      "states": [{"layer": 77}, {"layer": 5}]}])");
  const m::Manifest comp_top = read_back(with_comp);
  ASSERT_EQ(comp_top.document.layer_comps.size(), 1u);
  // A state whose layer is not found gets the bitwise complement of the id it named, here
  // 18446744073709551538, so it still matches no layer of the document.
  EXPECT_EQ(comp_top.document.layer_comps[0].states[0].layer, doc::LayerId{~std::uint64_t{77}});
  // The state that names a present layer keeps pointing at it.
  EXPECT_EQ(comp_top.document.layer_comps[0].states[1].layer, comp_top.document.layers[0].id);
  // A child read together with an array-form group may name its kind by position.
  const std::string array_group =
      layer_text(R"(["group", [)" + layer_text(R"({"kind": 3, "fill": {"Solid": {
      "mode": "Rgb", "c": [0, 0, 0, 0], "alpha": 1}}})") +
                 "], true]");
  EXPECT_EQ(read_error(with_layers(array_group)), "ok");
  // The contrast to the case above: a layer standing directly in the document is read from the
  // tree, where a kind must be given by name.
  EXPECT_EQ(read_error(with_layers(layer_text(R"({"kind": 3})"))),
            "manifest JSON: invalid type: integer `3`, expected variant identifier");
  EXPECT_EQ(read_error(with_layers("5")),
            "manifest JSON: invalid type: integer `5`, expected struct LayerM");
}

}  // namespace
