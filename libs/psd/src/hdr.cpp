/*
 * Builds a fixed block of default toning data by appending its fields in order, so inserting or
 * resizing one shifts all that follow.
 */
#include "corvanthel_psd/hdr.hpp"

#include <bit>

namespace corvanthel_psd {

namespace {

// Appends the float's bit pattern, so 1.0f goes out as 0x3F800000.
void put_f32(Bytes& out, float v) { put_u32(out, std::bit_cast<std::uint32_t>(v)); }

}  // namespace

Bytes default_toning_data() {
  Bytes out;
  put(out, key_of("hdrt"));
  put_u32(out, 3);
  put_f32(out, 0.23f);
  put_u32(out, 2);
  put_u32(out, 7);  // "Linear" and its terminating zero unit
  // Changing this text means changing the unit count written above it.
  for (const char c : std::string_view("Linear")) put_u16(out, static_cast<std::uint16_t>(c));
  put_u16(out, 0);
  put_u16(out, 2);
  for (const std::uint16_t v : {2, 0, 0, 255, 255}) put_u16(out, v);
  out.insert(out.end(), {1, 1});
  out.insert(out.end(), 8, 0);
  put_f32(out, 16.0f);
  put_u32(out, 1);
  put_u32(out, 0);
  put_f32(out, 1.0f);
  put(out, key_of("hdra"));
  put_u32(out, 6);
  put_u32(out, 0);
  put_f32(out, 20.0f);
  put_f32(out, 30.0f);
  out.insert(out.end(), 8, 0);
  put_f32(out, 1.0f);
  out.insert(out.end(), 6, 0);
  return out;
}

}  // namespace corvanthel_psd
