// The TIFF page decoder: checks the chosen directory, decides the output layout and hands the
// page to the band decoder (tiff_bands.hpp), which reads it through libtiff over a patched view
// that shows the page as the file's only page.
#include "codecs/tiff_bands.hpp"
#include "codecs/tiff_meta.hpp"
#include "corvanthel_codecs/codecs/tiff.hpp"
#include "corvanthel_codecs/codecs/tiff_ifd.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace corvanthel_codecs::tiff {

namespace {

using namespace bands;

// ---- Camera raw refusal -------------------------------------------------------------------

bool is_camera_raw(std::span<const std::uint8_t> d) {
  // Two header forms are accepted, version 42 in either byte order. A BigTIFF file, which carries
  // 43, returns false below before any directory is walked.
  const bool ii = d.size() >= 4 && d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0;
  const bool mm = d.size() >= 4 && d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42;
  if (!ii && !mm) return false;
  if (d.size() > 10 && d[8] == 'C' && d[9] == 'R' && d[10] == 2) return true;
  if (d.size() < 8) return false;
  // Reads n bytes at an offset in the file's own byte order, or nothing when they do not all lie
  // inside the data. The length is compared with what remains after the offset, so a large offset
  // cannot wrap the test.
  const auto rd = [&](std::uint64_t at, unsigned n) -> std::optional<std::uint32_t> {
    if (at > d.size() || n > d.size() - at) return std::nullopt;
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i)
      v |= ii ? std::uint32_t{d[at + i]} << (8 * i) : std::uint32_t{d[at + i]} << (8 * (n - 1 - i));
    return v;
  };
  // The dereference relies on the size test above: with at least 8 bytes the first directory
  // offset at byte 4 can be read.
  std::vector<std::uint32_t> stack{*rd(4, 4)};
  // No set of seen offsets is kept, so the limit of 16 directories is what ends a file whose links
  // form a loop. A directory that cannot be read uses up one of the 16 as well.
  for (int visited = 0; visited < 16 && !stack.empty(); ++visited) {
    const std::uint64_t o = stack.back();
    stack.pop_back();
    const auto n = rd(o, 2);
    if (!n) continue;
    for (std::uint32_t i = 0; i < *n; ++i) {
      // A classic directory is a 2-byte entry count followed by 12-byte entries. The sum is done
      // in 64 bits, so an offset near the 32-bit limit does not wrap back to the start of the
      // file.
      const std::uint64_t at = o + 2 + 12ull * i;
      const auto tag = rd(at, 2), type = rd(at + 2, 2), count = rd(at + 4, 4);
      if (!tag || !type || !count) break;
      // Values are taken only from the entry's own field. A 2-byte value is read as 2 bytes
      // because it sits at the front of the 4-byte field in both byte orders; reading 4 would
      // shift it in a big-endian file.
      const auto value = [&]() -> std::optional<std::uint32_t> {
        if (*type == 4 || *type == 13) return rd(at + 8, 4);
        if (*type == 3) return rd(at + 8, 2);
        return std::nullopt;
      };
      if (*tag == 262) {
        const auto v = value();
        if (v && (*v == 32803 || *v == 34892)) return true;
      } else if (*tag == 330) {
        // A single SubIFD offset sits in the entry itself, while two or more sit in an array the
        // entry points to. At most 8 of the array are followed, and those that cannot be read are
        // skipped.
        if (*count == 1) {
          if (const auto v = value()) stack.push_back(*v);
        } else if (*count >= 2) {
          if (const auto base = rd(at + 8, 4))
            for (std::uint32_t k = 0; k < std::min<std::uint32_t>(*count, 8); ++k)
              if (const auto v = rd(std::uint64_t{*base} + 4ull * k, 4)) stack.push_back(*v);
        }
      } else if (*tag == 50706) {
        return true;
      }
    }
    // The next directory is pushed last and so popped first. The main chain is therefore followed
    // ahead of the SubIFDs gathered on the way, which matters once the limit of 16 is near.
    if (const auto next = rd(o + 2 + 12ull * *n, 4); next && *next != 0) stack.push_back(*next);
  }
  return false;
}

// Formats an optional count for the table mismatch message, such as Some(12), or None when the tag
// is absent.
std::string opt_len(const std::optional<std::uint64_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

// ---- Page decoder steps -------------------------------------------------------------------

// The index in the page list of the page to decode: the one asked for, or the default page.
corvanthel_base::Expected<std::size_t, CodecError> choose_page(const TiffInfo& info,
                                                               std::optional<std::size_t> page) {
  // An explicit index counts every directory in the list, SubIFDs included, and is never replaced
  // by the default when it is out of range.
  if (page) {
    if (*page >= info.pages.size())
      return std::unexpected(CodecError::invalid_image(fmt::format(
          "TIFF page {} does not exist (the file has {} directories)", *page, info.pages.size())));
    return *page;
  }
  const auto d = info.default_page();
  if (!d) return std::unexpected(err("no image directory"));
  return *d;
}

// What the checks of a page's directory establish, before libtiff sees the page.
struct PageFacts {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t samples = 1;
  std::uint64_t bits = 1;
  std::uint64_t photometric = 0;
  std::uint64_t sample_format = 1;
  bool planar = false;
  bool tiled = false;
  std::vector<std::uint64_t> extra;  // ExtraSamples values
  // Strips are treated as chunks as wide as the page, so the code after the checks can handle
  // strips and tiles with the same arithmetic.
  std::uint64_t chunk_width = 0;
  std::uint64_t chunk_height = 0;
  std::uint64_t across = 0;     // chunks across
  std::uint64_t per_plane = 0;  // chunks per plane
  std::uint64_t total = 0;      // chunks in all planes
  Src src = Src::U8;
  // Filled only for photometric 3. band_layout moves it into the Layout, so it must not be read
  // from here afterwards.
  std::optional<std::vector<Rgb16>> palette;
  // Stays empty when the tag is missing or unreadable; the size check then treats the page as
  // uncompressed.
  std::optional<std::uint64_t> compression;
};

// Every value libtiff reads for the page lies inside the file.
corvanthel_base::Expected<void, CodecError> check_values_inside(const File& file,
                                                                std::span<const IfdEntry> entries) {
  // Walks the entries themselves instead of looking tags up, so a repeated tag has each of its
  // copies tested. Tags outside the list are passed over here, and code that reads them has to
  // handle a failed read itself.
  for (const IfdEntry& e : entries) {
    switch (e.tag) {
      case 256:
      case 257:
      case 258:
      case 259:
      case 262:
      case 273:
      case 277:
      case 278:
      case 279:
      case 284:
      case 317:
      case 322:
      case 323:
      case 324:
      case 325:
      case 338:
      case 339:
      case 347:
      case 530: {
        // The product can overflow with a 64-bit BigTIFF count, which is refused like a range
        // outside the file. For example, 100 values of 4 bytes at offset 700 of a 1000-byte file
        // need 400 bytes where 300 remain.
        const auto size = mul(e.count, type_size(e.field_type));
        if (!size || e.value_offset > file.length || *size > file.length - e.value_offset)
          return std::unexpected(err(fmt::format("tag {} points past the end of the file", e.tag)));
        break;
      }
      default: break;
    }
  }
  return {};
}

// The kind of the stored samples, from SampleFormat and the bit depth.
corvanthel_base::Expected<Src, CodecError> sample_kind(std::uint64_t sample_format,
                                                       std::uint64_t bits) {
  // Stays empty for each combination not named below, such as 12-bit integers or 8-bit floats, and
  // these all end in the one error after the branches.
  std::optional<Src> src;
  if (sample_format == 1) {
    switch (bits) {
      case 1:
      case 2:
      case 4: src = Src::Bits; break;
      case 8: src = Src::U8; break;
      case 16: src = Src::U16; break;
      case 32: src = Src::U32; break;
      case 64: src = Src::U64; break;
      default: break;
    }
  } else if (sample_format == 2) {
    return std::unexpected(unsupported("signed integer samples"));
  } else if (sample_format == 3) {
    if (bits == 16) src = Src::F16;
    if (bits == 32) src = Src::F32;
    if (bits == 64) src = Src::F64;
  }
  if (!src)
    return std::unexpected(
        unsupported(fmt::format("{}-bit samples (sample format {})", bits, sample_format)));
  return *src;
}

// The colour map of a palette page, 2^bits entries of 16-bit red, green and blue.
corvanthel_base::Expected<std::vector<Rgb16>, CodecError> read_palette(
    const File& file, std::span<const IfdEntry> entries, const PageFacts& p) {
  // A palette index must be a single unsigned sample. Limiting the depth to 16 bits also bounds
  // the shift below and the table, which has at most 65536 entries.
  if (p.sample_format != 1 || p.samples != 1 ||
      !(p.bits == 1 || p.bits == 2 || p.bits == 4 || p.bits == 8 || p.bits == 16))
    return std::unexpected(
        unsupported(fmt::format("palette image with {} samples of {} bits", p.samples, p.bits)));
  const std::uint64_t n = 1ull << p.bits;
  const IfdEntry* cm = find(entries, 320);
  // The count must match exactly, since the green and blue positions are derived from n. A 4-bit
  // page has n = 16 and needs 48 values.
  if (!cm || cm->field_type != 3 || cm->count != 3 * n)
    return std::unexpected(err("palette image without a valid ColorMap"));
  std::vector<Rgb16> pal(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    // The map stores all reds, then all greens, then all blues. With n = 16, entry 5 is made from
    // values 5, 21 and 37. ColorMap is not among the tags whose range was checked earlier, so each
    // read may still fail.
    const auto r = file.uint(*cm, i), g = file.uint(*cm, n + i), b = file.uint(*cm, 2 * n + i);
    if (!r || !g || !b) return std::unexpected(err("palette ColorMap cut off"));
    pal[i] = {static_cast<std::uint16_t>(*r), static_cast<std::uint16_t>(*g),
              static_cast<std::uint16_t>(*b)};
  }
  return pal;
}

// The checks of the chosen directory, in order; each failure ends the decode.
corvanthel_base::Expected<PageFacts, CodecError> check_directory(const File& file, const Ifd& dir) {
  const auto& entries = dir.entries;
  // Runs before any value is used, so a table that reaches outside the file is refused before
  // libtiff is opened on it.
  if (auto ok = check_values_inside(file, entries); !ok) return std::unexpected(ok.error());
  // Gives nothing both for an absent tag and for one that is not an unsigned integer or cannot be
  // read. Where a default follows through value_or, both cases take it.
  const auto first = [&](std::uint16_t tag) -> std::optional<std::uint64_t> {
    const IfdEntry* e = find(entries, tag);
    return e ? file.uint(*e, 0) : std::nullopt;
  };
  PageFacts p;
  // Size.
  const auto W = first(256);
  if (!W) return std::unexpected(err("missing or unreadable ImageWidth"));
  // Width and height below 2^32 let later steps cast them to 32 bits without loss.
  if (*W >= (1ull << 32)) return std::unexpected(err("ImageWidth out of range"));
  const auto H = first(257);
  if (!H) return std::unexpected(err("missing or unreadable ImageLength"));
  if (*H >= (1ull << 32)) return std::unexpected(err("ImageLength out of range"));
  if (*W == 0 || *H == 0)
    return std::unexpected(
        CodecError::invalid_image(fmt::format("zero-sized image {}x{}", *W, *H)));
  p.width = *W;
  p.height = *H;
  // Samples, bits, photometric.
  p.samples = first(277).value_or(1);
  if (p.samples < 1 || p.samples > 64)
    return std::unexpected(unsupported(fmt::format("{} samples per pixel", p.samples)));
  // Reads at most one depth per sample and takes 1 bit when the tag is absent. The loop below then
  // demands equal depths, because the rest of the decoder carries a single depth for the page.
  const auto bits_list =
      file.tag_uints(entries, 258, p.samples).value_or(std::vector<std::uint64_t>{1});
  for (const std::uint64_t b : bits_list)
    if (b != bits_list.front())
      return std::unexpected(
          unsupported(fmt::format("mixed bits per sample [{}]", fmt::join(bits_list, ", "))));
  p.bits = bits_list.empty() ? 1 : bits_list.front();
  const auto photometric = first(262);
  if (!photometric) return std::unexpected(unsupported("missing PhotometricInterpretation"));
  p.photometric = *photometric;
  p.sample_format = first(339).value_or(1);
  // Only the value 2 means separate planes. A missing tag, or any other value, leaves the page
  // chunky.
  p.planar = first(284) == std::optional<std::uint64_t>{2};
  p.extra = file.tag_uints(entries, 338, 64).value_or(std::vector<std::uint64_t>{});
  // The presence of the tile offset table decides between tiles and strips, and with it which size
  // tags and chunk tables are consulted below.
  p.tiled = find(entries, 324) != nullptr;
  // Chunk size.
  p.chunk_width = p.width;
  // Clamped to the page because a file may state a huge RowsPerStrip to mean one strip. With
  // 4294967295 rows on a page 100 high, the chunk height becomes 100 and one strip is expected.
  p.chunk_height = std::min(first(278).value_or(p.height), p.height);
  if (p.tiled) {
    const auto tw = first(322);
    if (!tw) return std::unexpected(err("missing or unreadable TileWidth"));
    const auto th = first(323);
    if (!th) return std::unexpected(err("missing or unreadable TileLength"));
    p.chunk_width = *tw;
    p.chunk_height = *th;
  }
  // Must come before the divisions below, which use both sizes as divisors.
  if (p.chunk_width == 0 || p.chunk_height == 0)
    return std::unexpected(err("zero tile or strip size"));
  // Chunk tables.
  p.across = (p.width + p.chunk_width - 1) / p.chunk_width;
  const std::uint64_t down = (p.height + p.chunk_height - 1) / p.chunk_height;
  const auto per_plane = mul(p.across, down);
  // Separate planes repeat the whole grid for each sample, so 12 chunks per plane with 3 samples
  // make 36 in total. Chunky pages keep the 12.
  const auto total = per_plane ? mul(*per_plane, p.planar ? p.samples : 1) : std::nullopt;
  if (!total || *total >= (1ull << 32)) return std::unexpected(err("too many strips or tiles"));
  p.per_plane = *per_plane;
  p.total = *total;
  const auto count_of = [&](std::uint16_t tag) -> std::optional<std::uint64_t> {
    const IfdEntry* e = find(entries, tag);
    return e ? std::optional<std::uint64_t>(e->count) : std::nullopt;
  };
  const auto offsets = count_of(p.tiled ? 324 : 273);
  const auto counts = count_of(p.tiled ? 325 : 279);
  // Both tables must be present and hold exactly the computed number of entries. An absent table
  // is an empty optional, which never equals the total, and so fails here too.
  if (offsets != total || counts != total)
    return std::unexpected(err(fmt::format("{} strips or tiles expected, the tables list ({}, {})",
                                           *total, opt_len(offsets), opt_len(counts))));
  // Sample kind and palette.
  const auto src = sample_kind(p.sample_format, p.bits);
  if (!src) return std::unexpected(src.error());
  p.src = *src;
  // Comes after the sample kind so that an unsupported format or depth is reported as such before
  // the palette is looked at.
  if (p.photometric == 3) {
    auto palette = read_palette(file, entries, p);
    if (!palette) return std::unexpected(palette.error());
    p.palette = std::move(*palette);
  }
  p.compression = first(259);
  return p;
}

// The patches that show the page to libtiff as the file's first and only directory, and a
// palette or white-is-zero page as a black-is-zero one.
corvanthel_base::Expected<std::vector<Patch>, CodecError> page_patches(const File& file,
                                                                       const Ifd& dir,
                                                                       const PageFacts& p) {
  std::vector<Patch> patches;
  const unsigned osz = file.big ? 8 : 4;
  // Writes a value in the byte order of the file, since libtiff reads the patch as file content.
  // The value 1 in two bytes becomes 01 00 in a little-endian file and 00 01 in a big-endian one.
  const auto encode = [&](std::uint64_t v, unsigned n) {
    Bytes b(n);
    for (unsigned i = 0; i < n; ++i)
      b[file.little_endian ? i : n - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  if (!file.big && dir.offset >= (1ull << 32))
    return std::unexpected(err("directory offset out of range"));
  // Points the header's first-directory field, at byte 8 in BigTIFF and byte 4 in classic files,
  // to the chosen page. Zeroing the page's own next link in the following patch ends the chain
  // there.
  patches.push_back({file.big ? 8u : 4u, encode(dir.offset, osz)});
  patches.push_back({dir.next_link, Bytes(osz, 0)});
  if (p.palette || p.photometric == 0) {
    const IfdEntry* pe = find(dir.entries, 262);
    // The patch overwrites the value in place, so its width has to be known: a single value of
    // type 3 takes 2 bytes and one of type 4 takes 4. Other shapes are refused.
    if (!pe || pe->count != 1 || (pe->field_type != 3 && pe->field_type != 4))
      return std::unexpected(err("malformed PhotometricInterpretation"));
    patches.push_back({pe->value_offset, encode(1, pe->field_type == 3 ? 2 : 4)});
  }
  return patches;
}

// Kept apart from the layout's channel count because a pixel may store more samples than the
// output uses, as in a gray page with extra samples that are not alpha.
struct OutputLayout {
  ChannelLayout layout = ChannelLayout::Gray;
  std::uint64_t src_samples = 1;  // samples per pixel of a chunky page
};

// The output layout of the colour type libtiff reports for the page (palette and white-is-zero
// pages read as gray through their patches).
corvanthel_base::Expected<OutputLayout, CodecError> output_layout(const Decoder& dec,
                                                                  const PageFacts& p) {
  // TIFFGetField leaves its target alone when the tag is not set, so the variables start with
  // usable values.
  std::uint16_t ph = 0, spp = 1, bps = 1;
  TIFFGetField(dec.tif, TIFFTAG_PHOTOMETRIC, &ph);
  TIFFGetFieldDefaulted(dec.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(dec.tif, TIFFTAG_BITSPERSAMPLE, &bps);
  // Must precede the photometric tests: the patched page looks gray to libtiff, yet each single
  // index expands to an RGB colour.
  if (p.palette) return OutputLayout{ChannelLayout::Rgb, 1};
  OutputLayout out{ChannelLayout::Gray, spp};
  if (ph == 0 || ph == 1) {
    const bool e0 = !p.extra.empty();
    // ExtraSamples 1 is premultiplied alpha and 2 is plain alpha. A two-sample gray page whose
    // first extra value is 0 therefore comes out as Gray, while one with no ExtraSamples at all is
    // taken as GrayA.
    const bool alpha_extra = e0 && (p.extra.front() == 1 || p.extra.front() == 2);
    if (spp == 1)
      out.layout = ChannelLayout::Gray;
    else if (e0)
      out.layout = alpha_extra ? ChannelLayout::GrayA : ChannelLayout::Gray;
    else
      out.layout = spp == 2 ? ChannelLayout::GrayA : ChannelLayout::Gray;
  } else if (ph == 2 && (spp == 3 || spp == 4)) {
    // The fourth sample is alpha whatever ExtraSamples says of it.
    out.layout = spp == 3 ? ChannelLayout::Rgb : ChannelLayout::Rgba;
  } else if (ph == 5 && (spp == 4 || spp == 5)) {
    out.layout = spp == 4 ? ChannelLayout::Cmyk : ChannelLayout::CmykA;
  } else {
    // These names serve only the error text. A photometric value outside the table keeps the
    // generic form, such as Photometric7(8) for 8-bit samples.
    constexpr std::pair<int, const char*> names[] = {{0, "Gray"},    {1, "Gray"}, {2, "RGB"},
                                                     {3, "Palette"}, {5, "CMYK"}, {6, "YCbCr"},
                                                     {8, "Lab"},     {9, "Lab"},  {10, "Lab"}};
    std::string type = fmt::format("Photometric{}({})", ph, bps);
    for (const auto& [v, n] : names)
      if (v == ph) type = fmt::format("{}({})", n, bps);
    // RGB and CMYK with more (or fewer) samples than their colour and one alpha are multiband.
    if (ph == 2 || ph == 5) type += fmt::format(" with {} samples", spp);
    return std::unexpected(unsupported(fmt::format("colour type {}", type)));
  }
  return out;
}

// The checks once the layout is known, and what the band decoder is to do with the page.
corvanthel_base::Expected<Layout, CodecError> band_layout(const File& file, PageFacts& p,
                                                          OutputLayout out, Decoder& dec,
                                                          const Limits& limits) {
  const ChannelLayout layout = out.layout;
  const std::uint64_t ch = channels(layout);
  // Samples narrower than a byte are accepted only with one sample per pixel, as gray or as
  // palette indices.
  if (p.src == Src::Bits && !p.palette && (ch != 1 || p.samples != 1))
    return std::unexpected(
        unsupported(fmt::format("{}-bit samples with {} samples per pixel", p.bits, p.samples)));
  // Planar pages are judged by the directory's sample count and chunky ones by the count libtiff
  // reported. A palette page is exempt, as its one index yields three channels.
  if ((p.planar && p.samples < ch) || (!p.planar && !p.palette && out.src_samples < ch))
    return std::unexpected(err("fewer samples than the colour type needs"));
  // Palette output takes its type from the index depth: 16-bit indices give 16-bit colours and
  // narrower ones give 8-bit. Without a palette the stored kind decides.
  const SampleType sample_type =
      p.palette ? (p.bits == 16 ? SampleType::U16 : SampleType::U8) : src_out(p.src);
  // The caller's limits are applied before the output buffer is allocated.
  if (auto ok = limits.check(static_cast<std::uint32_t>(p.width),
                             static_cast<std::uint32_t>(p.height), layout, sample_type);
      !ok)
    return std::unexpected(ok.error());
  // The file must be able to hold the data, as far as its compression can expand.
  const std::uint64_t needed =
      sat_add(sat_mul(sat_mul(sat_mul(p.width, p.height), p.samples), p.bits), 7) / 8;
  const std::uint64_t factor = !p.compression || *p.compression == 1 ? 4
                               : *p.compression == 32773             ? 130
                                                                     : 4096;
  const std::uint64_t allowed = sat_add(sat_mul(file.length, factor), 1048576);
  if (needed > allowed)
    return std::unexpected(err(
        fmt::format("a {} byte file cannot hold a {}x{} image", file.length, p.width, p.height)));
  // The decoder keeps the first error it reported, so an older one must be cleared for the test
  // below to concern this count alone.
  dec.error.clear();
  const std::uint64_t chunks = p.tiled ? TIFFNumberOfTiles(dec.tif) : TIFFNumberOfStrips(dec.tif);
  if (!dec.error.empty()) return std::unexpected(map_err(dec));
  if (chunks != p.total)
    return std::unexpected(err("strip or tile count does not match the image size"));

  Layout l;
  l.palette = std::move(p.palette);
  l.width = p.width;
  // A chunk of a planar page holds one sample per pixel, and only as many planes as the output has
  // channels are decoded; further planes are left out.
  l.chunk_samples = p.planar ? 1 : out.src_samples;
  l.planes = p.planar ? ch : 1;
  l.chunk_width = p.chunk_width;
  l.chunks_across = p.across;
  l.chunks_per_plane = p.per_plane;
  l.src = p.src;
  l.bits = static_cast<std::uint8_t>(p.bits);
  l.planar = p.planar;
  l.tiled = p.tiled;
  // Restores what the patch hid: libtiff was told that a white-is-zero page is black-is-zero, so
  // the samples still have to be inverted.
  l.invert = !l.palette && p.photometric == 0;
  // Only premultiplied alpha needs dividing out, and only when the chosen layout keeps an alpha
  // channel.
  l.unpremultiply = !p.extra.empty() && p.extra.front() == 1 && has_alpha(layout);
  l.sample_type = sample_type;
  l.layout = layout;
  // The size of one chunk clamped to the page, with sub-byte samples counted as a whole byte. A
  // 256x256 tile of three 8-bit samples on a larger page gives 196608 bytes.
  const auto expected_chunk = [&]() -> std::optional<std::uint64_t> {
    auto v = mul(std::min(p.height, p.chunk_height), std::min(p.width, p.chunk_width));
    if (v) v = mul(*v, l.chunk_samples);
    if (v) v = mul(*v, kSrcWidth[static_cast<int>(p.src)]);
    return v;
  }();
  if (!expected_chunk) return std::unexpected(CodecError::limit("tile size"));
  // Allows twice the expected chunk but at least 64 MiB, and never more than the caller's
  // allocation limit. The 196608-byte tile above gets the 64 MiB floor.
  l.max_chunk_bytes =
      std::min(limits.max_alloc, std::max(sat_mul(*expected_chunk, 2), std::uint64_t{67108864}));
  return l;
}

// The first-page-only warning when the file has more than one main page.
std::optional<DecodeWarning> first_page_only(const TiffInfo& info) {
  // SubIFDs, reduced copies and masks do not count as pages here, so a file with one picture and
  // its thumbnail gives no warning.
  std::uint64_t full = 0;
  for (const PageInfo& p : info.pages)
    if (!p.parent && p.kind == SubfileKind::Full) ++full;
  if (full <= 1) return std::nullopt;
  // The number of pages is stated only when the directory walk was complete; otherwise the warning
  // carries no count.
  return DecodeWarning::first_page_only(
      Format::Tiff, info.complete ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(
                                        std::min<std::uint64_t>(full, 0xFFFFFFFFu)))
                                  : std::nullopt);
}

}  // namespace

// ---- Page decoder -------------------------------------------------------------------------

corvanthel_base::Expected<Image, CodecError> decode_page(std::span<const std::uint8_t> bytes,
                                                         std::optional<std::size_t> page,
                                                         const Limits& limits) {
  // Comes first because raw files can have a valid TIFF header and might otherwise decode as one
  // of their embedded directories.
  if (is_camera_raw(bytes))
    return std::unexpected(unsupported(
        "camera raw files (such as CR2, NEF, ARW or DNG) are not flat images; decode them with "
        "corvanthel-raw"));
  const auto file = File::open(bytes);
  if (!file) return std::unexpected(err("not a TIFF or BigTIFF header"));
  const auto info = info_of(*file);
  if (!info) return std::unexpected(info.error());
  const auto index = choose_page(*info, page);
  if (!index) return std::unexpected(index.error());
  // The page list keeps only a summary and the offset of each directory, so the chosen one is
  // parsed again for its entries.
  const auto dir = file->ifd(info->pages[*index].offset);
  if (!dir) return std::unexpected(err("image directory cut off"));
  auto facts = check_directory(*file, *dir);
  if (!facts) return std::unexpected(facts.error());
  const auto patches = page_patches(*file, *dir, *facts);
  if (!patches) return std::unexpected(patches.error());

  // The opener holds views of the bytes and the patches, not copies, so both must stay alive until
  // decode_bands has returned.
  const Opener opener{bytes, *patches, limits.max_alloc};
  auto opened = opener.open();
  if (!opened) return std::unexpected(opened.error());
  Decoder& dec = **opened;
  std::uint32_t tw = 0, th = 0;
  TIFFGetField(dec.tif, TIFFTAG_IMAGEWIDTH, &tw);
  TIFFGetField(dec.tif, TIFFTAG_IMAGELENGTH, &th);
  // The directory was parsed here and again by libtiff. Both must agree on size and organisation,
  // because the buffer and bands are laid out from one reading and filled through the other.
  if (tw != facts->width || th != facts->height || (TIFFIsTiled(dec.tif) != 0) != facts->tiled)
    return std::unexpected(err("inconsistent image directory"));
  const auto out = output_layout(dec, *facts);
  if (!out) return std::unexpected(out.error());
  // Takes the palette out of the facts, so from here on the layout is its only holder.
  const auto l = band_layout(*file, *facts, *out, dec, limits);
  if (!l) return std::unexpected(l.error());

  const auto out_len = mul(l->out_row(), facts->height);
  if (!out_len) return std::unexpected(CodecError::limit("image size"));
  // One band is the output of one row of chunks. An 8-bit RGB page of 1000x600 with chunks 256
  // high has bands of 3000 * 256 = 768000 bytes in an output of 1800000, which leaves 264000 for
  // the last one.
  const auto band_len = mul(l->out_row(), std::min(facts->height, facts->chunk_height));
  if (!band_len) return std::unexpected(CodecError::limit("band size"));
  auto pixels = zeroed(*out_len, *band_len);
  if (!pixels) return std::unexpected(pixels.error());
  // Closes this decoder before the workers open their own through the opener. The reference dec
  // dangles from here on and must not be used.
  opened->reset();
  const auto tally = decode_bands(*l, *pixels, *band_len, opener);
  if (!tally) return std::unexpected(tally.error());
  // A page with nothing decoded is an error, while one with only some chunks missing is still
  // returned, with a truncation warning added below.
  if (tally->decoded == 0 && tally->missing > 0)
    return std::unexpected(err("the image data is missing (cut off or past the end of the file)"));
  auto image = Image::from_raw(static_cast<std::uint32_t>(facts->width),
                               static_cast<std::uint32_t>(facts->height), l->layout, l->sample_type,
                               std::move(*pixels));
  if (!image) return image;
  if (tally->missing > 0) image->warnings.push_back(DecodeWarning::truncated(Format::Tiff));
  image->metadata = metadata(*file, *dir, image->icc);
  if (auto w = first_page_only(*info)) image->warnings.push_back(*w);
  return image;
}

}  // namespace corvanthel_codecs::tiff
