/*
 * Decodes lossless JPEG (SOF3) streams into 16-bit samples. parse walks the marker segments up to
 * the scan header and collects the frame size, the predictor and one Huffman table per component;
 * decode then runs a Bits reader over the remaining bytes and adds each difference to a prediction
 * from neighbouring samples. Huffman::build packs the table entries that Bits::diff unpacks, so
 * the two must change together. frame_samples is a separate, lighter walk that finds the sample
 * count without decoding.
 */
#include "corvanthel_raw/ljpeg.hpp"

#include <memory>
#include <optional>

#include "corvanthel_raw/par.hpp"

namespace corvanthel_raw::ljpeg {

namespace {

using corvanthel_base::Expected;

std::unexpected<RawError> malformed(std::string text) {
  return std::unexpected(RawError::malformed(std::move(text)));
}
std::unexpected<RawError> unsupported(std::string text) {
  return std::unexpected(RawError::unsupported(std::move(text)));
}

std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }

// The difference that `bits` extra bits `v` of category s stand for.
std::int32_t extend(std::uint32_t v, std::uint32_t s) {
  // s must be at least 1. A leading 1 bit means the value itself, a leading 0 a negative one: with
  // s = 2, the bits 10 give 2 and the bits 01 give 1 - 3 = -2.
  const auto value = static_cast<std::int32_t>(v);
  return (v >> (s - 1)) & 1u ? value : value - ((std::int32_t{1} << s) - 1);
}

}  // namespace

// Assigns canonical codes: codes of one length are consecutive, and the next length continues at
// twice the next free code. The counts must not sum to more than symbols.size(), since symbols is
// indexed without a check; parse ensures this.
Expected<Huffman, RawError> Huffman::build(std::span<const std::uint8_t, 16> counts,
                                           std::span<const std::uint8_t> symbols) {
  Huffman h;
  h.values.assign(symbols.begin(), symbols.end());
  // -1 marks a length without codes, because every bit pattern compares greater in Bits::diff.
  h.maxcode.fill(-1);
  std::uint32_t code = 0, k = 0;
  for (std::uint32_t len = 1; len <= 16; ++len) {
    const std::uint32_t n = counts[len - 1];
    if (n > 0) {
      h.valptr[len] = static_cast<std::int32_t>(k);
      h.mincode[len] = static_cast<std::int32_t>(code);
    }
    for (std::uint32_t j = 0; j < n; ++j, ++code, ++k) {
      // A code of len bits must be below 2^len; this also keeps the writes to lookup within its
      // 8192 entries.
      if (code >= (1u << len)) return malformed("Huffman code overflow");
      // Longer codes do not fit a 13-bit index; Bits::diff finds them through mincode, maxcode and
      // valptr.
      if (len > 13) continue;
      // A short code fills every 13-bit index that begins with it. Code 2 of length 3 starts at 2
      // << 10 = 2048 and fills 1024 entries.
      const std::uint32_t first = code << (13 - len), span = 1u << (13 - len);
      for (std::uint32_t i = 0; i < span; ++i)
        h.lookup[first + i] = static_cast<std::uint16_t>(len << 8 | symbols[k]);
    }
    if (n > 0) h.maxcode[len] = static_cast<std::int32_t>(code) - 1;
    code <<= 1;
  }
  // Where code and extra bits fit in 13 bits together, fast holds the result as difference * 256 +
  // bits used. Bits used is at least 1, so 0 can mean no entry. Difference -3 with 5 bits is
  // stored as -763: the low byte gives 5, the shift by 8 gives -3.
  for (std::uint32_t i = 0; i < 8192; ++i) {
    const std::uint32_t entry = h.lookup[i];
    if (entry == 0) continue;
    const std::uint32_t len = entry >> 8, s = entry & 0xFF;
    if (s == 0) {
      h.fast[i] = static_cast<std::int32_t>(len);
    } else if (s == 16) {
      h.fast[i] = static_cast<std::int32_t>(32768u << 8 | len);
    } else if (s <= 15 && len + s <= 13) {
      const std::uint32_t v = (i >> (13 - len - s)) & ((1u << s) - 1);
      h.fast[i] = extend(v, s) * 256 + static_cast<std::int32_t>(len + s);
    }
  }
  return h;
}

// Tops the buffer up to at least 57 bits. Valid bits sit at the top of buffer, so new bytes go in
// directly below the count already there.
void Bits::refill() {
  const auto append = [this](std::uint64_t byte) {
    buffer |= byte << (56 - count);
    count += 8;
  };
  // Eight bytes without 0xFF need no unstuffing and are added in one step. With count 20, k is 5:
  // the top 40 bits of w are placed 4 bits above the bottom and count becomes 60.
  if (!stopped && data.size() - pos >= 8) {
    std::uint64_t w = 0;
    bool marker = false;
    for (std::size_t i = 0; i < 8; ++i) {
      w = w << 8 | data[pos + i];
      marker |= data[pos + i] == 0xFF;
    }
    if (!marker) {
      const std::uint32_t k = (64 - count) / 8;
      if (k > 0) {
        buffer |= (w >> (64 - 8 * k)) << (64 - count - 8 * k);
        count += 8 * k;
        pos += k;
      }
      return;
    }
  }
  while (count <= 56) {
    // Past the end or at a marker, zero bytes keep diff supplied; phantom counts them so that
    // decode can tell truncation from ordinary read-ahead.
    if (stopped || pos >= data.size()) {
      append(0);
      ++phantom;
      stopped = true;
    } else if (data[pos] != 0xFF) {
      append(data[pos++]);
    } else if (pos + 1 < data.size() && data[pos + 1] == 0) {
      // A 0xFF in the data is followed by a stuffed 0x00, which is dropped.
      append(0xFF);
      pos += 2;
    } else {
      // pos stays on the marker, where decode begins its search for a restart marker.
      stopped = true;
      append(0);
      ++phantom;
    }
  }
}

Expected<std::int32_t, RawError> Bits::diff(const Huffman& table) {
  const auto consume = [this](std::uint32_t n) {
    buffer <<= n;
    count -= n;
  };
  // 32 bits cover the longest code, 16 bits, plus at most 15 extra bits.
  if (count < 32) refill();
  const auto i = static_cast<std::size_t>(buffer >> 51);
  if (const std::int32_t f = table.fast[i]; f != 0) {
    consume(static_cast<std::uint32_t>(f) & 0xFF);
    return f >> 8;
  }
  std::uint32_t s = 0;
  if (const std::uint32_t entry = table.lookup[i]; entry != 0) {
    consume(entry >> 8);
    s = entry & 0xFF;
  } else {
    bool found = false;
    for (std::uint32_t len = 14; len <= 16 && !found; ++len) {
      const auto c = static_cast<std::int64_t>(buffer >> (64 - len));
      if (c > table.maxcode[len]) continue;
      // Codes of one length are consecutive, so the distance from the first one gives the symbol:
      // with valptr 5, mincode 16380 and c 16381 it is values[6].
      const std::int64_t at = table.valptr[len] + c - table.mincode[len];
      if (at < 0 || at >= static_cast<std::int64_t>(table.values.size()))
        return malformed("bad Huffman code");
      s = table.values[static_cast<std::size_t>(at)];
      consume(len);
      found = true;
    }
    if (!found) return malformed("bad Huffman code");
  }
  if (s == 0) return 0;
  if (s == 16) return 32768;
  if (s > 16) return malformed("bad difference category");
  if (count < s) refill();
  const auto v = static_cast<std::uint32_t>(buffer >> (64 - s));
  consume(s);
  return extend(v, s);
}

Expected<JpegHeader, RawError> parse(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return malformed("lossless JPEG: missing SOI");
  JpegHeader h;
  bool frame = false;
  std::array<std::uint8_t, 4> ids{};
  std::array<std::unique_ptr<Huffman>, 4> slots;
  std::size_t off = 2;
  while (true) {
    if (off >= n || bytes[off] != 0xFF) return malformed("lossless JPEG: expected a marker");
    while (off < n && bytes[off] == 0xFF) ++off;
    if (off == n) return malformed("truncated lossless JPEG");
    const std::size_t ff = off - 1;
    const std::uint8_t marker = bytes[off++];
    if (marker == 0xD9) return malformed("lossless JPEG: no scan");
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (n - ff < 4) return malformed("truncated lossless JPEG");
    const std::uint32_t length = be16(bytes.data() + off);
    if (length < 2) return malformed("lossless JPEG: bad segment length");
    if (off + length > n) return malformed("truncated lossless JPEG segment");
    const std::span<const std::uint8_t> p = bytes.subspan(off + 2, length - 2);
    const std::size_t next = off + length;
    switch (marker) {
      case 0xC3: {
        if (p.size() < 6) return malformed("short SOF3");
        const std::uint32_t precision = p[0], y = be16(&p[1]), x = be16(&p[3]), nf = p[5];
        if (nf < 1 || nf > 4 || precision < 2 || precision > 16 || x == 0 || y == 0 ||
            p.size() < 6 + 3 * std::size_t{nf})
          return malformed(
              fmt::format("unsupported SOF3 ({}-bit, {}x{}, {} components)", precision, x, y, nf));
        for (std::uint32_t c = 0; c < nf; ++c) {
          if (p[6 + 3 * c + 1] != 0x11)
            return unsupported("lossless JPEG with subsampled components");
          ids[c] = p[6 + 3 * c];
        }
        h.width = x, h.height = y, h.components = nf, h.precision = precision;
        frame = true;
        break;
      }
      case 0xC4: {
        std::size_t at = 0;
        while (at < p.size()) {
          if (p.size() - at < 17) return malformed("short DHT");
          const std::uint8_t id = p[at] & 0x0F;
          const std::span<const std::uint8_t, 16> counts(p.data() + at + 1, 16);
          std::size_t total = 0;
          for (const std::uint8_t c : counts) total += c;
          if (p.size() - at - 17 < total) return malformed("short DHT");
          const std::span<const std::uint8_t> symbols = p.subspan(at + 17, total);
          at += 17 + total;
          if (id >= 4) continue;
          if (total < 1 || total > 256) return malformed("bad Huffman table");
          Expected<Huffman, RawError> table = Huffman::build(counts, symbols);
          if (!table) return std::unexpected(table.error());
          slots[id] = std::make_unique<Huffman>(std::move(*table));
        }
        break;
      }
      case 0xDD:
        if (p.size() < 2) return malformed("truncated lossless JPEG");
        h.restart_interval = be16(p.data());
        break;
      case 0xC0:
      case 0xC1:
      case 0xC2: return unsupported("lossy (DCT) JPEG compressed raw data");
      case 0xC5:
      case 0xC6:
      case 0xC7:
      case 0xC9:
      case 0xCA:
      case 0xCB:
      case 0xCD:
      case 0xCE:
      case 0xCF: return unsupported("hierarchical or arithmetic-coded JPEG");
      case 0xDA: {
        if (!frame) return malformed("lossless JPEG: SOS before SOF3");
        if (p.empty()) return malformed("short SOS");
        const std::uint32_t ns = p[0];
        if (ns != h.components || p.size() < 4 + 2 * std::size_t{ns})
          return unsupported("lossless JPEG with non-interleaved scans");
        // Scan order must equal frame order, since decode uses k both as the sample position and
        // as the table index.
        for (std::uint32_t c = 0; c < ns; ++c)
          if (p[1 + 2 * c] != ids[c]) return unsupported("lossless JPEG scan component order");
        for (std::uint32_t c = 0; c < ns; ++c) {
          const std::uint8_t sel = p[2 + 2 * c];
          // The high four bits select the table; 64 and above would index past the four slots.
          if (sel >= 64 || !slots[sel >> 4]) return malformed("missing Huffman table");
        }
        // Each component takes its own copy; the last one to select a table takes the table.
        for (std::uint32_t c = 0; c < ns; ++c) {
          const std::size_t slot = p[2 + 2 * c] >> 4;
          bool later = false;
          for (std::uint32_t d = c + 1; d < ns; ++d) later |= (p[2 + 2 * d] >> 4) == slot;
          h.tables.push_back(later ? *slots[slot] : std::move(*slots[slot]));
        }
        const std::uint32_t ss = p[1 + 2 * ns], al = p[3 + 2 * ns] & 0x0F;
        if (ss < 1 || ss > 7) return malformed(fmt::format("lossless JPEG predictor {}", ss));
        // Keeps the shift that forms the initial prediction in decode from going negative.
        if (al >= h.precision) return malformed("lossless JPEG point transform");
        h.predictor = ss, h.point_transform = al;
        h.data = bytes.subspan(next);
        return h;
      }
      default: break;
    }
    off = next;
  }
}

// Multiplies the dimensions of the first SOF3; returns nullopt when a scan, the end marker or a
// broken segment comes first.
std::optional<std::uint64_t> frame_samples(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  std::size_t off = 2;
  while (off < n && bytes[off] == 0xFF) {
    while (off < n && bytes[off] == 0xFF) ++off;
    if (off == n) return std::nullopt;
    const std::uint8_t marker = bytes[off++];
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (off + 2 > n) return std::nullopt;
    const std::uint32_t length = be16(bytes.data() + off);
    if (length < 2 || off + length > n) return std::nullopt;
    if (marker == 0xC3 && length >= 8)
      return std::uint64_t{be16(bytes.data() + off + 3)} * be16(bytes.data() + off + 5) *
             bytes[off + 7];
    off += length;
  }
  return std::nullopt;
}

Expected<JpegImage, RawError> decode(std::span<const std::uint8_t> bytes,
                                     std::uint64_t max_samples) {
  Expected<JpegHeader, RawError> parsed = parse(bytes);
  if (!parsed) return std::unexpected(parsed.error());
  const JpegHeader& h = *parsed;
  const std::uint64_t count = std::uint64_t{h.width} * h.height * h.components;
  if (count > max_samples)
    return std::unexpected(RawError::limits(
        fmt::format("lossless JPEG frame {}x{}x{}", h.width, h.height, h.components)));
  if (count > most_samples(h.data.size())) return malformed("lossless JPEG data is truncated");
  if (h.restart_interval != 0 && h.restart_interval % h.width != 0)
    return unsupported("lossless JPEG restart interval that is not whole rows");
  // The interval counts pixels: width 100 and interval 200 restart after 2 rows. Without an
  // interval the limit is never reached.
  const std::uint64_t rows_per_interval =
      h.restart_interval != 0 ? h.restart_interval / h.width : UINT64_MAX;
  JpegImage image{h.width, h.height, h.components, h.precision, {}};
  image.samples = par::zeroed<std::uint16_t>(static_cast<std::size_t>(count));
  // Half the range left after the point transform: 14 bits with transform 0 give 8192.
  const auto initial = static_cast<std::int32_t>(1u << (h.precision - h.point_transform - 1));
  const std::size_t c = h.components, stride = std::size_t{h.width} * c;
  Bits bits{h.data};
  std::uint64_t rows_since = 0;
  for (std::uint32_t y = 0; y < h.height; ++y) {
    // A restart throws away the buffered bits and starts a new reader just after the marker;
    // prediction begins afresh as on the first row.
    if (rows_since == rows_per_interval) {
      std::size_t at = bits.pos;
      while (true) {
        while (at < h.data.size() && h.data[at] != 0xFF) ++at;
        if (at >= h.data.size()) return malformed("missing restart marker");
        if (at + 1 >= h.data.size()) return malformed("expected a restart marker");
        const std::uint8_t m = h.data[at + 1];
        if (m == 0xFF) {
          ++at;
          continue;
        }
        if (m < 0xD0 || m > 0xD7) return malformed("expected a restart marker");
        break;
      }
      bits = Bits{h.data, at + 2};
      rows_since = 0;
    }
    std::uint16_t* row = image.samples.data() + y * stride;
    const std::uint16_t* above = row - stride;
    // The first row after a start has no usable row above, so it predicts from the left whatever
    // the predictor. In later rows the first column has no left neighbour and takes the sample
    // above.
    const bool first = rows_since == 0 || h.predictor == 1;
    for (std::size_t x = 0; x < h.width; ++x)
      for (std::size_t k = 0; k < c; ++k) {
        const std::size_t i = x * c + k;
        std::int32_t pred = 0;
        if (x == 0) {
          pred = rows_since == 0 ? initial : above[i];
        } else if (first) {
          pred = row[i - c];
        } else {
          // Components are interleaved, so the left neighbour of the same component lies c samples
          // back. With ra 100, rb 110 and rc 105, predictors 4 to 7 give 105, 102, 107 and 105.
          const std::int32_t ra = row[i - c], rb = above[i], rc = above[i - c];
          switch (h.predictor) {
            case 2: pred = rb; break;
            case 3: pred = rc; break;
            case 4: pred = ra + rb - rc; break;
            case 5: pred = ra + ((rb - rc) >> 1); break;
            case 6: pred = rb + ((ra - rc) >> 1); break;
            default:
              pred = static_cast<std::int32_t>(static_cast<std::uint32_t>(ra + rb) >> 1);
              break;
          }
        }
        const Expected<std::int32_t, RawError> d = bits.diff(h.tables[k]);
        if (!d) return std::unexpected(d.error());
        // Sums wrap modulo 65536: 65535 plus 2 is stored as 1, and later predictions use the
        // wrapped value.
        row[i] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(pred + *d) & 0xFFFF);
      }
    ++rows_since;
    // The reader buffers up to 8 bytes ahead, so a few zero bytes are normal at the end of
    // complete data; more than 64 mean that samples were decoded from them.
    if (bits.phantom > 64) return malformed("lossless JPEG data is truncated");
  }
  // Applied after the whole frame, because prediction works on the unshifted samples.
  if (h.point_transform != 0)
    for (std::uint16_t& v : image.samples)
      v = static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) << h.point_transform);
  return image;
}

}  // namespace corvanthel_raw::ljpeg
