#include "corvanthel_paint/tile.hpp"

#include <fmt/format.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "corvanthel_base/json_writer.hpp"
#include "corvanthel_base/panic.hpp"
#include "corvanthel_base/sample_coding.hpp"
#include "memory.hpp"

namespace corvanthel_paint::tile {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool is_b64_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

std::string samples_b64(std::span<const std::uint16_t> samples) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (std::uint16_t s : samples) {
    bytes.push_back(static_cast<std::uint8_t>(s & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(s >> 8));
  }
  return b64_encode(bytes);
}

// The "data" member: base64 text, or an array of fractions (untagged: either form).
struct DataIn {
  static json::Status read(const json::Value& v, json::Source, std::vector<std::uint16_t>& out) {
    if (v.is_string()) {
      auto bytes = b64_decode(v.as_string());
      if (!bytes) return std::unexpected(json::Error{"invalid base64 in tile data"});
      std::vector<std::uint16_t> samples(bytes->size() / 2);
      for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
      out = std::move(samples);
      return {};
    }
    const bool numbers =
        v.is_array() && std::all_of(v.as_array().begin(), v.as_array().end(),
                                    [](const json::Value& e) { return e.is_number(); });
    if (!numbers)
      return std::unexpected(json::Error{"data did not match any variant of untagged enum DataIn"});
    std::vector<std::uint16_t> samples;
    samples.reserve(v.as_array().size());
    for (const json::Value& e : v.as_array()) {
      float f = 0;
      (void)json::from_json(e, json::Source::Tree, f);
      samples.push_back(corvanthel_base::encode_u16(f));
    }
    out = std::move(samples);
    return {};
  }
};

// A tip blob that does not read, with the reason.
std::unexpected<PaintError> bad_tip(std::string reason) {
  return std::unexpected(PaintError{PaintErrorCode::InvalidTip, std::move(reason)});
}

// Widens the bytes held in the second half of the bytes of `samples` (byte i at
// sizeof(uint16_t) * size / 2 + i) into the samples, byte × 257. Front to back, sample i
// overwrites only bytes that were read already: its two bytes end at 2 (i + 1), at or before the
// next byte to read, size + i + 1; a run of 16 is read whole before any of it is written.
void widen_in_place(std::vector<std::uint16_t>& samples) {
  const std::size_t n = samples.size();
  const std::uint8_t* from = reinterpret_cast<const std::uint8_t*>(samples.data()) + n;
  std::size_t i = 0;
#if defined(__SSE2__)
  // A byte beside itself is the byte times 257 as a little-endian sample.
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples.data() + i), _mm_unpacklo_epi8(v, v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples.data() + i + 8), _mm_unpackhi_epi8(v, v));
  }
#endif
  for (; i < n; ++i) samples[i] = static_cast<std::uint16_t>(from[i] * 257);
}

}  // namespace

std::string b64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(n >> k) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = bytes[i] << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> b64_decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (!is_b64_space(c)) clean += c;
  if (clean.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(clean.size() / 4 * 3);
  for (std::size_t g = 0; g < clean.size(); g += 4) {
    const std::string_view group(clean.data() + g, 4);
    std::size_t pad = 0;
    while (pad < 4 && group[3 - pad] == '=') ++pad;
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4 - pad; ++k) {
      const int value = b64_value(group[k]);
      if (value < 0) return std::nullopt;
      n |= static_cast<std::uint32_t>(value) << (18 - 6 * k);
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

GrayTile GrayTile::from_f32(std::uint32_t width, std::uint32_t height,
                            std::span<const float> samples) {
  if (samples.size() != std::uint64_t{width} * height)
    corvanthel_base::panic("GrayTile size mismatch");
  std::vector<std::uint16_t> out(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // NaN fails both comparisons of the clamp below, so it is sent to 0 first.
    const float v = samples[i] == samples[i] ? std::clamp(samples[i], 0.0f, 1.0f) : 0.0f;
    out[i] = static_cast<std::uint16_t>(std::min(65535.0f, std::trunc(v * 65535.0f + 0.5f)));
  }
  return GrayTile{width, height, std::move(out)};
}

Mips::Mips(const GrayTile& tile) {
  if (!tile.valid()) corvanthel_base::panic("GrayTile size mismatch");
  // Every level is at most a quarter of the one before (plus its odd edge), so the whole pyramid
  // holds under 4/3 × w × h floats, with room for the edges of thin tiles.
  const long double estimate = (static_cast<long double>(tile.width) + 2) *
                               (static_cast<long double>(tile.height) + 2) * 4.0L / 3.0L *
                               sizeof(float);
  if (estimate > static_cast<long double>(PTRDIFF_MAX / 2))
    throw corvanthel_base::OutOfMemory(PTRDIFF_MAX / 2);
  std::size_t w = tile.width;
  std::size_t h = tile.height;
  MipLevel first{w, h, std::vector<float>(tile.samples.size())};
  for (std::size_t i = 0; i < tile.samples.size(); ++i)
    first.samples[i] = static_cast<float>(tile.samples[i]) / 65535.0f;
  levels.push_back(std::move(first));
  while (w > 1 || h > 1) {
    const MipLevel& prev = levels.back();
    const std::size_t nw = w - w / 2;
    const std::size_t nh = h - h / 2;
    MipLevel next{nw, nh, std::vector<float>(nw * nh)};
    for (std::size_t y = 0; y < nh; ++y) {
      for (std::size_t x = 0; x < nw; ++x) {
        float sum = 0.0f;
        int n = 0;
        for (std::size_t dy = 0; dy < 2; ++dy)
          for (std::size_t dx = 0; dx < 2; ++dx) {
            const std::size_t sx = 2 * x + dx;
            const std::size_t sy = 2 * y + dy;
            if (sx < w && sy < h) {
              sum += prev.samples[sy * w + sx];
              ++n;
            }
          }
        next.samples[y * nw + x] = sum / static_cast<float>(n);
      }
    }
    levels.push_back(std::move(next));
    w = nw;
    h = nh;
  }
}

json::Status from_json(const json::Value& v, json::Source source, GrayTile& out) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint16_t> samples;
  json::RecordReader r(v, source, "struct GrayTileIn", 3);
  r.required("width", width);
  r.required("height", height);
  r.required("data", samples, &DataIn::read);
  CORVANTHEL_TRY(r.finish());
  const std::uint64_t count = std::uint64_t{width} * height;
  if (count == 0 || samples.size() != count)
    return std::unexpected(json::Error{fmt::format("tile data has {} samples, expected {}\u00d7{}",
                                                   samples.size(), width, height)});
  out = GrayTile{width, height, std::move(samples)};
  return {};
}

json::Value to_json(const GrayTile& v) {
  return json::Object{{"width", json::Value(v.width)},
                      {"height", json::Value(v.height)},
                      {"data", json::Value(samples_b64(v.samples))}};
}

void write_json(json::Writer& w, const GrayTile& v) {
  w.begin_object();
  w.key("width").integer(v.width);
  w.key("height").integer(v.height);
  w.key("data").string(samples_b64(v.samples));
  w.end_object();
}

corvanthel_base::Expected<GrayTile, PaintError> decode_tip(std::span<const std::uint8_t> blob) {
  if (blob.size() < 15) return bad_tip("truncated tip header");
  if (std::string_view(reinterpret_cast<const char*>(blob.data()), 6) != "ZVTIP1")
    return bad_tip("not a Ondrel tip");
  const auto u32_at = [&](std::size_t at) {
    return static_cast<std::uint32_t>(blob[at]) | (static_cast<std::uint32_t>(blob[at + 1]) << 8) |
           (static_cast<std::uint32_t>(blob[at + 2]) << 16) |
           (static_cast<std::uint32_t>(blob[at + 3]) << 24);
  };
  const std::uint8_t depth = blob[6];
  const std::uint32_t width = u32_at(7);
  const std::uint32_t height = u32_at(11);
  if (width == 0 || height == 0 || width > 16384 || height > 16384)
    return bad_tip(fmt::format("bad tip size {}\u00d7{}", width, height));
  const std::uint64_t count = std::uint64_t{width} * height;
  if (count > 67108864) return bad_tip(fmt::format("tip too large ({}\u00d7{})", width, height));
  if (depth != 8 && depth != 16) return bad_tip(fmt::format("unsupported tip depth {}", depth));
  const std::size_t bytes_per_sample = depth / 8;
  const std::size_t expected = static_cast<std::size_t>(count) * bytes_per_sample;

  // Inflating stops one byte past the expected length, so a stream that is too long is told
  // apart without inflating all of it. The bytes go straight into the samples: a 16-bit tip's
  // are its little-endian samples, and an 8-bit tip's fill the second half of the samples' bytes
  // and are widened in place. A stream of n bytes inflates to at most 1032 n bytes (a match of
  // 258 bytes takes two bits at the least), so a header that claims more than that cannot be
  // right whatever the stream holds: nothing is allocated for it, and its stream is inflated
  // into a small buffer only to tell which of the messages applies.
  const std::size_t stream_size = blob.size() - 15;
  const bool fits = expected / 1032 <= stream_size;
  std::vector<std::uint16_t> samples(fits ? static_cast<std::size_t>(count) : 0);
  std::uint8_t* const into =
      fits ? reinterpret_cast<std::uint8_t*>(samples.data()) + (depth == 8 ? count : 0) : nullptr;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return bad_tip("tip data: zlib could not start");
  z.next_in = const_cast<Bytef*>(blob.data() + 15);
  z.avail_in = static_cast<uInt>(stream_size);
  std::array<std::uint8_t, 65536> spare;
  std::size_t produced = 0;
  int rc = Z_OK;
  while (rc == Z_OK && produced <= expected) {
    // The samples while they have room; then `spare`, for the byte that tells a stream too long.
    const bool direct = fits && produced < expected;
    const std::size_t room =
        direct ? expected - produced : std::min(spare.size(), expected + 1 - produced);
    z.next_out = direct ? into + produced : spare.data();
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    produced += room - z.avail_out;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  // The inflater's own texts vary between zlib versions; the store reports two of its own.
  if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR)
    return bad_tip("tip data: corrupt deflate stream");
  if (rc == Z_MEM_ERROR) return bad_tip("tip data: not enough memory");
  if (rc != Z_STREAM_END && produced <= expected)
    return bad_tip("tip data: incomplete deflate stream");
  if (produced != expected || !fits)
    return bad_tip(fmt::format("tip data has {} bytes, expected {}", produced, expected));
  if (depth == 8) {
    widen_in_place(samples);
  } else if constexpr (std::endian::native == std::endian::big) {
    for (std::uint16_t& v : samples) v = static_cast<std::uint16_t>(v << 8 | v >> 8);
  }
  return GrayTile{width, height, std::move(samples)};
}

std::vector<std::uint8_t> encode_tip(const GrayTile& tile) {
  const bool eight = std::all_of(tile.samples.begin(), tile.samples.end(),
                                 [](std::uint16_t v) { return v % 257 == 0; });
  std::vector<std::uint8_t> out{'Z', 'V', 'T', 'I', 'P', '1',
                                static_cast<std::uint8_t>(eight ? 8 : 16)};
  for (std::uint32_t v : {tile.width, tile.height})
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  out.reserve(out.size() + tile.samples.size() / 4);
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::array<std::uint8_t, 8192> staging;
  std::array<std::uint8_t, 65536> chunk;
  // Drains the compressor's output behind the header; false on a compressor failure.
  const auto pump = [&](int flush) {
    int rc = Z_OK;
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) return false;
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return true;
  };
  bool ok = true;
  for (std::size_t at = 0; ok && at < tile.samples.size(); at += 4096) {
    const std::size_t n = std::min<std::size_t>(4096, tile.samples.size() - at);
    std::size_t len = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t v = tile.samples[at + i];
      if (eight) {
        staging[len++] = static_cast<std::uint8_t>(v / 257);
      } else {
        staging[len++] = static_cast<std::uint8_t>(v & 0xff);
        staging[len++] = static_cast<std::uint8_t>(v >> 8);
      }
    }
    z.next_in = staging.data();
    z.avail_in = static_cast<uInt>(len);
    ok = pump(Z_NO_FLUSH);
  }
  if (ok) {
    z.next_in = nullptr;
    z.avail_in = 0;
    ok = pump(Z_FINISH);
  }
  deflateEnd(&z);
  if (!ok) return {};
  return out;
}

}  // namespace corvanthel_paint::tile
