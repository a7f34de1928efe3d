// The slices image resource in its legacy (version 6) and descriptor (versions 7 and 8) forms,
// read into one model and always written in the legacy form.
#pragma once

#include "corvanthel_psd/descriptor.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace corvanthel_psd {

struct SliceRecord {
  std::int32_t slice_id = 0;
  std::int32_t group_id = 0;
  std::int32_t origin = 0;
  std::optional<std::int32_t> layer_id;
  std::string name;
  std::int32_t kind = 0;
  std::array<std::int32_t, 4> bounds{};  // left, top, right, bottom
  std::string url;
  std::string target;
  std::string message;
  std::string alt_tag;
  bool cell_text_is_html = false;
  std::string cell_text;
  std::int32_t horizontal_align = 0;
  std::int32_t vertical_align = 0;
  std::array<std::uint8_t, 4> color{};    // alpha, red, green, blue
  std::array<std::int32_t, 4> outsets{};  // top, left, bottom, right
  friend bool operator==(const SliceRecord&, const SliceRecord&) = default;
};

struct SlicesResource {
  std::uint32_t version = 6;
  std::array<std::int32_t, 4> bounds{};  // top, left, bottom, right
  std::string group_name;
  std::vector<SliceRecord> slices;

  [[nodiscard]] static Result<SlicesResource> from_bytes(std::span<const std::uint8_t> data);
  [[nodiscard]] Bytes to_bytes() const;
  friend bool operator==(const SlicesResource&, const SlicesResource&) = default;
};

// One slice object of the descriptor form.
[[nodiscard]] SliceRecord slice_from_descriptor(const Descriptor& slice);
// The value id of the first item with the key when it is enumerated, as text.
[[nodiscard]] std::optional<std::string> d_enum(const Descriptor& d, std::string_view key);
// Top, left, bottom and right of the first "bounds" item when it is an object.
[[nodiscard]] std::optional<std::array<std::int32_t, 4>> d_bounds(const Descriptor& d);
[[nodiscard]] Result<std::string> ustr(Reader& r);
void put_ustr(Bytes& out, std::string_view text);

}  // namespace corvanthel_psd
