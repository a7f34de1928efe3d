// The colour state's answers for the canvas. The monitors, displays, transforms and gamut checks
// are cached
// process-wide, each cache keyed by everything its values depend on and emptied whole when it
// reaches its limit.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "corvanthel_base/siphash.hpp"
#include "corvanthel_cms/builtin.hpp"
#include "corvanthel_cms/gamut.hpp"
#include "corvanthel_cms/lut3d.hpp"
#include "corvanthel_cms/profile.hpp"
#include "corvanthel_cms/transform.hpp"
#include "corvanthel_doc/document.hpp"
#include "corvanthel_engine/canvas_display.hpp"
#include "corvanthel_engine/display_color.hpp"
#include "corvanthel_engine/displays.hpp"
#include "image/color_convert.hpp"
#include "image/proof_sim.hpp"

namespace corvanthel_engine {

namespace {

namespace cms = corvanthel_cms;
using cms::curve::Curve;
using cms::profile::Profile;
using cms::transform::Transform;
using corvanthel_color::ColorMode;
using display_color::CanvasDisplay;
using TransformPtr = std::shared_ptr<const Transform>;

// A full cache is cleared just before the next store, so 33 entries can be held and the 34th store
// leaves only itself.
constexpr std::size_t kDisplayLimit = 33, kTransformLimit = 33;
// A check of an RGB source holds 33³ floats, one of a CMYK source 17⁴.
constexpr std::size_t kGamutLimit = 9;

// A cache of shared values under one lock, emptied whole once it holds `limit` entries.
template <class Key, class Value>
class Cache {
 public:
  explicit Cache(std::size_t limit) : limit_(limit) {}
  std::size_t size() {
    const std::lock_guard lock(mutex_);
    return map_.size();
  }
  // Returns a copy of the value. The caches below hold shared pointers, so a caller's result stays
  // alive even when another thread's store empties the map. The lock is released between find and
  // store, so two threads that miss together may both build the same value.
  std::optional<Value> find(const Key& key) {
    const std::lock_guard lock(mutex_);
    auto it = map_.find(key);
    if (it == map_.end()) return std::nullopt;
    return it->second;
  }
  void store(const Key& key, Value value) {
    const std::lock_guard lock(mutex_);
    // The test comes before the key is looked up, so storing under a key already present also
    // empties a full map. When two threads built the same key, the later store replaces the
    // earlier one.
    if (map_.size() >= limit_) map_.clear();
    map_.insert_or_assign(key, std::move(value));
  }

 private:
  std::mutex mutex_;
  std::map<Key, Value> map_;
  std::size_t limit_;
};

using DisplayKey = std::tuple<std::size_t, std::uint64_t, std::uint64_t>;
// The cache is created on the first call, and the language makes that first creation thread-safe.
// The key is the index of the document's colour space, the hash of its usable embedded profile or
// 0, and the monitor's hash.
Cache<DisplayKey, std::shared_ptr<const CanvasDisplay>>& display_cache() {
  static Cache<DisplayKey, std::shared_ptr<const CanvasDisplay>> cache(kDisplayLimit);
  return cache;
}
// (source hash, monitor hash, proof key: present, proof hash, bpc, intent, paper).
using TransformKey = std::tuple<std::uint64_t, std::uint64_t, bool, std::uint64_t, bool,
                                std::uint8_t, bool>;
Cache<TransformKey, TransformPtr>& transform_cache() {
  static Cache<TransformKey, TransformPtr> cache(kTransformLimit);
  return cache;
}
// (source hash, destination hash).
using GamutKey = std::pair<std::uint64_t, std::uint64_t>;
using GamutPtr = std::shared_ptr<const cms::gamut::GamutCheck>;
Cache<GamutKey, GamutPtr>& gamut_cache() {
  static Cache<GamutKey, GamutPtr> cache(kGamutLimit);
  return cache;
}

// Selects the test colours of moves_colours: a single-channel document is checked along the grey
// ramp instead of the colour grid.
bool gray_mode(ColorMode mode) {
  return mode == ColorMode::Bitmap || mode == ColorMode::Grayscale || mode == ColorMode::Duotone;
}

// Whether a tone curve maps every value to itself.
bool linear_curve(const Curve& c) {
  if (std::holds_alternative<Curve::Identity>(c.value)) return true;
  if (const auto* g = std::get_if<Curve::Gamma>(&c.value))
    return std::abs(g->exponent - 1.0) <= 1e-9;
  // Kind 0 is the plain power curve, so its exponent alone decides. Other kinds count as not
  // linear, even if their parameters happen to describe the identity.
  if (const auto* p = std::get_if<Curve::Parametric>(&c.value))
    return p->kind == 0 && std::abs(p->params[0] - 1.0) <= 1e-9;
  const auto& samples = std::get<Curve::Table>(c.value).samples;
  // One sample or none gives no ramp to compare with, and last would be 0 or wrap around.
  if (samples.size() < 2) return false;
  const double last = double(samples.size() - 1);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Sample i must lie within one 16-bit step of i / last: a table of three samples has to read
    // about 0, 0.5 and 1.
    if (std::abs(double(samples[i]) - double(i) / last) > 1.0 / 65535.0) return false;
  }
  return true;
}

// A matrix/TRC RGB profile without lookup tables whose three curves are linear.
bool linear_rgb(const Profile& p) {
  if (!std::holds_alternative<cms::profile::ColorSpace::Rgb>(p.color_space.value)) return false;
  // Both the matrix and the curves must be present, and a single filled a2b slot rules the profile
  // out, because the curves then no longer describe it alone.
  if (!p.colorant_matrix || !p.rgb_trc) return false;
  for (const auto& lut : p.a2b)
    if (lut) return false;
  return std::all_of(p.rgb_trc->begin(), p.rgb_trc->end(), linear_curve);
}

// `p` with the sRGB curve on all three channels and freshly encoded bytes.
ProfilePtr srgb_encoded(const Profile& p) {
  Profile copy = p.clone();
  // The parameters are exponent, scale, offset, slope of the straight part and the point where the
  // two parts meet. Scale and offset add up to 1, so an input of 1 still gives 1.
  const Curve srgb = Curve::parametric(
      3, {2.4, 0.9478672985781991, 0.05213270142180095, 0.07739938080495357, 0.04045, 0.0, 0.0});
  copy.rgb_trc = std::array<Curve, 3>{srgb, srgb, srgb};
  copy.description = copy.description + " (sRGB-encoded)";
  // The cloned bytes still describe the old curves, so they are dropped before the changed profile
  // is encoded again.
  copy.bytes = {};
  return std::make_shared<const Profile>(std::move(copy).with_encoded_bytes());
}

// Whether the transform moves some test colour by more than 1/510 in one of its first three
// output channels: 33 greys for grey documents, the 9 × 9 × 9 grid of eighths for the others.
bool moves_colours(const Transform& t, bool grays) {
  const std::size_t in = t.in_channels(), out = t.out_channels();
  // At least three entries each, since the grid below writes src[0] to src[2] whatever the channel
  // count. The evaluation still sees only the real channels, and a fourth input channel stays 0
  // throughout.
  std::vector<float> src(std::max<std::size_t>(in, 3), 0.0f), dst(std::max<std::size_t>(out, 3));
  const auto differs = [&] {
    t.eval_fast(std::span(src.data(), in), std::span(dst.data(), out));
    for (std::size_t c = 0; c < std::min<std::size_t>(3, out); ++c) {
      // With fewer inputs than outputs the last input is reused: a grey value of 0.5 going to
      // three outputs is expected as 0.5 in each of them. The tolerance, 1/510, is half an 8-bit
      // step.
      const float expected = src[std::min(c, in - 1)];
      if (std::abs(dst[c] - expected) > 1.0f / 510.0f) return true;
    }
    return false;
  };
  if (grays) {
    for (int k = 0; k <= 32; ++k) {
      std::fill(src.begin(), src.end(), float(k) / 32.0f);
      if (differs()) return true;
    }
    return false;
  }
  for (int b = 0; b <= 8; ++b)
    for (int g = 0; g <= 8; ++g)
      for (int r = 0; r <= 8; ++r) {
        src[0] = float(r) / 8.0f;
        src[1] = float(g) / 8.0f;
        src[2] = float(b) / 8.0f;
        if (differs()) return true;
      }
  return false;
}

// Flags are passed here as well and feed one byte, 0 or 1.
void feed8(corvanthel_base::SipHasher& h, std::uint8_t v) { h.write(std::span(&v, 1)); }
void feed32(corvanthel_base::SipHasher& h, std::uint32_t v) {
  // The bytes are laid out lowest first by hand, so the hash does not depend on the machine's byte
  // order.
  const std::array<std::uint8_t, 4> b{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                      std::uint8_t(v >> 24)};
  h.write(b);
}

// The transform key, the proof transform, the signature and the gamut check all take the profile
// from here, so they agree on the fallback when the setup names none. The reference may point into
// `proof`, which must outlive its use.
const Profile& proof_profile(const ProofView& proof) {
  return proof.setup.profile ? *proof.setup.profile
                             : cms::builtin::profile(cms::builtin::Builtin::CoatedCmyk);
}

}  // namespace

namespace canvas_color {

std::size_t cached_canvas_displays() { return display_cache().size(); }
std::size_t cached_display_transforms() { return transform_cache().size(); }
std::size_t cached_gamut_checks() { return gamut_cache().size(); }

Result<GamutPtr> gamut_check_for(const Profile& source, const Profile& destination) {
  // The order matters: the same two profiles swapped make another entry. The warning threshold is
  // not part of the key, because canvas_lut_with compares it with the result afterwards. A failed
  // creation is not stored, so the next call tries again.
  const GamutKey key{source.content_hash(), destination.content_hash()};
  if (auto hit = gamut_cache().find(key)) return *hit;
  auto check = cms::gamut::GamutCheck::create(source, destination, 0.0f);
  if (!check) return std::unexpected(color_cmds::cms_err(check.error()));
  GamutPtr shared = std::make_shared<const cms::gamut::GamutCheck>(std::move(*check));
  gamut_cache().store(key, shared);
  return shared;
}

ProfilePtr monitor_profile(const ColorState& state, std::optional<std::uint32_t> display,
                           const DisplayState* displays) {
  // Displays handed in by the caller take the place of the state's own; the settings come from the
  // state either way.
  return (displays != nullptr ? *displays : state.displays).monitor_profile(state.settings, display);
}

Result<std::shared_ptr<const CanvasDisplay>> canvas_display_for(
    const ColorState& state, const corvanthel_doc::Document& doc,
    std::optional<std::uint32_t> display, const DisplayState* displays) {
  const cms::profile::ColorSpace expected = color_cmds::space_of(doc.mode);
  // Stays 0 when the document has no profile, one that does not parse, or one of another colour
  // space than its mode. Such documents share an entry per colour space and monitor, which is why
  // the key also carries the space's index.
  std::uint64_t doc_hash = 0;
  if (doc.icc_profile) {
    auto parsed = color_cmds::profile_from_bytes(doc.icc_profile);
    if (parsed && (*parsed)->color_space == expected) doc_hash = (*parsed)->content_hash();
  }
  const ProfilePtr monitor = monitor_profile(state, display, displays);
  const std::uint64_t monitor_hash = monitor->content_hash();
  const DisplayKey key{expected.value.index(), doc_hash, monitor_hash};
  if (auto hit = display_cache().find(key)) return *hit;

  auto made = std::make_shared<CanvasDisplay>();
  made->monitor = monitor;
  made->source = color_cmds::composite_profile(doc);
  // A linear source is swapped for its sRGB-encoded twin, and the flag records it. The hash below
  // is taken after the swap, so the transform, both signatures and the later cache keys describe
  // the encoded profile.
  if (linear_rgb(*made->source)) {
    made->source = srgb_encoded(*made->source);
    made->linear = true;
  }
  const std::uint64_t source_hash = made->source->content_hash();
  if (source_hash != monitor_hash) {
    auto t = Transform::with_options(*made->source, *monitor, cms::transform::kFixedOptions);
    if (!t) return std::unexpected(color_cmds::cms_err(t.error()));
    // The transform is kept only if it moves a test colour noticeably; one that turns 0.5 into
    // 0.501 and does no worse elsewhere is dropped. A null transform means the colours can go to
    // the monitor unchanged, as when both hashes are equal.
    if (moves_colours(*t, gray_mode(doc.mode)))
      made->transform = std::make_shared<const Transform>(std::move(*t));
  }
  // The whole signature covers source, monitor, linear flag and presence of a transform; the
  // source signature leaves the monitor out, so it stays the same when only the display changes.
  corvanthel_base::SipHasher whole(0, 0), source(0, 0);
  whole.write_u64_le(source_hash);
  whole.write_u64_le(monitor_hash);
  feed8(whole, made->linear);
  feed8(whole, made->transform != nullptr);
  source.write_u64_le(source_hash);
  feed8(source, made->linear);
  made->signature = whole.finish();
  made->source_signature = source.finish();
  std::shared_ptr<const CanvasDisplay> shared = std::move(made);
  display_cache().store(key, shared);
  return shared;
}

Result<TransformPtr> display_transform_for(const ColorState& state,
                                           const corvanthel_doc::Document& doc,
                                           std::optional<std::uint32_t> display,
                                           const ProofView& proof, const DisplayState* displays) {
  auto cd = canvas_display_for(state, doc, display, displays);
  if (!cd) return std::unexpected(std::move(cd.error()));
  // These references stay valid because `cd` shares ownership of the display, even if the cache is
  // emptied meanwhile.
  const Profile& source = *(*cd)->source;
  const Profile& monitor = *(*cd)->monitor;
  const ProofSetup& s = proof.setup;
  const bool proofing = proof.proof_colors;
  // With proofing off, the proof fields are set to fixed values, so changing an inactive proof
  // setup still finds the same entry.
  const TransformKey key{source.content_hash(),
                         monitor.content_hash(),
                         proofing,
                         proofing ? proof_profile(proof).content_hash() : 0,
                         proofing && s.bpc,
                         proofing ? s.intent : std::uint8_t(0),
                         proofing && s.simulate_paper};
  if (auto hit = transform_cache().find(key)) return *hit;
  // A transform is built even where the canvas display left its own null, so success always yields
  // one. An intent above 3 is built as 3.
  auto built =
      proofing ? Transform::proof(source, proof_profile(proof), monitor,
                                  cms::Intent(std::min<std::uint8_t>(s.intent, 3)), s.bpc,
                                  s.simulate_paper)
               : Transform::with_options(source, monitor, cms::transform::kFixedOptions);
  if (!built) return std::unexpected(color_cmds::cms_err(built.error()));
  TransformPtr shared = std::make_shared<const Transform>(std::move(*built));
  transform_cache().store(key, shared);
  return shared;
}

std::uint64_t display_signature_for(const ColorState& state, const corvanthel_doc::Document& doc,
                                    std::optional<std::uint32_t> display, const ProofView& proof,
                                    const DisplayState* displays) {
  corvanthel_base::SipHasher h(0, 0);
  auto cd = canvas_display_for(state, doc, display, displays);
  // A failed display feeds 0 instead of ending the call, so a signature is returned in every case.
  h.write_u64_le(cd ? (*cd)->signature : 0);
  const bool proof_part = proof.proof_colors || proof.gamut_warning;
  // The marker tells an absent proof part from a present one. Proof settings are hashed only while
  // proof colours or the gamut warning is on, so editing an inactive setup leaves the signature
  // alone.
  h.write_u64_le(proof_part ? 1 : 0);
  if (proof_part) {
    feed8(h, proof.proof_colors);
    feed8(h, proof.gamut_warning);
    h.write_u64_le(proof_profile(proof).content_hash());
    h.write_u64_le(proof.setup.intent);
    feed8(h, proof.setup.bpc);
    feed8(h, proof.setup.simulate_paper);
    h.write_u64_le(static_cast<std::uint64_t>(proof.setup.kind.kind));
    if (proof.setup.kind.kind == proof_sim::ProofKind::Kind::WorkingPlate)
      feed8(h, proof.setup.kind.plate);
    // The float's exact bits are fed, so even the smallest change of the threshold gives a
    // different input to the hash.
    feed32(h, std::bit_cast<std::uint32_t>(proof.gamut_threshold));
  }
  const std::optional<proof_sim::HdrPreview> hdr = state.hdr_preview(doc);
  h.write_u64_le(hdr ? 1 : 0);
  if (hdr) {
    h.write_u64_le(1);
    feed8(h, static_cast<std::uint8_t>(hdr->method));
    feed32(h, std::bit_cast<std::uint32_t>(hdr->exposure));
    feed32(h, std::bit_cast<std::uint32_t>(hdr->gamma));
  }
  return h.finish();
}

Result<std::optional<std::vector<std::uint8_t>>> canvas_lut_with(
    const ColorState& state, const corvanthel_doc::Document& doc, std::size_t grid,
    bool preview_32, std::optional<std::uint32_t> display, const ProofView& proof,
    const DisplayState* displays) {
  auto cd = canvas_display_for(state, doc, display, displays);
  if (!cd) return std::unexpected(std::move(cd.error()));
  // At least two points per axis, since grid - 1 is a divisor below.
  grid = std::max<std::size_t>(grid, 2);
  const bool previewing = preview_32 && state.hdr_preview(doc).has_value();
  if (!proof.proof_colors && !proof.gamut_warning && !previewing) {
    // No proof, warning or preview, and no transform either: an empty result tells the caller that
    // no table is needed.
    if (!(*cd)->transform) return std::nullopt;
    return cms::lut3d::Lut3d::from_transform(*(*cd)->transform, grid).to_rgba8();
  }
  auto table = proof_sim::display_lut_with(state, doc, grid, preview_32, display, proof, displays);
  if (!table) return std::unexpected(std::move(table.error()));
  std::vector<std::uint8_t> texels;
  // An empty table is not an error; the plain or proofing transform is then sampled instead.
  if (*table) {
    texels = (*table)->to_rgba8();
  } else {
    auto transform = display_transform_for(state, doc, display, proof, displays);
    if (!transform) return std::unexpected(std::move(transform.error()));
    texels = cms::lut3d::Lut3d::from_transform(**transform, grid).to_rgba8();
  }
  if (!proof.gamut_warning) {
    // From here on alpha carries the gamut warning, so it is cleared when the warning is off.
    for (std::size_t k = 0; k < texels.size() / 4; ++k) texels[4 * k + 3] = 0;
    return texels;
  }
  auto check = gamut_check_for(*(*cd)->source, proof_profile(proof));
  if (!check) return std::unexpected(std::move(check.error()));
  const float last = float(grid - 1);
  for (std::size_t k = 0; k < texels.size() / 4; ++k) {
    // Recovers the grid colour from the texel index, red running fastest and blue slowest. With a
    // grid of 33, texel 1200 is step 12, 3, 1, that is 0.375, 0.09375, 0.03125. This order must
    // match that of the table's texels, or the marks land on other colours.
    const float rgb[3] = {float(k % grid) / last, float((k / grid) % grid) / last,
                          float(k / (grid * grid)) / last};
    // Only a difference above the threshold is marked; one equal to it stays 0.
    texels[4 * k + 3] = (*check)->delta_e(rgb) > proof.gamut_threshold ? 255 : 0;
  }
  return texels;
}

}  // namespace canvas_color
}  // namespace corvanthel_engine
