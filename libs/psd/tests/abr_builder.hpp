// Brush files laid out by hand from the ABR layouts, for the tests and the fuzz seeds: sample
// bodies, version 1 and 2 brushes, and version 6 to 10 sections.
#pragma once

#include "corvanthel_psd/descriptor.hpp"
#include "corvanthel_psd/patterns.hpp"

#include <string>
#include <vector>

namespace abr_build {

using corvanthel_psd::Bytes;
using namespace corvanthel_psd;

// A greyscale pattern of one row.
inline PsdPattern grey_pattern(const std::string& name, const std::string& id, const Bytes& row) {
  PsdPattern p;
  p.name = name;
  p.id = id;
  p.mode = 1;
  p.width = static_cast<std::uint32_t>(row.size());
  p.height = 1;
  p.planes = {row};
  return p;
}

// A sample body over (0, 0, height, width) whose plane is stored raw, or as PackBits rows of
// literal packets (2-byte row counts) when `rle`; `plane` must hold width x height samples.
inline Bytes body(std::int32_t width, std::int32_t height, std::uint16_t depth, const Bytes& plane,
                  bool rle = false, std::int32_t left = 0) {
  Bytes out;
  put_i32(out, 0);
  put_i32(out, left);
  put_i32(out, height);
  put_i32(out, left + width);
  put_u16(out, depth);
  put_u8(out, rle ? 1 : 0);
  if (!rle) {
    put(out, plane);
    return out;
  }
  const std::size_t row = plane.size() / static_cast<std::size_t>(height);
  // Each row: literal packets of at most 128 bytes.
  std::vector<Bytes> rows;
  for (std::int32_t y = 0; y < height; ++y) {
    Bytes r;
    for (std::size_t x = 0; x < row; x += 128) {
      const std::size_t n = std::min<std::size_t>(128, row - x);
      r.push_back(static_cast<std::uint8_t>(n - 1));
      const auto* p = plane.data() + static_cast<std::size_t>(y) * row + x;
      r.insert(r.end(), p, p + n);
    }
    rows.push_back(std::move(r));
  }
  for (const Bytes& r : rows) put_u16(out, static_cast<std::uint16_t>(r.size()));
  for (const Bytes& r : rows) put(out, r);
  return out;
}

// A version 1 or 2 brush: type, length, data.
inline Bytes brush(std::uint16_t type, const Bytes& data) {
  Bytes out;
  put_u16(out, type);
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  put(out, data);
  return out;
}

inline Bytes computed(std::uint16_t spacing, std::uint16_t diameter, std::uint16_t roundness,
                      std::uint16_t angle, std::uint16_t hardness) {
  Bytes d(4, 0);
  for (std::uint16_t v : {spacing, diameter, roundness, angle, hardness}) put_u16(d, v);
  return brush(1, d);
}

// A sampled brush; in version 2 with a name of `name_units` UTF-16 units.
inline Bytes sampled(std::uint16_t version, std::uint16_t spacing,
                     const std::vector<std::uint16_t>& name_units, bool antialias,
                     const Bytes& sample_body, std::uint32_t name_count_override = 0) {
  Bytes d(4, 0);
  put_u16(d, spacing);
  if (version == 2) {
    put_u32(d, name_count_override ? name_count_override
                                   : static_cast<std::uint32_t>(name_units.size()));
    for (std::uint16_t u : name_units) put_u16(d, u);
  }
  put_u8(d, antialias ? 1 : 0);
  put(d, Bytes(8, 0));
  put(d, sample_body);
  return brush(2, d);
}

inline Bytes legacy(std::uint16_t version, std::uint16_t count, const std::vector<Bytes>& brushes) {
  Bytes out;
  out.reserve(64);  // also keeps g++ 12 from a false array-bounds warning
  put_u16(out, version);
  put_u16(out, count);
  for (const Bytes& b : brushes) put(out, b);
  return out;
}

// One "samp" entry: length, identifier, the skipped bytes, the body, zero padding to 4.
inline Bytes tip(std::uint16_t subversion, const std::string& id, const Bytes& sample_body) {
  Bytes s;
  put_u8(s, static_cast<std::uint8_t>(id.size()));
  s.insert(s.end(), id.begin(), id.end());
  put(s, Bytes(subversion == 1 ? 10 : 264, 0));
  put(s, sample_body);
  Bytes out;
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  put(out, s);
  out.resize((out.size() + 3) / 4 * 4, 0);
  return out;
}

// "8BIM", key, length, data; `length` overrides the stored length when nonzero.
inline Bytes section(const char (&key)[5], const Bytes& data, std::uint32_t length = 0) {
  Bytes out;
  put(out, key_of("8BIM"));
  put(out, key_of(key));
  put_u32(out, length ? length : static_cast<std::uint32_t>(data.size()));
  put(out, data);
  return out;
}

inline Bytes sectioned(std::uint16_t version, std::uint16_t subversion,
                       const std::vector<Bytes>& sections) {
  Bytes out;
  out.reserve(64);
  put_u16(out, version);
  put_u16(out, subversion);
  for (const Bytes& s : sections) put(out, s);
  return out;
}

// The versioned descriptor of a "desc" section: a root whose "Brsh" list holds the presets.
inline Bytes settings(std::vector<Value> brushes) {
  Descriptor root(UnicodeString::new_nul(""), Id("null"));
  root.with("Brsh", Value{Value::List{std::move(brushes)}});
  return VersionedDescriptor{16, root}.to_bytes();
}

// Zero padding to a multiple of 4.
inline Bytes padded(Bytes b) {
  b.resize((b.size() + 3) / 4 * 4, 0);
  return b;
}

}  // namespace abr_build
