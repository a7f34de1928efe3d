// Web output encoders. GIF image data goes through our own LZW coder; JPEG coding is libjpeg's.
#include "corvanthel_codecs/web.hpp"

#include "corvanthel_codecs/codecs/jpeg.hpp"

#include "codecs/jpeg_xmp.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace corvanthel_codecs::web {

namespace {

// The LZW dictionary: the code of each (prefix code, byte) string, 0 for none (the codes of
// strings are at least 6), in one row of prefix codes for each byte. Neighbouring pixels of a
// picture repeat a few bytes after recent codes, so the slots looked up one after another share
// few cache lines. A clear empties the slots filled since the last one.
class Dictionary {
 public:
  // For prefixes below `row` (at least 256, each byte being a prefix).
  explicit Dictionary(std::size_t row) : row_(row), codes_(256 * row, 0) { filled_.reserve(4096); }
  // One row per byte: with rows of 4096, prefix 300 and byte 2 give slot 2 * 4096 + 300 = 8492.
  [[nodiscard]] std::size_t slot(std::uint32_t prefix, std::uint8_t byte) const {
    return byte * row_ + prefix;
  }
  [[nodiscard]] std::uint32_t code(std::size_t slot) const { return codes_[slot]; }
  // The slot is noted so that clear resets just the used ones; a full table can have 256 * 4096
  // slots. Codes stay below 4096 and so fit in 16 bits.
  void add(std::size_t slot, std::uint32_t code) {
    codes_[slot] = static_cast<std::uint16_t>(code);
    filled_.push_back(static_cast<std::uint32_t>(slot));
  }
  void clear() {
    for (const std::uint32_t s : filled_) codes_[s] = 0;
    filled_.clear();
  }

 private:
  std::size_t row_;
  std::vector<std::uint16_t> codes_;
  std::vector<std::uint32_t> filled_;
};

// Codes packed least significant bit first into a 64-bit accumulator whose whole bytes go to a
// buffer at each code; a full buffer goes to `out`, in 255-byte sub-blocks each after its length
// when `framed`, else as it is.
class CodeWriter {
 public:
  CodeWriter(Bytes& out, bool framed) : out_(out), framed_(framed) {}
  // At most 7 bits wait from before and a code has at most 12, so a call completes at most two
  // bytes. The 3-bit codes 4, 1, 6 build up to 0x18C in 9 bits: byte 0x8C is stored and one bit
  // waits.
  void emit(std::uint32_t code, int width) {
    acc_ |= std::uint64_t{code} << bits_;
    bits_ += width;
    const int whole = bits_ >> 3;
    if constexpr (std::endian::native == std::endian::little) {
      // Stores the whole word although only `whole` bytes count; the next code overwrites the
      // rest. This needs 8 bytes of room behind used_, which the spare space of buf_ provides.
      std::memcpy(buf_.data() + used_, &acc_, 8);
    } else {
      for (int i = 0; i < whole; ++i) buf_[used_ + i] = static_cast<std::uint8_t>(acc_ >> (8 * i));
    }
    used_ += static_cast<std::size_t>(whole);
    acc_ >>= 8 * whole;
    bits_ &= 7;
    if (used_ >= kChunk) [[unlikely]]
      drain(kChunk);
  }
  // The last bits, then everything still buffered (the last sub-block may be short).
  void finish() {
    // The unused high bits of this last byte are zero. Without this step up to 7 bits of the end
    // code would be lost.
    if (bits_ > 0) buf_[used_++] = static_cast<std::uint8_t>(acc_);
    acc_ = 0;
    bits_ = 0;
    drain(used_);
  }

 private:
  // A chunk is a whole number of blocks, so draining in mid-stream writes full sub-blocks only; a
  // short one can come from finish alone.
  static constexpr std::size_t kBlock = 255, kChunk = 64 * kBlock;
  // Writes the first `n` buffered bytes out and moves the rest to the front.
  void drain(std::size_t n) {
    if (framed_) {
      for (std::size_t at = 0; at < n; at += kBlock) {
        const std::size_t len = std::min(kBlock, n - at);
        out_.push_back(static_cast<std::uint8_t>(len));
        out_.insert(out_.end(), buf_.begin() + static_cast<std::ptrdiff_t>(at),
                    buf_.begin() + static_cast<std::ptrdiff_t>(at + len));
      }
    } else {
      out_.insert(out_.end(), buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(n));
    }
    std::memmove(buf_.data(), buf_.data() + n, used_ - n);
    used_ -= n;
  }
  Bytes& out_;
  bool framed_;
  std::uint64_t acc_ = 0;
  int bits_ = 0;
  std::size_t used_ = 0;
  // Room past a full chunk for the two bytes a code may add and the word each code stores.
  std::array<std::uint8_t, kChunk + 16> buf_;
};

// The codes of `data` with minimum code size `m` (2..=8), ending with the end code.
void lzw_codes(std::span<const std::uint8_t> data, int m, CodeWriter& w) {
  // With m = 2 the bytes are codes 0 to 3, clear is 4, end is 5, the first string gets 6 and codes
  // start 3 bits wide. The data 1, 1, 1 becomes the codes 4, 1, 6, 5.
  const std::uint32_t clear = 1u << m, end = clear + 1;
  std::uint32_t next = clear + 2;
  int width = m + 1;
  w.emit(clear, width);
  if (data.empty()) {
    w.emit(end, width);
    return;
  }
  // Prefixes are bytes or codes below both 4096 and the last one the data can reach.
  Dictionary dict(
      std::clamp<std::size_t>(std::min<std::size_t>(data.size(), 4096) + next, 256, 4096));
  std::uint32_t prefix = data[0];
  for (std::size_t i = 1; i < data.size(); ++i) {
    const std::uint8_t k = data[i];
    const std::size_t at = dict.slot(prefix, k);
    // The string is known, so it grows by this byte and nothing is written yet.
    if (const std::uint32_t code = dict.code(at); code != 0) {
      prefix = code;
      continue;
    }
    w.emit(prefix, width);
    // The byte that broke the match starts the next string; it is not part of the code just
    // written.
    prefix = k;
    // A decoder learns each string one code later than this loop does, so the width grows when
    // `next` has already reached the power of two, not when it is about to. With m = 2, codes turn
    // 4 bits wide after the third one following the clear, when next is 8.
    const int widened = next >= (1u << width) && width < 12 ? width + 1 : width;
    // The 12-bit code space is used up. The clear code still goes out at the old width; only then
    // do the table, the next code and the width start again, as they do in the decoder.
    if (next >= 4096) {
      w.emit(clear, widened);
      dict.clear();
      next = clear + 2;
      width = m + 1;
    } else {
      width = widened;
      dict.add(at, next++);
    }
  }
  w.emit(prefix, width);
  // The decoder may widen after the last string as well, so the end code follows the same width
  // rule.
  w.emit(end, next >= (1u << width) && width < 12 ? width + 1 : width);
}

// Smallest b in 1..=8 with 2^b ≥ n.
int table_bits(std::size_t n) {
  // A table of 5 colours needs 3 bits, and one of 1 or 2 colours needs 1. The stop at 8 matches
  // the 256-entry limit that callers enforce.
  int b = 1;
  while (b < 8 && (std::size_t{1} << b) < n) ++b;
  return b;
}

// GIF stores its 16-bit numbers low byte first.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The file gives the table size only as a power of two, so a palette of 5 is filled up with black
// to 8 entries. A missing entry would make the reader take image bytes as colours.
void put_table(Bytes& out, std::span<const Rgb8> palette, int bits) {
  for (std::size_t i = 0; i < (std::size_t{1} << bits); ++i) {
    const Rgb8 c = i < palette.size() ? palette[i] : Rgb8{0, 0, 0};
    out.insert(out.end(), c.begin(), c.end());
  }
}

// GIF allows no minimum code size below 2, even for a two-colour table. The data is the size byte,
// the sub-blocks and an empty sub-block as terminator, so finish must run before the final 0.
void put_image_data(Bytes& out, std::span<const std::uint8_t> indices, int bits) {
  const int min_code = std::max(bits, 2);
  out.push_back(static_cast<std::uint8_t>(min_code));
  CodeWriter w(out, true);
  lzw_codes(indices, min_code, w);
  w.finish();
  out.push_back(0);
}

// No byte can exceed a 256-entry palette, so that case needs no scan. Empty data counts as index
// 0.
bool indices_fit(std::span<const std::uint8_t> indices, std::size_t palette_size) {
  if (palette_size >= 256) return true;
  // The largest index, by loops without an early exit; the compiler does those of a fixed count
  // in vectors.
  constexpr std::size_t kBlock = 64;
  std::uint8_t largest = 0;
  std::size_t at = 0;
  for (; at + kBlock <= indices.size(); at += kBlock)
    for (std::size_t i = 0; i < kBlock; ++i) largest = std::max(largest, indices[at + i]);
  for (; at < indices.size(); ++at) largest = std::max(largest, indices[at]);
  return largest < palette_size;
}

CodecError invalid(const char* m) { return CodecError::invalid_image(m); }

}  // namespace

// Gives the bare code stream, without the size byte, sub-block lengths or terminator that
// put_image_data adds. Minimum code sizes outside 2 to 8 are clamped.
Bytes lzw_encode(std::span<const std::uint8_t> data, std::uint8_t min_code_size) {
  Bytes out;
  out.reserve(data.size() / 2 + 16);
  CodeWriter w(out, false);
  lzw_codes(data, std::clamp<int>(min_code_size, 2, 8), w);
  w.finish();
  return out;
}

// Writes a single-frame GIF with one global palette. The checks come first, so no output is built
// for a size, palette or index that does not fit.
corvanthel_base::Expected<Bytes, CodecError> encode_gif_indexed(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> indices,
    std::span<const Rgb8> palette, std::optional<std::uint8_t> transparent, bool interlaced) {
  if (width < 1 || width > 65535 || height < 1 || height > 65535 ||
      indices.size() != std::size_t{width} * height)
    return std::unexpected(invalid("GIF size must be 1..=65535 and match the index data"));
  if (palette.empty() || palette.size() > 256 || !indices_fit(indices, palette.size()))
    return std::unexpected(invalid("palette must have 1..=256 entries covering every index"));
  const int bits = table_bits(palette.size());
  Bytes out;
  out.reserve(indices.size() / 2 + 1024);
  out.insert(out.end(), {'G', 'I', 'F', '8', '9', 'a'});
  put16(out, width);
  put16(out, height);
  // The top bit announces the global table; the table size is stored as bits - 1, here and in the
  // colour resolution field. Five colours give bits = 3 and the byte 0xA2.
  out.push_back(static_cast<std::uint8_t>(0x80 | (bits - 1) << 4 | (bits - 1)));
  out.push_back(transparent.value_or(0));
  out.push_back(0);
  put_table(out, palette, bits);
  // Transparency needs a control extension, which must stand before the image it applies to. Its
  // delay is zero as there is only one frame.
  if (transparent) out.insert(out.end(), {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, *transparent, 0x00});
  out.push_back(0x2C);
  put16(out, 0);
  put16(out, 0);
  put16(out, width);
  put16(out, height);
  out.push_back(interlaced ? 0x40 : 0x00);
  if (!interlaced) {
    put_image_data(out, indices, bits);
  } else {
    Bytes rows;
    rows.reserve(indices.size());
    constexpr std::uint32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    // Interlacing changes only the order of the rows before compression. A height of 10 gives rows
    // 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9, each row once.
    for (int pass = 0; pass < 4; ++pass)
      for (std::uint32_t y = kStart[pass]; y < height; y += kStep[pass]) {
        const auto row = indices.subspan(std::size_t{y} * width, width);
        rows.insert(rows.end(), row.begin(), row.end());
      }
    put_image_data(out, rows, bits);
  }
  out.push_back(0x3B);
  return out;
}

// Every frame covers the full canvas and brings its own palette, so there is no global table. One
// bad frame fails the whole call and the bytes built so far are dropped.
corvanthel_base::Expected<Bytes, CodecError> encode_gif_animated(std::uint32_t width,
                                                                 std::uint32_t height,
                                                                 std::span<const GifFrame> frames,
                                                                 bool looping) {
  if (width < 1 || width > 65535 || height < 1 || height > 65535)
    return std::unexpected(invalid("GIF size must be 1..=65535"));
  if (frames.empty()) return std::unexpected(invalid("an animated GIF needs at least one frame"));
  Bytes out{'G', 'I', 'F', '8', '9', 'a'};
  put16(out, width);
  put16(out, height);
  out.insert(out.end(), {0x70, 0x00, 0x00});
  // This application extension holds the repeat count, where 0 means endless. Without it players
  // commonly show the animation once.
  if (looping) {
    out.insert(out.end(), {0x21, 0xFF, 0x0B});
    for (const char c : std::string_view("NETSCAPE2.0"))
      out.push_back(static_cast<std::uint8_t>(c));
    out.insert(out.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
  }
  for (const GifFrame& f : frames) {
    if (f.palette.empty() || f.palette.size() > 256 ||
        f.indices.size() != std::size_t{width} * height ||
        !indices_fit(f.indices, f.palette.size()))
      return std::unexpected(
          invalid("every frame's palette must have 1..=256 entries covering its indices"));
    const int bits = table_bits(f.palette.size());
    // The 0x04 bit is the disposal method "leave in place", so transparent pixels show the frame
    // before. The lowest bit tells whether the transparent index written below counts.
    out.insert(out.end(),
               {0x21, 0xF9, 0x04, static_cast<std::uint8_t>(0x04 | (f.transparent ? 1 : 0))});
    put16(out, f.delay);
    out.push_back(f.transparent.value_or(0));
    out.push_back(0x00);
    out.push_back(0x2C);
    put16(out, 0);
    put16(out, 0);
    put16(out, width);
    put16(out, height);
    out.push_back(static_cast<std::uint8_t>(0x80 | (bits - 1)));
    put_table(out, f.palette, bits);
    put_image_data(out, f.indices, bits);
  }
  out.push_back(0x3B);
  return out;
}

// Writes 7 bits per byte, highest group first, with the top bit set on all but the last byte. 300
// is 2 * 128 + 44 and becomes 0x82 0x2C. Five groups cover 32 bits, and stopping there also keeps
// the shift below the width of the type.
void put_multibyte(Bytes& out, std::uint32_t value) {
  int groups = 1;
  while (groups < 5 && (value >> (7 * groups)) != 0) ++groups;
  for (int g = groups - 1; g >= 0; --g) {
    const auto byte = static_cast<std::uint8_t>((value >> (7 * g)) & 0x7F);
    out.push_back(g > 0 ? (byte | 0x80) : byte);
  }
}

// Any nonzero pixel becomes a 1 bit, which is white in WBMP, and zero stays black.
corvanthel_base::Expected<Bytes, CodecError> encode_wbmp(std::uint32_t width, std::uint32_t height,
                                                         std::span<const std::uint8_t> pixels) {
  if (width == 0 || height == 0 || pixels.size() != std::size_t{width} * height)
    return std::unexpected(invalid("WBMP size must match the pixel data"));
  Bytes out{0x00, 0x00};
  put_multibyte(out, width);
  put_multibyte(out, height);
  // Rows start on a byte boundary. A width of 10 takes 2 bytes, where pixel 9 is bit 0x40 of the
  // second byte and the last 6 bits stay zero.
  const std::size_t row = (std::size_t{width} + 7) / 8;
  out.reserve(out.size() + row * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t at = out.size();
    out.resize(at + row, 0);
    const std::uint8_t* src = pixels.data() + std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x)
      if (src[x] != 0) out[at + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  }
  return out;
}

namespace {

// `pub` must stay the first member: libjpeg knows only a pointer to it, which jpeg_fail casts back
// to the whole struct.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that its error handler does not return. The message is formatted before the
// jump, while the error state is still at hand.
void jpeg_fail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}
// Replaces the default handler, which would print warnings to stderr.
void jpeg_quiet(j_common_ptr, int) {}

// Holds the setjmp in a small frame of its own. The objects that the body changes live in the
// caller's frame, so their values stay defined after a longjmp. The body must not create locals
// with destructors, since the jump would skip them.
template <typename F>
[[gnu::noinline]] bool run_jpeg(JpegError& err, F& body) {
  if (setjmp(err.jump)) return false;
  body();
  return true;
}

// The zeroed struct lets the destructor run even if creation failed early, as libjpeg skips a
// struct without a memory manager. The output buffer comes from malloc inside libjpeg, hence free.
struct Compress {
  jpeg_compress_struct cinfo{};
  unsigned char* out = nullptr;
  ~Compress() {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
  }
};

}  // namespace

corvanthel_base::Expected<Bytes, CodecError> encode_jpeg_rgb8(
    std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb,
    std::uint8_t quality_arg, bool progressive, bool optimise,
    std::optional<std::span<const std::uint8_t>> icc, std::optional<float> pixels_per_inch,
    std::optional<std::span<const std::uint8_t>> xmp) {
  if (width > jpeg::kMaxDimension || height > jpeg::kMaxDimension)
    return std::unexpected(CodecError::encode(
        Format::Jpeg, fmt::format("JPEG dimensions are limited to {}", jpeg::kMaxDimension)));
  if (rgb.size() != std::size_t{width} * height * 3)
    return std::unexpected(invalid("RGB data does not match the size"));
  Bytes xmp_payload;
  if (xmp) {
    xmp_payload.assign(jpeg::kXmpSignature, jpeg::kXmpSignature + jpeg::kXmpSignatureSize);
    xmp_payload.insert(xmp_payload.end(), xmp->begin(), xmp->end());
    // A JPEG segment length is 16 bits and counts its own two bytes, which leaves 65533 for the
    // signature and the packet together.
    if (xmp_payload.size() > 65533)
      return std::unexpected(CodecError::encode(
          Format::Jpeg, fmt::format("App segment exceeds maximum allowed data length of 65533: {}",
                                    xmp_payload.size())));
  }
  const int quality = std::clamp<int>(quality_arg, 1, 100);
  // From quality 90 up, colour is kept at full resolution; below that it is halved both ways.
  const bool high = quality_arg >= 90;
  std::optional<std::uint16_t> density;
  // NaN fails this comparison and, like values below 1, writes no density. 71.6 becomes 72, and
  // large values stop at 65535, the most the field holds.
  if (pixels_per_inch && *pixels_per_inch >= 1.0f)
    density = static_cast<std::uint16_t>(std::min(std::round(*pixels_per_inch), 65535.0f));

  Compress c;
  JpegError err;
  // Fills in all the default handlers, so the replacements must come after it. The manager must
  // also be attached before jpeg_create_compress, which may already report an error.
  jpeg_std_error(&err.pub);
  err.pub.error_exit = jpeg_fail;
  err.pub.emit_message = jpeg_quiet;
  err.message[0] = 0;
  c.cinfo.err = &err.pub;
  unsigned long size = 0;
  // Declared outside the body because libjpeg keeps a pointer to the array until compression
  // finishes.
  jpeg_scan_info scans[4];
  auto body = [&] {
    jpeg_create_compress(&c.cinfo);
    jpeg_mem_dest(&c.cinfo, &c.out, &size);
    c.cinfo.image_width = width;
    c.cinfo.image_height = height;
    c.cinfo.input_components = 3;
    c.cinfo.in_color_space = JCS_RGB;
    // Picks its defaults from the input colour space, so that is set before. It also resets
    // sampling, scans and density, so those are set after.
    jpeg_set_defaults(&c.cinfo);
    jpeg_set_quality(&c.cinfo, quality, TRUE);
    for (int i = 0; i < c.cinfo.num_components; ++i) {
      c.cinfo.comp_info[i].h_samp_factor = (i == 0 && !high) ? 2 : 1;
      c.cinfo.comp_info[i].v_samp_factor = (i == 0 && !high) ? 2 : 1;
    }
    if (progressive) {
      // Four scans: the DC coefficients of all components, then the AC band of each.
      scans[0] = {3, {0, 1, 2, 0}, 0, 0, 0, 0};
      for (int i = 0; i < 3; ++i) scans[i + 1] = {1, {i, 0, 0, 0}, 1, 63, 0, 0};
      // Progressive files get optimised Huffman tables whatever `optimise` says; for baseline
      // files the option counts only from quality 90.
      c.cinfo.scan_info = scans;
      c.cinfo.num_scans = 4;
      c.cinfo.optimize_coding = TRUE;
    } else {
      c.cinfo.optimize_coding = optimise && high ? TRUE : FALSE;
    }
    if (density) {
      c.cinfo.write_JFIF_header = TRUE;
      c.cinfo.density_unit = 1;
      c.cinfo.X_density = *density;
      c.cinfo.Y_density = *density;
    }
    // Extra markers are accepted only between this call and the first scanline, so XMP and ICC are
    // written here.
    jpeg_start_compress(&c.cinfo, TRUE);
    if (xmp)
      jpeg_write_marker(&c.cinfo, JPEG_APP0 + 1, xmp_payload.data(),
                        static_cast<unsigned>(xmp_payload.size()));
    if (icc) jpeg_write_icc_profile(&c.cinfo, icc->data(), static_cast<unsigned>(icc->size()));
    // jpeg_write_scanlines advances next_scanline, which therefore serves as both loop counter and
    // row index.
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
      JSAMPROW row =
          const_cast<JSAMPROW>(rgb.data() + std::size_t{width} * 3 * c.cinfo.next_scanline);
      jpeg_write_scanlines(&c.cinfo, &row, 1);
    }
    jpeg_finish_compress(&c.cinfo);
  };
  if (!run_jpeg(err, body)) return std::unexpected(CodecError::encode(Format::Jpeg, err.message));
  // Copies the data out before the destructor of `c` frees the buffer. The pointer and size are
  // final only after jpeg_finish_compress.
  return Bytes(c.out, c.out + size);
}

}  // namespace corvanthel_codecs::web
