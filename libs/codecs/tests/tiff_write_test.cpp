// The TIFF writer, checked against libtiff (pixels back through its own strip decoder), against
// the tools of libtiff and ImageMagick, and entry by entry through the directory reader.
#include "codecs/tiff_write.hpp"
#include "corvanthel_codecs/codecs.hpp"
#include "corvanthel_codecs/codecs/tiff.hpp"
#include "corvanthel_codecs/codecs/tiff_ifd.hpp"
#include "magick.hpp"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

using namespace corvanthel_codecs;
using namespace corvanthel_codecs::tiff;
using namespace codecs_test;

namespace {

// A picture with smooth areas, flat areas and noise, so every coder meets runs, repeats and
// table resets.
Image picture(std::uint32_t w, std::uint32_t h, ChannelLayout layout, SampleType type,
              std::uint32_t seed = 1) {
  // The generator is seeded by the caller and std::mt19937 has a fixed output sequence, so the
  // same arguments give the same picture on each run and a failure can be reproduced.
  std::mt19937 rng(seed);
  const std::size_t n = std::size_t{w} * h * channels(layout);
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t px = i / channels(layout), x = px % w, y = px / w;
    // The rows split into three bands by integer division. With h = 67, rows 0 to 21 hold the
    // ramp, 22 to 43 the two flat halves and 44 to 66 the noise; with h = 2 there is no ramp at
    // all. In the ramp each channel is shifted by 50, so pixel x = 10, y = 2 has 126/255 in
    // channel 1.
    if (y < h / 3)
      v[i] = float((x * 7 + y * 3 + i % channels(layout) * 50) % 256) / 255.0f;
    else if (y < 2 * h / 3)
      v[i] = x < w / 2 ? 0.25f : 1.0f;
    else
      v[i] = float(rng() % 65536) / 65535.0f;
  }
  Image img = *Image::from_f32(w, h, layout, v);
  // The picture is built in floats, so F32 goes out untouched and the integer types take one
  // conversion.
  return type == SampleType::F32 ? img : img.convert(layout, type);
}

// A failed encode is recorded with EXPECT, because ASSERT needs a function that returns void, and
// the caller then gets empty bytes. The error is only read when the check has failed.
Bytes encoded(const Image& image, EncodeOptions options = {}) {
  auto out = encode(image, Format::Tiff, options);
  EXPECT_TRUE(out) << to_string(out.error());
  return out ? *out : Bytes{};
}

// The first directory's entries, over the file bytes it keeps.
struct Dir {
  // The bytes sit on the heap behind a shared pointer, so moving or copying a Dir leaves them at
  // the same address and positions or pointers into them stay good.
  std::shared_ptr<const Bytes> owner;
  File file;
  Ifd ifd;
  // Null when the tag is absent. The pointer leads into this Dir's own entry list, so it must not
  // outlive the Dir.
  [[nodiscard]] const IfdEntry* entry(std::uint16_t tag) const { return find(ifd.entries, tag); }
  // Reads the values of an entry as integers. An absent tag gives an empty list, which lets a test
  // compare with {} to demand absence, and a value that can't be read becomes all ones, so that it
  // shows up as a mismatch instead of shortening the list.
  [[nodiscard]] std::vector<std::uint64_t> values(std::uint16_t tag) const {
    const IfdEntry* e = entry(tag);
    std::vector<std::uint64_t> out;
    if (!e) return out;
    for (std::uint64_t i = 0; i < e->count; ++i) {
      // A rational takes 8 bytes and yields two items here, so one resolution entry of 300 dpi
      // comes out as {300000, 1000}. The second rational of an entry would be read at offsets 8
      // and 12.
      if (e->field_type == 5) {  // RATIONAL: numerator, denominator
        out.push_back(file.read(e->value_offset + 8 * i, 4).value_or(~0ull));
        out.push_back(file.read(e->value_offset + 8 * i + 4, 4).value_or(~0ull));
      } else {
        out.push_back(file.uint(*e, i).value_or(~0ull));
      }
    }
    return out;
  }
  // Accepts exactly one value. An absent tag, a longer list and a rational all give the all-ones
  // result, so entries with one value per sample have to be checked through values().
  [[nodiscard]] std::uint64_t value(std::uint16_t tag) const {
    const auto v = values(tag);
    return v.size() == 1 ? v[0] : ~std::uint64_t{0};
  }
  // Takes the count as a length in bytes, which holds only for the one-byte field types (1, 2 and
  // 7 in these tests). It reads at value_offset even for values short enough to be stored inside
  // the entry, such as the two bytes of "y\0". The text for an absent tag keeps it apart from an
  // entry with a count of zero.
  [[nodiscard]] std::string bytes(std::uint16_t tag) const {
    const IfdEntry* e = entry(tag);
    if (!e) return "(absent)";
    return std::string(reinterpret_cast<const char*>(file.data.data() + e->value_offset),
                       static_cast<std::size_t>(e->count));
  }
};

// Parses the file and requires its first directory to be the last one. The bytes are moved to
// their final place on the heap before File::open sees them; opening the parameter itself would
// tie the result to a buffer that ends with this call.
Dir directory(Bytes bytes) {
  auto owner = std::make_shared<const Bytes>(std::move(bytes));
  const auto f = File::open(*owner);
  EXPECT_TRUE(f);
  const auto ifd = f->ifd(f->first_ifd);
  EXPECT_TRUE(ifd);
  EXPECT_EQ(ifd->next, 0u);
  // Only the pointer is moved here, not the bytes, so what was parsed from them still matches.
  return {std::move(owner), *f, *ifd};
}

// The samples libtiff decodes from the file, strip by strip, in host order.
Bytes libtiff_samples(const TempDir& dir, const Bytes& file) {
  // Each call overwrites the same file in the caller's temporary directory.
  const std::string path = dir / "libtiff.tif";
  write_file(path, file);
  // Errors end the read; warnings are left to the directory checks.
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  bool failed = false;
  // The handlers belong to this one handle, so libtiff's global ones stay as they are. The lambda
  // can't capture anything, since libtiff takes a plain function pointer, so the flag travels
  // through the user data pointer. Returning 1 marks the message as handled and keeps it from the
  // global handler.
  TIFFOpenOptionsSetErrorHandlerExtR(
      options,
      [](TIFF*, void* flag, const char*, const char*, va_list) {
        *static_cast<bool*>(flag) = true;
        return 1;
      },
      &failed);
  TIFFOpenOptionsSetWarningHandlerExtR(
      options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
  TIFF* t = TIFFOpenExt(path.c_str(), "r", options);
  // libtiff copies the settings into the handle on opening, so the options can go at once. The
  // flag they point to must live until TIFFClose.
  TIFFOpenOptionsFree(options);
  if (!t) return {};
  Bytes out;
  const tstrip_t strips = TIFFNumberOfStrips(t);
  // This is the decoded size of a full strip, so one buffer serves all strips, the shorter last
  // one included.
  const tmsize_t size = TIFFStripSize(t);
  Bytes buf(static_cast<std::size_t>(size));
  for (tstrip_t s = 0; s < strips; ++s) {
    const tmsize_t n = TIFFReadEncodedStrip(t, s, buf.data(), size);
    if (n < 0) {
      out.clear();
      break;
    }
    // Appends the n bytes really decoded, not the whole buffer, or a short last strip would drag
    // along leftovers of the strip before it.
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  TIFFClose(t);
  // libtiff can report an error and still return data, so the flag also empties the result. An
  // empty result can't equal the samples of a picture, which makes the caller's comparison fail.
  if (failed) out.clear();
  return out;
}

// Values of the Compression entry (259), indexed by EncodeOptions::tiff_compression: none, LZW,
// Deflate, PackBits.
constexpr std::uint64_t kCompressionTags[] = {1, 5, 8, 32773};
// Values of the PhotometricInterpretation entry (262), indexed by the integer value of
// ChannelLayout. The table relies on the order Gray, GrayA, Rgb, Rgba, Cmyk, CmykA, so a change to
// that enum must be repeated here.
constexpr std::uint64_t kPhotometric[] = {1, 1, 2, 2, 5, 5};

bool have(const char* tool) {
  // The shell's exit status carries the answer: zero means that the tool was found.
  return std::system(fmt::format("command -v {} > /dev/null 2>&1", tool).c_str()) == 0;
}

}  // namespace

TEST(TiffWrite, EveryLayoutTypeAndCompressionDecodesExactlyInLibtiff) {
  TempDir dir;
  const ChannelLayout layouts[] = {ChannelLayout::Gray, ChannelLayout::GrayA, ChannelLayout::Rgb,
                                   ChannelLayout::Rgba, ChannelLayout::Cmyk,  ChannelLayout::CmykA};
  for (ChannelLayout layout : layouts)
    for (SampleType type : {SampleType::U8, SampleType::U16, SampleType::F32})
      for (std::uint8_t compression = 0; compression < 4; ++compression) {
        const std::string label =
            fmt::format("{} {} compression {}", name(layout), name(type), compression);
        // The seed changes with the compression, so each coder gets different noise.
        const Image image = picture(131, 67, layout, type, compression + 1);
        EncodeOptions options;
        options.tiff_compression = compression;
        const Bytes file = encoded(image, options);
        const Dir d = directory(file);
        const std::uint64_t spp = channels(layout);
        const std::uint64_t bits = 8 * bytes_per_sample(type);
        const bool integer = type != SampleType::F32;
        EXPECT_EQ(d.value(259), kCompressionTags[compression]) << label;
        // Horizontal differencing (2) is expected just for LZW and Deflate on integer samples. The
        // other combinations must still write the entry, with the value 1.
        EXPECT_EQ(d.value(317), integer && (compression == 1 || compression == 2) ? 2u : 1u)
            << label;
        EXPECT_EQ(d.value(262), kPhotometric[int(layout)]) << label;
        EXPECT_EQ(d.value(277), spp) << label;
        // BitsPerSample holds one value for each channel, alpha included: Rgb U16 gives {16, 16,
        // 16}.
        EXPECT_EQ(d.values(258), std::vector<std::uint64_t>(spp, bits)) << label;
        // SampleFormat 1 is unsigned integer and 3 is floating point.
        EXPECT_EQ(d.values(339), std::vector<std::uint64_t>(spp, integer ? 1 : 3)) << label;
        // ExtraSamples 2 means alpha that is not multiplied into the colours. Layouts without
        // alpha must have no such entry, which values() reports as an empty list.
        EXPECT_EQ(d.values(338),
                  has_alpha(layout) ? std::vector<std::uint64_t>{2} : std::vector<std::uint64_t>{})
            << label;
        // Rows per strip are a million bytes divided by the row size, rounded up. Rgba U16 has 131
        // × 4 × 2 = 1048 bytes a row, so 955 rows, and that number is written although the picture
        // has only 67. PackBits instead puts each row in a strip of its own.
        const std::uint64_t row = 131 * spp * bits / 8;
        EXPECT_EQ(d.value(278), compression == 3 ? 1 : (1000000 + row - 1) / row) << label;
        EXPECT_EQ(d.entry(284), nullptr) << label;  // chunky samples, the default
        EXPECT_EQ(libtiff_samples(dir, file), image.data) << label;
        // Our own reader agrees too.
        const auto back = decode(file);
        ASSERT_TRUE(back) << label << ": " << to_string(back.error());
        EXPECT_EQ(back->data, image.data) << label;
      }
}

TEST(TiffWrite, StripsOfAMillionBytes) {
  TempDir dir;
  // 1000 × 3 bytes a row: 334 rows a strip, so 1000 rows make two full strips and a shorter third.
  const Image image = picture(1000, 1000, ChannelLayout::Rgb, SampleType::U8);
  // PackBits (3) is left out because its strips hold a single row.
  for (std::uint8_t compression : {0, 1, 2}) {
    EncodeOptions options;
    options.tiff_compression = compression;
    const Bytes file = encoded(image, options);
    const Dir d = directory(file);
    EXPECT_EQ(d.value(278), 334u);
    EXPECT_EQ(d.values(273).size(), 3u);
    EXPECT_EQ(d.entry(273)->field_type, 4);
    EXPECT_EQ(d.entry(279)->field_type, 4);
    // Only uncompressed strips have sizes known in advance: 334 × 3000 = 1002000 bytes twice, then
    // the remaining 332 rows make 996000.
    if (compression == 0) {
      EXPECT_EQ(d.values(279), (std::vector<std::uint64_t>{1002000, 1002000, 996000}));
    }
    EXPECT_EQ(libtiff_samples(dir, file), image.data);
  }
}

TEST(TiffWrite, HeaderEntriesAndKinds) {
  const Image image = picture(5, 3, ChannelLayout::Rgba, SampleType::U8);
  const Bytes classic = encoded(image);
  ASSERT_GE(classic.size(), 8u);
  // Little-endian byte order mark, then 42 for classic TIFF. BigTIFF has 43 there, followed by its
  // offset size of 8 bytes and a zero field.
  EXPECT_EQ(Bytes(classic.begin(), classic.begin() + 4), (Bytes{'I', 'I', 42, 0}));
  EncodeOptions big_options;
  big_options.bigtiff = true;
  const Bytes big = encoded(image, big_options);
  EXPECT_EQ(Bytes(big.begin(), big.begin() + 8), (Bytes{'I', 'I', 43, 0, 8, 0, 0, 0}));
  const Dir c = directory(classic), b = directory(big);
  ASSERT_TRUE(b.file.big);
  // Type 16 is a 64-bit integer and type 4 a 32-bit one. Only the strip positions and sizes are
  // checked for the wider type.
  EXPECT_EQ(b.entry(273)->field_type, 16);
  EXPECT_EQ(b.entry(279)->field_type, 16);
  EXPECT_EQ(c.entry(273)->field_type, 4);
  // The same entries, in ascending order, with the same values but for the strip positions.
  ASSERT_EQ(c.ifd.entries.size(), b.ifd.entries.size());
  for (std::size_t i = 0; i < c.ifd.entries.size(); ++i) {
    const std::uint16_t tag = c.ifd.entries[i].tag;
    EXPECT_EQ(tag, b.ifd.entries[i].tag);
    if (i > 0) {
      // Strictly less, so a tag written twice fails as well as one out of order.
      EXPECT_LT(c.ifd.entries[i - 1].tag, tag);
    }
    // Strip positions move because BigTIFF has a larger header. The strip sizes (279) must still
    // agree in value, even though their field types differ.
    if (tag != 273) {
      EXPECT_EQ(c.values(tag), b.values(tag)) << tag;
    }
  }
  // Types the reader side relies on.
  const std::pair<std::uint16_t, std::uint16_t> types[] = {
      {256, 4}, {257, 4}, {258, 3}, {259, 3}, {262, 3}, {277, 3}, {278, 4},
      {282, 5}, {283, 5}, {296, 3}, {317, 3}, {338, 3}, {339, 3}};
  for (const auto& [tag, type] : types) {
    ASSERT_NE(c.entry(tag), nullptr) << tag;
    EXPECT_EQ(c.entry(tag)->field_type, type) << tag;
  }
  // No tags beyond the described ones.
  std::vector<std::uint16_t> tags;
  for (const IfdEntry& e : c.ifd.entries) tags.push_back(e.tag);
  // The list is exact for a picture with alpha; without alpha, 338 would not be in it.
  EXPECT_EQ(tags, (std::vector<std::uint16_t>{256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283,
                                              296, 317, 338, 339}));
  // Both decode to the same pixels.
  EXPECT_EQ(decode(classic)->data, image.data);
  EXPECT_EQ(decode(big)->data, image.data);
}

TEST(TiffWrite, SizeEstimatePicksBigTiffAt4095MiB) {
  ExtraTags extra;
  EXPECT_EQ(estimate_size(0, extra), 16u);
  // The estimate adds 16 bytes for each full MiB of pixels and 16 more at the end. Three MiB and 5
  // bytes contain three full ones, hence 48 + 16.
  EXPECT_EQ(estimate_size(3 * 1048576 + 5, extra), 3 * 1048576 + 5 + 48 + 16u);
  const std::uint8_t block[10] = {};
  // The blocks have different lengths, so leaving one out or counting one twice changes the sum.
  extra.icc = std::span(block, 3);
  extra.xmp = std::span(block, 4);
  extra.image_resources = std::span(block, 5);
  extra.layer_data = std::span(block, 6);
  extra.text = {{305, "abc"}, {270, "de"}};
  // The last 5 is the text, "abc" and "de", counted without terminating NULs.
  EXPECT_EQ(estimate_size(100, extra), 100 + 3 + 4 + 5 + 6 + 5 + 16u);
  // A sum past 64 bits stops at the largest value. If it wrapped round, an enormous picture would
  // look small enough for classic TIFF.
  EXPECT_EQ(estimate_size(~std::uint64_t{0} - 10, extra), ~std::uint64_t{0});
  // The limit itself, 4095 × 2^20 = 4293918720, already asks for BigTIFF; one byte less does not.
  EXPECT_FALSE(estimate_needs_bigtiff(4293918719u));
  EXPECT_TRUE(estimate_needs_bigtiff(4293918720u));
  // The pixel byte count where the estimate of a bare image crosses the line:
  // p + 16 × floor(p / 2^20) + 16 = 4095 × 2^20 at p = 4095 × 2^20 - 16 × 4094 - 16.
  const ExtraTags none;
  EXPECT_FALSE(estimate_needs_bigtiff(estimate_size(4293853199u, none)));
  EXPECT_TRUE(estimate_needs_bigtiff(estimate_size(4293853200u, none)));
}

TEST(TiffWrite, ClassicOverflowIsWrittenAgainAsBigTiff) {
  // The 32-bit limit narrowed to the size of a small file stands in for a file of 4 GiB.
  const Image image = picture(40, 30, ChannelLayout::Rgb, SampleType::U8);
  const Bytes block(3000, 7);
  ExtraTags extra;
  extra.layer_data = std::span<const std::uint8_t>(block);
  const auto strips = StripSet::compress(image, Compression::Lzw, 2);
  ASSERT_TRUE(strips);
  // Both kinds are assembled from the same compressed strips, so a second attempt does not need to
  // compress again.
  const auto classic = strips->assemble(false, extra);
  const auto big = strips->assemble(true, extra);
  ASSERT_TRUE(classic && big);
  const std::uint64_t size = classic->size();
  // Past the strips, inside the layered block, and the directory's last byte.
  for (std::uint64_t limit : {std::uint64_t{100}, size - 2000, size - 1}) {
    // assemble() makes just the kind it is asked for and reports an overflow, while write() below
    // reacts to that error by producing BigTIFF. The result must match a direct BigTIFF assembly
    // byte for byte.
    const auto failed = strips->assemble(false, extra, limit);
    ASSERT_FALSE(failed) << limit;
    EXPECT_TRUE(failed.error().size_overflow) << limit;
    EXPECT_EQ(failed.error().message, kSizeOverflow) << limit;
    const auto again = strips->write(false, extra, limit);
    ASSERT_TRUE(again) << limit;
    EXPECT_EQ(*again, *big) << limit;
  }
  // The limit is the largest size allowed: a file of exactly that many bytes stays classic, and
  // the limit one byte lower in the loop above forces BigTIFF.
  EXPECT_EQ(strips->write(false, extra, size), classic);
  EXPECT_EQ(Bytes(big->begin(), big->begin() + 4), (Bytes{'I', 'I', 43, 0}));
  const auto back = decode(*big);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->data, image.data);
  EXPECT_EQ(back->metadata.layer_data, block);
}

TEST(TiffWrite, ResolutionFromTheMetadata) {
  struct Case {
    const char* name;
    std::optional<Dpi> dpi;
    bool keep;
    std::vector<std::uint64_t> x;  // numerator, denominator
    std::uint64_t unit;
  };
  // Resolution is stored in thousandths: 72.5 becomes 72500/1000, and 0.0125 gives 12.5, which
  // rounds to 13. Values too large for 32 bits stop at 4294967295. Where no usable resolution
  // exists, the entry is 1/1 with unit 1 (no unit) instead of 2 (inch); a zero or NaN on the x
  // axis is enough for that, even with 300 on y.
  const Case cases[] = {
      {"300 dpi", Dpi{300, 300}, true, {300000, 1000}, 2},
      {"72.5 dpi", Dpi{72.5f, 72.5f}, true, {72500, 1000}, 2},
      {"halves away from zero", Dpi{0.0125f, 0.0125f}, true, {13, 1000}, 2},
      {"huge", Dpi{1e30f, 1e30f}, true, {4294967295u, 1000}, 2},
      {"x zero", Dpi{0, 300}, true, {1, 1}, 1},
      {"NaN", Dpi{std::nanf(""), 300}, true, {1, 1}, 1},
      {"absent", std::nullopt, true, {1, 1}, 1},
      {"metadata not kept", Dpi{300, 300}, false, {1, 1}, 1},
  };
  for (const Case& c : cases) {
    Image image = picture(4, 4, ChannelLayout::Gray, SampleType::U8);
    image.metadata.dpi = c.dpi;
    EncodeOptions options;
    options.keep_metadata = c.keep;
    const Dir d = directory(encoded(image, options));
    const IfdEntry* x = d.entry(282);
    ASSERT_NE(x, nullptr) << c.name;
    EXPECT_EQ((std::vector<std::uint64_t>{*d.file.read(x->value_offset, 4),
                                          *d.file.read(x->value_offset + 4, 4)}),
              c.x)
        << c.name;
    EXPECT_EQ(d.value(296), c.unit) << c.name;
  }
  // The reader turns it back into dots per inch.
  Image image = picture(4, 4, ChannelLayout::Gray, SampleType::U8);
  // The axes differ so that swapping them would be noticed.
  image.metadata.dpi = Dpi{300, 150};
  EXPECT_EQ(decode(encoded(image))->metadata.dpi, (Dpi{300, 150}));
}

TEST(TiffWrite, TextFieldsAndBlocks) {
  Image image = picture(6, 2, ChannelLayout::Rgb, SampleType::U8);
  image.metadata.text = {{"SOFTWARE", "x"},
                         {"Software", "y"},
                         {"Author", "z"},
                         {"Artist", "caf\xc3\xa9"},
                         {"Make", std::string("a\0b", 3)},
                         {"copyright", "(c) us"},
                         {"DateTime", "2026:12:17 05:00:00"},
                         {"description", "flat export"}};
  image.metadata.xmp = "<x:xmpmeta><rdf:Description tiff:Orientation=\"6\"/></x:xmpmeta>";
  image.icc = Bytes{1, 2, 3, 4, 5};
  image.metadata.image_resources = Bytes{'8', 'B', 'I', 'M', 0, 1};
  image.metadata.layer_data = Bytes{'L', 'a', 'y', 'e', 'r', 0, 9, 9, 9};
  image.metadata.exif = Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};

  const Dir d = directory(encoded(image));
  // The length is given because a string built from the bare literal would stop at the NUL, and
  // TIFF counts that terminator as part of a text value.
  EXPECT_EQ(d.bytes(305), std::string("y\0", 2));
  EXPECT_EQ(d.entry(305)->field_type, 2);
  EXPECT_EQ(d.bytes(315), "(absent)");  // not ASCII
  EXPECT_EQ(d.bytes(271), "(absent)");  // holds a NUL
  EXPECT_EQ(d.bytes(33432), std::string("(c) us\0", 7));
  EXPECT_EQ(d.bytes(306), std::string("2026:12:17 05:00:00\0", 20));
  EXPECT_EQ(d.bytes(270), std::string("flat export\0", 12));
  // The orientation inside the XMP is reset from 6 to 1, in step with the missing Orientation
  // entry (274) checked below. A leftover 6 would tell XMP readers to turn the picture.
  EXPECT_EQ(d.bytes(700), "<x:xmpmeta><rdf:Description tiff:Orientation=\"1\"/></x:xmpmeta>");
  EXPECT_EQ(d.entry(700)->field_type, 1);
  EXPECT_EQ(d.bytes(34675), std::string("\1\2\3\4\5"));
  EXPECT_EQ(d.entry(34675)->field_type, 7);
  EXPECT_EQ(d.bytes(34377), std::string("8BIM\0\1", 6));
  EXPECT_EQ(d.entry(34377)->field_type, 1);
  EXPECT_EQ(d.bytes(37724), std::string("Layer\0\x09\x09\x09", 9));
  EXPECT_EQ(d.entry(37724)->field_type, 7);
  EXPECT_EQ(d.entry(274), nullptr);    // no orientation
  EXPECT_EQ(d.entry(34665), nullptr);  // no EXIF directory

  // Read back through the decoder: the same blocks and texts.
  const auto back = decode(encoded(image));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->icc, image.icc);
  EXPECT_EQ(back->metadata.image_resources, image.metadata.image_resources);
  EXPECT_EQ(back->metadata.layer_data, image.metadata.layer_data);
  // The texts come back in ascending tag order (270, 305, 306, 33432) and under the reader's own
  // spelling, not the spelling they were given in.
  EXPECT_EQ(back->metadata.text, (std::vector<TextEntry>{{"Description", "flat export"},
                                                         {"Software", "y"},
                                                         {"DateTime", "2026:12:17 05:00:00"},
                                                         {"Copyright", "(c) us"}}));

  struct Case {
    const char* name;
    bool keep;
    bool embed;
    std::vector<std::uint16_t> tags;  // the metadata tags written
  };
  // keep_metadata governs the texts and the XMP, embed_icc only the profile (34675). The image
  // resources and the layer data are written whatever the two options say.
  const Case cases[] = {
      {"both", true, true, {270, 305, 306, 700, 33432, 34377, 34675, 37724}},
      {"profile only", false, true, {34377, 34675, 37724}},
      {"neither", false, false, {34377, 37724}},
  };
  for (const Case& c : cases) {
    EncodeOptions options;
    options.keep_metadata = c.keep;
    options.embed_icc = c.embed;
    std::vector<std::uint16_t> tags;
    const Dir d = directory(encoded(image, options));
    // Picks out the metadata tags and skips the structural ones. Tags 271 and 315 are included so
    // that the two rejected texts would show up if they were written.
    for (const IfdEntry& e : d.ifd.entries)
      if (e.tag == 270 || e.tag == 271 || e.tag == 305 || e.tag == 306 || e.tag == 315 ||
          e.tag >= 700)
        tags.push_back(e.tag);
    EXPECT_EQ(tags, c.tags) << c.name;
  }
  // Empty blocks are left out; an empty profile is still written.
  image.metadata.image_resources = Bytes{};
  image.metadata.layer_data = Bytes{};
  image.icc = Bytes{};
  const Dir e = directory(encoded(image));
  EXPECT_EQ(e.entry(34377), nullptr);
  EXPECT_EQ(e.entry(37724), nullptr);
  ASSERT_NE(e.entry(34675), nullptr);
  // A profile that is present but empty is kept apart from no profile at all: its entry exists
  // with a count of zero.
  EXPECT_EQ(e.entry(34675)->count, 0u);
}

TEST(TiffWrite, SampleTypesOfThePlanAndRefusals) {
  // Half floats are written as 32-bit floats.
  const std::vector<std::uint16_t> halves = {float_to_half(0.5f), float_to_half(1.0f),
                                             float_to_half(-2.0f), float_to_half(0.25f)};
  const Image half = *Image::from_f16(2, 2, ChannelLayout::Gray, halves);
  const Bytes file = encoded(half);
  const Dir d = directory(file);
  EXPECT_EQ(d.values(258), (std::vector<std::uint64_t>{32}));
  EXPECT_EQ(d.values(339), (std::vector<std::uint64_t>{3}));
  const auto back = decode(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sample_type, SampleType::F32);
  EXPECT_EQ(back->to_normalized(), (std::vector<float>{0.5f, 1.0f, -2.0f, 0.25f}));
  // Half floats reaching the writer itself are refused with the writer's text.
  const Image rgba_half = half.convert(ChannelLayout::Rgba, SampleType::F16);
  const auto refused =
      corvanthel_codecs::tiff::encode(rgba_half, SampleType::F16, ChannelLayout::Rgba, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(to_string(refused.error()), "Tiff: encode failed: unsupported Rgba F16");
}

TEST(TiffWrite, PeersReadWhatWeWrite) {
  if (!have_convert() || !have("tiffinfo")) GTEST_SKIP() << "ImageMagick or tiffinfo missing";
  TempDir dir;
  struct Case {
    ChannelLayout layout;
    SampleType type;
    std::uint8_t compression;
    bool big;
    const char* map;
  };
  const Case cases[] = {
      {ChannelLayout::Rgb, SampleType::U8, 1, false, "rgb"},
      {ChannelLayout::Rgb, SampleType::U16, 2, false, "rgb"},
      {ChannelLayout::Rgba, SampleType::U8, 3, false, "rgba"},
      {ChannelLayout::Rgba, SampleType::U16, 0, true, "rgba"},
      {ChannelLayout::Gray, SampleType::U8, 2, true, "gray"},
      {ChannelLayout::GrayA, SampleType::U16, 1, false, "graya"},
      {ChannelLayout::Cmyk, SampleType::U8, 1, false, "cmyk"},
      {ChannelLayout::Rgb, SampleType::F32, 2, false, "rgb"},
      {ChannelLayout::Gray, SampleType::F32, 1, true, "gray"},
  };
  for (const Case& c : cases) {
    const std::string label = fmt::format("{} {} compression {}{}", name(c.layout), name(c.type),
                                          c.compression, c.big ? " BigTIFF" : "");
    const Image image = picture(97, 45, c.layout, c.type);
    EncodeOptions options;
    options.tiff_compression = c.compression;
    options.bigtiff = c.big;
    const std::string path = dir / "ours.tif";
    write_file(path, encoded(image, options));
    // tiffinfo decodes every strip (-D) and reports no error or warning. Its library knows the
    // Predictor entry only with the codecs that use it, and notes it as unknown with the others.
    const Bytes report = run(fmt::format("tiffinfo -D '{}' 2>&1; echo status $?", path));
    std::string text(report.begin(), report.end());
    // Cuts out each whole line with that note, or it could trip the check for warnings. A note on
    // the first line has no newline before it, so the cut starts at 0. The echoed status line
    // comes last, so a newline always follows the note, and each pass removes one match until none
    // is left.
    for (std::size_t at; (at = text.find("Unknown field with tag 317 ")) != std::string::npos;) {
      const std::size_t start = text.rfind('\n', at);
      const std::size_t begin = start == std::string::npos ? 0 : start + 1;
      text.erase(begin, text.find('\n', at) + 1 - begin);
    }
    EXPECT_NE(text.find("status 0"), std::string::npos) << label << "\n" << text;
    EXPECT_EQ(text.find("Error"), std::string::npos) << label << "\n" << text;
    EXPECT_EQ(text.find("Warning"), std::string::npos) << label << "\n" << text;
    // ImageMagick's 16-bit samples against ours.
    const Bytes raw =
        run(fmt::format("convert '{}' -depth 16 -endian MSB {}:- 2>/dev/null", path, c.map));
    std::vector<std::uint16_t> theirs(raw.size() / 2);
    // The tool was asked for big-endian samples, so they are put together by hand; ours are
    // already in host order and can be copied.
    for (std::size_t i = 0; i < theirs.size(); ++i)
      theirs[i] = static_cast<std::uint16_t>((raw[2 * i] << 8) | raw[2 * i + 1]);
    const Image ours16 = image.convert(c.layout, SampleType::U16);
    std::vector<std::uint16_t> ours(ours16.data.size() / 2);
    std::memcpy(ours.data(), ours16.data.data(), ours16.data.size());
    // Float samples are quantised by ImageMagick on its own: one step of rounding apart.
    EXPECT_LE(max_diff(theirs, ours), c.type == SampleType::F32 ? 1 : 0) << label;
  }
}
