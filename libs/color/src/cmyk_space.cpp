/*
 * Supplies the ICC transforms behind CMYK conversion: a process-wide pair built from the built-in
 * CMYK and sRGB profiles, and optional per-profile pairs that a thread can switch to.
 * CmykSpace::for_profile builds or finds a pair, activate_cmyk installs it for the calling thread
 * until the returned Restore ends, and the two detail functions pick the thread's pair before the
 * default one. A null space means "use the default" throughout.
 */
#include "cmyk_space.hpp"

#include <corvanthel_cms/builtin.hpp>

#include <mutex>
#include <optional>
#include <vector>

#include "corvanthel_color/convert.hpp"

namespace corvanthel_color::convert {

using corvanthel_cms::builtin::Builtin;
using corvanthel_cms::profile::Profile;
using corvanthel_cms::transform::Transform;

namespace {

// Relative colorimetric with black-point compensation, exact float evaluation.
constexpr corvanthel_cms::transform::Options kOptions = corvanthel_cms::transform::kFixedOptions;

// Each thread has its own slot, so activating a space on one thread does not affect conversions on
// another; work handed to other threads must activate it there as well.
thread_local std::shared_ptr<const CmykSpace> active_space;

std::optional<Transform> build_default(bool to_srgb) {
  const Profile& cmyk = corvanthel_cms::builtin::profile(Builtin::CoatedCmyk);
  const Profile& srgb = corvanthel_cms::builtin::profile(Builtin::Srgb);
  auto t = to_srgb ? Transform::with_options(cmyk, srgb, kOptions)
                   : Transform::with_options(srgb, cmyk, kOptions);
  if (!t) return std::nullopt;
  return std::move(*t);
}

std::shared_ptr<const CmykSpace> build_space(const std::vector<std::uint8_t>& bytes) {
  auto parsed = Profile::parse(bytes);
  if (!parsed || !parsed->color_space.is<corvanthel_cms::profile::ColorSpace::Cmyk>()) return nullptr;
  // A profile identical to the built-in one gets no space of its own: null already leads to the
  // default transforms, which are built from that same profile.
  if (parsed->content_hash() == corvanthel_cms::builtin::profile(Builtin::CoatedCmyk).content_hash()) {
    return nullptr;
  }
  const Profile& srgb = corvanthel_cms::builtin::profile(Builtin::Srgb);
  auto to = Transform::with_options(*parsed, srgb, kOptions);
  if (!to) return nullptr;
  // Both directions must build, otherwise the whole space is refused, so an active space can serve
  // either conversion.
  auto from = Transform::with_options(srgb, *parsed, kOptions);
  if (!from) return nullptr;
  return std::make_shared<const CmykSpace>(CmykSpace{std::move(*to), std::move(*from), parsed->content_hash()});
}

// The weak pointer lets the caller's buffer die while its entry remains; the entry is dropped at
// the next lookup. A null space is stored too, so an unusable profile is not parsed again while
// its buffer lives.
struct CacheEntry {
  std::weak_ptr<const std::vector<std::uint8_t>> bytes;
  std::shared_ptr<const CmykSpace> space;
};

}  // namespace

const Transform* cmyk_to_srgb_transform() {
  // Built once on first use, with concurrent first callers waiting for it. A failed build is kept
  // as well and is not retried.
  static const std::optional<Transform> t = build_default(true);
  return t ? &*t : nullptr;
}

const Transform* srgb_to_cmyk_transform() {
  static const std::optional<Transform> t = build_default(false);
  return t ? &*t : nullptr;
}

std::shared_ptr<const CmykSpace> CmykSpace::for_profile(const corvanthel_cms::profile::Bytes& bytes) {
  if (!bytes) return nullptr;
  static std::mutex mutex;
  static std::vector<CacheEntry> cache;
  {
    std::lock_guard lock(mutex);
    std::erase_if(cache, [](const CacheEntry& e) { return e.bytes.expired(); });
    for (const CacheEntry& e : cache) {
      // The very same buffer: the same owner and the same object.
      if (!e.bytes.owner_before(bytes) && !bytes.owner_before(e.bytes) && e.bytes.lock().get() == bytes.get()) {
        return e.space;
      }
    }
  }
  // Parse and build without the lock; two threads may both build, the first entry answers later.
  std::shared_ptr<const CmykSpace> space = build_space(*bytes);
  std::lock_guard lock(mutex);
  cache.push_back({bytes, space});
  return space;
}

Restore::~Restore() {
  if (armed_) active_space = std::move(previous_);
}

Restore activate_cmyk(std::shared_ptr<const CmykSpace> space) {
  // The old space moves into the Restore, which puts it back on destruction. Nested activations
  // must therefore end in reverse order, on the thread that made them.
  std::shared_ptr<const CmykSpace> previous = std::move(active_space);
  active_space = std::move(space);
  return Restore(std::move(previous));
}

const CmykSpace* active_cmyk() { return active_space.get(); }

namespace detail {

bool icc_cmyk_to_srgb(const std::array<float, 4>& cmyk, std::array<float, 3>& rgb) {
  const Transform* t = active_space ? &active_space->to_srgb : cmyk_to_srgb_transform();
  if (!t) return false;
  t->eval_fast(cmyk, rgb);
  return true;
}

bool icc_srgb_to_cmyk(const std::array<float, 3>& rgb, std::array<float, 4>& cmyk) {
  const Transform* t = active_space ? &active_space->from_srgb : srgb_to_cmyk_transform();
  if (!t) return false;
  t->eval_fast(rgb, cmyk);
  return true;
}

}  // namespace detail
}  // namespace corvanthel_color::convert
