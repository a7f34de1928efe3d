// The proof presets, the 32-bit preview options and the display table that simulates them.
#include "image/proof_sim.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/canvas_display.hpp"
#include "corvanthel_engine/display_color.hpp"
#include "corvanthel_engine/param_read.hpp"
#include "corvanthel_engine/session.hpp"
#include "image/color_convert.hpp"

namespace corvanthel_engine::proof_sim {

namespace {

namespace cms = corvanthel_cms;
namespace json = corvanthel_base::json;
using cms::profile::Profile;
using cms::transform::Transform;

struct ProofSuffix {
  std::string_view suffix;
  ProofKind kind;
};

using K = ProofKind::Kind;
// Row order matters: the menu commands pick rows 1 to 8 by index through run_preset, while from_id
// searches by suffix and id by kind. The number in a row is the plate index, which tells the four
// WorkingPlate rows apart.
constexpr std::array<ProofSuffix, 9> kProofSuffixes = {{
    {"profile", {K::Profile, 0}},
    {"workingCyanPlate", {K::WorkingPlate, 0}},
    {"workingMagentaPlate", {K::WorkingPlate, 1}},
    {"workingYellowPlate", {K::WorkingPlate, 2}},
    {"workingBlackPlate", {K::WorkingPlate, 3}},
    {"workingCmyPlate", {K::WorkingCmyPlate, 0}},
    {"legacyMacintoshRgb", {K::LegacyMacintoshRgb, 0}},
    {"colorBlindnessProtanopia", {K::ColorBlindnessProtanopia, 0}},
    {"colorBlindnessDeuteranopia", {K::ColorBlindnessDeuteranopia, 0}},
}};

// name() indexes this with the numeric value of HdrPreview::Method, so the order here has to
// follow that enum.
constexpr std::string_view kMethodNames[] = {"exposureGamma", "highlightCompression"};
constexpr std::string_view kPreviewId = "view.thirtyTwoBitPreviewOptions";

// One transform's exact pipeline on one colour; a one-channel result fills all three.
Rgb through_exact(const Transform& t, std::span<const float> in) {
  // eval writes out_channels values, so a transform may have four at most; unused slots stay zero.
  // `in` must hold at least in_channels values, and just that many leading ones are passed on, so
  // a one-channel transform sees the first component alone.
  std::array<float, 4> out{};
  t.pipeline().eval(in.first(t.in_channels()), std::span(out.data(), t.out_channels()));
  if (t.out_channels() == 1) return {out[0], out[0], out[0]};
  return {out[0], out[1], out[2]};
}

// Moves the transform out, or turns the colour library's error into an engine error, so that
// display_lut_with can leave through CORVANTHEL_TRY_ASSIGN.
Result<Transform> built_or_error(corvanthel_base::Expected<Transform, cms::CmsError> t) {
  if (!t) return std::unexpected(color_cmds::cms_err(t.error()));
  return std::move(*t);
}

// Falls back to the built-in coated CMYK when the setup names no profile. The reference may point
// at what `proof` holds, so it must not be used after that setup changes.
const Profile& proofing_profile(const ProofView& proof) {
  return proof.setup.profile ? *proof.setup.profile
                             : cms::builtin::profile(cms::builtin::Builtin::CoatedCmyk);
}

// Plate indexes run from 0 to 3, so a plate preview needs four channels. A profile declared as a
// generic four-channel space passes as well as a plain CMYK one.
bool four_inks(const cms::profile::ColorSpace& space) {
  if (std::holds_alternative<cms::profile::ColorSpace::Cmyk>(space.value)) return true;
  const auto* generic = std::get_if<cms::profile::ColorSpace::Color>(&space.value);
  return generic != nullptr && generic->channels == 4;
}

// The per-colour function of one effective kind over the transforms it owns.
struct KindPipeline {
  K kind = K::Profile;
  std::uint8_t plate = 0;
  // Dereferenced without a check: `first` by the enumerators handled below, `second` by the plate
  // and colour-blindness kinds. The switch in display_lut_with must therefore fill the same ones
  // that operator() uses.
  std::optional<Transform> first, second;

  [[nodiscard]] Rgb operator()(const Rgb& c) const {
    switch (kind) {
      case K::Profile: return through_exact(*first, c);
      case K::WorkingPlate:
      case K::WorkingCmyPlate: {
        std::array<float, 4> inks{};
        first->pipeline().eval(std::span(c.data(), first->in_channels()),
                               std::span(inks.data(), first->out_channels()));
        // The chosen ink moves to the black slot and the others go to zero, so the plate is shown
        // in black ink: {0.2, 0.7, 0.1, 0.05} with plate 1 becomes {0, 0, 0, 0.7}. min keeps a
        // plate number above 3 inside the array.
        if (kind == K::WorkingPlate) {
          const float v = inks[std::min<std::size_t>(plate, 3)];
          inks = {0.0f, 0.0f, 0.0f, v};
        } else {
          // Removing black leaves the three colour inks: {0.2, 0.7, 0.1, 0.05} becomes {0.2, 0.7,
          // 0.1, 0}.
          inks[3] = 0.0f;
        }
        return through_exact(*second, inks);
      }
      case K::LegacyMacintoshRgb: return through_exact(*first, legacy_macintosh(c));
      case K::ColorBlindnessProtanopia:
      case K::ColorBlindnessDeuteranopia:
        // dichromat works on encoded sRGB, so the colour goes from the document to sRGB, through
        // the simulation, and from sRGB to the monitor.
        return through_exact(*second, dichromat(through_exact(*first, c), kind == K::ColorBlindnessProtanopia));
    }
    return c;
  }
};


}  // namespace

std::optional<ProofKind> ProofKind::from_id(std::string_view suffix) {
  for (const ProofSuffix& row : kProofSuffixes) {
    if (row.suffix == suffix) return row.kind;
  }
  return std::nullopt;
}

std::string_view ProofKind::id() const {
  // Four rows share the WorkingPlate kind, so the match has to take in the plate too. A value that
  // matches no row answers "profile".
  for (const ProofSuffix& row : kProofSuffixes) {
    if (row.kind == *this) return row.suffix;
  }
  return "profile";
}

std::string_view name(HdrPreview::Method method) {
  return kMethodNames[static_cast<std::size_t>(method)];
}

// The threshold here and the 0.04045 of srgb_decode are one joint seen from both sides (12.92 *
// 0.0031308 is about 0.04045), so the two functions undo each other and have to change as a pair.
float srgb_encode(float x) {
  return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

float srgb_decode(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// max keeps a negative base away from pow, which would give NaN with the exponent 1.8. A channel
// at 0.5 becomes about 0.287 in linear light and about 0.572 encoded, so mid-tones come out
// lighter.
Rgb legacy_macintosh(const Rgb& c) {
  Rgb out{};
  for (std::size_t i = 0; i < 3; ++i)
    out[i] = srgb_encode(std::clamp(std::pow(std::max(c[i], 0.0f), 1.8f), 0.0f, 1.0f));
  return out;
}

Rgb dichromat(const Rgb& srgb, bool protan) {
  // Linear light is squeezed from 0..1 into 0.003974..0.996026, which leaves a small margin at
  // black and white before the matrices.
  double lin[3];
  for (std::size_t i = 0; i < 3; ++i)
    lin[i] = 0.992052 * double(srgb_decode(srgb[i])) + 0.003974;
  const double r = lin[0], g = lin[1], b = lin[2];
  double l = 17.8824 * r + 43.5161 * g + 4.11935 * b;
  double m = 3.45565 * r + 27.1554 * g + 3.86714 * b;
  const double s = 0.0299566 * r + 0.184309 * g + 1.46709 * b;
  // The missing cone response is rebuilt from the two that remain: long from medium and short for
  // protanopia, medium from long and short otherwise. The short response is left as it is in both
  // cases.
  if (protan)
    l = 2.02344 * m - 2.52581 * s;
  else
    m = 0.494207 * l + 1.24827 * s;
  // The way back from cone responses to linear RGB. A rebuilt response can put a channel outside
  // 0..1, hence the clamp before encoding.
  const double out[3] = {0.08094445 * l - 0.13050441 * m + 0.11672107 * s,
                         -0.010248533 * l + 0.05401933 * m - 0.11361471 * s,
                         -0.000365297 * l - 0.0041216146 * m + 0.6935114 * s};
  Rgb encoded{};
  for (std::size_t i = 0; i < 3; ++i)
    encoded[i] = srgb_encode(static_cast<float>(std::clamp(out[i], 0.0, 1.0)));
  return encoded;
}

float preview_coordinate(float v, const HdrPreview& preview) {
  // With v 1, exposure -2 and gamma 2 the steps give 1 decoded, 0.25 scaled, 0.5 curved and about
  // 0.735 encoded. gamma is a divisor and must not be zero; preview_32 stores none below 0.1.
  const float scaled = srgb_decode(v) * std::exp2(preview.exposure);
  const float curved = std::pow(std::max(scaled, 0.0f), 1.0f / preview.gamma);
  return srgb_encode(std::clamp(curved, 0.0f, 1.0f));
}

Result<std::optional<cms::lut3d::Lut3d>> display_lut_with(
    const ColorState& state, const corvanthel_doc::Document& doc, std::size_t n, bool preview,
    std::optional<std::uint32_t> display, const ProofView& proof, const DisplayState* displays) {
  const ProofKind kind = proof.proof_colors ? proof.setup.kind : ProofKind{};
  const std::optional<HdrPreview> hdr = preview ? state.hdr_preview(doc) : std::nullopt;
  // Leaving before the display and the transforms are looked up keeps the ordinary case cheap. A
  // Profile kind that gets past this line has preview options set.
  if (kind.kind == K::Profile && !hdr) return std::nullopt;
  auto cd = canvas_color::canvas_display_for(state, doc, display, displays);
  if (!cd) return std::unexpected(std::move(cd.error()));
  const Profile& source = *(*cd)->source;
  const Profile& monitor = *canvas_color::monitor_profile(state, display, displays);
  const Profile& srgb = cms::builtin::profile(cms::builtin::Builtin::Srgb);
  const cms::transform::Options fixed = cms::transform::kFixedOptions;
  const ProofSetup& setup = proof.setup;
  // The intent is stored as a plain number; one above 3 is read as 3.
  const cms::Intent intent = cms::Intent(std::min<std::uint8_t>(setup.intent, 3));

  KindPipeline pipeline{kind.kind, kind.plate, {}, {}};
  switch (kind.kind) {
    case K::Profile: {
      // With Proof Colors on, the 32-bit preview and the profile proof end up in one table;
      // otherwise the plain source-to-monitor transform follows the preview curve.
      auto t = proof.proof_colors
                   ? Transform::proof(source, proofing_profile(proof), monitor, intent, setup.bpc,
                                      setup.simulate_paper)
                   : Transform::with_options(source, monitor, fixed);
      CORVANTHEL_TRY_ASSIGN(pipeline.first, built_or_error(std::move(t)));
      break;
    }
    case K::WorkingPlate:
    case K::WorkingCmyPlate: {
      const Profile& inks = proofing_profile(proof);
      if (!four_inks(inks.color_space))
        return std::unexpected(EngineError::failed("plate previews need a CMYK proof profile"));
      // The step into the inks follows the proof's own intent and bpc settings. The step from the
      // inks to the monitor just shows the result and uses the fixed options.
      CORVANTHEL_TRY_ASSIGN(pipeline.first,
                            built_or_error(Transform::with_options(source, inks, {intent, setup.bpc, true})));
      CORVANTHEL_TRY_ASSIGN(pipeline.second, built_or_error(Transform::with_options(inks, monitor, fixed)));
      break;
    }
    case K::LegacyMacintoshRgb: {
      // Starts from sRGB and not from the document's profile, because legacy_macintosh takes the
      // document's numbers as they stand and hands back sRGB-encoded ones.
      CORVANTHEL_TRY_ASSIGN(pipeline.first, built_or_error(Transform::with_options(srgb, monitor, fixed)));
      break;
    }
    case K::ColorBlindnessProtanopia:
    case K::ColorBlindnessDeuteranopia: {
      CORVANTHEL_TRY_ASSIGN(pipeline.first, built_or_error(Transform::with_options(source, srgb, fixed)));
      CORVANTHEL_TRY_ASSIGN(pipeline.second, built_or_error(Transform::with_options(srgb, monitor, fixed)));
      break;
    }
  }

  // A single point per axis would make `last` zero and the coordinates 0/0.
  n = std::max<std::size_t>(n, 2);
  cms::lut3d::Lut3d table;
  table.size = n;
  table.data.assign(n * n * n, {0.0f, 0.0f, 0.0f, 1.0f});
  const float last = float(n - 1);
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i) {
        Rgb c{float(i) / last, float(j) / last, float(k) / last};
        // The curve bends the grid coordinate before the pipeline runs, so exposure and gamma act
        // on document values and the proof works on their result.
        if (hdr)
          for (float& v : c) v = preview_coordinate(v, *hdr);
        const Rgb out = pipeline(c);
        // The first component varies fastest: with n = 33, point i = 32, j = 1, k = 0 lands at (0
        // * 33 + 1) * 33 + 32 = 65.
        table.data[(k * n + j) * n + i] = {out[0], out[1], out[2], 1.0f};
      }
  return table;
}

Result<json::Value> set_kind(Session& session, ProofKind kind) {
  const DocState* active = session.active_doc();
  if (active == nullptr) return std::unexpected(EngineError::no_document());
  const bool plates = kind.kind == K::WorkingPlate || kind.kind == K::WorkingCmyPlate;
  ProfilePtr plate_profile;
  // Resolved before the view is touched, so a failure returns with the proof unchanged. The other
  // kinds keep the profile the setup already holds.
  if (plates) {
    CORVANTHEL_TRY_ASSIGN(plate_profile, session.color.resolve("working-cmyk", active->doc.get(), std::nullopt));
  }
  ProofView& view = session.color.proof_mut(active->doc->id);
  if (plates) {
    view.setup.profile = std::move(plate_profile);
    view.setup.profile_id = "working-cmyk";
  }
  view.setup.kind = kind;
  view.proof_colors = true;
  return json::Value(json::Object{{"proof", json::Value(kind.id())},
                                  {"profile", json::Value(proofing_profile(view).description)},
                                  {"proofColors", json::Value(true)}});
}

Result<json::Value> preview_32(Session& session, const json::Value& params, const RunCtx&) {
  const DocState* active = session.active_doc();
  if (active == nullptr) return std::unexpected(EngineError::no_document());
  const auto stored = session.color.hdr_previews.find(active->doc->id);
  // Starting from the stored options lets a call change one value and keep the other two.
  HdrPreview next = stored == session.color.hdr_previews.end() ? HdrPreview{} : stored->second;
  if (auto method = params::read_text(params, decls::kMethod)) {
    if (*method == "highlightCompression")
      next.method = HdrPreview::Method::HighlightCompression;
    else if (*method == "exposureGamma" || *method == "exposureAndGamma")
      next.method = HdrPreview::Method::ExposureGamma;
    else
      return std::unexpected(EngineError::invalid_params(
          std::string(kPreviewId),
          fmt::format("method `{}` (exposureGamma|highlightCompression)", *method)));
  }
  // NaN is ignored because clamp would let it through; an infinite or too large value stops at the
  // limit, so 25 is stored as 20.
  if (auto exposure = params::given_number(params, decls::kExposure); exposure && !std::isnan(*exposure))
    next.exposure = static_cast<float>(std::clamp(*exposure, -20.0, 20.0));
  if (auto gamma = params::given_number(params, decls::kGamma); gamma && !std::isnan(*gamma))
    next.gamma = static_cast<float>(std::clamp(*gamma, 0.1, 9.99));
  // Stored after the method check, so a refused method leaves the earlier options in place.
  session.color.hdr_previews.insert_or_assign(active->doc->id, next);
  return json::Value(json::Object{{"method", json::Value(name(next.method))},
                                  {"exposure", json::Value(double(next.exposure))},
                                  {"gamma", json::Value(double(next.gamma))}});
}

std::optional<std::string> is_32(const Session& session) {
  const DocState* active = session.active_doc();
  if (active == nullptr) return std::string("no document open");
  if (active->doc->depth != corvanthel_color::SampleType::F32)
    return std::string("32-bit Preview Options apply to 32-bit documents");
  return std::nullopt;
}

namespace {

// The row is a template argument because the command table holds a plain function, which has
// nowhere else to keep it.
template <std::size_t Row>
Result<json::Value> run_preset(Session& session, const json::Value&, const RunCtx&) {
  return set_kind(session, kProofSuffixes[Row].kind);
}

}  // namespace

std::vector<CommandSpec> specs() {
  static constexpr std::string_view kProofMenu[] = {"View", "Proof Setup"};
  static constexpr std::string_view kView[] = {"View"};
  const auto preset = [](std::string_view id, std::string_view label, RunFn run) {
    return CommandSpec{id, label, kProofMenu, kDeclared, color_cmds::has_doc, run, std::nullopt,
                       false, {}, decls::kPresetNote};
  };
  return {
      preset("view.proofSetup.workingCyanPlate", "Working Cyan Plate", run_preset<1>),
      preset("view.proofSetup.workingMagentaPlate", "Working Magenta Plate", run_preset<2>),
      preset("view.proofSetup.workingYellowPlate", "Working Yellow Plate", run_preset<3>),
      preset("view.proofSetup.workingBlackPlate", "Working Black Plate", run_preset<4>),
      preset("view.proofSetup.workingCmyPlate", "Working CMY Plate", run_preset<5>),
      preset("view.proofSetup.legacyMacintoshRgb", "Legacy Macintosh RGB", run_preset<6>),
      preset("view.proofSetup.colorBlindnessProtanopia",
             "Color Blindness \u2014 Protanopia-type", run_preset<7>),
      preset("view.proofSetup.colorBlindnessDeuteranopia",
             "Color Blindness \u2014 Deuteranopia-type", run_preset<8>),
      {kPreviewId, "32-bit Preview Options\u2026", kView, kDeclared, is_32, preview_32,
       std::nullopt, false, decls::kPreview32},
  };
}

}  // namespace corvanthel_engine::proof_sim
