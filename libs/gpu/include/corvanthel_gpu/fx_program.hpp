// Effect-map programs: every layer effect that needs maps of its own becomes a short list of
// map-kernel draws over the layer's effect region, reading the layer's coverage, its distance
// fields and earlier stages, with the fields it needs, a fingerprint and the scratch targets its
// intermediate stages share. Built on the calling thread from the document's records; no GPU.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "corvanthel_gpu/plan.hpp"

namespace corvanthel_doc::effects {
struct Effect;
}

namespace corvanthel_gpu::fx {

// The distance fields computed from a coverage plane on the CPU, in the CPU compositor's order.
enum class FieldKind : std::uint8_t {
  OutsideHard,
  OutsideSmooth,
  InsideHard,
  Outside,
  InverseOutside,
  Inside,
  LocalOutside,
};

// A distance field as the stages read it: of the coverage, or of the coverage moved by the
// whole-pixel shift (dx, dy) first, nothing moving in from beyond the region, as a moved shadow
// measures its spread. A field of the coverage moved afterwards would differ near the region's
// edge, where the moved coverage comes within the spread of pixels whose source lies outside.
struct FieldKey {
  FieldKind kind = FieldKind::Outside;
  std::int32_t dx = 0, dy = 0;
  friend auto operator<=>(const FieldKey&, const FieldKey&) = default;
};

// What a stage reads: the layer's coverage, a distance field or an earlier stage.
struct MapInput {
  enum class Kind : std::uint8_t { Shape, Field, Stage };
  Kind kind = Kind::Shape;
  std::uint32_t value = 0;      // the field kind or the stage index
  std::int32_t dx = 0, dy = 0;  // the shift of a field's coverage
  [[nodiscard]] static MapInput shape() { return {Kind::Shape, 0}; }
  [[nodiscard]] static MapInput field(FieldKind k, std::int32_t dx = 0, std::int32_t dy = 0) {
    return {Kind::Field, std::uint32_t(k), dx, dy};
  }
  [[nodiscard]] static MapInput stage(std::size_t i) { return {Kind::Stage, std::uint32_t(i)}; }
  [[nodiscard]] FieldKey field_key() const { return {FieldKind(value), dx, dy}; }
  friend bool operator==(const MapInput&, const MapInput&) = default;
};

// One draw of a map kernel.
struct Stage {
  std::optional<std::uint32_t> out;  // the output slot it writes; none: a scratch target
  std::shared_ptr<const corvanthel_doc::Pattern> pattern;  // bound as `pat_tex`
  std::optional<MapInput> a, b, c;                         // `tex_a`, `tex_b`, `layer_tex`
  std::shared_ptr<const std::vector<float>> row;           // lookup row 0
  plan::Vec4 p0{}, p1{}, p3{}, p4{};
  std::int32_t reach = 0;  // pixels the kernel reads around each output pixel
  plan::Kernel kernel = plan::Kernel::MFinish;
};

struct FieldRequest {
  FieldKind kind = FieldKind::Outside;
  std::int32_t reach = 0;
  std::int32_t dx = 0, dy = 0;  // the shift of the coverage it is measured on
  [[nodiscard]] FieldKey key() const { return {kind, dx, dy}; }
  friend bool operator==(const FieldRequest&, const FieldRequest&) = default;
};

struct MapProgram {
  std::vector<Stage> stages;
  std::vector<FieldRequest> fields;
  std::uint64_t key = 0;      // 0 only for the empty program
  std::uint32_t outputs = 0;  // 0 (overlays), 1 (shadows, glows, satin) or 2 (stroke, bevel)

  // How far each stage's output depends on the coverage, given the reach each field is valid to.
  [[nodiscard]] std::vector<std::int32_t> stage_reach(
      const std::map<FieldKey, std::int32_t>& field_reach) const;
};

// The program of one enabled effect. Angles are the document's global light in degrees; the
// origin anchors linked bevel textures.
[[nodiscard]] MapProgram program_with(const corvanthel_doc::effects::Effect& effect,
                                      bool local_coverage,
                                      const std::vector<corvanthel_doc::Pattern>& patterns,
                                      float light_angle, float light_altitude,
                                      std::pair<double, double> origin);

// The largest reach asked for each field by any of the programs.
[[nodiscard]] std::map<FieldKey, std::int32_t> field_reaches(std::span<const MapProgram> programs);

// The scratch slot of each stage (none for output stages): a slot is free again once the last
// stage reading it has been drawn, the most recently freed slot is taken first, and new slots
// are numbered in order.
[[nodiscard]] std::vector<std::optional<std::uint32_t>> scratch_slots(const MapProgram& program);

}  // namespace corvanthel_gpu::fx
