#include "corvanthel_compose/compose.hpp"

#include <tbb/concurrent_vector.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "cmyk.hpp"
#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/pool_for.hpp"
#include "corvanthel_color/convert.hpp"
#include "corvanthel_compose/effects.hpp"
#include "corvanthel_compose/pattern.hpp"
#include "corvanthel_compose/proxy.hpp"
#include "corvanthel_compose/psblend.hpp"
#include "corvanthel_compose/stack.hpp"
#include "corvanthel_doc/document.hpp"
#include "knockout.hpp"
#include "multichannel.hpp"
#include "render_detail.hpp"
#include "sample_tables.hpp"
#include "scratch.hpp"

namespace corvanthel_compose {
namespace {

using detail::ScratchBuffer;
using detail::give_pixels;
using corvanthel_color::convert::CmykSpace;
using corvanthel_doc::Document;

// Installs a render's per-thread colour state for the length of one tile or preparation: the
// document's CMYK space (or none) and the Lab mixing flag; both are restored afterwards.
class ThreadState {
 public:
  ThreadState(const std::shared_ptr<const CmykSpace>& space, bool lab)
      : restore_(corvanthel_color::convert::activate_cmyk(space)), lab_before_(psblend::lab_mix()) {
    psblend::set_lab_mix(lab);
  }
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;
  ~ThreadState() { psblend::set_lab_mix(lab_before_); }

 private:
  corvanthel_color::convert::Restore restore_;
  bool lab_before_;
};

struct RenderSetup {
  const Document& document;
  const Ctx& ctx;
  std::shared_ptr<const CmykSpace> space;
  bool lab = false;
  // Tables over the stored samples when the stack allows them, else null.
  std::shared_ptr<const detail::RenderTables> tables;
};

// Renders the tile `buffer.rect` into `buffer`, whose pixels are sized to it (any contents).
void render_tile_into(const RenderSetup& s, Buffer& buffer) {
  if (s.tables && detail::render_by_tables(*s.tables, s.document, buffer)) return;
  ThreadState state(s.space, s.lab);
  const Document& doc = s.document;
  const Rect rect = buffer.rect;
  if (doc.mode == ColorMode::Cmyk) {
    Buffer tile = cmyk::render_rgba(doc.layers, rect, s.ctx);
    std::copy(tile.pixels.begin(), tile.pixels.end(), buffer.pixels.begin());
    return;
  }
  bool pushed = false;
  if (std::any_of(doc.layers.begin(), doc.layers.end(), [](const auto& l) { return knockout::any(0, l); })) {
    Buffer frame = Buffer::transparent(rect);
    const auto& bottom = doc.layers.front();
    if (bottom.visible && bottom.content.as_raster() && bottom.locks.transparency && bottom.locks.position)
      composite_stack(corvanthel_doc::LayerSpan(doc.layers).first(1), frame, s.ctx);
    pushed = knockout::push(std::move(frame), true);
  }
  knockout::Popper popper(pushed);
  if (doc.mode == ColorMode::Multichannel) {
    Buffer inks = multichannel::inks(doc, rect);
    std::copy(inks.pixels.begin(), inks.pixels.end(), buffer.pixels.begin());
    composite_stack(doc.layers, buffer, s.ctx);
  } else if (s.lab) {
    std::fill(buffer.pixels.begin(), buffer.pixels.end(), Rgba{0.0f, 0.0f, 0.0f, 0.0f});
    composite_stack(doc.layers, buffer, s.ctx);
  } else {
    // Nothing under the topmost layer that hides everything below it is seen (the GPU plan
    // starts there too).
    composite_onto_transparency(doc.layers, buffer, s.ctx);
  }
}

// Pixels of one unit of work: 256 KiB of float pixels, so that the unit's buffer, the layer
// being composited onto it and its mask fit in a core's own cache together.
constexpr std::int64_t kUnitPixels = 16384;

// The most pixels of finished units that wait for the output's storage (64 MiB of float pixels).
constexpr std::size_t kWaitingPixels = std::size_t{4} << 20;

// Copies the rows of `tile` into `out` (whose rect holds the tile).
void place(const Buffer& tile, Rgba* out, const Rect& out_rect) {
  const std::size_t w = tile.width();
  const std::size_t ow = static_cast<std::size_t>(out_rect.width());
  for (std::int32_t y = tile.rect.y0; y < tile.rect.y1; ++y) {
    const Rgba* src = tile.pixels.data() + std::size_t(std::int64_t(y) - tile.rect.y0) * w;
    std::copy(src, src + w,
              out + std::size_t(std::int64_t(y) - out_rect.y0) * ow + std::size_t(std::int64_t(tile.rect.x0) - out_rect.x0));
  }
}

}  // namespace

std::int64_t band_rows(std::int64_t width) {
  if (width <= 0 || width > 8388608) return 256;
  const std::int64_t rows = 8388608 / width;
  return std::max<std::int64_t>(256, (rows + 255) / 256 * 256);
}

namespace detail {

namespace {

// A render of `rect` split into units of whole tile columns and a few rows each, so that the
// buffers a unit passes from layer to layer stay in the cache of the core that renders it, and
// every core has units to take from the first one on, however deep the stack. Every pixel of the
// rect belongs to exactly one unit, so the result does not depend on the units, on the order in
// which they run or on the number of threads. Unit buffers are reused from unit to unit on each
// thread.
struct UnitPlan {
  RenderSetup setup;
  std::int64_t unit_w = 1, unit_h = 1, rows = 0, columns = 0;
  Rect rect;
  // The whole rect is one small unit.
  bool single = false;

  UnitPlan(const Document& document, const Rect& r, std::int32_t tile, const Ctx& ctx)
      : setup{document, ctx, nullptr, document.mode == ColorMode::Lab, nullptr}, rect(r) {
    const std::int64_t T = std::max<std::int32_t>(tile, 1);
    if (document.mode == ColorMode::Cmyk && document.icc_profile)
      setup.space = CmykSpace::for_profile(document.icc_profile);
    setup.tables = detail::render_tables(document, rect, ctx);
    const std::int64_t W = rect.width(), H = rect.height();
    single = rect.is_empty() || (W <= T && H <= T && W * H <= kUnitPixels);
    if (single) return;
    // Layer styles are prepared before the units start, so that units find their maps cached.
    std::vector<const corvanthel_doc::Layer*> styled;
    effect_layers(document.layers, rect, 0, styled);
    const auto prepare = [&](const corvanthel_doc::Layer* l) {
      ThreadState state(setup.space, setup.lab);
      effects::prepare_effects(*l, ctx);
    };
    if (styled.size() >= 2)
      corvanthel_base::pool_for(std::size_t{0}, styled.size(),
                                [&](std::size_t i) { prepare(styled[i]); });
    else if (styled.size() == 1)
      prepare(styled[0]);
    unit_w = std::min(T, W);
    unit_h = std::clamp<std::int64_t>(kUnitPixels / unit_w, 1, T);
    rows = (H + unit_h - 1) / unit_h;
    columns = (W + unit_w - 1) / unit_w;
  }
  [[nodiscard]] std::int64_t count() const { return rows * columns; }
  [[nodiscard]] Rect unit(std::int64_t u) const {
    const std::int64_t x0 = rect.x0 + (u % columns) * unit_w, y0 = rect.y0 + (u / columns) * unit_h;
    return Rect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                static_cast<std::int32_t>(std::min<std::int64_t>(x0 + unit_w, rect.x1)),
                static_cast<std::int32_t>(std::min<std::int64_t>(y0 + unit_h, rect.y1))};
  }
};

}  // namespace

void render_units(const Document& document, const Rect& rect, const Ctx& ctx,
                  const std::function<void(const Buffer&)>& each) {
  const UnitPlan plan(document, rect, 256, ctx);
  if (rect.is_empty()) return;
  if (plan.single) {
    ScratchBuffer scratch(rect);
    render_tile_into(plan.setup, scratch.buffer);
    each(scratch.buffer);
    return;
  }
  corvanthel_base::pool_for(std::int64_t{0}, plan.count(), [&](std::int64_t u) {
    ScratchBuffer scratch(plan.unit(u));
    render_tile_into(plan.setup, scratch.buffer);
    each(scratch.buffer);
  });
}

void render_tiled_into(const Document& document, const Rect& rect, std::int32_t tile, const Ctx& ctx,
                       std::vector<Rgba>& pixels) {
  const UnitPlan plan(document, rect, tile, ctx);
  const std::size_t area = static_cast<std::size_t>(rect.area());
  if (plan.single) {
    corvanthel_base::resize_on_huge_pages(pixels, area);
    if (rect.is_empty()) return;
    Buffer b{std::move(pixels), rect};
    render_tile_into(plan.setup, b);
    pixels = std::move(b.pixels);
    return;
  }
  // Sizing the output zeroes it on one thread (a fresh 256 MiB takes tens of milliseconds, page
  // faults included), so the first unit to start does it while the other threads render: a unit
  // done before the output is ready waits in `waiting` with its buffer, up to a bound of pixels,
  // past which its thread waits for the output instead; the waiting units are placed at the end.
  // Only a thread that is sizing makes others wait, so one thread alone never waits; if sizing
  // fails, the waiting threads give up their units and the failure ends the render.
  enum : int { kUnsized, kSizing, kSized, kFailed };
  std::atomic<int> output{kUnsized};
  const std::size_t wait_limit = std::min<std::size_t>(area / 2, kWaitingPixels);
  std::atomic<std::size_t> waiting_pixels{0};
  tbb::concurrent_vector<Buffer> waiting;
  corvanthel_base::pool_for(std::int64_t{0}, plan.count(), [&](std::int64_t u) {
    int state = output.load(std::memory_order_acquire);
    if (state == kUnsized && output.compare_exchange_strong(state, kSizing, std::memory_order_acq_rel)) {
      try {
        corvanthel_base::resize_on_huge_pages(pixels, area);
      } catch (...) {
        output.store(kFailed, std::memory_order_release);
        output.notify_all();
        throw;
      }
      output.store(kSized, std::memory_order_release);
      output.notify_all();
      state = kSized;
    }
    ScratchBuffer scratch(plan.unit(u));
    render_tile_into(plan.setup, scratch.buffer);
    if (state != kSized && output.load(std::memory_order_acquire) != kSized) {
      const std::size_t n = scratch.buffer.pixels.size();
      if (waiting_pixels.fetch_add(n, std::memory_order_relaxed) + n <= wait_limit) {
        waiting.push_back(std::move(scratch.buffer));
        return;
      }
      // Asleep rather than spinning, which would take the processor from the sizing thread on a
      // machine with more threads than cores.
      while ((state = output.load(std::memory_order_acquire)) == kSizing)
        output.wait(kSizing, std::memory_order_acquire);
      if (state == kFailed) return;
    }
    place(scratch.buffer, pixels.data(), rect);
  });
  corvanthel_base::pool_for(std::size_t{0}, waiting.size(), [&](std::size_t i) {
    place(waiting[i], pixels.data(), rect);
    give_pixels(std::move(waiting[i].pixels));
  });
}

}  // namespace detail

Buffer render_tiled_with(const Document& document, const Rect& rect, std::int32_t tile, const Ctx& ctx) {
  Buffer out;
  out.rect = rect;
  detail::render_tiled_into(document, rect, tile, ctx, out.pixels);
  return out;
}

Buffer render_tiled(const Document& document, const Rect& rect, std::int32_t tile) {
  const pattern::PreparedPatterns patterns(document.patterns, pattern::PreparedPatterns::kRenderBudget);
  const Ctx ctx = Ctx::for_doc(document, patterns);
  return render_tiled_with(document, rect, tile, ctx);
}

Buffer flatten(const Document& document) {
  return render_tiled(document, Rect::from_size(0, 0, document.size.width, document.size.height), 256);
}

Buffer render_layer(const corvanthel_doc::Layer& layer, const Rect& rect) {
  const pattern::PreparedPatterns patterns({}, pattern::PreparedPatterns::kRenderBudget);
  const Ctx ctx(std::nullopt, patterns, rect, {120.0f, 30.0f}, SampleType::F32, ColorMode::Rgb);
  Buffer out = Buffer::transparent(rect);
  composite_stack(corvanthel_doc::LayerSpan::one(layer), out, ctx);
  return out;
}

Buffer thumbnail_buffer(const Document& document, std::uint32_t max_side) {
  const std::uint64_t width = document.size.width, height = document.size.height;
  const std::uint64_t L = std::max<std::uint64_t>(std::max(width, height), 1);
  const float s = std::min(static_cast<float>(max_side) / static_cast<float>(L), 1.0f);
  const auto target = [&](std::uint64_t side) -> std::uint32_t {
    if (side < 1) return 1;
    const float v = std::round(s * static_cast<float>(side));
    return static_cast<std::uint32_t>(std::max(v, 1.0f));
  };
  const std::uint32_t tw = target(width), th = target(height);
  const std::uint64_t f = L / (2 * std::max<std::uint64_t>(max_side, 1));
  if (width * height > 16777216 && f > 1 && proxy::proxy_faithful(document))
    return render_reduced_in_bands(proxy::proxy_document(document, static_cast<std::uint32_t>(f)), tw, th);
  return render_reduced_in_bands(document, tw, th);
}

}  // namespace corvanthel_compose
