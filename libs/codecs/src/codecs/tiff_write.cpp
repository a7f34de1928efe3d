// The TIFF and BigTIFF writer: one little-endian directory over the image in strips, the strips
// compressed in parallel on the shared pool (none, LZW, Deflate or PackBits, with horizontal
// differencing for integer samples), followed by the tag values and the directory.
#include "tiff_write.hpp"

#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_codecs/codecs/tiff.hpp"
#include "orientation.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

namespace corvanthel_codecs::tiff {

static_assert(std::endian::native == std::endian::little,
              "samples are stored in host order and written as a little-endian file");

namespace {

constexpr std::uint64_t kMiB = 1048576;

// Saturates at the 64-bit maximum instead of wrapping, so an oversized sum still looks oversized
// to the checks that follow.
std::uint64_t size_sum(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

// Field types.
constexpr std::uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7,
                        kLong8 = 16;

struct Description {
  std::uint16_t photometric = 1;
  std::uint16_t samples = 1;
  std::uint16_t bits = 8;
  std::uint16_t sample_format = 1;
};

std::optional<Description> description(ChannelLayout layout, SampleType type) {
  if (type == SampleType::F16) return std::nullopt;
  Description d;
  switch (colour_model(layout)) {
    case ColourModel::Gray: d.photometric = 1; break;
    case ColourModel::Rgb: d.photometric = 2; break;
    case ColourModel::Cmyk: d.photometric = 5; break;
  }
  d.samples = channels(layout);
  d.bits = static_cast<std::uint16_t>(8 * bytes_per_sample(type));
  d.sample_format = type == SampleType::F32 ? 3 : 1;
  return d;
}

// Horizontal differencing of one row from `src` into `dst`: the first pixel unchanged, every
// later sample minus the same sample of the previous pixel, in the unsigned sample width with
// wrap-around.
void difference_row(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels,
                    std::size_t samples, SampleType type) {
  const std::size_t n = pixels * samples;
  // Types other than U8 are handled as 16-bit; compress turns float samples away before they get
  // here. For bytes, 5 after 250 is stored as 11, since 5 - 250 wraps modulo 256.
  if (type == SampleType::U8) {
    std::memcpy(dst, src, std::min(n, samples));
    for (std::size_t i = samples; i < n; ++i)
      dst[i] = static_cast<std::uint8_t>(src[i] - src[i - samples]);
  } else {
    std::memcpy(dst, src, 2 * std::min(n, samples));
    for (std::size_t i = samples; i < n; ++i) {
      std::uint16_t a, b;
      std::memcpy(&a, src + 2 * i, 2);
      std::memcpy(&b, src + 2 * (i - samples), 2);
      a = static_cast<std::uint16_t>(a - b);
      std::memcpy(dst + 2 * i, &a, 2);
    }
  }
}

// ---- LZW (TIFF variant: most significant bit first, codes widen one code early) ----

class CodeWriter {
 public:
  explicit CodeWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // Appends a code, highest bit first. The code must fit in `width` bits, or it would spill into
  // bits already queued. Fewer than 8 bits stay queued between calls: putting 256 in 9 bits emits
  // 0x80 and keeps one zero bit.
  void put(std::uint32_t code, unsigned width) {
    acc_ = (acc_ << width) | code;
    bits_ += width;
    while (bits_ >= 8) {
      bits_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(acc_ >> bits_));
    }
    acc_ &= (std::uint64_t{1} << bits_) - 1;
  }
  // Pads the last partial byte with zero bits on the right. Call it after the last code: padding
  // in mid-stream would shift the codes that follow.
  void flush() {
    if (bits_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - bits_)));
    bits_ = 0;
    acc_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t acc_ = 0;
  unsigned bits_ = 0;
};

// String table of the LZW coder: (prefix code, next byte) to code, open addressing. A slot
// belongs to the current table only when it carries the current generation, so a reset is one
// increment instead of a pass over the slots.
class LzwTable {
 public:
  static constexpr std::size_t kSize = 8192;  // at most 3,836 entries between resets
  LzwTable() : slots_(kSize, 0) {}
  void clear() {
    if (++generation_ == 0) {  // after 2^32 resets the stamps wrap: clear for real once
      std::fill(slots_.begin(), slots_.end(), 0u);
      generation_ = 1;
    }
  }
  // The code of `key` ((prefix << 8) | byte), or -1 with `slot` set to where it would go.
  int find(std::uint32_t key, std::size_t& slot) const {
    // The 32-bit product wraps, and shifting by 19 leaves 13 bits, 0 to 8191, which matches kSize.
    // Changing the table size means changing this shift, and the mask below needs a power of two.
    std::size_t h = (key * 2654435761u) >> 19;
    while (true) {
      const std::uint64_t s = slots_[h];
      // A slot from an earlier generation counts as empty and ends the probe. This works because
      // entries are not removed one by one, and the search ends because the table stays less than
      // half full.
      if (static_cast<std::uint32_t>(s >> 32) != generation_) break;
      if (((s >> 12) & 0xFFFFF) == key) return static_cast<int>(s & 0xFFF);
      h = (h + 1) & (kSize - 1);
    }
    slot = h;
    return -1;
  }
  // The slot must come from a failed find for the same key, with no insert or clear in between.
  // The code must stay below 4096, or it would run into the key bits.
  void insert(std::size_t slot, std::uint32_t key, std::uint16_t code) {
    slots_[slot] = (std::uint64_t{generation_} << 32) | (std::uint64_t{key} << 12) | code;
  }

 private:
  std::vector<std::uint64_t> slots_;  // generation, key (20 bits), code (12 bits)
  std::uint32_t generation_ = 1;
};

// Codes 0 to 255 stand for single bytes. Table entries take 258 to 4093, and a clear code goes out
// when the next free code reaches 4094, so 12 bits suffice.
constexpr std::uint32_t kClear = 256, kEoi = 257, kFirstFree = 258, kTableFull = 4094;

}  // namespace

std::uint16_t compression_tag(Compression c) {
  switch (c) {
    case Compression::None: return 1;
    case Compression::Lzw: return 5;
    case Compression::Deflate: return 8;
    case Compression::PackBits: return 32773;
  }
  return 1;
}

// Greedy coding: `prefix` is the code of the longest known string ending at the current byte,
// written only once the next byte no longer extends it. Four bytes of 65 give the codes 256, 65,
// 258, 65, 257. Output is appended to `out`, and empty input still yields a clear and an end code.
void lzw_encode(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  CodeWriter w(out);
  LzwTable table;
  unsigned width = 9;
  std::uint32_t next = kFirstFree;
  w.put(kClear, width);
  if (in.empty()) {
    w.put(kEoi, width);
    w.flush();
    return;
  }
  // After a code is added the decoder, one entry behind, reads the next code with one more bit
  // once the table reaches 2^width - 1 entries; the writer widens at 2^width to match.
  const auto added = [&] {
    ++next;
    if (next == kTableFull) {
      // The clear code still goes out at the old width, since the decoder returns to 9 bits only
      // after reading it.
      w.put(kClear, width);
      table.clear();
      width = 9;
      next = kFirstFree;
    } else if (next > (1u << width) - 1) {
      ++width;
    }
  };
  std::uint32_t prefix = in[0];
  for (std::size_t i = 1; i < in.size(); ++i) {
    const std::uint32_t key = (prefix << 8) | in[i];
    std::size_t slot = 0;
    const int code = table.find(key, slot);
    if (code >= 0) {
      prefix = static_cast<std::uint32_t>(code);
      continue;
    }
    w.put(prefix, width);
    // Insert before calling added(): that call may clear the table, and `next` must still be the
    // code of this new string.
    table.insert(slot, key, static_cast<std::uint16_t>(next));
    added();
    prefix = in[i];
  }
  w.put(prefix, width);
  // The last prefix adds no string here, but the decoder still adds one after reading it, so the
  // width has to advance before the end code is written.
  added();
  w.put(kEoi, width);
  w.flush();
}

// Emits either a repeat, header 257 - run and then the byte, or a literal, header length - 1 and
// then its bytes. The bytes 1 2 2 3 3 3 become 2 1 2 2 254 3; the pair stays inside the literal,
// because splitting it off would save nothing.
void packbits_encode(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<std::uint8_t>(257 - run));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    // A literal run up to the next run of three equal bytes, at most 128 bytes.
    std::size_t k = i;
    while (k < n && k - i < 128 && !(k + 2 < n && in[k] == in[k + 1] && in[k] == in[k + 2])) ++k;
    out.push_back(static_cast<std::uint8_t>(k - i - 1));
    out.insert(out.end(), in.begin() + std::ptrdiff_t(i), in.begin() + std::ptrdiff_t(k));
    i = k;
  }
}

// Pairs known keywords, compared without regard to ASCII case, with their TIFF tags and drops the
// others. The views point into the caller's text, which has to outlive the result. Duplicates are
// kept in input order, and assemble lets the last one win.
std::vector<std::pair<std::uint16_t, std::string_view>> text_tags(std::span<const TextEntry> text) {
  constexpr std::pair<std::string_view, std::uint16_t> kTable[] = {
      {"description", 270}, {"make", 271},   {"model", 272},      {"software", 305},
      {"datetime", 306},    {"artist", 315}, {"copyright", 33432}};
  const auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      char c = a[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != b[i]) return false;
    }
    return true;
  };
  std::vector<std::pair<std::uint16_t, std::string_view>> out;
  for (const TextEntry& e : text) {
    const auto it = std::find_if(std::begin(kTable), std::end(kTable),
                                 [&](const auto& row) { return same(e.keyword, row.first); });
    if (it == std::end(kTable)) continue;
    // TIFF text is 7-bit and NUL-terminated, so a value with a byte above 127 or a NUL inside is
    // left out whole.
    const bool ascii = std::all_of(e.value.begin(), e.value.end(), [](char c) {
      const auto b = static_cast<unsigned char>(c);
      return b != 0 && b < 128;
    });
    if (ascii) out.emplace_back(it->second, e.value);
  }
  return out;
}

// Taken before compression, so it counts raw pixel bytes and can differ from the real size; write
// corrects a classic file that overflows after all.
std::uint64_t estimate_size(std::uint64_t pixel_bytes, const ExtraTags& extra) {
  std::uint64_t e = pixel_bytes;
  for (const auto* block : {&extra.icc, &extra.xmp, &extra.image_resources, &extra.layer_data})
    if (*block) e = size_sum(e, (*block)->size());
  for (const auto& [tag, text] : extra.text) e = size_sum(e, text.size());
  e = size_sum(e, 16 * (pixel_bytes / kMiB));  // cannot overflow: pixel_bytes / 2^20 × 16
  return size_sum(e, 16);
}

// True from 4095 MiB upward, because the division drops the remainder. That is 1 MiB short of the
// 4 GiB that classic 32-bit offsets can span.
bool estimate_needs_bigtiff(std::uint64_t estimate) { return estimate / kMiB > 4094; }

// Takes as many rows as needed to reach 1,000,000 bytes: rows of 3,000 bytes give 334. PackBits
// gets one row per strip, so its runs do not cross a row boundary. A zero row size returns early
// to avoid dividing by zero.
std::uint32_t rows_per_strip(std::uint64_t row_bytes, Compression c) {
  if (c == Compression::PackBits || row_bytes == 0) return 1;
  const std::uint64_t rows = (1000000 + row_bytes - 1) / row_bytes;
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(rows, 1));
}

// Compresses the strips once, so write can lay them out more than once. The result keeps a pointer
// to `image`, and uncompressed strips may view its pixels directly, so the image must outlive the
// set and stay unchanged.
corvanthel_base::Expected<StripSet, WriteError> StripSet::compress(const Image& image,
                                                                   Compression compression,
                                                                   std::uint16_t predictor) {
  const auto desc = description(image.layout, image.sample_type);
  if (!desc)
    return std::unexpected(WriteError{
        false, fmt::format("unsupported {} {}", name(image.layout), name(image.sample_type))});
  if (predictor != 1 && image.sample_type == SampleType::F32)
    return std::unexpected(WriteError{false, "horizontal differencing needs integer samples"});
  StripSet s;
  s.image_ = &image;
  s.compression_ = compression;
  s.predictor_ = predictor;
  const std::uint64_t row_bytes =
      std::uint64_t{image.width} * desc->samples * bytes_per_sample(image.sample_type);
  if (row_bytes * image.height > image.data.size())
    return std::unexpected(WriteError{false, "image data shorter than its size"});
  s.rows_per_strip_ = rows_per_strip(row_bytes, compression);
  const std::uint64_t count =
      (std::uint64_t{image.height} + s.rows_per_strip_ - 1) / s.rows_per_strip_;
  s.strips_.resize(count);
  s.views_.resize(count);
  // One char per strip, because neighbouring elements of a vector<bool> can share a byte and the
  // parallel tasks would race on it.
  std::vector<char> failed(count, 0);
  corvanthel_base::pool_for(std::size_t{0}, static_cast<std::size_t>(count), [&](std::size_t i) {
    const std::uint64_t y0 = std::uint64_t{s.rows_per_strip_} * i;
    // The last strip holds what remains: 700 rows at 334 a strip split into 334, 334 and 32.
    const std::uint64_t rows = std::min<std::uint64_t>(s.rows_per_strip_, image.height - y0);
    std::span<const std::uint8_t> src(image.data.data() + y0 * row_bytes, rows * row_bytes);
    // The differenced rows; every byte is written, so the buffer starts uninitialised.
    std::unique_ptr<std::uint8_t[]> scratch;
    if (predictor == 2) {
      scratch.reset(new std::uint8_t[src.size()]);
      for (std::uint64_t r = 0; r < rows; ++r)
        difference_row(src.data() + r * row_bytes, scratch.get() + r * row_bytes, image.width,
                       desc->samples, image.sample_type);
      src = std::span<const std::uint8_t>(scratch.get(), src.size());
    }
    Bytes& out = s.strips_[i];
    switch (compression) {
      case Compression::None:
        // Differenced rows live in a buffer that ends with this task, so they are copied;
        // unchanged rows are viewed in the image without a copy.
        if (scratch)
          out.assign(src.begin(), src.end());
        else
          s.views_[i] = src;
        break;
      case Compression::Lzw:
        // At most 12 bits a byte, plus the codes around the data.
        out.reserve(src.size() + src.size() / 2 + 16);
        lzw_encode(src, out);
        break;
      case Compression::PackBits:
        out.reserve(src.size() + src.size() / 128 + 2);
        packbits_encode(src, out);
        break;
      case Compression::Deflate: {
        // compressBound gives the worst-case size; compress2 then sets `size` to the bytes
        // written, and the second resize trims to it. A failure is only flagged here and reported
        // after the loop.
        uLongf size = compressBound(static_cast<uLong>(src.size()));
        out.resize(size);
        if (compress2(out.data(), &size, src.data(), static_cast<uLong>(src.size()), 6) != Z_OK)
          failed[i] = 1;
        out.resize(size);
        break;
      }
    }
    // An empty buffer with None means the view already points at the image, if there are pixels at
    // all. Other views point into strips_: moving the set keeps them valid, but a copy's views
    // would still point at the original.
    if (!out.empty() || compression != Compression::None) s.views_[i] = out;
  });
  if (std::find(failed.begin(), failed.end(), 1) != failed.end())
    return std::unexpected(WriteError{false, "deflate failed"});
  return s;
}

namespace {

// One directory entry with its value bytes (little-endian).
struct Entry {
  std::uint16_t type = kShort;
  // Number of values, not of bytes: three shorts have count 3 and 6 value bytes.
  std::uint64_t count = 0;
  Bytes value;
};

template <class T>
void put_le(Bytes& b, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Entry shorts(std::initializer_list<std::uint16_t> values) {
  Entry e{kShort, values.size(), {}};
  for (auto v : values) put_le(e.value, v);
  return e;
}
Entry shorts(std::uint16_t value, std::size_t n) {
  Entry e{kShort, n, {}};
  for (std::size_t i = 0; i < n; ++i) put_le(e.value, value);
  return e;
}
Entry long1(std::uint32_t v) {
  Entry e{kLong, 1, {}};
  put_le(e.value, v);
  return e;
}
Entry rational(std::uint32_t num, std::uint32_t den) {
  Entry e{kRational, 1, {}};
  put_le(e.value, num);
  put_le(e.value, den);
  return e;
}
Entry bytes(std::uint16_t type, std::span<const std::uint8_t> b) {
  return Entry{type, b.size(), Bytes(b.begin(), b.end())};
}
Entry ascii(std::string_view text) {
  Entry e{kAscii, text.size() + 1, Bytes(text.begin(), text.end())};
  e.value.push_back(0);
  return e;
}

// round(v × 1000) in single precision, halves away from zero, at most 2^32 - 1.
std::uint32_t per_thousand(float v) {
  const float p = std::round(v * 1000.0f);
  // As a float this constant rounds to 2^32, so a non-negative value that passes fits the cast,
  // and the negated test also sends NaN to the maximum. The caller must keep negatives out, as
  // encode does. A dpi of 72 gives 72000.
  if (!(p < 4294967295.0f)) return 4294967295u;
  return static_cast<std::uint32_t>(p);
}

}  // namespace

// Retries as BigTIFF only when a classic layout reports a size overflow; other errors pass
// through. The retry reuses the compressed strips.
corvanthel_base::Expected<Bytes, WriteError> StripSet::write(bool big, const ExtraTags& extra,
                                                             std::uint64_t classic_limit) const {
  auto file = assemble(big, extra, classic_limit);
  if (!file && file.error().size_overflow && !big) file = assemble(true, extra);
  return file;
}

// Works in two passes: the first fixes the offsets of the strips, the larger values and the
// directory, the second appends the bytes. Both must agree on order, padding and sizes, or the
// stored offsets would point to wrong places. The description is read unchecked because compress
// already rejected images without one.
corvanthel_base::Expected<Bytes, WriteError> StripSet::assemble(bool big, const ExtraTags& extra,
                                                                std::uint64_t classic_limit) const {
  const Image& image = *image_;
  const Description desc = *description(image.layout, image.sample_type);
  const std::uint64_t header = big ? 16 : 8;
  const std::uint64_t inline_max = big ? 8 : 4;
  const std::uint64_t limit = big ? std::numeric_limits<std::uint64_t>::max() : classic_limit;
  const auto overflow = [] {
    return std::unexpected(WriteError{true, std::string(kSizeOverflow)});
  };

  std::uint64_t pos = header;
  std::vector<std::uint64_t> offsets(views_.size());
  for (std::size_t i = 0; i < views_.size(); ++i) {
    offsets[i] = pos;
    if (views_[i].size() > limit) return overflow();
    pos = size_sum(pos, views_[i].size());
  }

  // The map keeps tags in ascending order, as TIFF requires of a directory, and a later assignment
  // to a tag replaces the earlier one.
  std::map<std::uint16_t, Entry> entries;
  entries[256] = long1(image.width);
  entries[257] = long1(image.height);
  entries[258] = shorts(desc.bits, desc.samples);
  entries[259] = shorts({compression_tag(compression_)});
  entries[262] = shorts({desc.photometric});
  entries[277] = shorts({desc.samples});
  entries[278] = long1(rows_per_strip_);
  // Without a dpi the file carries a 1/1 ratio and unit 1, no absolute unit; the block below
  // replaces all three.
  entries[282] = rational(1, 1);
  entries[283] = rational(1, 1);
  entries[296] = shorts({1});
  entries[317] = shorts({predictor_});
  entries[339] = shorts(desc.sample_format, desc.samples);
  if (extra.dpi) {
    entries[296] = shorts({2});
    entries[282] = rational(per_thousand(extra.dpi->x), 1000);
    entries[283] = rational(per_thousand(extra.dpi->y), 1000);
  }
  if (extra.alpha) entries[338] = shorts({2});
  if (extra.icc) entries[34675] = bytes(kUndefined, *extra.icc);
  if (extra.xmp) entries[700] = bytes(kByte, *extra.xmp);
  for (const auto& [tag, text] : extra.text) entries[tag] = ascii(text);
  if (extra.image_resources) entries[34377] = bytes(kByte, *extra.image_resources);
  if (extra.layer_data) entries[37724] = bytes(kUndefined, *extra.layer_data);
  Entry strip_offsets{big ? kLong8 : kLong, offsets.size(), {}};
  Entry strip_counts{big ? kLong8 : kLong, offsets.size(), {}};
  for (std::size_t i = 0; i < views_.size(); ++i) {
    // Checked before the 32-bit casts below, which keep the value only while classic_limit is at
    // most 2^32 - 1.
    if (offsets[i] > limit) return overflow();
    if (big) {
      put_le(strip_offsets.value, offsets[i]);
      put_le(strip_counts.value, std::uint64_t{views_[i].size()});
    } else {
      put_le(strip_offsets.value, static_cast<std::uint32_t>(offsets[i]));
      put_le(strip_counts.value, static_cast<std::uint32_t>(views_[i].size()));
    }
  }
  entries[273] = std::move(strip_offsets);
  entries[279] = std::move(strip_counts);

  // Values that do not fit in the entry follow the strips, each at an even offset; the
  // directory comes last.
  std::map<std::uint16_t, std::uint64_t> value_at;
  for (const auto& [tag, e] : entries) {
    if (e.value.size() <= inline_max) continue;
    pos = size_sum(pos, pos & 1);
    value_at[tag] = pos;
    if (e.count > limit) return overflow();
    pos = size_sum(pos, e.value.size());
  }
  pos = size_sum(pos, pos & 1);
  const std::uint64_t ifd = pos;
  // Entry count, entries, then the offset of the next directory: 14 classic entries take 2 + 168 +
  // 4 = 174 bytes.
  const std::uint64_t ifd_size = big ? 8 + 20 * entries.size() + 8 : 2 + 12 * entries.size() + 4;
  const std::uint64_t total = size_sum(ifd, ifd_size);
  if (ifd > limit || total > limit) return overflow();
  // A saturated BigTIFF total is caught here, because its limit is the 64-bit maximum and cannot
  // be exceeded. The error is not marked as an overflow, so write does not retry.
  if (total > std::numeric_limits<std::size_t>::max() / 2)
    return std::unexpected(WriteError{false, "file too large for memory"});

  Bytes out;
  out.reserve(static_cast<std::size_t>(total));
  out.push_back('I');
  out.push_back('I');
  if (big) {
    put_le(out, std::uint16_t{43});
    put_le(out, std::uint16_t{8});
    put_le(out, std::uint16_t{0});
    put_le(out, ifd);
  } else {
    put_le(out, std::uint16_t{42});
    put_le(out, static_cast<std::uint32_t>(ifd));
  }
  for (const auto& v : views_) out.insert(out.end(), v.begin(), v.end());
  // Ascending tags repeat the order in which the offsets were assigned, so resize only adds
  // padding, at most one byte. In another order it could cut off values already written.
  for (const auto& [tag, at] : value_at) {
    out.resize(static_cast<std::size_t>(at), 0);
    const Entry& e = entries.at(tag);
    out.insert(out.end(), e.value.begin(), e.value.end());
  }
  out.resize(static_cast<std::size_t>(ifd), 0);
  if (big)
    put_le(out, std::uint64_t{entries.size()});
  else
    put_le(out, static_cast<std::uint16_t>(entries.size()));
  for (const auto& [tag, e] : entries) {
    put_le(out, tag);
    put_le(out, e.type);
    if (big)
      put_le(out, e.count);
    else
      put_le(out, static_cast<std::uint32_t>(e.count));
    // A value shorter than the field starts at its first byte and the rest stays zero: the short 8
    // in a classic entry becomes 08 00 00 00.
    Bytes field(static_cast<std::size_t>(inline_max), 0);
    if (const auto it = value_at.find(tag); it != value_at.end()) {
      for (std::size_t i = 0; i < inline_max; ++i)
        field[i] = static_cast<std::uint8_t>(it->second >> (8 * i));
    } else {
      std::copy(e.value.begin(), e.value.end(), field.begin());
    }
    out.insert(out.end(), field.begin(), field.end());
  }
  // A zero offset to the next directory ends the chain, so the file has one page.
  if (big)
    put_le(out, std::uint64_t{0});
  else
    put_le(out, std::uint32_t{0});
  return out;
}

// Prepares pixels and tags, then compresses and writes. `extra` holds views into img and
// `upright`, and the strips refer to img as well, so these locals must live until write returns.
corvanthel_base::Expected<Bytes, CodecError> encode(const Image& image, SampleType target_type,
                                                    ChannelLayout target_layout,
                                                    const EncodeOptions& options) {
  const auto failed = [](std::string message) {
    return std::unexpected(CodecError::encode(Format::Tiff, std::move(message)));
  };
  if (options.tiff_compression > 3)
    return failed(fmt::format("unknown compression selection {}", options.tiff_compression));
  std::optional<Image> converted;
  if (image.sample_type != target_type || image.layout != target_layout)
    converted = image.convert(target_layout, target_type);
  const Image& img = converted ? *converted : image;

  const auto compression = static_cast<Compression>(options.tiff_compression);
  const bool integer = img.sample_type == SampleType::U8 || img.sample_type == SampleType::U16;
  const std::uint16_t predictor =
      (compression == Compression::Lzw || compression == Compression::Deflate) && integer ? 2 : 1;

  ExtraTags extra;
  std::optional<std::string> upright;
  const Metadata& meta = img.metadata;
  const auto as_bytes = [](std::string_view s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  if (options.keep_metadata) {
    extra.text = text_tags(meta.text);
    if (meta.xmp) {
      upright = upright_xmp(*meta.xmp);
      extra.xmp = as_bytes(upright ? *upright : *meta.xmp);
    }
    if (meta.dpi && meta.dpi->x > 0 && meta.dpi->y > 0) extra.dpi = meta.dpi;
  }
  if (options.embed_icc && img.icc) extra.icc = std::span<const std::uint8_t>(*img.icc);
  // These two blocks are written even when keep_metadata is off; empty ones are dropped.
  if (meta.image_resources && !meta.image_resources->empty())
    extra.image_resources = std::span<const std::uint8_t>(*meta.image_resources);
  if (meta.layer_data && !meta.layer_data->empty())
    extra.layer_data = std::span<const std::uint8_t>(*meta.layer_data);
  extra.alpha = has_alpha(img.layout);

  // Runs after `extra` is filled, since its blocks count toward the size. Even when this is false,
  // write can still switch to BigTIFF.
  const bool big = options.bigtiff || estimate_needs_bigtiff(estimate_size(img.data.size(), extra));
  auto strips = StripSet::compress(img, compression, predictor);
  if (!strips) return failed(std::move(strips.error().message));
  auto file = strips->write(big, extra);
  if (!file) return failed(std::move(file.error().message));
  return std::move(*file);
}

}  // namespace corvanthel_codecs::tiff
