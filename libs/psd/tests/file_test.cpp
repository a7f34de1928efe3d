#include "corvanthel_psd/file.hpp"

#include <filesystem>

#include "corvanthel_test/mappings.hpp"
#include "test_util.hpp"

using namespace corvanthel_psd;
using namespace psd_test;

namespace {

Bytes header(std::uint16_t channels, std::uint32_t h, std::uint32_t w, std::uint16_t depth,
             std::uint16_t mode, std::uint16_t version = 1) {
  Bytes out = hex("'8BPS'");
  put_u16(out, version);
  put(out, hex("000000000000"));
  put_u16(out, channels);
  put_u32(out, h);
  put_u32(out, w);
  put_u16(out, depth);
  put_u16(out, mode);
  return out;
}

Bytes with_len(const Bytes& body, bool wide = false) {
  Bytes out;
  if (wide)
    put_u64(out, body.size());
  else
    put_u32(out, static_cast<std::uint32_t>(body.size()));
  put(out, body);
  return out;
}

// A 1 x 1 file with the given layer section body and raw image data.
Bytes file(const Bytes& head, const Bytes& layer_section, const Bytes& image,
           const Bytes& resources = {}) {
  return cat({head, with_len({}), with_len(resources), with_len(layer_section), image});
}

// A layer record with no channels, named by one letter, with the given blocks.
LayerRecord named(char letter, std::vector<TaggedBlock> blocks = {}) {
  LayerRecord r;
  r.pascal_name = {static_cast<std::uint8_t>(letter)};
  r.blocks = std::move(blocks);
  return r;
}

Bytes body_of(const LayerInfo& info, bool psb = false) {
  Bytes out;
  EXPECT_TRUE(info.write_body(out, psb));
  return out;
}

PsdFile read_ok(const Bytes& b) {
  auto f = PsdFile::from_bytes(b);
  EXPECT_TRUE(f) << err(f);
  return f ? *f : PsdFile{};
}

Bytes write_ok(const PsdFile& f) {
  auto b = f.to_bytes();
  EXPECT_TRUE(b) << err(b);
  return b ? *b : Bytes{};
}

TaggedBlock divider(SectionKind kind) {
  return TaggedBlock::section_divider(kind, std::nullopt, std::nullopt);
}

}  // namespace

TEST(PsdFile, HeaderChecks) {
  struct Case {
    Bytes bytes;
    std::string error;
  };
  const Case cases[] = {
      {header(3, 1, 1, 8, 3), eof(26, 4)},
      {hex("'8BP'"), eof(0, 1)},
      {hex("'8BPX' 0001"), "invalid signature [56, 66, 80, 88], expected 8BPS"},
      {hex("'8BPS' 00"), eof(4, 1)},
      {header(3, 1, 1, 8, 3, 3), "unsupported file version 3"},
      {hex("'8BPS' 0001 0000000000"), eof(6, 1)},
      {hex("'8BPS' 0001 000000000000 0003 0000"), eof(14, 2)},
      {header(57, 1, 1, 8, 3), "invalid data: channel count 57 out of range 1..=56"},
      {header(0, 1, 1, 8, 3), "invalid data: channel count 0 out of range 1..=56"},
      {header(3, 5, 0, 8, 3), "invalid data: image dimensions 0x5 must be at least 1x1"},
      {header(3, 300001, 1, 8, 3), "limit exceeded: image dimensions exceed 300000"},
      {header(3, 1, 1, 4, 3), "invalid data: unsupported bit depth 4"},
      // The largest header there is: refused only when its image data falls short.
      {cat({header(56, 300000, 300000, 32, 3, 2), with_len({}), with_len({}), with_len({}, true),
            hex("0000")}),
       eof(0, 56ull * 300000 * 300000 * 4)},
      // A file that ends right after the layer and mask section.
      {cat({header(1, 1, 1, 8, 1), with_len({}), with_len({}), with_len({})}), eof(38, 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(err(PsdFile::from_bytes(c.bytes)), c.error);
}

TEST(PsdFile, SectionsAndTheirRemainders) {
  // An empty layer and mask section.
  const Bytes empty = file(header(1, 1, 1, 8, 1), {}, hex("0000 7F"));
  const PsdFile f = read_ok(empty);
  EXPECT_FALSE(f.layer_info);
  EXPECT_FALSE(f.global_mask_info);
  EXPECT_TRUE(f.global_blocks.empty());
  EXPECT_TRUE(f.layer_section_tail.empty());
  EXPECT_EQ(write_ok(f), empty);
  // A layer info and two stray bytes: the bytes are the tail, no global mask length is written.
  LayerInfo info;
  info.records = {named('a')};
  const Bytes stray =
      file(header(1, 1, 1, 8, 1), cat({with_len(body_of(info)), hex("AB CD")}), hex("0000 7F"));
  const PsdFile g = read_ok(stray);
  ASSERT_TRUE(g.layer_info);
  EXPECT_EQ(g.layer_section_tail, hex("AB CD"));
  EXPECT_FALSE(g.global_mask_info);
  EXPECT_EQ(write_ok(g), stray);
  // Global mask info, blocks and a tail after them; surplus image bytes are kept.
  const Bytes full = file(header(1, 1, 1, 8, 1),
                          cat({with_len({}), with_len(hex("01 02 03")),
                               hex("'8BIM' 'Patt' 00000001 09 00"), hex("EE EE EE EE EE")}),
                          cat({hex("0000 7F"), Bytes(10, 3)}));
  const PsdFile h = read_ok(full);
  EXPECT_EQ(h.global_mask_info, hex("01 02 03"));
  EXPECT_EQ(h.global_blocks.size(), 1u);
  EXPECT_EQ(h.layer_section_tail.size(), 6u);  // the pad byte of the odd block starts no block
  EXPECT_EQ(h.image_data.data.size(), 11u);
  EXPECT_EQ(write_ok(h), full);
  // Colour mode 6 is kept as an unknown mode.
  const Bytes mode6 = file(header(1, 1, 1, 8, 6), {}, hex("0000 7F"));
  const PsdFile m = read_ok(mode6);
  EXPECT_EQ(m.header.color_mode.kind, ColorMode::Unknown);
  EXPECT_EQ(write_ok(m), mode6);
  EXPECT_EQ(err(m.composite_rgba8()), "unsupported: rgba8 for color mode Unknown(6)");
  // Unknown image compression codes are kept with any data.
  const Bytes code7 = file(header(1, 1, 1, 8, 1), {}, hex("0007 01"));
  const PsdFile c7 = read_ok(code7);
  EXPECT_EQ(c7.image_data.compression.kind, Compression::OtherCode);
  EXPECT_EQ(write_ok(c7), code7);
}

TEST(PsdFile, LayersInsideGlobalBlocks) {
  LayerInfo in_block;
  in_block.records = {named('b'), named('c')};
  LayerInfo outside;
  outside.records = {named('a')};
  const Bytes lr16 = cat({hex("'8BIM' 'Lr16'"), with_len(body_of(in_block))});
  const Bytes other = hex("'8BIM' 'Patt' 00000000");
  for (const bool psb : {false, true}) {
    const Bytes lr16_block =
        psb ? cat({hex("'8BIM' 'Lr16'"), with_len(body_of(in_block, true), true)}) : lr16;
    // A 16-bit file with an empty layer info and its layers in an "Lr16" block.
    // PSB sections take 8-byte lengths.
    const Bytes fixed =
        cat({header(1, 1, 1, 16, 1, psb ? 2 : 1), with_len({}), with_len({}),
             with_len(cat({with_len({}, psb), with_len({}), other, lr16_block}), psb),
             hex("0000 7F7F")});
    const PsdFile f = read_ok(fixed);
    ASSERT_TRUE(f.layer_info);
    EXPECT_EQ(f.layer_info->records.size(), 2u);
    ASSERT_TRUE(f.layer_info_origin);
    EXPECT_EQ(f.layer_info_origin->index, 1u);
    EXPECT_EQ(f.global_blocks.size(), 1u);
    EXPECT_EQ(write_ok(f), fixed);
  }
  // A 16-bit file with both a layer info and an "Lr16" block keeps only the block's layers.
  const Bytes both = file(header(1, 1, 1, 16, 1),
                          cat({with_len(body_of(outside)), with_len({}), lr16}), hex("0000 7F7F"));
  const PsdFile b = read_ok(both);
  EXPECT_EQ(b.layer_info->records.size(), 2u);
  EXPECT_EQ(b.layer_info->records[0].name(), "b");
  // An 8-bit file reads "Layr" only without a layer info of its own; a block that does not parse
  // stays.
  const Bytes broken =
      file(header(1, 1, 1, 8, 1),
           cat({with_len({}), with_len({}), hex("'8BIM' 'Layr' 00000002 0005")}), hex("0000 7F"));
  const PsdFile k = read_ok(broken);
  EXPECT_FALSE(k.layer_info);
  EXPECT_EQ(k.global_blocks.size(), 1u);
  EXPECT_EQ(write_ok(k), broken);
}

TEST(PsdFile, MergedAlpha) {
  const auto alpha = [](std::uint16_t channels, std::uint16_t mode,
                        std::optional<std::string> name) {
    PsdFile f;
    f.header.channels = channels;
    f.header.color_mode = ColorMode::from_code(mode);
    if (name) {
      ImageResource r;
      r.id = 1045;
      const auto units = utf16_units(*name);
      put_u32(r.data, static_cast<std::uint32_t>(units.size()));
      for (const auto u : units) put_u16(r.data, u);
      f.resources.push_back(r);
    }
    return f.merged_has_alpha();
  };
  EXPECT_TRUE(alpha(4, 3, std::nullopt));
  EXPECT_FALSE(alpha(4, 3, "Alpha 1"));
  EXPECT_TRUE(alpha(4, 3, "Transparency"));
  EXPECT_FALSE(alpha(3, 3, std::nullopt));
  EXPECT_FALSE(alpha(5, 7, std::nullopt));
  EXPECT_TRUE(alpha(2, 1, std::nullopt));
  PsdFile layered;
  layered.header.channels = 4;
  layered.layer_info = LayerInfo{};
  EXPECT_FALSE(layered.merged_has_alpha());
  layered.layer_info->merged_alpha = true;
  EXPECT_TRUE(layered.merged_has_alpha());
}

TEST(PsdFile, LayerTreeFromSectionDividers) {
  using G = LayerNode::Group;
  using L = LayerNode::Layer;
  struct Case {
    std::vector<std::optional<SectionKind>> kinds;  // bottom first; none: a plain layer
    std::vector<LayerNode> tree;
  };
  const auto d = [](SectionKind k) { return std::optional<SectionKind>(k); };
  const Case cases[] = {
      {{d(SectionKind::BoundingDivider), std::nullopt, d(SectionKind::OpenGroup), std::nullopt},
       {LayerNode{G{2, 0, {LayerNode{L{1}}}}}, LayerNode{L{3}}}},
      // A group record with no divider below it.
      {{std::nullopt, d(SectionKind::ClosedGroup)},
       {LayerNode{L{0}}, LayerNode{G{1, std::nullopt, {}}}}},
      // Nested groups.
      {{d(SectionKind::BoundingDivider), d(SectionKind::BoundingDivider), std::nullopt,
        d(SectionKind::OpenGroup), std::nullopt, d(SectionKind::ClosedGroup)},
       {LayerNode{G{5, 0, {LayerNode{G{3, 1, {LayerNode{L{2}}}}}, LayerNode{L{4}}}}}}},
      // An unclosed divider: its layers end up at the level below.
      {{std::nullopt, d(SectionKind::BoundingDivider), std::nullopt, std::nullopt},
       {LayerNode{L{0}}, LayerNode{L{2}}, LayerNode{L{3}}}},
      {{d(SectionKind::AnyOther), d(SectionKind::from_value(7))},
       {LayerNode{L{0}}, LayerNode{L{1}}}},
  };
  for (const Case& c : cases) {
    PsdFile f;
    f.layer_info = LayerInfo{};
    for (const auto& k : c.kinds)
      f.layer_info->records.push_back(k ? named('x', {divider(*k)}) : named('x'));
    EXPECT_EQ(f.layer_tree(), c.tree);
  }
  EXPECT_TRUE(PsdFile{}.layer_tree().empty());
}

TEST(PsdFile, CompositeOfEachMode) {
  struct Case {
    std::uint16_t channels;
    std::uint16_t depth;
    std::uint16_t mode;
    Bytes planes;  // 2 x 1 pixels
    Bytes color_data;
    Bytes rgba;
  };
  Bytes palette(768, 0);
  palette[5] = 10;
  palette[256 + 5] = 20;
  palette[512 + 5] = 30;
  const Case cases[] = {
      {3, 8, 3, hex("01 02 03 04 05 06"), {}, hex("01 03 05 FF 02 04 06 FF")},
      {4, 8, 3, hex("01 02 03 04 05 06 80 00"), {}, hex("01 03 05 80 02 04 06 00")},
      {1, 16, 1, hex("8000 FFFF"), {}, hex("80 80 80 FF FF FF FF FF")},
      {1, 1, 0, hex("80"), {}, hex("00 00 00 FF FF FF FF FF")},
      {4, 8, 4, hex("FF 00 00 80 80 FF FF 80"), {}, hex("FF 00 80 FF 00 40 80 FF")},
      {1, 8, 2, hex("05 06"), palette, hex("0A 14 1E FF 00 00 00 FF")},
  };
  for (const Case& c : cases) {
    PsdFile f;
    f.header.channels = c.channels;
    f.header.width = 2;
    f.header.depth = c.depth;
    f.header.color_mode = ColorMode::from_code(c.mode);
    f.color_mode_data = c.color_data;
    auto data = ImageData::encode(Compression::Rle, c.planes, f.header);
    ASSERT_TRUE(data) << err(data);
    f.image_data = *data;
    auto back = PsdFile::from_bytes(write_ok(f));
    ASSERT_TRUE(back) << err(back);
    auto image = back->composite_rgba8();
    ASSERT_TRUE(image) << err(image);
    EXPECT_EQ(image->rgba, c.rgba) << "mode " << c.mode;
  }
  PsdFile lab;
  lab.header.color_mode = ColorMode::Lab;
  EXPECT_EQ(err(lab.composite_rgba8()), "unsupported: rgba8 for color mode Lab");
  PsdFile two;
  two.header.channels = 2;
  EXPECT_EQ(err(two.composite_rgba8()),
            "invalid data: fewer channels than the color mode requires");
}

TEST(ImageData, ChecksWhatTheHeaderPromises) {
  Header h;
  h.channels = 1;
  h.width = 4;
  h.height = 2;
  const auto read = [&](const Bytes& b) {
    Reader r(b);
    return ImageData::read(r, h);
  };
  EXPECT_EQ(err(read(hex("0000 0102"))), eof(2, 6));
  EXPECT_EQ(err(read(hex("0001 0002"))), eof(0, 2));
  EXPECT_EQ(err(read(hex("0001 0002 0003 FD01"))), eof(6, 3));
  EXPECT_TRUE(read(hex("0001 0002 0002 FD01 FD02")));
  Bytes zip = cat({hex("0002"), zip_compress(Bytes(7, 1))});
  EXPECT_EQ(err(read(zip)), "decompression failed: zlib stream produced 7 of 8 bytes");
  zip = cat({hex("0003"), zip_compress(Bytes(8, 1))});
  EXPECT_TRUE(read(zip));
  EXPECT_TRUE(err(read(hex("0002 78 9C FF FF"))).starts_with("decompression failed"));
  EXPECT_EQ(err(read(hex("00"))), eof(0, 1));
}

// Reading with the channel data left in the input gives the same file as reading with copies:
// its channels view the input, it writes back byte for byte, and a cut file fails alike.
TEST(PsdFile, BorrowedChannelDataMatchesCopiedData) {
  LayerInfo info;
  for (const char letter : {'a', 'b'}) {
    LayerRecord rec = named(letter);
    rec.rect = {0, 0, 1, 3};
    rec.channels.push_back({0, Compression::Uncompressed, hex("01 02 03")});
    rec.channels.push_back({-1, Compression::Uncompressed, hex("FF 80 00")});
    rec.channels.push_back({1, std::nullopt, {}});
    info.records.push_back(std::move(rec));
  }
  const Bytes bytes = file(header(1, 1, 1, 8, 1), with_len(body_of(info)), hex("0000 7F"));
  const auto copied = PsdFile::from_bytes(bytes);
  const auto borrowed = PsdFile::from_bytes_borrowing(bytes);
  ASSERT_TRUE(copied && borrowed) << err(copied) << " / " << err(borrowed);
  EXPECT_TRUE(*copied == *borrowed);
  ASSERT_TRUE(borrowed->layer_info && borrowed->layer_info->records.size() == 2);
  const auto inside = [&](const ChannelBytes& c) {
    return !std::less<>{}(c.data(), bytes.data()) &&
           !std::less<>{}(bytes.data() + bytes.size(), c.data() + c.size());
  };
  for (std::size_t r = 0; r < 2; ++r)
    for (std::size_t c = 0; c < 2; ++c) {
      EXPECT_TRUE(inside(borrowed->layer_info->records[r].channels[c].data)) << r << " " << c;
      EXPECT_FALSE(inside(copied->layer_info->records[r].channels[c].data)) << r << " " << c;
    }
  EXPECT_EQ(borrowed->layer_info->records[1].channels[1].data, hex("FF 80 00"));
  EXPECT_EQ(write_ok(*borrowed), bytes);
  for (const std::size_t cut : {bytes.size() - 4, bytes.size() - 10, std::size_t{40}}) {
    const Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(err(PsdFile::from_bytes_borrowing(part)), err(PsdFile::from_bytes(part))) << cut;
  }
}

TEST(PsdFile, ChannelWriterDataMatchesTheRecordsOwn) {
  // Records whose first channels a writer supplies as the file is written give the bytes of the
  // same records holding that data, with the record table's lengths filled in afterwards; the
  // rest of a record's channels (and records the writer skips) come from the model.
  for (const bool psb : {false, true}) {
    PsdFile full;
    full.header.psb = psb;
    full.header.channels = 3;
    full.header.width = 3;
    full.header.height = 1;
    LayerInfo info;
    const Bytes lengths5 = hex("01 02 03 04 05");
    for (const char letter : {'a', 'b', 'c'}) {
      LayerRecord rec = named(letter);
      rec.rect = {0, 0, 1, 3};
      rec.channels.push_back({-1, Compression::Uncompressed, hex("FF 80 00")});
      rec.channels.push_back({0, Compression::Rle, lengths5});
      rec.channels.push_back({1, std::nullopt, {}});
      rec.channels.push_back({2, Compression::Uncompressed, hex("07")});
      info.records.push_back(std::move(rec));
    }
    ASSERT_TRUE(info.pad_to(psb, 4));
    full.layer_info = info;
    full.image_data = {Compression::Uncompressed, hex("0102 0304 0506 0708 09"), std::nullopt};
    const Bytes expected = write_ok(full);

    // Records 0 and 2 hold placeholders for the channels the writer gives (the third none).
    PsdFile lean = full;
    lean.layer_info->trailing.reset();
    for (const std::size_t r : {0, 2})
      for (std::size_t c = 0; c < 3; ++c) lean.layer_info->records[r].channels[c].data = Bytes{};
    ChannelWriter writer;
    writer.size_bound = 64;
    writer.body_alignment = 4;
    std::vector<std::size_t> asked;
    writer.write = [&](std::size_t record, Output& out,
                       std::span<std::uint64_t> lengths) -> Result<std::size_t> {
      asked.push_back(record);
      if (record == 1) return 0;
      EXPECT_EQ(lengths.size(), 4u);
      put(out.bytes(), hex("0000 FF80 00"));
      lengths[0] = 5;
      put(out.bytes(), hex("0001"));
      put(out.bytes(), lengths5);
      lengths[1] = 7;
      lengths[2] = 0;
      return 3;
    };
    const auto written = lean.to_bytes(writer);
    ASSERT_TRUE(written) << err(written);
    EXPECT_EQ(*written, expected) << psb;
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1, 2}));

    // Streamed with every part handed on at once, the lengths are written back over what the
    // sink was given already: the same bytes. A sink's refusal fails the file.
    struct Recording final : Sink {
      explicit Recording(bool refuse) : refuse(refuse) {}
      Result<void> write(std::span<const std::uint8_t> b) override {
        put(bytes, b);
        return {};
      }
      Result<void> write_back(std::uint64_t at, std::span<const std::uint8_t> b) override {
        if (refuse) return std::unexpected(PsdError::write_failed("disk full"));
        EXPECT_LE(at + b.size(), bytes.size());
        std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        ++write_backs;
        return {};
      }
      bool refuse;
      Bytes bytes;
      int write_backs = 0;
    };
    for (const bool refuse : {false, true}) {
      Recording sink(refuse);
      Output out(sink, 1);
      const auto streamed = lean.write_to(out, &writer);
      if (refuse) {
        EXPECT_NE(err(streamed).find("disk full"), std::string::npos) << err(streamed);
        continue;
      }
      ASSERT_TRUE(streamed) << err(streamed);
      ASSERT_TRUE(out.flush());
      EXPECT_EQ(sink.bytes, expected) << psb;
      EXPECT_GT(sink.write_backs, 0);
    }

    // A writer's failure is the file's; a length past 32 bits fits only a PSB record.
    writer.write = [](std::size_t, Output&, std::span<std::uint64_t>) -> Result<std::size_t> {
      return std::unexpected(PsdError::invalid("no pixels"));
    };
    EXPECT_NE(err(lean.to_bytes(writer)).find("no pixels"), std::string::npos);
    writer.write = [](std::size_t, Output& out,
                      std::span<std::uint64_t> lengths) -> Result<std::size_t> {
      put_u16(out.bytes(), 0);
      lengths[0] = std::uint64_t{1} << 32;
      return 1;
    };
    const auto huge = lean.to_bytes(writer);
    EXPECT_EQ(huge.has_value(), psb) << err(huge);
    if (!psb) {
      EXPECT_NE(err(huge).find("32-bit"), std::string::npos) << err(huge);
    }
  }
}

// A large file written into memory has its bytes' room asked for huge pages before it is filled:
// most of a save's time was otherwise the faults of its fresh small pages. The bytes are those of
// the file read.
TEST(PsdFile, LargeFileWrittenInMemoryAsksForHugePages) {
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
    GTEST_SKIP() << "no transparent huge pages here";
  const std::uint32_t side = 4096;
  Bytes image = hex("0000");
  image.resize(2 + std::size_t(side) * side * 3);
  for (std::size_t i = 2; i < image.size(); ++i) image[i] = std::uint8_t(i * 7);
  const Bytes bytes = file(header(3, side, side, 8, 3), {}, image);
  const auto written = read_ok(bytes).to_bytes();
  ASSERT_TRUE(written) << err(written);
  EXPECT_TRUE(*written == bytes);
  // The whole huge pages inside the bytes are asked for: look in their middle.
  const std::string flags = corvanthel_test::vm_flags_of(written->data() + written->size() / 2);
  ASSERT_FALSE(flags.empty());
  EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
}
