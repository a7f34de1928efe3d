// The generic decoder path: GIF through giflib, BMP and ICO through our own bitmap reader, TGA
// and Radiance HDR through stb_image, QOI through the reference QOI coder; and the matching
// writers (GIF through our own writer, BMP, TGA and HDR through stb_image_write).
#include "corvanthel_codecs/codecs/via_image.hpp"

#include "corvanthel_codecs/codecs/png.hpp"
#include "corvanthel_codecs/web.hpp"

#include "bmp_dib.hpp"

#include "corvanthel_base/pool_for.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <tbb/task_arena.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#define QOI_NO_STDIO
#define QOI_IMPLEMENTATION
#include <qoi.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace corvanthel_codecs::via_image {

namespace {

using S = std::span<const std::uint8_t>;
using Kind = DecoderError::Kind;

// Every refusal built here passes through `map_err`, so for the limit kinds the message `m` is
// dropped in favour of a fixed text, while Other and Unsupported keep it.
std::unexpected<CodecError> fail(Format f, Kind k, std::string m) {
  return std::unexpected(map_err(DecoderError{k, std::move(m)}, f));
}

// ---- GIF through giflib: the first frame composed on a transparent canvas of the screen size.

struct GifSource {
  // Borrowed from the caller, so the bytes must stay alive for as long as giflib reads from them.
  S bytes;
  // Never exceeds `bytes.size()`, because `gif_read` advances it by at most what remains; the
  // subtraction there relies on this.
  std::size_t pos = 0;
};

// giflib's input callback. At the end of the data it returns fewer bytes than asked, down to 0,
// which giflib takes as a failed read, so a truncated file surfaces as a giflib error. With 10
// bytes left and `n` at 16 it copies 10 and returns 10.
int gif_read(GifFileType* gif, GifByteType* out, int n) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  const std::size_t k =
      std::min<std::size_t>(static_cast<std::size_t>(n), src->bytes.size() - src->pos);
  std::memcpy(out, src->bytes.data() + src->pos, k);
  src->pos += k;
  return static_cast<int>(k);
}

// Lets a unique_ptr close the giflib handle on every return path. The close error is discarded,
// since a deleter has no way to report it.
struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

// GifErrorString gives null for a code it does not know, hence the numbered text. Running out of
// memory is the one code reported as a limit; the rest become malformed input.
std::unexpected<CodecError> gif_error(int code) {
  const char* text = GifErrorString(code);
  const std::string message = text ? text : fmt::format("GIF error {}", code);
  return fail(Format::Gif, code == D_GIF_ERR_NOT_ENOUGH_MEM ? Kind::MemoryLimit : Kind::Other,
              message);
}

// Walks the records until the first image descriptor, composes that frame and returns from inside
// the loop. Extensions met on the way are consumed, and the end of the file before any image is an
// error.
corvanthel_base::Expected<Image, CodecError> decode_gif(S bytes, const Limits& limits) {
  // Declared before the handle so that it is destroyed after it: giflib keeps a pointer to it as
  // UserData.
  GifSource src{bytes};
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, gif_read, &err));
  if (!gif) return gif_error(err);
  const auto width = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
  const auto height = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
  // The canvas is allocated further down at four bytes per pixel, so the limits are asked about
  // the screen size with that figure first.
  if (auto ok = limits.check_bytes(width, height, 4); !ok) return std::unexpected(ok.error());
  // -1 matches no index from 0 to 255, so without a graphics control block no palette entry is
  // skipped. If several such blocks precede the image, the last one read decides.
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return gif_error(gif->Error);
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return gif_error(gif->Error);
      // giflib hands over a sub-block with its length in the first byte and the data after it. The
      // control block needs four data bytes, so a shorter one is ignored.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks have to be read until giflib yields null, otherwise the next
      // record type would be read from the middle of this extension.
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return gif_error(gif->Error);
      }
      continue;
    }
    if (type == TERMINATE_RECORD_TYPE)
      return fail(Format::Gif, Kind::Other, "the file holds no image");
    if (type != IMAGE_DESC_RECORD_TYPE) return fail(Format::Gif, Kind::Other, "unknown block");
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gif_error(gif->Error);
    // A reference into the handle, filled by the DGifGetImageDesc call just before. The frame's
    // own colour table takes precedence over the one of the screen.
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map) return fail(Format::Gif, Kind::Other, "no colour table");
    const auto fw = static_cast<std::uint32_t>(std::max(d.Width, 0));
    const auto fh = static_cast<std::uint32_t>(std::max(d.Height, 0));
    // The frame's own size bounds the decoding work.
    if (std::uint64_t{fw} * fh > limits.max_pixels)
      return fail(Format::Gif, Kind::SizeLimit, "Image size exceeds limit");
    // All zero bytes means transparent black, so canvas areas the frame does not cover stay
    // transparent.
    Bytes rgba(std::size_t{width} * height * 4, 0);
    std::vector<GifPixelType> line(std::max<std::uint32_t>(fw, 1));
    // `order[r]` is the frame row that the r-th decoded line belongs to.
    std::vector<std::uint32_t> order(fh);
    if (d.Interlace) {
      std::size_t n = 0;
      // Interlaced rows arrive in four passes that together visit each row once. For 10 rows the
      // order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9, so `n` ends at `fh` and fills
      // `order` exactly.
      constexpr std::uint32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (std::uint32_t y = kStart[pass]; y < fh; y += kStep[pass]) order[n++] = y;
    } else {
      for (std::uint32_t y = 0; y < fh; ++y) order[y] = y;
    }
    // Each index as its RGBA pixel; the transparent index and indices beyond the table leave
    // the canvas transparent.
    std::array<std::array<std::uint8_t, 4>, 256> lut{};
    // The table has 256 entries whatever the colour count, so every byte in `line` is a valid
    // position in it.
    for (int i = 0; i < 256; ++i)
      if (i != transparent && i < map->ColorCount)
        lut[static_cast<std::size_t>(i)] = {map->Colors[i].Red, map->Colors[i].Green,
                                            map->Colors[i].Blue, 255};
    const std::int64_t left = d.Left;
    // The frame columns that fall on the canvas are [x_begin, x_end). With `left` -3, a frame 10
    // wide and a canvas 5 wide, the range is 3 to 8, landing on canvas columns 0 to 4. A frame
    // wholly to the right gives an `x_end` of 0 and copies nothing.
    const std::uint32_t x_begin =
        left < 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(-left, fw)) : 0;
    const std::uint32_t x_end = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(std::int64_t{width} - left, 0, std::int64_t{fw}));
    // Each line is decoded even when its row is off the canvas, because the compressed data is one
    // sequential stream; the row test therefore comes after the read.
    for (std::uint32_t r = 0; r < fh; ++r) {
      if (DGifGetLine(gif.get(), line.data(), static_cast<int>(fw)) == GIF_ERROR)
        return gif_error(gif->Error);
      const std::int64_t y = std::int64_t{d.Top} + order[r];
      if (y < 0 || y >= height) continue;
      std::uint8_t* row = rgba.data() + static_cast<std::size_t>(y) * width * 4;
      for (std::uint32_t x = x_begin; x < x_end; ++x)
        std::memcpy(row + (left + x) * 4, lut[line[x]].data(), 4);
    }
    auto image =
        Image::from_raw(width, height, ChannelLayout::Rgba, SampleType::U8, std::move(rgba));
    if (!image) return image;
    // Reading stopped at the first image, so further frames are looked for in a separate walk over
    // the raw bytes.
    if (auto w = gif_more_frames(bytes)) image->warnings.push_back(*w);
    return image;
  }
}

// ---- ICO: the directory, then the chosen entry as PNG or as a bitmap.

corvanthel_base::Expected<Image, CodecError> decode_ico(S b, const Limits& limits) {
  // Type 1 is an icon and type 2 a cursor; both are accepted. The length test comes first because
  // the following bytes are read without another check.
  if (b.size() < 6 || b[0] != 0 || b[1] != 0 || (b[2] != 1 && b[2] != 2) || b[3] != 0)
    return fail(Format::Ico, Kind::Other, "not an ICO file");
  const std::size_t count = b[4] | (b[5] << 8);
  if (count == 0) return fail(Format::Ico, Kind::Other, "the icon directory is empty");
  // Each directory entry takes 16 bytes after the 6-byte header: a file of 38 bytes has room for
  // (38 - 6) / 16 = 2 entries.
  if ((b.size() - 6) / 16 < count)
    return fail(Format::Ico, Kind::Other, "truncated icon directory");
  // The largest entry, then the deepest.
  std::size_t best = 0;
  std::uint64_t best_key = 0;
  // A size byte of 0 stands for 256. The area sits above the low 16 bits of the key, so depth only
  // breaks ties between equal areas: 32x32 at 8 bits beats 16x16 at 32 bits. Equal keys keep the
  // earlier entry.
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = b.data() + 6 + 16 * i;
    const std::uint64_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    const std::uint64_t bpp = e[6] | (e[7] << 8);
    const std::uint64_t key = (w * h) << 16 | std::min<std::uint64_t>(bpp, 0xFFFF);
    if (i == 0 || key > best_key) best = i, best_key = key;
  }
  const std::uint8_t* e = b.data() + 6 + 16 * best;
  // The top byte is widened to unsigned before the shift, since a value of 128 or more shifted by
  // 24 would not fit in an int.
  const std::uint32_t size = e[8] | (e[9] << 8) | (e[10] << 16) | (std::uint32_t{e[11]} << 24);
  const std::uint32_t offset = e[12] | (e[13] << 8) | (e[14] << 16) | (std::uint32_t{e[15]} << 24);
  // The size is compared with what remains after the offset, because the sum of two 32-bit values
  // could wrap around and pass the test.
  if (offset > b.size() || size > b.size() - offset)
    return fail(Format::Ico, Kind::Other, "icon image lies outside the file");
  const S data = b.subspan(offset, size);
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The data's own signature decides between PNG and bitmap; nothing in the directory entry is
  // consulted for it.
  if (data.size() >= 8 && std::memcmp(data.data(), kPng, 8) == 0) {
    auto image = png::decode(data, limits);
    if (!image) {
      // A malformed embedded PNG is reported as a malformed ICO, the format the caller asked for.
      // Other errors, such as limits, pass through unchanged.
      if (const auto* m = std::get_if<CodecError::Malformed>(&image.error().value))
        return fail(Format::Ico, Kind::Other, m->message);
    }
    return image;
  }
  return bmp::decode_icon(data, limits);
}

// ---- TGA and Radiance HDR through stb_image.

DecoderError stb_error() {
  // stb_image reports failures as short texts without codes, so the kind is found by matching the
  // text. It has to be called right after the failing call, as a later failure replaces the
  // reason. A text that matches nothing here becomes Other.
  const char* r = stbi_failure_reason();
  const std::string message = r ? r : "unknown error";
  if (message == "outofmem") return {Kind::MemoryLimit, message};
  if (message == "too large") return {Kind::SizeLimit, message};
  if (message.find("unsupported") != std::string::npos ||
      message.find("not supported") != std::string::npos)
    return {Kind::Unsupported, message};
  return {Kind::Other, message};
}

// stb_image chooses the format itself; bytes of another format it reads are refused here, so
// a file named TGA decodes as TGA or not at all.
bool other_stb_format(S b) {
  // TGA has no signature at its start that could be tested for, so the check works by excluding
  // others. Input shorter than a signature does not match it, and the length test keeps the
  // comparison within the data.
  auto starts = [&](std::initializer_list<std::uint8_t> sig) {
    return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
  };
  return starts({0xFF, 0xD8}) || starts({0x89, 'P', 'N', 'G'}) || starts({'B', 'M'}) ||
         starts({'G', 'I', 'F', '8'}) || starts({'8', 'B', 'P', 'S'}) ||
         starts({0x53, 0x80, 0xF6, 0x34}) || starts({'P', '5'}) || starts({'P', '6'}) ||
         starts({'#', '?'});
}

// Pixels allocated by stb_image go back through its own release function.
struct StbFree {
  void operator()(void* p) const { stbi_image_free(p); }
};

// Whether the run-length scanlines of a Radiance file hold a run count of zero, read the way the
// stb decoder reads them (a missing byte reads as zero). Such a count never advances that
// decoder, which would then loop for ever; no encoder writes one.
bool hdr_has_zero_run(S b, int width, int height) {
  if (width < 8 || width >= 32768) return false;  // flat scanlines, read without runs
  // The pixels start after the line that ends the header and the resolution line after it. The
  // decoder reads the header line by line and ends it at a line whose first byte is a line end
  // or a NUL (it keeps each line in a C string), so a line "\0..." ends it as a blank one does.
  std::size_t pos = 0;
  // Moves `pos` past the current line and its line end, and reports whether that line was part of
  // the header. The line that ends the header is itself consumed before false is returned.
  const auto next_line = [&]() -> bool {  // false at the end of the data
    if (pos >= b.size()) return false;
    const bool ends_header = b[pos] == '\n' || b[pos] == 0;
    while (pos < b.size() && b[pos] != '\n') ++pos;
    if (pos < b.size()) ++pos;
    return !ends_header;
  };
  next_line();  // the signature
  // The call in the condition does all the work. Afterwards `pos` stands at the resolution line or
  // at the end of the data.
  while (next_line()) {
  }
  if (pos >= b.size()) return false;
  next_line();  // the resolution
  // Past the end this yields 0 without moving, so data cut off where a run count is due is
  // reported as a zero run as well.
  const auto get = [&]() -> int { return pos < b.size() ? b[pos++] : 0; };
  for (int row = 0; row < height; ++row) {
    const int c1 = get(), c2 = get(), hi = get();
    if (c1 != 2 || c2 != 2 || (hi & 0x80)) return false;  // the old format: read flat
    // The width is stored in two bytes, high byte first: 3 and 232 give 768 + 232 = 1000.
    if (((hi << 8) | get()) != width) return false;       // refused by the decoder itself
    // The four channels of a row are stored one after another, each with runs that add up to
    // `width` samples.
    for (int k = 0; k < 4; ++k) {
      for (int i = 0; i < width;) {
        int count = get();
        if (count == 0) return true;
        // A count above 128 is a repeat of the one byte that follows, so 131 means three copies. A
        // count from 1 to 128 is followed by that many literal bytes.
        if (count > 128) {
          count -= 128;
          get();
        } else {
          // This may step beyond the data; `get` compares before it reads, so `pos` needs no
          // clamping here.
          pos += static_cast<std::size_t>(count);
        }
        if (count > width - i) return false;  // refused by the decoder itself
        i += count;
      }
    }
  }
  return false;
}

corvanthel_base::Expected<Image, CodecError> decode_stb(Format f, S b, const Limits& limits) {
  // stb_image takes the length as an int, so longer input is refused before the cast below.
  if (b.size() > static_cast<std::size_t>(INT_MAX))
    return fail(f, Kind::MemoryLimit, "Memory limit exceeded");
  if (f == Format::Tga && other_stb_format(b)) return fail(f, Kind::Other, "not a TGA file");
  if (f == Format::Hdr && !(b.size() >= 2 && b[0] == '#' && b[1] == '?'))
    return fail(f, Kind::Other, "not a Radiance HDR file");
  const auto* data = b.data();
  const int len = static_cast<int>(b.size());
  int w = 0, h = 0, comp = 0;
  // Reads just the header, which gives the dimensions for the limit check before any pixels are
  // decoded.
  if (!stbi_info_from_memory(data, len, &w, &h, &comp)) {
    const DecoderError e = stb_error();
    return std::unexpected(map_err(e, f));
  }
  const bool hdr = f == Format::Hdr;
  // HDR is requested and counted as three float channels, 12 bytes per pixel, whatever count the
  // header query returned.
  if (hdr) comp = 3;
  if (comp < 1 || comp > 4) return fail(f, Kind::Other, "unexpected channel count");
  if (auto ok = limits.check_bytes(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                   static_cast<std::uint64_t>(comp) * (hdr ? 4 : 1));
      !ok)
    return std::unexpected(ok.error());
  // Has to come before the load call, which would not return on such data.
  if (hdr && hdr_has_zero_run(b, w, h)) return fail(f, Kind::Other, "corrupt run-length data");
  int ow = 0, oh = 0, oc = 0;
  // Passing `comp` as the wanted channel count fixes the buffer at w * h * comp samples, floats
  // for HDR and bytes for TGA; the size computed below depends on that.
  std::unique_ptr<void, StbFree> pixels(
      hdr ? static_cast<void*>(stbi_loadf_from_memory(data, len, &ow, &oh, &oc, comp))
          : static_cast<void*>(stbi_load_from_memory(data, len, &ow, &oh, &oc, comp)));
  if (!pixels) return std::unexpected(map_err(stb_error(), f));
  // The copy is sized by the dimensions from the header query, so the loader must have arrived at
  // the same ones.
  if (ow != w || oh != h) return fail(f, Kind::Other, "Image dimensions do not match the data");
  // Indexed by the channel count minus one, which the range check above keeps within 0 to 3.
  constexpr ChannelLayout kLayouts[] = {ChannelLayout::Gray, ChannelLayout::GrayA,
                                        ChannelLayout::Rgb, ChannelLayout::Rgba};
  const std::size_t size = std::size_t(w) * std::size_t(h) * std::size_t(comp) * (hdr ? 4 : 1);
  const auto* p = static_cast<const std::uint8_t*>(pixels.get());
  // The pixels are copied into the image's own buffer, as stb's allocation is released on return.
  return Image::from_raw(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                         kLayouts[comp - 1], hdr ? SampleType::F32 : SampleType::U8,
                         Bytes(p, p + size));
}

// ---- QOI.

corvanthel_base::Expected<Image, CodecError> decode_qoi(S b, const Limits& limits) {
  // A 14-byte header and an 8-byte end marker are the least a file can hold. This test also covers
  // the fixed header reads up to byte 13.
  if (b.size() < 14 + 8 || std::memcmp(b.data(), "qoif", 4) != 0)
    return fail(Format::Qoi, Kind::Other, "not a QOI file");
  // QOI stores its dimensions with the high byte first: 0, 0, 1, 44 reads as 256 + 44 = 300.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
  };
  const std::uint32_t w = be32(4), h = be32(8);
  const int channels = b[12];
  if (channels != 3 && channels != 4)
    return fail(Format::Qoi, Kind::Other, "invalid channel count");
  // The colour space byte is validated but not carried over into the image.
  if (b[13] > 1) return fail(Format::Qoi, Kind::Other, "invalid colour space");
  // The header is parsed here rather than left to qoi_decode so that the limits apply before the
  // decoder allocates its output.
  if (auto ok = limits.check_bytes(w, h, static_cast<std::uint64_t>(channels)); !ok)
    return std::unexpected(ok.error());
  if (b.size() > static_cast<std::size_t>(INT_MAX))
    return fail(Format::Qoi, Kind::MemoryLimit, "Memory limit exceeded");
  qoi_desc desc{};
  // The reference coder allocates with malloc unless told otherwise, hence std::free. Asking for
  // the header's own channel count makes the buffer w * h * channels bytes long, the size copied
  // below.
  std::unique_ptr<void, decltype(&std::free)> pixels(
      qoi_decode(b.data(), static_cast<int>(b.size()), &desc, channels), &std::free);
  if (!pixels) return fail(Format::Qoi, Kind::Other, "invalid QOI data");
  const auto* p = static_cast<const std::uint8_t*>(pixels.get());
  return Image::from_raw(w, h, channels == 4 ? ChannelLayout::Rgba : ChannelLayout::Rgb,
                         SampleType::U8, Bytes(p, p + std::size_t{w} * h * channels));
}

// ---- Colour reduction for GIF output: the exact palette when the image has at most 256
// colours (pixels under half alpha sharing one transparent entry), else median cut over a
// 5-bit-per-channel histogram.

struct Indexed {
  // One palette index per pixel, row by row.
  Bytes indices;
  std::vector<web::Rgb8> palette;
  // The palette position that stands for transparent pixels, or empty when no entry does.
  std::optional<std::uint8_t> transparent;
};

// The colours of one run of pixels in their first-seen order, with each pixel's index among
// them; false past 256 colours. Keys are a pixel's red, green and blue (red lowest), or
// `kTransparentKey` for a pixel under half alpha.
constexpr std::uint32_t kTransparentKey = 0xFF000000u;

// Looks each pixel up in a small hash table with linear probing. An index is the position of the
// colour in `colours`, so that list must be empty on entry. On false, `indices` is filled only
// partly.
bool run_palette(const std::uint8_t* p, std::size_t n, std::uint8_t* indices,
                 std::vector<std::uint32_t>& colours) {
  // At most 256 of the 1024 slots are ever taken, so a probe always reaches the key or an empty
  // slot. `kEmpty` cannot be a key: colours stay within 24 bits and the transparent key differs
  // from it.
  constexpr std::uint32_t kSlots = 1024, kEmpty = 0xFFFFFFFFu;
  std::array<std::uint32_t, kSlots> keys;
  std::array<std::uint8_t, kSlots> values{};
  keys.fill(kEmpty);
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    // The pixel as one word (the compiler loads it at once), its alpha in the top byte.
    const std::uint32_t px = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                             std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    // With alpha in the top byte, the comparison tests for alpha below 128: 127 is transparent and
    // 128 is opaque. The colour of a transparent pixel is dropped, so all of them share one key.
    const std::uint32_t key = px < 0x80000000u ? kTransparentKey : (px & 0xFFFFFFu);
    // Every pixel is looked up: in a photograph neighbours rarely share a colour, and a test
    // for a repeat would mostly guess wrong.
    std::uint32_t s = (key * 2654435761u) >> 22;
    while (keys[s] != key && keys[s] != kEmpty) s = (s + 1) & (kSlots - 1);
    if (keys[s] != key) [[unlikely]] {
      // Tested before the insertion, so the number stored below is at most 255 and fits a byte.
      if (colours.size() == 256) return false;
      keys[s] = key;
      values[s] = static_cast<std::uint8_t>(colours.size());
      colours.push_back(key);
    }
    indices[i] = values[s];
  }
  return true;
}

// The exact palette in first-seen order: runs of rows find their own colours on the pool, then
// their colours join the palette in the runs' order and each run's indices are renumbered, which
// gives the palette and indices of one pass from the first pixel. A pool of one thread makes that
// one pass, with nothing to renumber.
std::optional<Indexed> exact_palette(const Image& rgba) {
  const std::size_t width = rgba.width, height = rgba.height, n = width * height;
  // A run covers about 262,144 pixels in whole rows. At a width of 1000 that is 262 rows, so 2000
  // rows make 8 runs. The maxima keep an empty dimension from causing a division by zero.
  constexpr std::size_t kRunPixels = std::size_t{1} << 18;
  const std::size_t rows_per_run =
      tbb::this_task_arena::max_concurrency() <= 1
          ? std::max<std::size_t>(1, height)
          : std::max<std::size_t>(1, kRunPixels / std::max<std::size_t>(1, width));
  const std::size_t runs = (height + rows_per_run - 1) / rows_per_run;
  Indexed out;
  out.indices.resize(n);
  std::vector<std::vector<std::uint32_t>> colours(runs);
  // Kept as char because the tasks write neighbouring elements at the same time; the packed bits
  // of vector<bool> would share memory between them.
  std::vector<char> fits(runs, 1);
  const std::uint8_t* data = rgba.data.data();
  corvanthel_base::pool_for(std::size_t{0}, runs, [&](std::size_t r) {
    const std::size_t first = r * rows_per_run * width;
    const std::size_t last = std::min(n, first + rows_per_run * width);
    // Each task writes just its own slice of `indices` and its own element of `colours` and
    // `fits`, so no locking is needed.
    fits[r] = run_palette(data + first * 4, last - first, out.indices.data() + first, colours[r])
                  ? 1
                  : 0;
  });
  // One run with more than 256 colours already rules out an exact palette for the whole image.
  if (std::find(fits.begin(), fits.end(), 0) != fits.end()) return std::nullopt;
  // Each run's colours numbered in the palette; `renumber[r]` is false where they keep their own
  // numbers.
  std::vector<std::uint32_t> palette;
  // The merge is sequential so that the numbering does not depend on how the pool scheduled the
  // runs. If run 0 found A, B and run 1 found B, C, the palette is A, B, C and run 1 maps 0 to 1
  // and 1 to 2. Run 0 keeps its numbers, as it joins an empty palette.
  std::vector<std::array<std::uint8_t, 256>> to_palette(runs);
  std::vector<char> renumber(runs, 0);
  for (std::size_t r = 0; r < runs; ++r)
    for (std::size_t k = 0; k < colours[r].size(); ++k) {
      const std::uint32_t key = colours[r][k];
      auto at = std::find(palette.begin(), palette.end(), key);
      if (at == palette.end()) {
        // Runs that fit on their own can still exceed 256 colours together.
        if (palette.size() == 256) return std::nullopt;
        palette.push_back(key);
        at = palette.end() - 1;
      }
      to_palette[r][k] = static_cast<std::uint8_t>(at - palette.begin());
      if (to_palette[r][k] != k) renumber[r] = 1;
    }
  // Replaces the indices in place, reading each one once before it is overwritten. Runs whose map
  // is the identity are skipped.
  corvanthel_base::pool_for(std::size_t{0}, runs, [&](std::size_t r) {
    if (!renumber[r]) return;
    const std::size_t first = r * rows_per_run * width;
    const std::size_t last = std::min(n, first + rows_per_run * width);
    const auto& map = to_palette[r];
    for (std::size_t i = first; i < last; ++i) out.indices[i] = map[out.indices[i]];
  });
  for (const std::uint32_t key : palette) {
    if (key == kTransparentKey) {
      // The transparent entry sits wherever it was first seen, not at a fixed position; its black
      // is a placeholder.
      out.transparent = static_cast<std::uint8_t>(out.palette.size());
      out.palette.push_back({0, 0, 0});
    } else {
      // Red is the lowest byte of the key, and the casts cut off the channels above the wanted
      // one.
      out.palette.push_back({static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(key >> 8),
                             static_cast<std::uint8_t>(key >> 16)});
    }
  }
  return out;
}

// Counts opaque pixels in coarse colour bins, splits the set of used bins into boxes until the
// palette is full, averages each box into a colour, then maps pixels through a table from bin to
// palette entry. No dithering is applied.
Indexed median_cut(const Image& rgba) {
  const std::size_t n = std::size_t{rgba.width} * rgba.height;
  struct Bin {
    // Sums of the full 8-bit values, so averages keep more precision than the 5-bit bin position.
    std::uint64_t count = 0, r = 0, g = 0, b = 0;
  };
  std::vector<Bin> bins(32768);
  bool any_transparent = false;
  const std::uint8_t* p = rgba.data.data();
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    if (p[3] < 128) {
      any_transparent = true;
      continue;
    }
    // The upper five bits of each channel form a 15-bit position, red highest. For (200, 100, 50)
    // these are 25, 12 and 6, giving 25600 + 384 + 6 = 25990.
    Bin& bin = bins[(p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3)];
    ++bin.count, bin.r += p[0], bin.g += p[1], bin.b += p[2];
  }
  // Holds the non-empty bins. Each box is a half-open range of this list, and together the boxes
  // cover it without overlap.
  std::vector<std::uint16_t> used;
  for (std::uint32_t i = 0; i < bins.size(); ++i)
    if (bins[i].count) used.push_back(static_cast<std::uint16_t>(i));
  struct Box {
    std::size_t begin, end;
  };
  // Takes one 5-bit channel back out of a bin number: 0 is red, 1 green, 2 blue.
  auto channel = [](std::uint16_t bin, int c) { return (bin >> (10 - 5 * c)) & 31; };
  std::vector<Box> boxes;
  if (!used.empty()) boxes.push_back({0, used.size()});
  // One place is held back for the transparent entry, so its index still fits in a byte.
  const std::size_t want = any_transparent ? 255 : 256;
  while (boxes.size() < want) {
    // Split the box with the widest channel range weighted by its pixel count.
    std::size_t pick = boxes.size();
    std::uint64_t pick_score = 0;
    int pick_channel = 0;
    for (std::size_t k = 0; k < boxes.size(); ++k) {
      const Box& bx = boxes[k];
      // A box with a single bin cannot be divided further.
      if (bx.end - bx.begin < 2) continue;
      int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
      std::uint64_t count = 0;
      for (std::size_t i = bx.begin; i < bx.end; ++i) {
        for (int c = 0; c < 3; ++c) {
          lo[c] = std::min(lo[c], channel(used[i], c));
          hi[c] = std::max(hi[c], channel(used[i], c));
        }
        count += bins[used[i]].count;
      }
      int best_c = 0;
      for (int c = 1; c < 3; ++c)
        if (hi[c] - lo[c] > hi[best_c] - lo[best_c]) best_c = c;
      // A box spanning 4 levels with 500 pixels scores 2000 and is split before one spanning 10
      // levels with 100 pixels, which scores 1000. On equal scores the earlier box wins.
      const std::uint64_t score = static_cast<std::uint64_t>(hi[best_c] - lo[best_c] + 1) * count;
      if (hi[best_c] > lo[best_c] && score > pick_score)
        pick = k, pick_score = score, pick_channel = best_c;
    }
    // Reached when every box is down to one bin, so an image with few used bins gets a palette
    // smaller than `want`.
    if (pick == boxes.size()) break;
    Box& bx = boxes[pick];
    // Sorting stays within the box's own range, so the ranges of the other boxes keep their
    // meaning.
    std::sort(used.begin() + static_cast<std::ptrdiff_t>(bx.begin),
              used.begin() + static_cast<std::ptrdiff_t>(bx.end),
              [&](std::uint16_t a, std::uint16_t b) {
                return channel(a, pick_channel) < channel(b, pick_channel);
              });
    std::uint64_t total = 0, half = 0;
    for (std::size_t i = bx.begin; i < bx.end; ++i) total += bins[used[i]].count;
    std::size_t cut = bx.begin + 1;
    // Cuts where at least half of the pixels, not half of the bins, lie on the left. Counts of 5,
    // 1, 1, 1 total 8, and 5 * 2 >= 8 cuts after the first bin. Stopping one short of the end
    // leaves at least one bin for the second box.
    for (std::size_t i = bx.begin; i < bx.end - 1; ++i) {
      half += bins[used[i]].count;
      cut = i + 1;
      if (half * 2 >= total) break;
    }
    // `bx` refers into `boxes`, so it is read and shortened before the push, which may move the
    // elements.
    const Box second{cut, bx.end};
    bx.end = cut;
    boxes.push_back(second);
  }
  Indexed out;
  std::vector<std::uint8_t> lut(32768, 0);
  for (const Box& bx : boxes) {
    std::uint64_t c = 0, r = 0, g = 0, b = 0;
    for (std::size_t i = bx.begin; i < bx.end; ++i) {
      const Bin& bin = bins[used[i]];
      c += bin.count, r += bin.r, g += bin.g, b += bin.b;
    }
    // Adding half the count rounds to the nearest value: a sum of 7 over 2 pixels gives (7 + 1) /
    // 2 = 4. The count is never zero, as every box holds at least one used bin.
    out.palette.push_back({static_cast<std::uint8_t>((r + c / 2) / c),
                           static_cast<std::uint8_t>((g + c / 2) / c),
                           static_cast<std::uint8_t>((b + c / 2) / c)});
  }
  // Each used bin maps to the palette colour nearest its mean.
  for (std::uint16_t u : used) {
    const Bin& bin = bins[u];
    const int r = static_cast<int>(bin.r / bin.count), g = static_cast<int>(bin.g / bin.count),
              b = static_cast<int>(bin.b / bin.count);
    // The search covers the whole palette, so a bin may end up with the colour of a box other than
    // its own. The largest possible distance, 3 * 255 * 255 = 195,075, fits an int, and ties go to
    // the lower index.
    int best = 0, best_d = INT_MAX;
    for (std::size_t k = 0; k < out.palette.size(); ++k) {
      const int dr = r - out.palette[k][0], dg = g - out.palette[k][1], db = b - out.palette[k][2];
      const int d = dr * dr + dg * dg + db * db;
      if (d < best_d) best = static_cast<int>(k), best_d = d;
    }
    lut[u] = static_cast<std::uint8_t>(best);
  }
  // Appended after the nearest-colour search so that no opaque bin can map to it. The second
  // condition gives an image without pixels a palette of one entry.
  if (any_transparent || out.palette.empty()) {
    out.transparent = static_cast<std::uint8_t>(out.palette.size());
    out.palette.push_back({0, 0, 0});
  }
  out.indices.resize(n);
  p = rgba.data.data();
  // The optional is dereferenced only for alpha below 128, and the first pass has set
  // `any_transparent` if such a pixel exists.
  for (std::size_t i = 0; i < n; ++i, p += 4)
    out.indices[i] =
        p[3] < 128 ? *out.transparent : lut[(p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3)];
  return out;
}

// Output callback for stb_image_write, which may deliver a file in many pieces; `context` is the
// Bytes object being filled.
void append_to(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

// Writes an icon with one entry whose data is a complete PNG, which keeps full alpha without a
// separate mask.
corvanthel_base::Expected<Bytes, CodecError> encode_ico(const Image& rgba) {
  EncodeOptions plain;
  plain.embed_icc = false;
  plain.keep_metadata = false;
  auto png_bytes = png::encode(rgba, SampleType::U8, ChannelLayout::Rgba, plain);
  if (!png_bytes) {
    // A failure of the PNG encoder is relabelled as one of ICO, the format that was asked for;
    // other errors are returned as they are.
    if (const auto* e = std::get_if<CodecError::EncodeFailed>(&png_bytes.error().value))
      return std::unexpected(CodecError::encode(Format::Ico, e->message));
    return png_bytes;
  }
  // The directory header: two reserved bytes, type 1 for an icon, and a count of one, each low
  // byte first.
  Bytes out{0, 0, 1, 0, 1, 0};
  out.push_back(static_cast<std::uint8_t>(rgba.width & 0xFF));  // 256 is written as 0
  out.push_back(static_cast<std::uint8_t>(rgba.height & 0xFF));
  // No colour count, a reserved byte, one plane and 32 bits per pixel.
  out.insert(out.end(), {0, 0, 1, 0, 32, 0});
  const auto size = static_cast<std::uint32_t>(png_bytes->size());
  // The data length goes out low byte first: 1000 becomes 232, 3, 0, 0.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  // The PNG starts at offset 22, right after the 6-byte header and the single 16-byte entry.
  out.insert(out.end(), {22, 0, 0, 0});
  out.insert(out.end(), png_bytes->begin(), png_bytes->end());
  return out;
}

}  // namespace

// The limit kinds carry fixed texts and no format, whereas the other two name the format and keep
// the decoder's message.
CodecError map_err(const DecoderError& e, Format format) {
  switch (e.kind) {
    case Kind::SizeLimit: return CodecError::limit("Image size exceeds limit");
    case Kind::MemoryLimit: return CodecError::limit("Memory limit exceeded");
    case Kind::LimitUnsupported:
      return CodecError::limit(
          "The following strict limits are specified but not supported by the opertation: ");
    case Kind::Unsupported: return CodecError::unsupported(format, e.message);
    case Kind::Other: break;
  }
  return CodecError::malformed(format, e.message);
}

// Counts frames by stepping over block lengths without decoding pixels. Damaged or truncated data
// is no error here; it merely ends the walk.
std::optional<DecodeWarning> gif_more_frames(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  if (n <= 10) return std::nullopt;
  // The 6-byte signature and the 7-byte screen descriptor come first. If the flag bit is set, a
  // colour table of 3 * 2^(k+1) bytes follows, with k in the low three bits: k = 7 gives 768
  // bytes, so the blocks start at 781.
  std::size_t pos = 13;
  if (b[10] & 0x80) pos += 3u << ((b[10] & 7) + 1);
  if (pos >= n) return std::nullopt;
  std::uint32_t frames = 0;
  bool complete = false;
  // Skips the data sub-blocks starting at `at`; false when they run to or past the end.
  auto skip_blocks = [&](std::size_t at) -> std::optional<std::size_t> {
    for (;;) {
      if (at >= n) return std::nullopt;
      const std::size_t len = b[at];
      // A zero length ends the chain, and the walk resumes at the byte after it.
      if (len == 0) return at + 1;
      at += len + 1;
      if (at >= n) return std::nullopt;
    }
  };
  for (;;) {
    if (pos >= n) break;
    const std::uint8_t type = b[pos];
    if (type == 0x21) {
      // The introducer and the label take two bytes, then the sub-blocks begin.
      const auto next = skip_blocks(pos + 2);
      if (!next) break;
      pos = *next;
    } else if (type == 0x2C) {
      // Counted as soon as its separator is seen, so a frame cut off afterwards still makes the
      // file one with several frames.
      if (frames < UINT32_MAX) ++frames;
      if (pos + 9 >= n) break;
      const std::uint8_t packed = b[pos + 9];
      // Skips the separator, the 9-byte descriptor and the byte with the minimum code size; a
      // local colour table adds its own length.
      std::size_t at = pos + 11;
      if (packed & 0x80) at += 3u << ((packed & 7) + 1);
      const auto next = skip_blocks(at);
      if (!next) break;
      pos = *next;
    } else {
      // Only the trailer byte proves that all frames were counted; any other byte ends the walk
      // with the count left open.
      complete = type == 0x3B;
      break;
    }
  }
  if (frames < 2) return std::nullopt;
  // The number of frames is given only if the trailer was reached; otherwise the warning goes out
  // without one.
  return DecodeWarning::first_frame_only(
      Format::Gif, complete ? std::optional<std::uint32_t>(frames) : std::nullopt);
}

corvanthel_base::Expected<Image, CodecError> decode(Format format,
                                                    std::span<const std::uint8_t> bytes,
                                                    const Limits& limits) {
  switch (format) {
    case Format::Gif: return decode_gif(bytes, limits);
    case Format::Bmp: return bmp::decode_file(bytes, limits);
    case Format::Ico: return decode_ico(bytes, limits);
    case Format::Tga:
    case Format::Hdr: return decode_stb(format, bytes, limits);
    case Format::Qoi: return decode_qoi(bytes, limits);
    default: break;
  }
  return fail(format, Kind::Unsupported, "not a format of the generic decoder");
}

corvanthel_base::Expected<Bytes, CodecError> encode(const Image& source, Format format,
                                                    SampleType target_type,
                                                    ChannelLayout target_layout) {
  // Owns the converted copy for the rest of the call, so that `image` can refer to either it or
  // the source without copying the latter.
  std::optional<Image> converted;
  if (source.layout != target_layout || source.sample_type != target_type)
    converted = source.convert(target_layout, target_type);
  const Image& image = converted ? *converted : source;
  const bool u8 = target_type == SampleType::U8;
  const bool f32 = target_type == SampleType::F32;
  // A first filter over all formats; the cases below narrow it further, for instance to RGBA for
  // GIF and ICO.
  const bool form_ok =
      (u8 && (target_layout == ChannelLayout::Gray || target_layout == ChannelLayout::GrayA ||
              target_layout == ChannelLayout::Rgb || target_layout == ChannelLayout::Rgba)) ||
      (f32 && (target_layout == ChannelLayout::Rgb || target_layout == ChannelLayout::Rgba));
  if (!form_ok)
    return std::unexpected(CodecError::invalid_image(
        fmt::format("no encoder pixel form for {} {}", name(target_layout), name(target_type))));
  const std::size_t comp = channels(target_layout);
  // The C encoders receive a bare pointer and read w * h * c samples from it, so a short buffer
  // has to be caught here.
  if (image.data.size() <
      std::size_t{image.width} * image.height * comp * bytes_per_sample(target_type))
    return std::unexpected(CodecError::invalid_image("buffer size mismatch"));
  // These casts are relied on only after the INT_MAX test below has passed.
  const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
  const int c = static_cast<int>(comp);
  Bytes out;
  auto encoder_failed = [&](const char* what) {
    return std::unexpected(CodecError::encode(format, fmt::format("the {} encoder failed", what)));
  };
  if (image.width > static_cast<std::uint32_t>(INT_MAX) ||
      image.height > static_cast<std::uint32_t>(INT_MAX))
    return std::unexpected(CodecError::encode(format, "image too large for the encoder"));
  switch (format) {
    case Format::Gif: {
      // In this switch, `break` means that the format does not take this pixel form, and leads to
      // the error after the switch.
      if (target_layout != ChannelLayout::Rgba || !u8) break;
      auto indexed = exact_palette(image);
      // The lossy reduction runs only when the exact palette would need more than 256 entries.
      if (!indexed) indexed = median_cut(image);
      auto gif = web::encode_gif_indexed(image.width, image.height, indexed->indices,
                                         indexed->palette, indexed->transparent, false);
      if (!gif) {
        // The writer's objection to its input is turned into an encoding failure, since the
        // indexed data was produced here and not by the caller.
        if (const auto* e = std::get_if<CodecError::InvalidImage>(&gif.error().value))
          return std::unexpected(CodecError::encode(Format::Gif, e->message));
      }
      return gif;
    }
    case Format::Bmp:
      if (!u8 || c < 3) break;
      if (!stbi_write_bmp_to_func(append_to, &out, w, h, c, image.data.data()))
        return encoder_failed("BMP");
      return out;
    case Format::Tga:
      if (!u8) break;
      if (!stbi_write_tga_to_func(append_to, &out, w, h, c, image.data.data()))
        return encoder_failed("TGA");
      return out;
    case Format::Ico:
      if (!u8 || target_layout != ChannelLayout::Rgba) break;
      return encode_ico(image);
    case Format::Qoi: {
      if (!u8 || c < 3) break;
      // `c` is 3 or 4 at this point, the two channel counts QOI can store.
      qoi_desc desc{image.width, image.height, static_cast<unsigned char>(c), QOI_SRGB};
      int len = 0;
      std::unique_ptr<void, decltype(&std::free)> q(qoi_encode(image.data.data(), &desc, &len),
                                                    &std::free);
      if (!q) return encoder_failed("QOI");
      const auto* p = static_cast<const std::uint8_t*>(q.get());
      // Copies the encoded bytes out, because the coder's own allocation is freed on return.
      return Bytes(p, p + len);
    }
    case Format::Hdr: {
      // Four float channels pass the general filter but are refused here, so alpha is not dropped
      // silently.
      if (!f32 || c != 3) break;
      if (!stbi_write_hdr_to_func(append_to, &out, w, h, c,
                                  reinterpret_cast<const float*>(image.data.data())))
        return encoder_failed("Radiance HDR");
      return out;
    }
    default: break;
  }
  return std::unexpected(CodecError::invalid_image(
      fmt::format("no encoder pixel form for {} {}", name(target_layout), name(target_type))));
}

}  // namespace corvanthel_codecs::via_image
