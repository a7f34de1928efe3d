// The placement of placed layers: corner quads of "SoLd", "SoLE" and "PlLd" blocks turned into an
// affine map from source pixels to document pixels, and into a projective map when the corners
// are not a parallelogram.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "corvanthel_base/utf8.hpp"
#include "corvanthel_io/blocks.hpp"
#include "placed_internal.hpp"

namespace corvanthel_io::blocks {
namespace {

namespace psd = corvanthel_psd;

// The least width and height a mesh box must exceed. corners_affine divides by these sides, so a
// flatter box would blow up the map.
constexpr double kThinnest = 1e-9;

// The numbers of a list in order, other elements skipped.
std::vector<double> numbers_of(const Value* value) {
  std::vector<double> out;
  const auto* list = value ? value->as<Value::List>() : nullptr;
  if (!list) return out;
  for (const Value& v : list->values)
    if (const auto n = num(&v)) out.push_back(*n);
  return out;
}

// Accepts exactly eight numbers, four corners as x, y pairs. As numbers_of skips other elements, a
// list with one non-numeric entry among eight ends up too short and is refused.
std::optional<Corners> eight(const std::vector<double>& numbers) {
  if (numbers.size() != 8) return std::nullopt;
  Corners c;
  std::copy(numbers.begin(), numbers.end(), c.begin());
  return c;
}

bool all_finite(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The box, when finite and thicker than kThinnest both ways.
std::optional<Frame> usable_box(const Frame& box) {
  // The finiteness test also refuses a box that no point has touched, since its sides are still
  // infinite.
  if (!all_finite(box) || !(box[2] - box[0] > kThinnest) || !(box[3] - box[1] > kThinnest))
    return std::nullopt;
  return box;
}

double read_f64(const std::uint8_t* p) {
  std::uint64_t bits = 0;
  // The bytes are stored most significant first, and shifting builds the value the same way on any
  // host.
  for (int i = 0; i < 8; ++i) bits = bits << 8 | p[i];
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace

std::optional<Descriptor> detail::smart_desc(const BlockKey& key,
                                             std::span<const std::uint8_t> data) {
  const bool smart =
      std::memcmp(key.data(), "SoLd", 4) == 0 || std::memcmp(key.data(), "SoLE", 4) == 0;
  // More than 7 bytes are required so that subspan(8) stays within the data. A block of exactly 8
  // leaves an empty rest for the parser.
  if (!smart || data.size() <= 7) return std::nullopt;
  auto read = psd::VersionedDescriptor::parse_prefix(data.subspan(8));
  if (!read) return std::nullopt;
  return std::move(read->first.descriptor);
}

// The result holds views, not copies, so the descriptor behind warp_items must outlive it.
std::optional<detail::MeshPoints> detail::stored_mesh_points(Items warp_items) {
  const Descriptor* envelope = object_value(warp_items, "customEnvelopeWarp");
  if (!envelope) return std::nullopt;
  const Value* mesh = get(envelope->items, "meshPoints");
  const auto* array = mesh ? mesh->as<Value::ObjectArray>() : nullptr;
  if (!array) return std::nullopt;
  const Value* hv = get(array->descriptor.items, "Hrzn");
  const Value* vv = get(array->descriptor.items, "Vrtc");
  const auto* hs = hv ? hv->as<Value::UnitFloats>() : nullptr;
  const auto* vs = vv ? vv->as<Value::UnitFloats>() : nullptr;
  if (!hs || !vs) return std::nullopt;
  return MeshPoints{hs->values, vs->values};
}

// Corners run around the quad, so in a parallelogram corners 0 and 2 add up to the same point as 1
// and 3. For (0,0), (100,0), (110,50), (10,50) the x test is 0 + 110 - 100 - 10 = 0.
bool is_parallelogram(const Corners& c) {
  double most = 0;
  for (const double v : c) most = std::max(most, std::abs(v));
  // The tolerance grows with the largest coordinate, and the added 1 keeps it above zero when the
  // coordinates are all near zero.
  const double tol = (most + 1) * 1e-6;
  return std::abs(c[0] + c[4] - c[2] - c[6]) <= tol && std::abs(c[1] + c[5] - c[3] - c[7]) <= tol;
}

// Maps the top left, top right and bottom left of the frame onto corners 0, 1 and 3. Corner 2 does
// not enter, so it is met only when the quad is a parallelogram. Frame {0, 0, 200, 100} with
// corners (10,20), (110,20), (110,70), (10,70) gives a = 100 / 200 = 0.5, d = 50 / 100 = 0.5, e =
// 10 and f = 20.
std::optional<Affine> corners_affine(const Corners& c, const Frame& frame) {
  if (!all_finite(frame) || !all_finite(c)) return std::nullopt;
  const double w = frame[2] - frame[0], h = frame[3] - frame[1];
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  const double a = (c[2] - c[0]) / w, b = (c[3] - c[1]) / w;
  const double cc = (c[6] - c[0]) / h, d = (c[7] - c[1]) / h;
  // Taking off the mapped frame origin makes the map right for frames that do not start at 0, 0,
  // as mesh boxes may.
  const double e = c[0] - frame[0] * a - frame[1] * cc, f = c[1] - frame[0] * b - frame[1] * d;
  Affine out;
  const double m[6] = {a, b, cc, d, e, f};
  // Finite input can still overflow in the divisions and products, so the coefficients are tested
  // again.
  if (!all_finite(m)) return std::nullopt;
  std::copy(std::begin(m), std::end(m), out.m);
  return out;
}

// A parallelogram yields nothing because the affine map already covers it. The negated comparisons
// refuse a NaN size as well.
std::optional<Homography> corners_perspective(const Corners& corners, double width, double height) {
  if (is_parallelogram(corners) || !(width > 0) || !(height > 0)) return std::nullopt;
  return Homography::rect_to_quad(0, 0, width, height, corners);
}

// A custom warp with a mesh of 16 points is placed by the bounding box of those points. Other
// warps, and meshes whose box is too thin or not finite, use the source size.
Frame placed_frame(const std::optional<Warp>& warp, double width, double height) {
  const Frame plain = {0, 0, width, height};
  if (!warp || warp->style != corvanthel_geom::warp::WarpStyle::Custom || !warp->mesh ||
      warp->mesh->points.size() != 16)
    return plain;
  Frame box = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const auto& p : warp->mesh->points) {
    box[0] = std::min(box[0], p.x);
    box[1] = std::min(box[1], p.y);
    box[2] = std::max(box[2], p.x);
    box[3] = std::max(box[3], p.y);
  }
  return usable_box(box).value_or(plain);
}

// Works on the stored points whatever their number, so it can give a box where placed_frame would
// fall back to the plain size. Lists of unequal length are read up to the shorter one, and an
// empty list ends as nothing in usable_box.
std::optional<Frame> stored_mesh_box(Items items) {
  const auto points = detail::stored_mesh_points(items);
  if (!points) return std::nullopt;
  const std::size_t n = std::min(points->xs.size(), points->ys.size());
  // Comparisons with NaN are false, so NaN values leave the box as it is.
  Frame box = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (std::size_t i = 0; i < n; ++i) {
    const double x = points->xs[i], y = points->ys[i];
    if (x < box[0]) box[0] = x;
    if (x > box[2]) box[2] = x;
    if (y < box[1]) box[1] = y;
    if (y > box[3]) box[3] = y;
  }
  return usable_box(box);
}

// The identifier and the placement fail separately: once the descriptor reads, the identifier is
// returned even if the map falls back to identity.
std::pair<std::string, Affine> parse_smart(const BlockKey& key,
                                           std::span<const std::uint8_t> data) {
  const auto desc = detail::smart_desc(key, data);
  if (!desc) return {std::string(), Affine::identity()};
  std::string id;
  if (const Value* idnt = get(desc->items, "Idnt"))
    if (const auto* text = idnt->as<Value::Text>()) id = text->text.to_string_lossy();
  const Value* trnf = get(desc->items, "Trnf");
  const Descriptor* size = object_value(desc->items, "Sz  ");
  if (!size || !trnf || !trnf->as<Value::List>()) return {std::move(id), Affine::identity()};
  const auto corners = eight(numbers_of(trnf));
  const double width = num(get(size->items, "Wdth")).value_or(0);
  const double height = num(get(size->items, "Hght")).value_or(0);
  if (!corners || !(width > 0) || !(height > 0)) return {std::move(id), Affine::identity()};
  // The warp as `parse_placed_warp` reads it, from the descriptor already at hand.
  const Descriptor* stored = object_value(desc->items, "warp");
  std::optional<Warp> warp;
  if (stored)
    if (auto read = warp_of(*stored); auto* w = std::get_if<Warp>(&read)) warp = std::move(*w);
  std::optional<Frame> frame;
  // For a custom style the box of the stored mesh comes first, then the box of the parsed mesh,
  // and last the size from "Sz  ".
  if (warp && warp->style == corvanthel_geom::warp::WarpStyle::Custom)
    frame = stored_mesh_box(stored->items);
  if (!frame) frame = placed_frame(warp, width, height);
  return {std::move(id), corners_affine(*corners, *frame).value_or(Affine::identity())};
}

std::optional<Homography> parse_smart_perspective(const BlockKey& key,
                                                  std::span<const std::uint8_t> data) {
  const auto desc = detail::smart_desc(key, data);
  if (!desc) return std::nullopt;
  const Descriptor* size = object_value(desc->items, "Sz  ");
  if (!size) return std::nullopt;
  const auto width = num(get(size->items, "Wdth")), height = num(get(size->items, "Hght"));
  if (!width || !height) return std::nullopt;
  std::optional<Corners> corners;
  // The quad in "nonAffineTransform" takes precedence, and "Trnf" is used when that one is
  // missing, of the wrong length or not finite.
  for (const char* k : {"nonAffineTransform", "Trnf"}) {
    corners = eight(numbers_of(get(desc->items, k)));
    if (corners && all_finite(*corners)) break;
    // Without the reset, eight numbers that are not finite would survive the last round and pass
    // the test after the loop.
    corners.reset();
  }
  if (!corners) return std::nullopt;
  return corners_perspective(*corners, *width, *height);
}

// Reads the fixed start of the record: the length n of the identifier at byte 8, its text from
// byte 9, the corners from 25 + n and the end at 89 + n. With n = 36 the corners start at byte 61
// and the record ends at 125.
std::optional<PlacedRecord> plld_record(std::span<const std::uint8_t> data) {
  if (data.size() < 9 || std::memcmp(data.data(), "plcL", 4) != 0) return std::nullopt;
  const std::size_t n = data[8];
  // Covers the identifier and the eight 8-byte corners, so the reads below need no tests of their
  // own.
  if (data.size() < 89 + n) return std::nullopt;
  PlacedRecord out;
  out.unique_id = corvanthel_base::utf8_lossy(
      std::string_view(reinterpret_cast<const char*>(data.data()) + 9, n));
  for (std::size_t i = 0; i < 8; ++i) out.corners[i] = read_f64(data.data() + 25 + n + 8 * i);
  if (!all_finite(out.corners)) return std::nullopt;
  // Tells parse_plld_warp where the bytes of the warp begin.
  out.consumed = 89 + n;
  return out;
}

PlacedTransform plld_transform(const Corners& c, std::optional<std::pair<double, double>> size,
                               const std::optional<Warp>& warp) {
  // Without a known size the lengths of the top and left edges stand in: a top edge from (0,0) to
  // (30,40) gives a width of 50.
  const auto [width, height] = size.value_or(
      std::pair{std::hypot(c[2] - c[0], c[3] - c[1]), std::hypot(c[6] - c[0], c[7] - c[1])});
  PlacedTransform out;
  Frame frame = {0, 0, width, height};
  if (!is_parallelogram(c) && width > 0 && height > 0)
    out.perspective = Homography::rect_to_quad(0, 0, width, height, c);
  // A mesh box replaces the frame only when there is no projective map. With one, the affine map
  // is taken from the same plain rectangle as the projective one, so that both start from the same
  // source area.
  if (!out.perspective) frame = placed_frame(warp, width, height);
  // A frame without area or corners that are not finite give the identity.
  out.affine = corners_affine(c, frame).value_or(Affine::identity());
  return out;
}

}  // namespace corvanthel_io::blocks
