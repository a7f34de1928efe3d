// Document resources of PSD files: channel display information, notes and the measurement scale,
// layer comps with their per-layer settings, artboards, slices and text style sheets, checked
// against bytes laid out by hand from the file format's tables.
#include <gtest/gtest.h>

#include "annotations_map.hpp"
#include "channel_map.hpp"
#include "comps_map.hpp"
#include "corvanthel_io/blocks.hpp"
#include "corvanthel_psd/metadata.hpp"
#include "corvanthel_psd/slices.hpp"
#include "corvanthel_raster/surface.hpp"
#include "corvanthel_text/psd.hpp"
#include "slices_map.hpp"
#include "text_styles_map.hpp"

namespace doc_resources_test {
namespace {

namespace psd = corvanthel_psd;
namespace io = corvanthel_io;
using Bytes = std::vector<std::uint8_t>;
using corvanthel_color::Color;
using corvanthel_color::ColorMode;
using corvanthel_doc::AlphaChannel;
using corvanthel_doc::ColorIndicates;
using corvanthel_doc::Document;
using corvanthel_doc::Layer;
using corvanthel_doc::LayerContent;
using corvanthel_doc::analysis::Note;

// The baseline for the channel tests. They rely on its opacity of 0.5, its masked-areas setting
// and its missing spot colour to tell whether a record has touched a channel.
AlphaChannel channel() {
  return AlphaChannel{
      "",
      corvanthel_raster::Surface({ColorMode::Grayscale, corvanthel_color::SampleType::U8, false}),
      std::nullopt,
      {},
      0.5f,
      ColorIndicates::MaskedAreas};
}

std::vector<AlphaChannel> channels(std::size_t n) {
  return std::vector<AlphaChannel>(n, channel());
}

// The name matters to the slice export test, which expects a group called "a" when the document
// has no group name of its own.
Document doc(std::uint32_t w = 100, std::uint32_t h = 80) {
  return Document("a.psd", w, h, ColorMode::Rgb, corvanthel_color::SampleType::U8);
}

// Big-endian, as PSD stores its numbers: the shifts run 24, 16, 8, 0, and the cast keeps the low
// byte of each.
void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

// ---- channel display information ----

TEST(ChannelDisplay, RecordsAreWrittenAsTheTableLaysThemOut) {
  AlphaChannel grey = channel();
  grey.color = {ColorMode::Grayscale, {0.25f, 0, 0, 0}, 1};
  grey.opacity = 0.5f;
  grey.indicates = ColorIndicates::SelectedAreas;
  AlphaChannel red = channel();
  red.color = {ColorMode::Rgb, {1, 0, 0, 0}, 1};
  red.opacity = 0.5f;
  AlphaChannel lab = channel();
  lab.color = {ColorMode::Lab, {0.5f, 0, 1, 0}, 1};
  lab.opacity = 1.0f;
  AlphaChannel spot = channel();
  // The second value of the pair is the ink's solidity. It is written in the record's opacity
  // field in place of the channel's own 0.5.
  spot.spot = std::pair{Color{ColorMode::Cmyk, {1, 0, 0.5f, 0}, 1}, 0.25f};
  const std::vector<AlphaChannel> four = {grey, red, lab, spot};
  const Bytes got = io::channel_map::display_info(true, four);

  // The newer form opens with a four-byte version. Each record after it takes 13 bytes: colour
  // space 2, four components 8, opacity 2 and kind 1.
  Bytes want = {0, 0, 0, 1};
  const auto record = [&](std::uint16_t space, std::array<std::uint16_t, 4> c, std::uint16_t op,
                          std::uint8_t kind) {
    put16(want, space);
    for (auto v : c) put16(want, v);
    put16(want, op);
    // The kind is 0 for selected areas, 1 for masked areas and 2 for a spot colour.
    want.push_back(kind);
  };
  record(0, {65535, 0, 0, 0}, 100, 1);  // the transparency channel
  record(8, {7500, 0, 0, 0}, 50, 0);    // (1 - 0.25) × 10000
  record(0, {65535, 0, 0, 0}, 50, 1);
  // L is 0.5 × 10000 = 5000. The value -12800 is stored in 16 bits as 65536 - 12800 = 52736, which
  // is 0xCE00, so a reader has to take it as signed.
  record(7, {5000, 0xCE00, 12700, 0}, 100, 1);  // a = -128 × 100, b = 127 × 100
  // Half ink gives 0.5 × 65535 = 32767.5, which rounds up to 32768. The untouched inks are 65535,
  // since the scale is inverted.
  record(2, {0, 65535, 32768, 65535}, 25, 2);   // (1 - ink) × 65535, solidity as opacity
  EXPECT_EQ(got, want);
  // Without a transparency channel no extra record is written: 4 + 2 × 13 = 30 bytes.
  EXPECT_EQ(io::channel_map::display_info(false, channels(2)).size(), 30u);

  // Read back, skipping the transparency record.
  std::vector<AlphaChannel> back = channels(4);
  // The 1 is the number of leading records to skip. Without it each channel would get its
  // neighbour's record, beginning with the transparency one.
  io::channel_map::apply_display_info(got, true, 1, back);
  EXPECT_EQ(back[0].color.mode, ColorMode::Grayscale);
  EXPECT_FLOAT_EQ(back[0].color.c[0], 0.25f);
  EXPECT_EQ(back[0].indicates, ColorIndicates::SelectedAreas);
  EXPECT_EQ(back[1].color, (Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}));
  // The stored 0xCE00 is taken as signed, -12800, so a = -128 maps back to the bottom of the
  // range, 0.
  EXPECT_FLOAT_EQ(back[2].color.c[1], 0.0f);
  EXPECT_FALSE(back[2].spot.has_value());
  ASSERT_TRUE(back[3].spot.has_value());
  EXPECT_FLOAT_EQ(back[3].spot->second, 0.25f);
  // The stored 32768 reads as 1 - 32768 / 65535, slightly under one half, so an exact comparison
  // would fail.
  EXPECT_NEAR(back[3].spot->first.c[2], 0.5f, 1.0f / 65535);
  EXPECT_FLOAT_EQ(back[3].opacity, 0.5f);  // a spot record keeps the alpha settings
}

TEST(ChannelDisplay, OlderFormSkipsAndClampsAndShortDataAppliesToFewer) {
  Bytes older;
  // The older form has no version in front and uses 14-byte records. The first of the two, with
  // opacity 20, stands for the transparency channel and is skipped below.
  for (std::uint16_t op : {20, 250}) {
    put16(older, 8);
    put16(older, 20000);  // over 10000: black
    for (int i = 0; i < 3; ++i) put16(older, 0);
    put16(older, op);
    older.push_back(0);
    older.push_back(0xEE);  // the 14th byte is not read
  }
  std::vector<AlphaChannel> chans = channels(3);
  io::channel_map::apply_display_info(older, false, 1, chans);
  // After the skip one record is left for three channels. It goes to the first, and the others
  // keep their baseline of 0.5.
  EXPECT_FLOAT_EQ(chans[0].opacity, 1.0f);  // 250 reads as 100
  EXPECT_FLOAT_EQ(chans[0].color.c[0], 0.0f);
  EXPECT_FLOAT_EQ(chans[1].opacity, 0.5f);  // untouched
  std::vector<AlphaChannel> none = channels(2);
  // Three bytes are too few even for the version, so the channels stay as they were.
  io::channel_map::apply_display_info(Bytes{0, 0, 0}, true, 0, none);
  EXPECT_EQ(none, channels(2));
}

// ---- notes and the measurement scale ----

Note note(std::string text) {
  Note n;
  n.author = "Ann";
  n.text = std::move(text);
  n.color = {ColorMode::Rgb, {1, 1, 0, 0}, 1};
  // Fractional on purpose: the file holds whole pixels, so this position is written, and later
  // read, as (10, 21).
  n.position = {10.4, 20.6};
  n.modified = "D:2024";
  return n;
}

TEST(Notes, NoteIsWrittenFieldByFieldAndReadsBack) {
  const Bytes b = io::annotations_map::write_note(note("a\nb"));
  ASSERT_GE(b.size(), 60u);
  // Reads a big-endian 32-bit number at a byte offset. The size check above has to come first,
  // since the indexing itself checks nothing.
  const auto i32 = [&](std::size_t at) {
    return static_cast<std::int32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
  };
  // The length field counts the whole annotation, its own four bytes included.
  EXPECT_EQ(static_cast<std::size_t>(i32(0)), b.size());
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 8), "txtA");
  // The icon rectangle in the order top, left, bottom, right. Its corner is the rounded position,
  // y = 21 and x = 10, and it is 20 high and 16 wide.
  EXPECT_EQ(std::vector<std::int32_t>({i32(12), i32(16), i32(20), i32(24)}),
            std::vector<std::int32_t>({21, 10, 41, 26}));
  // The window opens at the icon's bottom edge, 41, and 20 to the right of its left edge, 30. It
  // measures 140 by 240.
  EXPECT_EQ(std::vector<std::int32_t>({i32(28), i32(32), i32(36), i32(40)}),
            std::vector<std::int32_t>({41, 30, 181, 270}));
  // The text: FE FF then "a" CR "b" in UTF-16.
  const Bytes tail(b.end() - 8, b.end());
  EXPECT_EQ(tail, (Bytes{0xFE, 0xFF, 0, 'a', 0, '\r', 0, 'b'}));

  const auto entries = io::annotations_map::parse_entries(
      io::annotations_map::write_anno(std::vector<Note>{note("a\nb")}, {}));
  ASSERT_TRUE(entries && entries->size() == 1);
  const auto& n = std::get<Note>((*entries)[0]);
  EXPECT_EQ(n.text, "a\nb");
  // The position comes from the icon's left and top edges, so the rounding done on writing stays.
  EXPECT_EQ(n.position, (std::pair<double, double>{10, 21}));
  EXPECT_EQ(n.author, "Ann");
  EXPECT_EQ(n.modified, "D:2024");
  EXPECT_EQ(n.color, (Color{ColorMode::Rgb, {1, 1, 0, 0}, 1}));
}

TEST(Notes, StringsAreLatin1AndCutAt255) {
  Bytes out;
  // The length is a single byte, so 255 characters is the most a string can hold; the other 45 are
  // dropped.
  io::annotations_map::pascal(out, std::string(300, 'x'));
  EXPECT_EQ(out.size(), 256u);  // odd length: no pad
  EXPECT_EQ(out[0], 255);
  out.clear();
  io::annotations_map::pascal(out, "\xE4\xB8\xAD\xC3\xA9");  // U+4E2D, U+00E9
  // U+4E2D has no Latin-1 form and becomes '?', while U+00E9 becomes the byte E9. With the length
  // byte that makes three bytes, so a zero pads the field to an even size.
  EXPECT_EQ(out, (Bytes{2, '?', 0xE9, 0}));
}

// An "Anno" block with one hand-made note (CMYK colour, Latin-1 text with CR LF) and one sound
// annotation.
Bytes stored_block() {
  Bytes note;
  note.insert(note.end(), {'t', 'x', 't', 'A', 1, 28, 0, 1});
  // Two rectangles, each as top, left, bottom, right. The icon's corner, 5 and 6, is read back as
  // the position (6, 5).
  for (std::int32_t v : {5, 6, 25, 22, 30, 40, 130, 240})
    put32(note, static_cast<std::uint32_t>(v));
  put16(note, 2);
  // Space 2 holds inverted inks, so the 0 in second place is full magenta and 65535 means no ink.
  // The note's colour is therefore expected as RGB (1, 0, 1).
  for (std::uint16_t v : {65535, 0, 65535, 65535}) put16(note, v);
  note.insert(note.end(), {1, 'A', 0, 0, 2, 'd', 'd', 0});  // "A", "", "dd" with pads
  const Bytes text = {'x', '\r', '\n', 'y'};
  // The text part's length covers itself, the "txtC" tag and the second length, four bytes each,
  // which accounts for the 12.
  put32(note, static_cast<std::uint32_t>(text.size() + 12));
  note.insert(note.end(), {'t', 'x', 't', 'C'});
  put32(note, static_cast<std::uint32_t>(text.size()));
  note.insert(note.end(), text.begin(), text.end());
  Bytes block = {0, 2, 0, 1};
  put32(block, 2);
  // The note was built without its length field, so 4 is added for the field itself.
  put32(block, static_cast<std::uint32_t>(note.size() + 4));
  block.insert(block.end(), note.begin(), note.end());
  // The length of 12 counts its own four bytes, the tag and four bytes of content.
  const Bytes sound = {0, 0, 0, 12, 's', 'n', 'd', 'A', 9, 9, 9, 9};
  block.insert(block.end(), sound.begin(), sound.end());
  return block;
}

TEST(Notes, StoredBlockReadsAndSettlesOnExport) {
  const Bytes stored = stored_block();
  const auto entries = io::annotations_map::parse_entries(stored);
  ASSERT_TRUE(entries && entries->size() == 2);
  const auto& n = std::get<Note>((*entries)[0]);
  // CR LF in the file becomes one newline, not two.
  EXPECT_EQ(n.text, "x\ny");
  EXPECT_TRUE(n.open);
  EXPECT_EQ(n.color, (Color{ColorMode::Rgb, {1, 0, 1, 0}, 1}));
  EXPECT_EQ(n.position, (std::pair<double, double>{6, 5}));
  // An annotation that is not a text note is kept as its raw bytes, length field included, so it
  // can be written back unchanged.
  EXPECT_EQ(std::get<Bytes>((*entries)[1]).size(), 12u);

  Document d = doc();
  d.notes = {n};
  const std::vector<corvanthel_doc::PsdGlobalBlock> blocks = {
      {psd::key_of("8BIM"), psd::key_of("Anno"), corvanthel_doc::share_bytes(stored)}};
  // Unchanged notes keep the stored bytes, names and sound annotation included.
  auto kept = io::annotations_map::export_blocks(d, blocks);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(*kept[0].data, stored);
  // A new note: notes first, the sound annotation last.
  d.notes.push_back(note("new"));
  // The note list now differs from the stored one, so the block is built anew from two notes and
  // the kept sound entry, three in all.
  auto added = io::annotations_map::export_blocks(d, blocks);
  const auto re = io::annotations_map::parse_entries(*added[0].data);
  ASSERT_TRUE(re && re->size() == 3);
  EXPECT_TRUE(std::holds_alternative<Bytes>((*re)[2]));
  // Every note deleted: the sound annotation stays alone.
  d.notes.clear();
  auto sound_only = io::annotations_map::export_blocks(d, blocks);
  EXPECT_EQ(io::annotations_map::parse_entries(*sound_only[0].data)->size(), 1u);
  // Without a stored block and without notes nothing is added.
  EXPECT_TRUE(io::annotations_map::export_blocks(d, {}).empty());
}

TEST(Notes, BrokenBlocksDoNotRead) {
  Bytes b = stored_block();
  // The cuts fall inside the 8-byte block head, inside the first annotation, and one byte before
  // the end of the last. A partial block gives no entries at all, not the ones before the damage.
  for (std::size_t cut : {std::size_t{7}, std::size_t{20}, b.size() - 1})
    EXPECT_FALSE(io::annotations_map::parse_entries(std::span(b).first(cut))) << cut;
  Bytes short_len = b;
  // Byte 11 is the low byte of the first annotation's length, and the upper three are 0. A length
  // of 4 would cover the length field alone and leave no room for the tag.
  short_len[11] = 4;  // an annotation of length 4
  EXPECT_FALSE(io::annotations_map::parse_entries(short_len));
}

TEST(MeasurementScale, LongAndShortKeysAndDefaults) {
  corvanthel_doc::analysis::MeasurementScale s{2.0, 5.0, "mm"};
  const Bytes b = io::annotations_map::write_scale_resource(s);
  // The resource is padded to an even size, and the reader has to tolerate the pad.
  EXPECT_EQ(b.size() % 2, 0u);
  EXPECT_EQ(io::annotations_map::scale_from_resource(b), s);

  psd::VersionedDescriptor nested;
  nested.descriptor = psd::Descriptor(psd::UnicodeString{}, psd::Id("null"));
  psd::Descriptor inner(psd::UnicodeString{}, psd::Id("null"));
  inner.with("PxlL", psd::Value{psd::Value::Integer{2}});
  inner.with("LglL", psd::Value{psd::Value::UnitFloat{psd::key_of("#Pxl"), 5.0}});
  // The other accepted layout: the values sit in a nested "Scal" object under short keys, one as
  // an integer and one with a unit. No unit name is given, so "pixels" is expected.
  nested.descriptor.with("Scal", psd::Value{psd::Value::Object{inner}});
  auto read = io::annotations_map::scale_from_resource(nested.to_bytes());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (corvanthel_doc::analysis::MeasurementScale{2.0, 5.0, "pixels"}));

  Document d = doc();
  // The raw resource may stay while it agrees with the document. That holds with neither scale nor
  // resource, fails once a scale is set that no resource backs, and holds again when resource 1074
  // contains that scale.
  EXPECT_TRUE(io::annotations_map::keep_raw_scale(d));
  d.measurement.scale = s;
  EXPECT_FALSE(io::annotations_map::keep_raw_scale(d));
  d.metadata.psd_resources.push_back({1074, "", corvanthel_doc::share_bytes(b)});
  EXPECT_TRUE(io::annotations_map::keep_raw_scale(d));
}

// ---- layer comps ----

using corvanthel_doc::comps::LayerComp;

// The last argument is a bit set: 1 for visibility, 2 for position, 4 for appearance. 5 therefore
// captures visibility and appearance without position, and 7 captures all three.
psd::Value comp_object(std::int32_t id, std::string_view name, std::int32_t info) {
  psd::Descriptor c(psd::UnicodeString{}, psd::Id("Comp"));
  c.with("Nm  ", psd::Value{psd::Value::Text{psd::UnicodeString::new_nul(name)}});
  c.with("compID", psd::Value{psd::Value::Integer{id}});
  c.with("capturedInfo", psd::Value{psd::Value::Integer{info}});
  return psd::Value{psd::Value::Object{c}};
}

// Wraps the bytes as the single item of a metadata block, the container in which a layer carries
// its comp settings.
Bytes shmd_with_cmls(const Bytes& cmls) {
  psd::MetadataItem it;
  it.key = psd::key_of("cmls");
  it.data = cmls;
  return psd::write_shmd({it});
}

// The one opaque pixel gives the layer bounds that begin exactly at (x, y). Comp positions are
// stored as offsets from that corner, so tests can work out the numbers by hand.
Layer raster_at(std::int32_t x, std::int32_t y) {
  const corvanthel_color::PixelFormat f{ColorMode::Rgb, corvanthel_color::SampleType::U8, true};
  corvanthel_raster::Surface s(f);
  const std::vector<float> px = {1, 0, 0, 1};
  s.write_region({x, y, x + 1, y + 1}, px);
  return Layer("L", LayerContent::raster(std::move(s)));
}

TEST(LayerComps, ResourceAndLayerSettingsReadIntoComps) {
  psd::VersionedDescriptor res;
  res.descriptor = psd::Descriptor(psd::UnicodeString{}, psd::Id("CompList"));
  // Two comps share id 7, and the third has a name outside the 16-bit range, which takes a
  // surrogate pair in UTF-16 and has to survive the trip.
  res.descriptor.with(
      "list", psd::Value{psd::Value::List{{comp_object(7, "One", 5), comp_object(7, "Twin", 0),
                                           comp_object(9, "\xF0\x9F\x98\x80", 2)}}});
  res.descriptor.with("lastAppliedComp", psd::Value{psd::Value::Integer{42}});

  Document d = doc();
  Layer layer = raster_at(10, 20);
  corvanthel_doc::comps::CompLayerState in7;
  in7.layer = layer.id;
  in7.visible = false;
  // The layer sits at (10, 20), so this absolute position corresponds to an offset of (5, -2).
  in7.position = std::pair{15, 18};
  corvanthel_doc::comps::CompAppearance look;
  look.blend = corvanthel_color::blend::BlendMode::Multiply;
  look.opacity = 0.5f;
  in7.appearance = look;
  // The flags have to match the info value 5 in the resource: visibility and appearance captured,
  // position not. c9 likewise matches 2, position alone.
  LayerComp c7{7, "One", "", true, false, true, {in7}};
  LayerComp c9{9, "\xF0\x9F\x98\x80", "", false, true, false, {}};
  // The layer's settings as the writer lays them out, then read back against the resource.
  const auto cmls =
      io::comps_map::write_cmls(std::vector<LayerComp>{c7, c9}, std::nullopt, layer, 3);
  ASSERT_TRUE(cmls);
  layer.psd_blocks.push_back(
      {psd::key_of("shmd"), corvanthel_doc::share_bytes(shmd_with_cmls(*cmls))});
  d.layers.push_back(layer);

  // Names and flags come from the resource, per-layer states from the metadata block of each layer
  // in the document, so the layer must be added first. The temporary bytes last until the end of
  // this statement, and the result must not refer to them.
  const auto read = io::comps_map::comps_from_psd(std::span<const std::uint8_t>(res.to_bytes()), d);
  ASSERT_EQ(read.comps.size(), 3u);
  EXPECT_EQ(read.comps[0], c7);
  EXPECT_TRUE(read.comps[1].states.empty());  // a repeated id: states go to the first
  EXPECT_EQ(read.comps[2], c9);
  EXPECT_FALSE(read.last_applied);  // 42 names no comp
  EXPECT_FALSE(read.last_document_state);

  d.layer_comps = read.comps;
  d.metadata.psd_resources.push_back({1065, "", corvanthel_doc::share_bytes(res.to_bytes())});
  // The document's comps are compared with what the stored resource and the layers say. Any edit,
  // such as the new name below, has to make this false so that the resource is written again.
  EXPECT_TRUE(io::comps_map::comps_unchanged(d));
  d.layer_comps[0].name = "Renamed";
  EXPECT_FALSE(io::comps_map::comps_unchanged(d));
}

TEST(LayerComps, LastDocumentStateWithoutListAndPositionsWithoutBounds) {
  Document d = doc();
  Layer empty("E", LayerContent::raster(corvanthel_raster::Surface(
                       {ColorMode::Rgb, corvanthel_color::SampleType::U8, true})));
  corvanthel_doc::comps::CompLayerState s;
  // The layer has no pixels and therefore no bounds. The position set below has no corner to be
  // measured from and cannot survive, while the visibility can.
  s.layer = empty.id;
  s.visible = true;
  s.position = std::pair{1, 2};
  LayerComp last{0, "Last Document State", "", true, true, false, {s}};
  LayerComp any{3, "x", "", false, false, false, {}};
  const auto cmls = io::comps_map::write_cmls(std::vector<LayerComp>{any}, last, empty, 0);
  empty.psd_blocks.push_back(
      {psd::key_of("shmd"), corvanthel_doc::share_bytes(shmd_with_cmls(*cmls))});
  d.layers.push_back(empty);
  psd::VersionedDescriptor res;
  res.descriptor = psd::Descriptor(psd::UnicodeString{}, psd::Id("CompList"));
  // The resource has no "list" at all, yet the last document state is still found, because it is
  // read from the layer's own settings.
  const auto read = io::comps_map::comps_from_psd(std::span<const std::uint8_t>(res.to_bytes()), d);
  EXPECT_TRUE(read.comps.empty());
  ASSERT_TRUE(read.last_document_state);
  ASSERT_EQ(read.last_document_state->states.size(), 1u);
  EXPECT_EQ(read.last_document_state->states[0].visible, true);
  EXPECT_FALSE(read.last_document_state->states[0].position);  // no bounds, no position
  // With no resource at all the layer's settings are not consulted, even though they still hold
  // that state.
  EXPECT_FALSE(io::comps_map::comps_from_psd(std::nullopt, d).last_document_state);
}

TEST(LayerComps, OffsetsOutsideThe32BitRangeGiveNoPosition) {
  Document d = doc();
  Layer layer = raster_at(10, 0);
  psd::Descriptor ofst(psd::UnicodeString{{0}}, psd::Id("null"));
  // Added to the layer's left edge of 10 this gives 2147483650, which is past the 32-bit maximum
  // of 2147483647.
  ofst.with("Hrzn", psd::Value{psd::Value::LargeInteger{2147483640}});
  ofst.with("Vrtc", psd::Value{psd::Value::Double{2.5}});
  psd::Descriptor setting(psd::UnicodeString{{0}}, psd::Id("null"));
  setting.with("Ofst", psd::Value{psd::Value::Object{ofst}});
  setting.with("compList", psd::Value{psd::Value::List{{psd::Value{psd::Value::Integer{1}}}}});
  psd::Descriptor ok = setting;
  // Relies on the order of the with calls above: the first item of the setting is "Ofst", and the
  // first item inside that is "Hrzn". Reordering them would overwrite another value.
  std::get<psd::Value::Object>(ok.items[0].second.value).descriptor.items[0].second =
      psd::Value{psd::Value::Integer{-4}};
  psd::VersionedDescriptor cmls;
  cmls.descriptor = psd::Descriptor(psd::UnicodeString{}, psd::Id("null"));
  cmls.descriptor.with("layerSettings",
                       psd::Value{psd::Value::List{{psd::Value{psd::Value::Object{setting}},
                                                    psd::Value{psd::Value::Object{ok}}}}});
  layer.psd_blocks.push_back(
      {psd::key_of("shmd"), corvanthel_doc::share_bytes(shmd_with_cmls(cmls.to_bytes()))});
  d.layers.push_back(layer);
  psd::VersionedDescriptor res;
  res.descriptor = psd::Descriptor(psd::UnicodeString{}, psd::Id("CompList"));
  res.descriptor.with("list", psd::Value{psd::Value::List{{comp_object(1, "c", 7)}}});
  const auto read = io::comps_map::comps_from_psd(std::span<const std::uint8_t>(res.to_bytes()), d);
  // Both settings name comp 1 and both become states. The one with the overflowing offset loses
  // its position but is not dropped.
  ASSERT_EQ(read.comps[0].states.size(), 2u);
  EXPECT_FALSE(read.comps[0].states[0].position);
  // Left is 10 - 4 = 6, and top is 0 + 2.5, rounded away from zero.
  EXPECT_EQ(read.comps[0].states[1].position,
            (std::pair<std::int32_t, std::int32_t>{6, 3}));  // 2.5 → 3
}

TEST(LayerComps, SetCmlsInsertsReplacesAndRemoves) {
  std::vector<corvanthel_doc::KeptBlock> blocks;
  // Removing from an empty list must not create a block as a side effect.
  io::comps_map::set_cmls(blocks, std::nullopt);
  EXPECT_TRUE(blocks.empty());
  io::comps_map::set_cmls(blocks, Bytes{1, 2, 3});
  ASSERT_EQ(blocks.size(), 1u);
  auto items = psd::parse_shmd(*blocks[0].data);
  ASSERT_TRUE(items && items->size() == 1);
  EXPECT_EQ((*items)[0].data, (Bytes{1, 2, 3, 0}));  // padded to even
  // Another item stays when "cmls" goes; the block goes with its last item.
  psd::MetadataItem other;
  other.key = psd::key_of("mlst");
  other.data = {9, 9};
  // Placed after "cmls" so that the check further down can show a reinserted "cmls" going to the
  // front, not to the end.
  items->push_back(other);
  blocks[0].data = corvanthel_doc::share_bytes(psd::write_shmd(*items));
  io::comps_map::set_cmls(blocks, std::nullopt);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(psd::parse_shmd(*blocks[0].data)->size(), 1u);
  io::comps_map::set_cmls(blocks, Bytes{5, 5});
  EXPECT_EQ(psd::parse_shmd(*blocks[0].data)->front().key, psd::key_of("cmls"));  // inserted first
  // Malformed "shmd" data: left alone without new data, replaced with it.
  blocks[0].data = corvanthel_doc::share_bytes(Bytes{0, 0, 0, 9});
  io::comps_map::set_cmls(blocks, std::nullopt);
  EXPECT_EQ(*blocks[0].data, (Bytes{0, 0, 0, 9}));
  io::comps_map::set_cmls(blocks, Bytes{5, 5});
  // The unreadable content is discarded and the new item stands alone.
  EXPECT_EQ(psd::parse_shmd(*blocks[0].data)->size(), 1u);
}

TEST(LayerComps, ResourceWrittenInTheTableOrder) {
  Document d = doc();
  // Without comps there is no resource to write, so the result is empty.
  EXPECT_FALSE(io::comps_map::write_comps_resource(d));
  d.layer_comps = {LayerComp{4, "A", "note", true, true, false, {}}};
  d.last_applied_comp = 4;
  const auto bytes = io::comps_map::write_comps_resource(d);
  ASSERT_TRUE(bytes);
  auto vd = psd::VersionedDescriptor::parse_prefix(*bytes);
  ASSERT_TRUE(vd);
  const auto& root = vd->first.descriptor;
  EXPECT_TRUE(root.class_id.matches("CompList"));
  // The root holds the comp list first and the last applied comp second; the access below depends
  // on that order.
  ASSERT_EQ(root.items.size(), 2u);
  const auto& comp =
      root.items[0].second.as<psd::Value::List>()->values[0].as<psd::Value::Object>()->descriptor;
  std::vector<std::string> keys;
  for (const auto& [k, v] : comp.items) keys.emplace_back(k.bytes.begin(), k.bytes.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"Nm  ", "comment", "compID", "capturedInfo"}));
  // Visibility 1 plus position 2; the appearance bit, 4, stays clear.
  EXPECT_EQ(comp.get("capturedInfo")->as<psd::Value::Integer>()->value, 3);
  const auto read = io::comps_map::comps_from_psd(std::span<const std::uint8_t>(*bytes), d);
  EXPECT_EQ(read.comps, d.layer_comps);
  // Kept because 4 is the id of a comp in the list; an unknown id would be dropped on reading.
  EXPECT_EQ(read.last_applied, 4u);
}

// ---- artboards ----

using corvanthel_doc::comps::Artboard;
using corvanthel_doc::comps::ArtboardBackground;

TEST(Artboards, RoundTripAndReadingRules) {
  corvanthel_doc::Guides guides{{5.0f, 30.0f}, {0.0f, 12.0f, 50.0f}};
  const corvanthel_geom::Rect rect{0, 0, 40, 30};
  // Guides are numbered from 0 with the second list first: 0, 12 and 50 are 0 to 2, then 5 and 30
  // are 3 and 4. Across the 40 by 30 rectangle, 12 and 5 lie inside. 50 is outside, and 0 and 30
  // fall on an edge, which does not count.
  EXPECT_EQ(io::comps_map::guides_in(guides, rect), (std::vector<std::uint32_t>{1, 3}));
  for (const auto& bg : {ArtboardBackground{ArtboardBackground::White{}},
                         ArtboardBackground{ArtboardBackground::Black{}},
                         ArtboardBackground{ArtboardBackground::Transparent{}},
                         ArtboardBackground{ArtboardBackground::Custom{
                             Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, 1}}}}) {
    const Artboard a{rect, bg, "Phone"};
    const Bytes b = io::comps_map::write_artboard(a, io::comps_map::guides_in(guides, rect));
    EXPECT_EQ(b.size() % 2, 0u);
    const auto back = io::comps_map::parse_artboard(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rect, a.rect);
    EXPECT_EQ(back->preset, "Phone");
    EXPECT_EQ(back->background.kind.index(), bg.kind.index());
  }
  // Builds an artboard whose edges mix a double, an integer and a unit value. The left edge is
  // left to the caller, so its type alone can decide whether the rectangle is readable.
  const auto with = [](psd::Value left, std::optional<std::int32_t> type) {
    psd::Descriptor r(psd::UnicodeString{}, psd::Id("classFloatRect"));
    r.with("Top ", psd::Value{psd::Value::Double{1.5}});
    r.with("Left", std::move(left));
    r.with("Btom", psd::Value{psd::Value::Integer{9}});
    r.with("Rght", psd::Value{psd::Value::UnitFloat{psd::key_of("#Pxl"), -2.5}});
    psd::VersionedDescriptor vd;
    vd.descriptor = psd::Descriptor(psd::UnicodeString{}, psd::Id("artboard"));
    vd.descriptor.with("artboardRect", psd::Value{psd::Value::Object{r}});
    if (type) vd.descriptor.with("artboardBackgroundType", psd::Value{psd::Value::Integer{*type}});
    return vd.to_bytes();
  };
  // A 64-bit integer is not accepted as an edge, and one unreadable edge rejects the whole
  // artboard.
  EXPECT_FALSE(io::comps_map::parse_artboard(with(psd::Value{psd::Value::LargeInteger{1}}, 1)));
  const auto custom = io::comps_map::parse_artboard(with(psd::Value{psd::Value::Integer{3}}, 4));
  ASSERT_TRUE(custom);
  // In the order left, top, right, bottom: 1.5 becomes 2 and -2.5 becomes -3. The right edge ends
  // up left of the left one and is kept that way, not swapped.
  EXPECT_EQ(custom->rect, (corvanthel_geom::Rect{3, 2, -3, 9}));  // halves away from zero
  // Type 4 asks for a custom colour, but none is stored, so white is filled in and the kind stays
  // custom.
  EXPECT_EQ(std::get<ArtboardBackground::Custom>(custom->background.kind).color,
            (Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}));
  // A type number that is not known falls back to a white background instead of failing the read.
  const auto unknown = io::comps_map::parse_artboard(with(psd::Value{psd::Value::Integer{3}}, 9));
  EXPECT_TRUE(std::holds_alternative<ArtboardBackground::White>(unknown->background.kind));
}

// ---- slices ----

psd::SliceRecord record(std::int32_t id, std::int32_t origin, std::optional<std::int32_t> layer,
                        std::int32_t kind) {
  psd::SliceRecord r;
  r.slice_id = id;
  r.origin = origin;
  r.layer_id = layer;
  r.kind = kind;
  // Left, top, right, bottom, the same order as the document's rectangle, so the values carry over
  // one to one.
  r.bounds = {1, 2, 11, 12};
  r.name = "s" + std::to_string(id);
  // The first byte is alpha. With 0 there the slice counts as having no background, whatever the
  // other three bytes say.
  r.color = {0, 9, 9, 9};
  return r;
}

TEST(Slices, ImportDropsAutomaticSlicesAndBindsLayers) {
  Document d = doc();
  Layer layer = raster_at(0, 0);
  // Slices refer to layers by this number from the file; the import has to translate it to the
  // document's own layer id.
  layer.psd_id = 77;
  d.layers.push_back(layer);
  psd::SlicesResource res;
  res.group_name = "Group";
  // Origin 0 marks an automatic slice, 1 a layer slice and 2 a user slice. The first record is
  // dropped, so entry i of the imported list is record i + 1 here.
  res.slices = {record(1, 0, std::nullopt, 1), record(2, 1, 77, 5), record(3, 1, 12, 0),
                record(4, 2, std::nullopt, 2)};
  res.slices[3].color = {255, 1, 2, 3};
  d.metadata.psd_resources.push_back({1050, "", corvanthel_doc::share_bytes(res.to_bytes())});
  io::slices_map::import(d);
  const auto& list = d.slices.list;
  EXPECT_EQ(d.slices.groupName, "Group");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].origin, corvanthel_doc::slices::SliceOrigin::layer);
  EXPECT_EQ(list[0].layer, layer.id);
  EXPECT_EQ(list[0].kind, corvanthel_doc::slices::SliceKind::image);     // unknown type 5
  EXPECT_FALSE(list[0].background);                                      // alpha 0
  EXPECT_EQ(list[1].origin, corvanthel_doc::slices::SliceOrigin::user);  // layer 12 is unknown
  EXPECT_EQ(list[1].kind, corvanthel_doc::slices::SliceKind::noImage);
  EXPECT_EQ(list[2].background, (std::array<std::uint8_t, 4>{255, 1, 2, 3}));
  EXPECT_EQ(list[0].rect, (corvanthel_geom::Rect{1, 2, 11, 12}));

  // Nothing was edited after the import, so the stored resource can stay, automatic slices
  // included.
  EXPECT_TRUE(
      std::holds_alternative<io::slices_map::KeepStored>(io::slices_map::export_resource(d, {})));
  Document cleared = d;
  cleared.slices.list.clear();
  // An empty list must not bring the stored resource back; the result says that no resource is to
  // be written.
  EXPECT_TRUE(std::holds_alternative<io::slices_map::NoResource>(
      io::slices_map::export_resource(cleared, {})));
}

TEST(Slices, ExportWritesAutomaticSlicesWithFreshIds) {
  Document d = doc(20, 10);
  corvanthel_doc::slices::Slice top;
  // The highest possible id, so counting on from it for the automatic slice has to wrap.
  top.id = 4294967295u;
  top.rect = {0, 0, 20, 5};
  corvanthel_doc::slices::Slice other;
  other.id = 1;
  other.origin = corvanthel_doc::slices::SliceOrigin::layer;  // no layer: written as a user slice
  // Together the two slices cover the upper half and the lower left quarter. The uncovered
  // rectangle from (10, 5) to (20, 10) is what the automatic slice has to fill.
  other.rect = {0, 5, 10, 10};
  d.slices.list = {top, other};
  const auto out = io::slices_map::export_resource(d, {});
  const auto* fresh = std::get_if<io::slices_map::NewResource>(&out);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->notice);
  const auto res = psd::SlicesResource::from_bytes(fresh->bytes);
  ASSERT_TRUE(res);
  // No group name is set, so the document name is used without its extension.
  EXPECT_EQ(res->group_name, "a");
  ASSERT_EQ(res->slices.size(), 3u);
  EXPECT_EQ(res->slices[1].origin, 2);
  EXPECT_EQ(res->slices[2].slice_id, 2);  // ids wrap to 1, which is taken
  EXPECT_EQ(res->slices[2].origin, 0);
  EXPECT_EQ(res->slices[2].bounds, (std::array<std::int32_t, 4>{10, 5, 20, 10}));

  // The first automatic slice takes the last id; the others are left out with the notice.
  Document last = doc(20, 10);
  corvanthel_doc::slices::Slice middle;
  middle.id = 4294967294u;
  // This slice touches no edge of the canvas, so the frame around it cannot be one rectangle, yet
  // a single id is free above 4294967294.
  middle.rect = {5, 2, 15, 8};
  last.slices.list = {middle};
  const auto cut = io::slices_map::export_resource(last, {});
  const auto* written = std::get_if<io::slices_map::NewResource>(&cut);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->notice, "auto slices omitted because the slice id space is exhausted");
  const auto kept = psd::SlicesResource::from_bytes(written->bytes);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->slices.size(), 2u);
  // The file field is a signed 32-bit number, so this id is held as -1 and has to be cast back
  // before comparing.
  EXPECT_EQ(static_cast<std::uint32_t>(kept->slices[1].slice_id), 4294967295u);
  EXPECT_EQ(kept->slices[1].origin, 0);
}

// ---- text style sheets ----

Bytes tysh(const std::string& engine) {
  // Builds a type block whose descriptor holds nothing but the engine data; the layer's own text
  // and runs come from text_layer.
  corvanthel_text::psd::TySh t;
  t.text = psd::Descriptor(psd::UnicodeString::new_nul(""), psd::Id("TxLr"));
  t.text.with("EngineData", psd::Value{psd::Value::RawData{Bytes(engine.begin(), engine.end())}});
  return corvanthel_text::psd::write_tysh(t);
}

// EngineData over "abcdefghijklmno" with style runs of 5 and 10 pointing at sheets 1 and 2.
std::string engine_with_sheets() {
  // Sheets count from 0, so the runs point at "Heading" (1) and "Small" (2), and the paragraph at
  // "Body" (1). 5 + 10 = 15 covers the fourteen letters and the final carriage return. The run
  // lengths passed to text_layer have to add up to the same 15.
  return "<< /EngineDict << /Editor << /Text (abcdefghijklmn\r) >> /StyleRun << /RunArray [ "
         "<< /StyleSheet << /Parent 1 >> >> << /StyleSheet << /Parent 2 >> >> ] /RunLengthArray [ "
         "5 10 ] >> "
         "/ParagraphRun << /RunArray [ << /ParagraphSheet << /Parent 1 >> >> ] /RunLengthArray [ "
         "15 ] >> >> "
         "/ResourceDict << /FontSet [ << /Name (Inter-Regular) >> << /Name (Inter-Bold) >> ] "
         "/StyleSheetSet [ << /Name (Normal) /StyleSheetData << /Font 0 /FontSize 12 >> >> "
         "<< /Name (Heading) /StyleSheetData << /Font 1 /FontSize 24 >> >> "
         "<< /Name (Small) /StyleSheetData << /Font 0 /FontSize 6 >> >> ] /TheNormalStyleSheet 0 "
         "/ParagraphSheetSet [ << /Name (Normal) /Properties << /Justification 0 >> >> "
         "<< /Name (Body) /Properties << /Justification 2 >> >> ] /TheNormalParagraphSheet 0 >> >>";
}

Layer text_layer(const Bytes& block, std::vector<std::size_t> run_lengths) {
  corvanthel_doc::text::TextLayer t;
  t.text = "abcdefghijklmn\n";
  for (auto len : run_lengths) t.runs.push_back({len, {}});
  t.paragraphs.push_back({15, {}});
  // The style import reads the sheets from these kept bytes, while the runs above start without
  // any style reference.
  t.psd_raw = corvanthel_doc::share_bytes(block);
  return Layer("T", LayerContent(std::move(t)));
}

const corvanthel_doc::text::TextLayer& text_of(const Document& d, std::size_t i) {
  // Throws std::bad_variant_access if the layer is not a text layer.
  return std::get<corvanthel_doc::text::TextLayer>(d.layers[i].content.kind);
}

TEST(TextStyleSheets, SheetsBecomeDefinitionsAndRunsFollowThem) {
  Document d = doc();
  d.resolution_dpi = 72;
  // Has the name of one of the file's sheets but no attributes. The match is by name, and the
  // existing definition wins without being filled in from the file.
  corvanthel_doc::text_styles::CharacterStyleDef existing{7, "Small", {}};
  d.text_styles.character.push_back(existing);
  const Bytes block = tysh(engine_with_sheets());
  // The runs are cut differently from the engine data: 3 and 2 both lie inside its first run of 5,
  // so both get "Heading", and the run of 10 gets "Small".
  d.layers.push_back(text_layer(block, {3, 2, 10}));
  // One run spans both engine runs. It takes the style found at its start, "Heading", although
  // more of its characters are "Small".
  d.layers.push_back(text_layer(block, {15}));
  const auto notices = io::text_styles_map::import(d);
  EXPECT_TRUE(notices.empty());
  const auto& chars = d.text_styles.character;
  ASSERT_EQ(chars.size(), 2u);  // "Small" kept, "Heading" new and made once
  EXPECT_EQ(chars[0], existing);
  // New ids continue from the highest in use, 7 + 1. The paragraph list starts empty, so its first
  // id is 1.
  EXPECT_EQ(chars[1].id, 8u);
  EXPECT_EQ(chars[1].name, "Heading");
  EXPECT_TRUE(chars[1].attrs.contains("size_pt"));
  // The sheet names a font by index, but the definition does not take it over, while the size is
  // kept.
  EXPECT_FALSE(chars[1].attrs.contains("postscript_name"));
  ASSERT_EQ(d.text_styles.paragraph.size(), 1u);
  EXPECT_EQ(d.text_styles.paragraph[0].id, 1u);
  EXPECT_EQ(d.text_styles.paragraph[0].name, "Body");
  EXPECT_TRUE(d.text_styles.paragraph[0].char_attrs.empty());
  const auto& runs = text_of(d, 0).runs;
  EXPECT_EQ(runs[0].style.style_sheet, 8u);
  EXPECT_EQ(runs[1].style.style_sheet, 8u);
  EXPECT_EQ(runs[2].style.style_sheet, 7u);
  EXPECT_EQ(text_of(d, 0).paragraphs[0].style.style_sheet, 1u);
  EXPECT_EQ(text_of(d, 1).runs[0].style.style_sheet, 8u);
}

TEST(TextStyleSheets, ExhaustedIdsAndDefaultSheetsOnly) {
  Document d = doc();
  // The highest id is in use in both lists, so no new id can be given. Each style that would need
  // one is reported, character styles before paragraph styles and in sheet order.
  d.text_styles.character.push_back({4294967295u, "Max", {}});
  d.text_styles.paragraph.push_back({4294967295u, "Max", {}, {}});
  d.layers.push_back(text_layer(tysh(engine_with_sheets()), {15}));
  const auto notices = io::text_styles_map::import(d);
  EXPECT_EQ(notices, (std::vector<std::string>{
                         "character style \"Heading\" was not imported: style id space exhausted",
                         "character style \"Small\" was not imported: style id space exhausted",
                         "paragraph style \"Body\" was not imported: style id space exhausted"}));
  // A style that was not imported must leave no reference behind; runs and paragraphs stay without
  // one.
  EXPECT_FALSE(text_of(d, 0).paragraphs[0].style.style_sheet);
  EXPECT_EQ(d.text_styles.character.size(), 1u);
  EXPECT_FALSE(text_of(d, 0).runs[0].style.style_sheet);

  // Only the normal sheets: nothing changes.
  Document plain = doc();
  plain.layers.push_back(text_layer(
      tysh("<< /EngineDict << /StyleRun << /RunArray [ << /StyleSheet << >> >> ] /RunLengthArray [ "
           "15 ] >> >> "
           "/ResourceDict << /StyleSheetSet [ << /Name (Normal) /StyleSheetData << >> >> ] >> >>"),
      {15}));
  // Taken before the import, which changes its argument in place. The comparison covers the whole
  // document, so an empty definition made for the normal sheet would also show.
  const Document before = plain;
  EXPECT_TRUE(io::text_styles_map::import(plain).empty());
  EXPECT_EQ(plain, before);
}

}  // namespace
}  // namespace doc_resources_test
