/*
 * Reads the layer section of a PSD or PSB file into LayerInfo and writes it back, keeping leftover
 * bytes so that they can be written again. The section holds a signed count, then the layer
 * records, then the channel data in the same order, so reading collects channel lengths from the
 * records and takes the data in a second pass. Writing puts lengths ahead of the data and patches
 * them later where a ChannelWriter supplies it. Decoding first picks the rectangle that a channel
 * covers.
 */
#include "corvanthel_psd/layer.hpp"

#include "corvanthel_psd/decode_into.hpp"

#include "corvanthel_base/processors.hpp"
#include "corvanthel_base/try.hpp"
#include "corvanthel_base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace corvanthel_psd {

namespace {

constexpr std::uint64_t kMaxSide = 300000;
constexpr std::size_t kRealBlock = 18;

// Bytes of parameter values that a parameter flag byte announces.
std::size_t parameter_len(std::uint8_t x) {
  // Bits 0 and 2 announce one byte each, bits 1 and 3 an f64 of eight: x = 3 gives 1 + 8 = 9. The
  // flag byte itself is not counted.
  return (x & 1u) + 8u * ((x >> 1) & 1u) + ((x >> 2) & 1u) + 8u * ((x >> 3) & 1u);
}

// Copies each channel's bytes out of the file. A large layer section is copied by several
// threads: the copies are independent, and the first touch of their fresh memory, not the
// copying, is most of the time.
void copy_channel_data(std::span<const std::pair<ChannelData*, std::span<const std::uint8_t>>> sources) {
  constexpr std::size_t kBytesPerThread = std::size_t{32} << 20;
  std::size_t total = 0;
  for (const auto& s : sources) total += s.second.size();
  // One more than the whole 32 MiB parts, so 100 MiB gives 3 + 1 = 4, within the caps. With no
  // sources it is 0, and band(0) then does nothing.
  const std::size_t threads =
      std::min<std::size_t>({std::size_t{corvanthel_base::usable_processors()}, 8,
                             total / kBytesPerThread + 1, sources.size()});
  const auto band = [&](std::size_t t) {
    for (std::size_t i = t; i < sources.size(); i += threads)
      sources[i].first->data = copy_bytes(sources[i].second);
  };
  if (threads < 2) return band(0);
  // One slot per thread, so no lock is needed. It must outlive the workers, which may write to it
  // until they are joined.
  std::vector<std::exception_ptr> errors(threads);
  {
    // The jthreads join when this vector leaves the block, so errors is complete before it is
    // read.
    std::vector<std::jthread> workers;
    workers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t)
      workers.emplace_back([&, t] {
        try {
          band(t);
        } catch (...) {
          errors[t] = std::current_exception();
        }
      });
    try {
      band(0);
    } catch (...) {
      errors[0] = std::current_exception();
    }
  }
  for (const auto& e : errors)
    if (e) std::rethrow_exception(e);
}

Result<RealMask> read_real(Reader& r) {
  RealMask m;
  CORVANTHEL_TRY_ASSIGN(m.flags, r.u8());
  CORVANTHEL_TRY_ASSIGN(m.background, r.u8());
  CORVANTHEL_TRY_ASSIGN(m.rect, layer::Rect::read(r));
  return m;
}

// The flag byte decides which values follow, in bit order. write_mask goes by which optionals are
// set, not by the flags, so a change to one must be matched in the other.
Result<MaskParameters> read_parameters(Reader& r) {
  MaskParameters p;
  CORVANTHEL_TRY_ASSIGN(p.flags, r.u8());
  if (p.flags & 1u) {
    CORVANTHEL_TRY_ASSIGN(p.user_density, r.u8());
  }
  if (p.flags & 2u) {
    CORVANTHEL_TRY_ASSIGN(p.user_feather, r.f64());
  }
  if (p.flags & 4u) {
    CORVANTHEL_TRY_ASSIGN(p.vector_density, r.u8());
  }
  if (p.flags & 8u) {
    CORVANTHEL_TRY_ASSIGN(p.vector_feather, r.f64());
  }
  return p;
}

// Bit 0x10 of the flags says that parameters are present. Bytes left over, including a rest
// shorter than kRealBlock, go to trailing, which write_mask puts last.
Result<LayerMask> parse_mask(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  LayerMask m;
  CORVANTHEL_TRY_ASSIGN(m.rect, layer::Rect::read(r));
  CORVANTHEL_TRY_ASSIGN(m.default_color, r.u8());
  CORVANTHEL_TRY_ASSIGN(m.flags, r.u8());
  bool real_first = true;
  if (!(m.flags & 0x10u)) {
    if (r.remaining() >= kRealBlock) {
      CORVANTHEL_TRY_ASSIGN(m.real, read_real(r));
    }
  } else if (LayerMask::real_before_parameters(bytes)) {
    if (r.remaining() >= kRealBlock) {
      CORVANTHEL_TRY_ASSIGN(m.real, read_real(r));
    }
    CORVANTHEL_TRY_ASSIGN(m.parameters, read_parameters(r));
  } else {
    CORVANTHEL_TRY_ASSIGN(m.parameters, read_parameters(r));
    if (r.remaining() >= kRealBlock) {
      CORVANTHEL_TRY_ASSIGN(m.real, read_real(r));
    }
    real_first = false;
  }
  // The order means something only when both blocks are there, so it is set to true whenever one
  // is missing.
  m.real_first = !m.real || !m.parameters || real_first;
  const auto rest = r.rest();
  m.trailing.assign(rest.begin(), rest.end());
  return m;
}

void write_mask(const LayerMask& m, Bytes& out) {
  m.rect.write(out);
  out.push_back(m.default_color);
  out.push_back(m.flags);
  const auto real = [&] {
    if (!m.real) return;
    out.push_back(m.real->flags);
    out.push_back(m.real->background);
    m.real->rect.write(out);
  };
  if (m.real_first) real();
  if (m.parameters) {
    const MaskParameters& p = *m.parameters;
    out.push_back(p.flags);
    if (p.user_density) out.push_back(*p.user_density);
    if (p.user_feather) put_f64(out, *p.user_feather);
    if (p.vector_density) out.push_back(*p.vector_density);
    if (p.vector_feather) put_f64(out, *p.vector_feather);
  }
  if (!m.real_first) real();
  put(out, m.trailing);
}

// Appends one length per channel to lengths, which runs on across the records; read_body consumes
// them in the same order.
Result<LayerRecord> read_record(Reader& r, bool psb, std::vector<std::uint64_t>& lengths) {
  LayerRecord rec;
  CORVANTHEL_TRY_ASSIGN(rec.rect, layer::Rect::read(r));
  CORVANTHEL_TRY_ASSIGN(const std::uint16_t count, r.u16());
  if (count > 64) return std::unexpected(PsdError::limit("too many channels in layer"));
  rec.channels.resize(count);
  for (ChannelData& c : rec.channels) {
    CORVANTHEL_TRY_ASSIGN(c.id, r.i16());
    CORVANTHEL_TRY_ASSIGN(const std::uint64_t len, r.len_field(psb));
    lengths.push_back(len);
  }
  CORVANTHEL_TRY_ASSIGN(const Key sig, r.array<4>());
  if (sig != key_of("8BIM"))
    return std::unexpected(PsdError::bad_signature(sig, "8BIM (layer blend mode)"));
  CORVANTHEL_TRY_ASSIGN(rec.blend_mode.bytes, r.array<4>());
  CORVANTHEL_TRY_ASSIGN(rec.opacity, r.u8());
  CORVANTHEL_TRY_ASSIGN(rec.clipping, r.u8());
  CORVANTHEL_TRY_ASSIGN(rec.flags, r.u8());
  CORVANTHEL_TRY_ASSIGN(rec.filler, r.u8());
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t extra_len, r.u32());
  // The rest is read through a reader over these bytes alone, so a bad inner length cannot run
  // into the next record.
  CORVANTHEL_TRY_ASSIGN(Reader extra, r.sub(extra_len));
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t mask_len, extra.u32());
  CORVANTHEL_TRY_ASSIGN(const auto mask_bytes, extra.bytes_u64(mask_len));
  if (mask_len == 0) {
    rec.mask.value = MaskData::None{};
  } else if (auto parsed = parse_mask(mask_bytes)) {
    rec.mask.value = std::move(*parsed);
  } else {
    // A mask that does not parse, such as one of 10 bytes that ends inside its rectangle, is kept
    // byte for byte and the layer still loads.
    rec.mask.value = MaskData::Raw{Bytes(mask_bytes.begin(), mask_bytes.end())};
  }
  CORVANTHEL_TRY_ASSIGN(const std::uint32_t ranges_len, extra.u32());
  CORVANTHEL_TRY_ASSIGN(rec.blending_ranges.bytes, extra.copy(ranges_len));
  CORVANTHEL_TRY_ASSIGN(rec.pascal_name, read_pascal(extra, 4));
  CORVANTHEL_TRY_ASSIGN(auto blocks, read_blocks(extra, psb));
  rec.blocks = std::move(blocks.first);
  rec.extra_tail = std::move(blocks.second);
  return rec;
}

Result<void> write_records(const LayerInfo& info, Bytes& out, bool psb,
                           std::vector<std::size_t>* starts = nullptr) {
  // The stored count -32768 reads as 32768 records with merged alpha, so that many write back
  // with merged alpha; no other count past 32767 fits the signed 16-bit field.
  const std::size_t n = info.records.size();
  if (n > 32768 || (n == 32768 && !info.merged_alpha))
    return std::unexpected(PsdError::limit("more than 32767 layers"));
  put_i16(out, static_cast<std::int16_t>(info.merged_alpha ? -static_cast<std::int32_t>(n)
                                                            : static_cast<std::int32_t>(n)));
  for (const LayerRecord& rec : info.records) {
    if (starts) starts->push_back(out.size());
    CORVANTHEL_TRY(rec.write(out, psb));
  }
  return {};
}

}  // namespace

Result<layer::Rect> layer::Rect::read(Reader& r) {
  Rect rect;
  CORVANTHEL_TRY_ASSIGN(rect.top, r.i32());
  CORVANTHEL_TRY_ASSIGN(rect.left, r.i32());
  CORVANTHEL_TRY_ASSIGN(rect.bottom, r.i32());
  CORVANTHEL_TRY_ASSIGN(rect.right, r.i32());
  return rect;
}

void layer::Rect::write(Bytes& out) const {
  put_i32(out, top);
  put_i32(out, left);
  put_i32(out, bottom);
  put_i32(out, right);
}

Result<std::pair<std::uint64_t, std::uint64_t>> layer::Rect::size() const {
  // The span of two int32 edges needs 33 bits.
  const std::int64_t w = std::int64_t{right} - left;
  const std::int64_t h = std::int64_t{bottom} - top;
  // Tested before the casts below, where a width of -60 (left 100, right 40) would become a huge
  // unsigned number. Zero sides pass.
  if (w < 0 || h < 0) return std::unexpected(PsdError::invalid("rectangle has negative size"));
  if (static_cast<std::uint64_t>(w) > kMaxSide || static_cast<std::uint64_t>(h) > kMaxSide)
    return std::unexpected(PsdError::limit("layer dimensions exceed 300000"));
  return std::pair{static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)};
}

// Nothing in the mask states the order of the two blocks, so it is worked out from the length.
// Parameters start at byte 18 (a) or, after a real block, at byte 36 (b), and an order fits if it
// leaves 0 to 3 bytes over. The answer is false whenever the real-first order does not fit.
bool LayerMask::real_before_parameters(std::span<const std::uint8_t> m) {
  const std::size_t len = m.size();
  if (len <= 18) return false;
  const std::uint8_t a = m[18];
  const std::size_t A = 18 + parameter_len(a);
  if (A < len && len <= A + 4) return false;
  if (len <= 36) return false;
  const std::uint8_t b = m[36];
  const std::size_t B = 36 + parameter_len(b);
  if (!(B < len && len <= B + 4)) return false;
  // C is where a real block would start after parameters at byte 18. A 40-byte mask with a = 5 and
  // b = 0 fits both ways: real first allows 37 to 40 bytes, parameters first 39 to 42.
  const std::size_t C = 19 + parameter_len(a);
  if (a < 16 && C + 18 <= len && len <= C + 21) {
    // Both orders fit, so the background bytes decide. One other than 0 or 255 at C + 1 rules out
    // parameters first; otherwise real first needs 0 or 255 at byte 19, its own background, and no
    // high bits in b.
    const std::uint8_t second = m[C + 1];
    if (second != 0 && second != 255) return true;
    return b < 16 && (m[19] == 0 || m[19] == 255);
  }
  return true;
}

// The loop includes i = n, so there are n + 1 entries of eight bytes: n = 3 gives 32.
BlendingRanges BlendingRanges::full(std::size_t n) {
  BlendingRanges b;
  for (std::size_t i = 0; i <= n; ++i)
    for (int k = 0; k < 2; ++k) b.bytes.insert(b.bytes.end(), {0x00, 0x00, 0xFF, 0xFF});
  return b;
}

Result<Bytes> ChannelData::decode(std::uint64_t width, std::uint64_t height, std::uint16_t depth,
                                  bool psb) const {
  // An empty buffer grows to exactly the decoded size.
  Bytes out;
  CORVANTHEL_TRY(decode_channel_data_into(*this, width, height, depth, psb, out));
  return out;
}

// A channel without compression has no data, which is accepted only if its decoded size is zero;
// the result is then an empty span and buffer is left alone. The overflow checks keep a product
// that wraps to 0 from passing as empty.
Result<std::span<const std::uint8_t>> decode_channel_data_into(const ChannelData& channel,
                                                               std::uint64_t width,
                                                               std::uint64_t height,
                                                               std::uint16_t depth, bool psb,
                                                               Bytes& buffer) {
  const PlaneLayout layout{1, width, height, depth, psb};
  if (channel.compression)
    return decode_planes_into(*channel.compression, channel.data, layout, buffer);
  // Bytes per row: one-bit samples round up, so a width of 10 takes 2, while depths 8, 16 and 32
  // take 1, 2 and 4 bytes a sample.
  std::uint64_t row = 0;
  if (depth == 1) {
    row = width / 8 + (width % 8 != 0);
  } else if (__builtin_mul_overflow(width, std::uint64_t{depth >= 16 ? depth / 8u : 1u}, &row)) {
    return std::unexpected(PsdError::limit("decoded size overflow"));
  }
  std::uint64_t total = 0;
  if (__builtin_mul_overflow(row, height, &total))
    return std::unexpected(PsdError::limit("decoded size overflow"));
  if (total > MAX_DECODED_BYTES)
    return std::unexpected(PsdError::limit("decoded channel data exceeds MAX_DECODED_BYTES"));
  if (total > 0) return std::unexpected(PsdError::invalid("channel has no data"));
  return std::span<const std::uint8_t>{};
}

Result<void> LayerRecord::write(Bytes& out, bool psb) const {
  rect.write(out);
  if (channels.size() >= 65536) return std::unexpected(PsdError::limit("too many channels"));
  put_u16(out, static_cast<std::uint16_t>(channels.size()));
  for (const ChannelData& c : channels) {
    put_i16(out, c.id);
    // The length includes the 2-byte compression code, so 100 bytes of data count as 102. Zero
    // means that not even the code follows.
    const std::uint64_t len = c.compression ? 2 + std::uint64_t{c.data.size()} : 0;
    if (psb) {
      put_u64(out, len);
    } else {
      if (len > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(PsdError::limit(kTooLargeFor32));
      put_u32(out, static_cast<std::uint32_t>(len));
    }
  }
  put(out, key_of("8BIM"));
  put(out, blend_mode.bytes);
  out.push_back(opacity);
  out.push_back(clipping);
  out.push_back(flags);
  out.push_back(filler);
  // Both lengths are known only after what they cover, so zeros hold their places. The mask's is
  // patched before anything else is appended, the outer one last.
  const std::size_t extra_at = out.size();
  put_u32(out, 0);
  const std::size_t mask_at = out.size();
  put_u32(out, 0);
  if (const auto* raw = std::get_if<MaskData::Raw>(&mask.value))
    put(out, raw->bytes);
  else if (const auto* m = mask.mask())
    write_mask(*m, out);
  CORVANTHEL_TRY(patch_len32(out, mask_at));
  if (blending_ranges.bytes.size() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(PsdError::limit(kTooLargeFor32));
  put_u32(out, static_cast<std::uint32_t>(blending_ranges.bytes.size()));
  put(out, blending_ranges.bytes);
  write_pascal(out, pascal_name, 4);
  CORVANTHEL_TRY(write_blocks(out, blocks, psb));
  put(out, extra_tail);
  return patch_len32(out, extra_at);
}

Result<Bytes> LayerRecord::decode_channel(std::int16_t id, std::uint16_t depth, bool psb) const {
  // An empty buffer grows to exactly the decoded size.
  Bytes out;
  CORVANTHEL_TRY(decode_channel_into(*this, id, depth, psb, out));
  return out;
}

Result<std::span<const std::uint8_t>> decode_channel_into(const LayerRecord& record,
                                                          std::int16_t id, std::uint16_t depth,
                                                          bool psb, Bytes& buffer) {
  const ChannelData* channel = nullptr;
  for (const ChannelData& c : record.channels)
    if (c.id == id) {
      channel = &c;
      break;
    }
  if (!channel)
    return std::unexpected(PsdError::invalid(fmt::format("layer has no channel {}", id)));
  // Channels -2 and -3 cover a mask's rectangle: -2 the mask's own, -3 the real block's or,
  // without one, the mask's. If mask() gives nothing, the layer's rectangle stands for them too.
  layer::Rect r = record.rect;
  if (const LayerMask* m = record.mask.mask()) {
    if (id == -3) r = m->real ? m->real->rect : m->rect;
    if (id == -2) r = m->rect;
  }
  CORVANTHEL_TRY_ASSIGN(const auto size, r.size());
  return decode_channel_data_into(*channel, size.first, size.second, depth, psb, buffer);
}

std::string LayerRecord::name() const {
  for (const TaggedBlock& b : blocks) {
    // A luni block that does not parse is passed over for the next one, and the Pascal name comes
    // last.
    if (b.key != key_of("luni")) continue;
    auto parsed = b.parsed();
    if (parsed && *parsed)
      if (const auto* u = std::get_if<ParsedBlock::UnicodeName>(&(*parsed)->value)) return u->text;
  }
  if (corvanthel_base::is_valid_utf8(pascal_name))
    return std::string(pascal_name.begin(), pascal_name.end());
  std::string out;
  // In a name that is not valid UTF-8, each byte becomes a code point of its own, so 0xE9 turns
  // into C3 A9.
  for (const std::uint8_t b : pascal_name) corvanthel_base::append_utf8(out, b);
  return out;
}

std::optional<std::uint32_t> LayerRecord::layer_id() const {
  for (const TaggedBlock& b : blocks) {
    if (b.key != key_of("lyid")) continue;
    auto parsed = b.parsed();
    if (parsed && *parsed)
      if (const auto* id = std::get_if<ParsedBlock::LayerId>(&(*parsed)->value)) return id->id;
    // The first lyid block settles it: unlike in name, no later one is tried if it fails to parse.
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<SectionDivider> LayerRecord::section_divider() const {
  // lsct goes before lsdk wherever they stand among the blocks, and only the first block of each
  // key is tried.
  for (const Key key : {key_of("lsct"), key_of("lsdk")})
    for (const TaggedBlock& b : blocks) {
      if (b.key != key) continue;
      if (auto d = parse_section(b.data)) return *d;
      break;
    }
  return std::nullopt;
}

Result<LayerInfo> LayerInfo::read_body(std::span<const std::uint8_t> body, bool psb,
                                       bool borrow) {
  Reader r(body);
  LayerInfo info;
  CORVANTHEL_TRY_ASSIGN(const std::int16_t count, r.i16());
  info.merged_alpha = count < 0;
  const std::uint64_t n = count < 0 ? static_cast<std::uint64_t>(-std::int32_t{count})
                                    : static_cast<std::uint64_t>(count);
  // A record takes at least 34 bytes: rectangle 16, channel count 2, signature 4, blend mode 4,
  // four single bytes, extra length 4. A count of 1000 needs 34000, checked before reserve
  // allocates.
  if (r.remaining() < 34 * n) return std::unexpected(PsdError::eof(2, 34 * n - r.remaining()));
  info.records.reserve(static_cast<std::size_t>(n));
  std::vector<std::uint64_t> lengths;
  for (std::uint64_t i = 0; i < n; ++i) {
    CORVANTHEL_TRY_ASSIGN(auto rec, read_record(r, psb, lengths));
    info.records.push_back(std::move(rec));
  }
  std::size_t next = 0;
  // The pointers lead into info.records, so they are collected only after the vector has stopped
  // growing.
  std::vector<std::pair<ChannelData*, std::span<const std::uint8_t>>> sources;
  for (LayerRecord& rec : info.records)
    for (ChannelData& c : rec.channels) {
      const std::uint64_t len = lengths[next++];
      if (len == 0) continue;
      if (len == 1) return std::unexpected(PsdError::invalid("channel data length 1"));
      CORVANTHEL_TRY_ASSIGN(const std::uint16_t code, r.u16());
      c.compression = Compression::from_code(code);
      CORVANTHEL_TRY_ASSIGN(const auto data, r.bytes_u64(len - 2));
      // The data stays a view into body here, so body must outlive the returned LayerInfo.
      if (borrow)
        c.data = ChannelBytes::borrowed(data);
      else
        sources.emplace_back(&c, data);
    }
  copy_channel_data(sources);
  const std::size_t rest = r.remaining();
  const std::size_t p = r.position();
  // write_body produces these two endings by itself, so trailing stays unset for them. Any other
  // ending is stored, even an empty one: a body that stops at an odd position gets an empty
  // trailing, which keeps write_body from adding a pad byte.
  const bool even_end = rest == 0 && p % 2 == 0;
  const bool pad_byte = rest == 1 && p % 2 == 1 && r.rest()[0] == 0;
  if (!even_end && !pad_byte) info.trailing = Bytes(r.rest().begin(), r.rest().end());
  return info;
}

Result<void> LayerInfo::write_body(Bytes& out, bool psb, const ChannelWriter* channels) const {
  Output o(std::move(out));
  auto written = write_body(o, psb, channels);
  // Done on failure too, so the caller gets back its earlier bytes and whatever was added before
  // the error.
  out = o.take();
  return written;
}

Result<void> LayerInfo::write_body(Output& out, bool psb, const ChannelWriter* channels) const {
  const std::uint64_t start = out.position();
  // The records go into the bytes held, so their starts there count from what was handed on.
  const std::uint64_t base = out.position() - out.bytes().size();
  std::vector<std::size_t> starts;
  CORVANTHEL_TRY(write_records(*this, out.bytes(), psb, channels ? &starts : nullptr));
  std::vector<std::uint64_t> lengths;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const LayerRecord& rec = records[i];
    std::size_t written = 0;
    // The callback writes the first channels of layer i, fills in their lengths and returns how
    // many; the loop further down takes the others from the record.
    if (channels && channels->write) {
      lengths.assign(rec.channels.size(), 0);
      CORVANTHEL_TRY_ASSIGN(written, channels->write(i, out, lengths));
      written = std::min(written, rec.channels.size());
      // Each channel's entry in the record: the rectangle (16 bytes) and the channel count come
      // first, then per channel a 2-byte id and a 4- or 8-byte length.
      const std::size_t entry = psb ? 10 : 6;
      for (std::size_t c = 0; c < written; ++c) {
        // With base 0 and the first record at 2, channel 1 of a PSD has its length at 2 + 18 + 6 +
        // 2 = 28.
        const std::uint64_t at = base + starts[i] + 18 + c * entry + 2;
        if (psb) {
          CORVANTHEL_TRY(out.patch_u64(at, lengths[c]));
        } else {
          if (lengths[c] > std::numeric_limits<std::uint32_t>::max())
            return std::unexpected(PsdError::limit(kTooLargeFor32));
          CORVANTHEL_TRY(out.patch_u32(at, static_cast<std::uint32_t>(lengths[c])));
        }
      }
    }
    for (std::size_t c = written; c < rec.channels.size(); ++c) {
      const ChannelData& d = rec.channels[c];
      if (!d.compression) continue;
      put_u16(out.bytes(), d.compression->code);
      CORVANTHEL_TRY(out.put(d.data));
    }
    CORVANTHEL_TRY(out.checkpoint());
  }
  if (channels && channels->body_alignment != 0) {
    // The outer remainder turns a full step into none: with n = 4, 10 bytes get 2 more and 12 get
    // none. An alignment takes the place of trailing.
    const std::uint64_t n = channels->body_alignment;
    out.bytes().resize(
        out.bytes().size() + static_cast<std::size_t>((n - (out.position() - start) % n) % n), 0);
  } else if (trailing) {
    CORVANTHEL_TRY(out.put(*trailing));
  } else if ((out.position() - start) % 2 == 1) {
    out.bytes().push_back(0);
  }
  return {};
}

// Measures the records by writing them to a scratch buffer, then adds the stored channel data. A
// sum that overflows stays at the maximum instead of wrapping.
Result<std::uint64_t> LayerInfo::unpadded_len(bool psb) const {
  Bytes scratch;
  CORVANTHEL_TRY(write_records(*this, scratch, psb));
  std::uint64_t len = scratch.size();
  for (const LayerRecord& rec : records)
    for (const ChannelData& c : rec.channels)
      if (c.compression) {
        std::uint64_t sum = 0;
        len = __builtin_add_overflow(len, 2 + std::uint64_t{c.data.size()}, &sum) ? ~0ull : sum;
      }
  return len;
}

// Replaces trailing with zeros that write_body puts down unchanged: a length of 10 with alignment
// 4 gets 2. They fit the records as they are now, so call this after the last change to them.
// Alignment 0 counts as 1 and leaves trailing set but empty.
Result<void> LayerInfo::pad_to(bool psb, std::uint64_t alignment) {
  const std::uint64_t n = alignment == 0 ? 1 : alignment;
  CORVANTHEL_TRY_ASSIGN(const std::uint64_t len, unpadded_len(psb));
  trailing = Bytes(static_cast<std::size_t>((n - len % n) % n), 0);
  return {};
}

}  // namespace corvanthel_psd
