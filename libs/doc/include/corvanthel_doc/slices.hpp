// Web slices: the stored user and layer-based slices, the automatic slices derived around them,
// the numbered and named resolved list, the base name of slice files and the ids of new slices.
// Plain values and pure functions, safe from several threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_doc/ids.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_doc {
struct Document;
}

namespace corvanthel_doc::slices {

using corvanthel_geom::Rect;

// How a slice came about; written "auto", "layer", "user".
enum class SliceOrigin : std::uint8_t { auto_, layer, user };
// The names of the values, in their order.
inline constexpr auto kSliceOriginNames =
    corvanthel_base::enum_names<SliceOrigin>("auto", "layer", "user");
// What a slice becomes in the output; written "image", "noImage", "table".
enum class SliceKind : std::uint8_t { image, noImage, table };
// The names of the values, in their order.
inline constexpr auto kSliceKindNames =
    corvanthel_base::enum_names<SliceKind>("image", "noImage", "table");

[[nodiscard]] std::string_view name(SliceOrigin v);
[[nodiscard]] std::string_view name(SliceKind v);
[[nodiscard]] std::optional<SliceOrigin> parse_slice_origin(std::string_view text);
[[nodiscard]] std::optional<SliceKind> parse_slice_kind(std::string_view text);

// One stored slice. The field names are also the manifest keys.
struct Slice {
  std::uint32_t id = 0;
  std::uint32_t groupId = 0;
  SliceOrigin origin = SliceOrigin::user;
  std::optional<LayerId> layer;  // the layer a layer-based slice follows
  std::string name;              // file name stem; empty means a generated name
  Rect rect;                     // document pixels
  SliceKind kind = SliceKind::image;
  std::string url;
  std::string target;
  std::string message;
  std::string alt;
  bool cellTextIsHtml = false;
  std::string cellText;
  std::uint32_t horizontalAlign = 0;  // 0..4
  std::uint32_t verticalAlign = 0;    // 0..4
  std::optional<std::array<std::uint8_t, 4>> background;  // alpha, red, green, blue
  std::array<std::int32_t, 4> outsets = {0, 0, 0, 0};     // top, left, bottom, right
  friend bool operator==(const Slice&, const Slice&) = default;
};

// The slices of a document: the group's name and the stored slices in creation order.
struct Slices {
  std::string groupName;
  std::vector<Slice> list;
  friend bool operator==(const Slices&, const Slices&) = default;

  // 1 for an empty list, else one more than the largest id; absent when that id is the
  // largest u32.
  [[nodiscard]] std::optional<std::uint32_t> next_id() const;
};

// One entry of the resolved list.
struct ResolvedSlice {
  std::string name;
  std::optional<std::uint32_t> id;  // absent for an automatic slice
  std::uint64_t number = 0;         // from 1
  Rect rect;                        // clipped to the canvas
  SliceOrigin origin = SliceOrigin::auto_;
  SliceKind kind = SliceKind::image;
  friend bool operator==(const ResolvedSlice&, const ResolvedSlice&) = default;
};

// The automatic slices that cover the part of `canvas` that `taken` leaves free: grid cells
// between the edges of the taken rectangles, free cells joined along each band, then equal-width
// pieces joined downwards. Without taken rectangles, the canvas itself; nothing for an empty
// canvas.
[[nodiscard]] std::vector<Rect> auto_slices(const Rect& canvas, const std::vector<Rect>& taken);

// Every slice of the document in display order (top edge, then left edge), stored slices clipped
// to the canvas (those left empty are dropped) and the automatic ones, numbered from 1 and named.
[[nodiscard]] std::vector<ResolvedSlice> resolve(const Document& document);

// The stem of generated slice names and output files: the document's name without its last
// extension, every character other than a letter, a number or "-" turned into "_";
// "Untitled" when nothing is left.
[[nodiscard]] std::string base_name(const Document& document);

// The same two operations on the parts of a document they read.
[[nodiscard]] std::vector<ResolvedSlice> resolve(std::string_view document_name,
                                                 std::uint32_t width, std::uint32_t height,
                                                 const Slices& slices);
[[nodiscard]] std::string base_name(std::string_view document_name);

// Diagnostic forms.
[[nodiscard]] std::string debug_string(SliceOrigin v);
[[nodiscard]] std::string debug_string(SliceKind v);
[[nodiscard]] std::string debug_string(const Slice& v);
[[nodiscard]] std::string debug_string(const Slices& v);
[[nodiscard]] std::string debug_string(const ResolvedSlice& v);

}  // namespace corvanthel_doc::slices
