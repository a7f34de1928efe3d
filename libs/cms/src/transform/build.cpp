// Transform construction: linking two profiles, black points, fast cores and the white fix.
#include "corvanthel_cms/transform.hpp"

#include <fmt/format.h>

#include <cmath>

#include "numeric.hpp"
#include "transform/core.hpp"

namespace corvanthel_cms {

// Compares a reduced key: ASCII letters are lowered and everything but ASCII letters and digits is
// dropped, so "Relative Colorimetric" and "relative-colorimetric" both become
// "relativecolorimetric". A key that matches no name, the empty one included, gives nullopt.
std::optional<Intent> parse_intent(std::string_view text) {
  std::string key;
  for (char ch : text) {
    char c = ch;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key.push_back(c);
  }
  if (key == "0" || key == "perceptual") return Intent::Perceptual;
  if (key == "1" || key == "relative" || key == "colorimetric" || key == "relativecolorimetric") {
    return Intent::RelativeColorimetric;
  }
  if (key == "2" || key == "saturation") return Intent::Saturation;
  if (key == "3" || key == "absolute" || key == "absolutecolorimetric") {
    return Intent::AbsoluteColorimetric;
  }
  return std::nullopt;
}

}  // namespace corvanthel_cms

namespace corvanthel_cms::transform {

using pipeline::Pipeline;
using pipeline::Stage;
using profile::ColorSpace;
using profile::Pcs;
using profile::Profile;
using profile::ProfileClass;

namespace {

constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

corvanthel_base::Expected<void, CmsError> check_class(const Profile& p) {
  const bool special = p.class_.is<ProfileClass::DeviceLink>() ||
                       p.class_.is<ProfileClass::Abstract>() ||
                       p.class_.is<ProfileClass::NamedColor>();
  if (special && !p.color_space.is<ColorSpace::Lab>()) {
    return std::unexpected(CmsError::unsupported(fmt::format(
        "{} profiles cannot be used as a source or destination", profile::to_string(p.class_))));
  }
  return {};
}

// The white used for absolute scaling. Display profiles below version 4 count as D50 whatever
// white point they carry, so linking two of them gives scales of 1 and no joint matrix.
profile::Xyz media_white(const Profile& p) {
  if (p.version_major < 4 && p.class_.is<ProfileClass::Display>()) {
    return {kD50[0], kD50[1], kD50[2]};
  }
  return p.white_point;
}

// The curve at x for the shaper tables: 64-bit rules, the table rule on the 32-bit input.
float shaper_value(const curve::Curve& c, double x) {
  if (const auto* t = std::get_if<curve::Curve::Table>(&c.value)) {
    return curve::table_eval(t->samples, static_cast<float>(x));
  }
  return static_cast<float>(c.eval64(x));
}

}  // namespace

// Full signal for additive spaces and no ink for CMY and CMYK. For other spaces nullopt makes
// `with_options` bake without a white fix.
std::optional<std::vector<float>> device_white(const ColorSpace& space) {
  // Lab device values are in the version 4 encoding, where a = b = 0 is 128/255.
  if (space.is<ColorSpace::Lab>())
    return std::vector<float>{1.0f, 128.0f / 255.0f, 128.0f / 255.0f};
  if (space.is<ColorSpace::Rgb>()) return std::vector<float>{1.0f, 1.0f, 1.0f};
  if (space.is<ColorSpace::Gray>()) return std::vector<float>{1.0f};
  if (space.is<ColorSpace::Cmyk>()) return std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f};
  if (space.is<ColorSpace::Cmy>()) return std::vector<float>{0.0f, 0.0f, 0.0f};
  return std::nullopt;
}

// Finds the luminance Y of the profile's darkest colour, on a scale where white is 1, by choosing
// a black device value and running it through the device-to-PCS stages. The result lies in 0 to
// 0.5, which `link_stages` relies on when it divides by 1 minus this value.
corvanthel_base::Expected<double, CmsError> black_point(const Profile& p, Intent intent) {
  if (p.color_space.is<ColorSpace::Xyz>() || p.color_space.is<ColorSpace::Lab>()) return 0.0;
  const bool has_a2b = p.a2b[0] || p.a2b[1] || p.a2b[2];
  // Needs a device-to-PCS table as well as version 4: a matrix profile of version 4 goes on to the
  // evaluation below, even for these two intents.
  if (has_a2b && p.version_major >= 4 &&
      (intent == Intent::Perceptual || intent == Intent::Saturation)) {
    return 0.0034731;
  }
  auto d = p.device_to_pcs(intent);
  if (!d) return std::unexpected(d.error());
  const std::size_t channels = p.color_space.channels();
  std::array<float, 16> black{};
  // RGB, gray and profiles without tables keep the all-zero device value as black. Other spaces,
  // such as CMYK, have to ask the profile which device value it gives for black.
  if (!(p.color_space.is<ColorSpace::Rgb>() || p.color_space.is<ColorSpace::Gray>() || !has_a2b)) {
    auto e = p.pcs_to_device(intent == Intent::Saturation ? Intent::Saturation
                                                          : Intent::RelativeColorimetric);
    if (!e) {
      // Without a usable PCS-to-device direction the last channel alone is set to full, which for
      // CMYK means 0, 0, 0, 1. The error is dropped on purpose here, as this estimate replaces it.
      if (channels > 0) black[std::min<std::size_t>(channels, 16) - 1] = 1.0f;
    } else {
      Pipeline pe;
      // The query colour is Lab 0, 0, 0, so a profile connected through XYZ needs this conversion
      // in front of its own stages.
      if (e->second == Pcs::Xyz) pe.stages.emplace_back(Stage::LabToXyz{});
      pe.stages.insert(pe.stages.end(), e->first.begin(), e->first.end());
      pe.inputs = 3;
      pe.outputs = std::min<std::size_t>(pipeline::walk_outputs(pe.stages, 3), 16);
      std::array<float, 16> lab{};
      std::array<float, 16> out{};
      pe.eval(lab, out);
      for (std::size_t i = 0; i < channels && i < 16; ++i) black[i] = out[i];
    }
  }
  Pipeline pd;
  pd.stages = std::move(d->first);
  pd.inputs = std::min<std::size_t>(channels, 16);
  pd.outputs = std::min<std::size_t>(pipeline::walk_outputs(pd.stages, pd.inputs), 16);
  std::array<float, 16> pcs{};
  pd.eval(black, pcs);
  double y;
  if (d->second == Pcs::Lab) {
    const double f = (static_cast<double>(pcs[0]) + 16.0) / 116.0;
    const double f3 = f * f * f;
    // L* to Y, with the linear branch for dark colours. L* = 5 gives f = 21 / 116 = 0.181 and f3 =
    // 0.0059, below the threshold, so y = 5 / 903.3 = 0.0055. L* = 50 gives f = 0.569 and y = f3 =
    // 0.184.
    y = f3 > 0.008856451679035631 ? f3 : (116.0 * f - 16.0) / 903.2962962962963;
  } else {
    y = pcs[1];
  }
  if (!(y > 0.0)) y = 0.0;  // NaN counts as 0
  // The cap keeps 1 - s at 0.5 or more in the black-point scaling, so those divisions can neither
  // hit zero nor change sign.
  if (y > 0.5) y = 0.5;
  return y;
}

corvanthel_base::Expected<std::vector<Stage>, CmsError> link_stages(const Profile& source,
                                                                    const Profile& destination,
                                                                    Intent intent, bool bpc) {
  if (auto ok = check_class(source); !ok) return std::unexpected(ok.error());
  if (auto ok = check_class(destination); !ok) return std::unexpected(ok.error());
  auto a = source.device_to_pcs(intent);
  if (!a) return std::unexpected(a.error());
  auto b = destination.pcs_to_device(intent);
  if (!b) return std::unexpected(b.error());

  // Correction applied in XYZ between the two profiles. It stays empty when the whites or black
  // points agree to within 1e-6, which spares Lab links a needless trip through XYZ. Absolute
  // colorimetric takes the first branch, so `bpc` has no effect under it.
  std::optional<Stage::Matrix> joint;
  if (intent == Intent::AbsoluteColorimetric) {
    const profile::Xyz ws = media_white(source);
    const profile::Xyz wd = media_white(destination);
    std::array<double, 3> scale{};
    bool unit = true;
    for (int i = 0; i < 3; ++i) {
      scale[i] = ws[i] / wd[i];
      // Written as a negated "less than" so that a NaN scale counts as a difference too.
      if (!(std::abs(scale[i] - 1.0) < 1e-6)) unit = false;
    }
    if (!unit) {
      joint = Stage::Matrix{{scale[0], 0, 0, 0, scale[1], 0, 0, 0, scale[2]}, {0, 0, 0}, 3, 3};
    }
  } else if (bpc) {
    auto ys = black_point(source, intent);
    if (!ys) return std::unexpected(ys.error());
    auto yd = black_point(destination, intent);
    if (!yd) return std::unexpected(yd.error());
    if (!(std::abs(*ys - *yd) < 1e-6)) {
      const double s = *ys, d = *yd;
      const double sx = (0.9642 - d * 0.9642) / (0.9642 - s * 0.9642);
      const double sy = (1.0 - d) / (1.0 - s);
      const double sz = (0.8249 - d * 0.8249) / (0.8249 - s * 0.8249);
      // Scales about D50 white: white maps to itself and source black s to destination black d on
      // each axis. With s = 0.02 and d = 0.01, sy = 0.99 / 0.98 = 1.0102 and the Y offset is
      // -0.0102, so Y = 0.02 becomes 0.0202 - 0.0102 = 0.01 while Y = 1 stays 1.
      joint = Stage::Matrix{{sx, 0, 0, 0, sy, 0, 0, 0, sz},
                            {(1.0 - sx) * 0.9642, 1.0 - sy, (1.0 - sz) * 0.8249},
                            3,
                            3};
    }
  }

  std::vector<Stage> stages = std::move(a->first);
  const Pcs from = a->second, to = b->second;
  // The joint matrix works on XYZ, so a Lab side gets a conversion on its own end: Lab to Lab
  // becomes LabToXyz, Matrix, XyzToLab. Without a joint, equal connection spaces need no stage at
  // all.
  if (joint) {
    if (from == Pcs::Lab) stages.emplace_back(Stage::LabToXyz{});
    stages.emplace_back(std::move(*joint));
    if (to == Pcs::Lab) stages.emplace_back(Stage::XyzToLab{});
  } else if (from == Pcs::Lab && to == Pcs::Xyz) {
    stages.emplace_back(Stage::LabToXyz{});
  } else if (from == Pcs::Xyz && to == Pcs::Lab) {
    stages.emplace_back(Stage::XyzToLab{});
  }
  stages.insert(stages.end(), std::make_move_iterator(b->first.begin()),
                std::make_move_iterator(b->first.end()));
  return stages;
}

// With `count` 0 the tables stay empty, which `eval_fast` takes to mean that inputs go to the
// matrix as they are. `curves` must hold at least `count` entries.
Core::Shaper shaper(std::span<const curve::Curve> curves, std::size_t count,
                    const Stage::Matrix* matrix) {
  Core::Shaper s;
  for (std::size_t c = 0; c < count; ++c) {
    const curve::Curve& cv = curves[c];
    std::array<float, 256> t8{};
    for (std::size_t i = 0; i < 256; ++i) t8[i] = shaper_value(cv, static_cast<double>(i) / 255.0);
    // One entry more than the 4096 segments, because `shaper_lookup` reads entries e and e + 1
    // with e up to 4095.
    std::vector<float> t(4097);
    for (std::size_t i = 0; i < 4096; ++i) t[i] = shaper_value(cv, static_cast<double>(i) / 4096.0);
    t[4096] = static_cast<float>(cv.eval64(1.0));
    s.tables8.push_back(t8);
    s.tables.push_back(std::move(t));
  }
  if (matrix) {
    ShaperMatrix m;
    m.rows = matrix->rows;
    m.cols = matrix->cols;
    for (double v : matrix->coefficients) m.coefficients.push_back(static_cast<float>(v));
    for (double v : matrix->offsets) m.offsets.push_back(static_cast<float>(v));
    s.matrix = std::move(m);
  }
  return s;
}

namespace {

// Device white of the source and the destination, written onto the grid node of source white
// when that node exists; with output tables only for destinations whose device white is all
// ones after the tables (RGB and gray).
struct WhiteFix {
  std::vector<float> source;
  std::vector<float> destination;
  bool with_output_tables = false;
};

// The output tables of trailing inverse curves: curve inverse at (k / 4095)^4.
std::vector<std::vector<float>> inverse_tables(const Stage::InverseCurves& inv) {
  std::vector<std::vector<float>> tables;
  for (const curve::Curve& c : inv.curves) {
    std::vector<float> table(4096);
    for (std::size_t i = 0; i < 4096; ++i) {
      const double r = static_cast<double>(i) / 4095.0;
      // The reader takes the fourth root of a value before indexing, so entries crowd towards
      // zero, where inverse curves tend to be steep. Entry 2048 stands for about 0.0626, so half
      // of the table covers the lowest sixteenth of the range.
      const double x = (r * r) * (r * r);
      double v = c.eval_inverse64(x);
      if (v < 0.0) v = 0.0;
      if (v > 1.0) v = 1.0;
      table[i] = static_cast<float>(v);
    }
    tables.push_back(std::move(table));
  }
  return tables;
}

// Writes destination white onto the node of source white when source white lies on a node.
void fix_white(const WhiteFix& fix, const std::vector<std::size_t>& grid, std::size_t outputs,
               std::vector<float>& data) {
  // Without matching sizes the index arithmetic below would not fit `data`, so nothing is written.
  if (fix.source.size() != grid.size() || fix.destination.size() != outputs) return;
  std::size_t node = 0;
  std::size_t stride = outputs;
  for (std::size_t d = grid.size(); d-- > 0;) {
    const float v = fix.source[d] * static_cast<float>(grid[d] - 1);
    const float r = std::round(v);
    // White between nodes leaves the grid untouched. RGB white on 33 points is node 32 on each
    // axis, the last of the 35937 nodes. Lab white has a = 128 / 255, which lands at 16.06 and
    // returns here.
    if (std::abs(v - r) > 1e-6f) return;
    node += static_cast<std::size_t>(r) * stride;
    stride *= grid[d];
  }
  for (std::size_t k = 0; k < outputs; ++k) data[node + k] = fix.destination[k];
}

// The pipeline sampled on a grid of `points` per input.
clut::Clut sample_grid(const std::vector<Stage>& stages, std::size_t inputs, std::size_t outputs,
                       const WhiteFix* fix) {
  // Points per axis, indexed by the number of inputs; the caller must pass 1 to 4. Three inputs
  // give 33^3 = 35937 nodes and four give 17^4 = 83521.
  static constexpr std::size_t kPoints[5] = {0, 4096, 33, 33, 17};
  const std::vector<std::size_t> grid(inputs, kPoints[inputs]);
  std::size_t nodes = 1;
  for (std::size_t g : grid) nodes *= g;
  const Pipeline sampler{stages, inputs, outputs};
  std::vector<float> data(nodes * outputs);
  std::array<float, 16> in{};
  std::array<float, 16> out{};
  for (std::size_t j = 0; j < nodes; ++j) {
    std::size_t r = j;
    // Splits the node number into one index per axis with the last input varying fastest.
    // `fix_white` builds its strides in the same order, so the two must change together.
    for (std::size_t d = inputs; d-- > 0;) {
      const std::size_t k = r % grid[d];
      r /= grid[d];
      in[d] = static_cast<float>(k) / static_cast<float>(grid[d] - 1);
    }
    sampler.eval(in, out);
    for (std::size_t k = 0; k < outputs; ++k) data[j * outputs + k] = out[k];
  }
  if (fix) fix_white(*fix, grid, outputs, data);
  return clut::Clut(grid, outputs, std::move(data));
}

// The 8-bit grid index tables of a grid of 2 or more inputs.
std::vector<std::array<GridIndex, 256>> grid_index8(const clut::Clut& g) {
  std::vector<std::array<GridIndex, 256>> out;
  for (std::size_t d = 0; d < g.inputs(); ++d) {
    std::array<GridIndex, 256> table{};
    const std::size_t n = g.grid()[d];
    for (std::size_t i = 0; i < 256; ++i) {
      const float p = (static_cast<float>(i) / 255.0f) * static_cast<float>(n - 1);
      std::size_t idx = detail::trunc_index(p);
      // Keeps idx + 1 on the grid. On 33 points byte 255 gives p = 32, which becomes cell 31 with
      // fraction 1 rather than a cell past the end.
      if (idx > n - 2) idx = n - 2;
      // The offset is already multiplied by the axis stride, so adding the offsets of all axes
      // gives the base node's position in the grid data.
      table[i] = {static_cast<std::uint32_t>(idx * g.strides()[d]), p - static_cast<float>(idx)};
    }
    out.push_back(table);
  }
  return out;
}

// Reduces the pipeline to the simplest core that can stand for it and moves trailing inverse
// curves into output tables. Only `copy` is cut down: `pipe` keeps its full stage list, since
// exact float conversion and transforms without a fast core still run it.
Transform bake(Pipeline pipe, Options options, const WhiteFix* fix) {
  pipe.optimize();
  auto baked = std::make_shared<Baked>();
  std::vector<Stage> copy = pipe.stages;
  const std::size_t inputs = pipe.inputs;

  if (!copy.empty()) {
    const auto* inv = copy.back().get_if<Stage::InverseCurves>();
    if (inv && inv->curves.size() == pipe.outputs) {
      baked->output_tables = inverse_tables(*inv);
      for (const std::vector<float>& t : *baked->output_tables) {
        std::vector<float> steps(2 * 4095);
        for (std::size_t k = 0; k < 4095; ++k) {
          steps[2 * k] = t[k];
          steps[2 * k + 1] = t[k + 1] - t[k];
        }
        baked->output_steps.push_back(std::move(steps));
      }
      copy.pop_back();
      // A clamp just before the inverse curves is redundant once they are tables, as the table
      // read limits its input to 0 to 1 itself.
      if (!copy.empty() && copy.back().is<Stage::Clamp>()) copy.pop_back();
    }
  }
  const std::size_t outputs = pipeline::walk_outputs(copy, inputs);
  // With output tables the grid holds values from before those tables, so a device white such as
  // CMYK's 0, 0, 0, 0 does not belong in it. The fix then survives only if its flag allows it.
  if (fix && baked->output_tables && !fix->with_output_tables) fix = nullptr;

  const auto curves_of = [&](const Stage& s) -> const Stage::Curves* {
    const auto* c = s.get_if<Stage::Curves>();
    // A core has one table per input, so a curve stage of another size does not qualify.
    return c && c->curves.size() == inputs ? c : nullptr;
  };
  bool has_clut = false;
  for (const Stage& s : copy) has_clut |= s.is<Stage::Clut>();

  Core& core = baked->core;
  // Curves and matrix forms are tried first because they need no grid sampling. An empty list
  // becomes a Shaper that copies its inputs. A longer list is sampled only if it contains a Clut
  // stage; otherwise it falls to None and runs as a pipeline.
  if (copy.empty()) {
    core.value = Core::Shaper{};
  } else if (copy.size() == 1 && curves_of(copy[0])) {
    core.value = shaper(curves_of(copy[0])->curves, inputs, nullptr);
  } else if (copy.size() == 1 && copy[0].is<Stage::Matrix>()) {
    core.value = shaper({}, 0, copy[0].get_if<Stage::Matrix>());
  } else if (copy.size() == 2 && curves_of(copy[0]) && copy[1].is<Stage::Matrix>()) {
    core.value = shaper(curves_of(copy[0])->curves, inputs, copy[1].get_if<Stage::Matrix>());
  } else if (has_clut && inputs >= 1 && inputs <= 4 && outputs >= 1 && outputs <= 15) {
    core.value = Core::Clut{sample_grid(copy, inputs, outputs, fix)};
  } else {
    core.value = Core::None{};
  }
  if (const auto* c = std::get_if<Core::Clut>(&core.value); c && c->clut.inputs() >= 2) {
    baked->grid_index8 = grid_index8(c->clut);
  }
  // Has to come after the core, the index tables and the output tables are filled in, since the
  // choice is made from `baked`. From the next line on it is shared as const.
  baked->kernel8 = choose_kernel8(*baked, inputs, pipe.outputs);
  return TransformAccess::make(std::move(pipe), std::move(baked), options);
}

}  // namespace

Transform Transform::from_pipeline(Pipeline pipe, Options options) {
  return bake(std::move(pipe), options, nullptr);
}

corvanthel_base::Expected<Transform, CmsError> Transform::with_options(const Profile& source,
                                                                       const Profile& destination,
                                                                       Options options) {
  auto stages = link_stages(source, destination, options.intent, options.bpc);
  if (!stages) return std::unexpected(stages.error());
  Pipeline pipe;
  pipe.inputs = source.color_space.channels();
  // Must be computed before the stages are moved into `pipe`.
  pipe.outputs = pipeline::walk_outputs(*stages, pipe.inputs);
  pipe.stages = std::move(*stages);

  // White fix, except under absolute colorimetric: the grid node of source white holds
  // destination white exactly.
  const auto ws = device_white(source.color_space);
  const auto wd = device_white(destination.color_space);
  // Absolute colorimetric keeps the difference between the two whites, so forcing source white
  // onto destination white would erase it.
  if (options.intent == Intent::AbsoluteColorimetric || !ws || !wd) {
    return bake(std::move(pipe), options, nullptr);
  }
  const WhiteFix fix{*ws, *wd,
                     destination.color_space.is<ColorSpace::Rgb>() ||
                         destination.color_space.is<ColorSpace::Gray>()};
  // `fix` is a local; `bake` uses the pointer only while it samples the grid and does not keep it.
  return bake(std::move(pipe), options, &fix);
}

// Joins two links, source to proof and proof to display, into one pipeline. The caller's intent
// governs only the first; the second is absolute when paper is simulated, so the proof's white
// shows on the display, and relative otherwise.
corvanthel_base::Expected<Transform, CmsError> Transform::proof(const Profile& source,
                                                                const Profile& proof,
                                                                const Profile& display,
                                                                Intent intent, bool bpc,
                                                                bool simulate_paper) {
  auto s1 = link_stages(source, proof, intent, bpc);
  if (!s1) return std::unexpected(s1.error());
  auto s2 = link_stages(
      proof, display, simulate_paper ? Intent::AbsoluteColorimetric : Intent::RelativeColorimetric,
      !simulate_paper && bpc);
  if (!s2) return std::unexpected(s2.error());
  Pipeline pipe;
  pipe.stages = std::move(*s1);
  // Limits the proof device values before the second link reads them, so colours the proof device
  // cannot reach do not carry through.
  pipe.stages.emplace_back(Stage::Clamp{});
  pipe.stages.insert(pipe.stages.end(), std::make_move_iterator(s2->begin()),
                     std::make_move_iterator(s2->end()));
  pipe.inputs = source.color_space.channels();
  pipe.outputs = pipeline::walk_outputs(pipe.stages, pipe.inputs);
  // Bakes without a white fix, so a simulated paper white is not overwritten by display white.
  return from_pipeline(std::move(pipe), Options{intent, bpc, true});
}

}  // namespace corvanthel_cms::transform
