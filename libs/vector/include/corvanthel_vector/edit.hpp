// Anchor editing and hit testing on a caller-owned path: what lies under the pointer, marquee
// selection of anchors, moving anchors and handles, bending segments, converting points and
// inserting or deleting anchors. An edit either succeeds or fails with the reference it did not
// find and leaves the path exactly as it was. Nothing is kept between calls.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvanthel_base/expected.hpp"
#include "corvanthel_vector/error.hpp"
#include "corvanthel_vector/path.hpp"

namespace corvanthel_vector::edit {

using corvanthel_geom::Point;
using corvanthel_vector::Path;

// A knot: (subpath index, knot index). A segment is named by the knot where it starts.
struct AnchorRef {
  std::uint64_t subpath = 0;
  std::uint64_t knot = 0;
  friend auto operator<=>(const AnchorRef&, const AnchorRef&) = default;
};

// The handle of a knot: `in_ctrl` or `out_ctrl`.
enum class HandleSide : std::uint8_t { In, Out };
[[nodiscard]] std::string_view name(HandleSide side);

struct HandleRef {
  std::uint64_t subpath = 0;
  std::uint64_t knot = 0;
  HandleSide side = HandleSide::In;
  friend bool operator==(const HandleRef&, const HandleRef&) = default;
};

struct Hit {
  struct Anchor {
    std::uint64_t subpath = 0;
    std::uint64_t knot = 0;
    friend bool operator==(const Anchor&, const Anchor&) = default;
  };
  struct Handle {
    std::uint64_t subpath = 0;
    std::uint64_t knot = 0;
    HandleSide side = HandleSide::In;
    friend bool operator==(const Handle&, const Handle&) = default;
  };
  struct Segment {
    std::uint64_t subpath = 0;
    std::uint64_t segment = 0;  // index in Subpath::segments order
    double t = 0;               // curve parameter of the nearest point
    friend bool operator==(const Segment&, const Segment&) = default;
  };
  std::variant<Anchor, Handle, Segment> kind;
  friend bool operator==(const Hit&, const Hit&) = default;
};

// Success, or the reference that the edit did not find.
using EditResult = corvanthel_base::Expected<void, VectorError>;

// The shown handle, else the anchor, else the segment nearest to (x, y) within `tolerance`;
// ties keep the earlier candidate.
[[nodiscard]] std::optional<Hit> hit(const Path& path, const std::vector<HandleRef>& shown, double x, double y,
                       double tolerance);
// Every anchor inside the box spanned by two opposite corners (borders included), in path order.
[[nodiscard]] std::vector<AnchorRef> anchors_in(const Path& path, double x0, double y0, double x1, double y1);
// Every knot of subpath `subpath`; empty for an unknown subpath.
[[nodiscard]] std::vector<AnchorRef> subpath_anchors(const Path& path, std::uint64_t subpath);

// Moves each referenced knot (anchor and handles) once by (dx, dy).
[[nodiscard]] EditResult move_anchors(Path& path, std::vector<AnchorRef> refs, double dx, double dy);
// Puts one handle at (x, y); a smooth knot turns its other handle opposite unless `break_` is
// set, which makes the knot a corner instead.
[[nodiscard]] EditResult move_handle(Path& path, AnchorRef knot, HandleSide side, bool break_, double x, double y);
// Moves the point at parameter t of the segment leaving `segment` by (dx, dy); a straight
// segment is translated instead.
[[nodiscard]] EditResult bend_segment(Path& path, AnchorRef segment, double dx, double dy, double t);
// With a handle position: a smooth knot with mirrored handles; without: a corner.
[[nodiscard]] EditResult convert_point(Path& path, AnchorRef knot, const std::optional<Point>& handle);
// Removes a knot; an emptied subpath is removed, a one-knot subpath becomes open.
[[nodiscard]] EditResult delete_anchor(Path& path, AnchorRef knot);
// Splits the segment leaving `segment` at t; returns the new knot.
[[nodiscard]] corvanthel_base::Expected<AnchorRef, VectorError> insert_anchor(Path& path,
                                                                              AnchorRef segment,
                                                                              double t);

}  // namespace corvanthel_vector::edit
