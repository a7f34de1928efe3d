// The page renderer: a MuPDF drawing device that draws every call of the page interpreter into a
// cairo image surface.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "corvanthel_base/siphash.hpp"
#include "pdf/reader.hpp"

namespace corvanthel_io::pdf::render {

// Cairo image surfaces stop at this many pixels a side; larger renders go in bands.
inline constexpr int kMaxSurfaceSide = 32767;

// The caller's cookie and the reader's, which `stop` keeps in step: it copies the progress out
// and, once the caller aborts or the work limit is reached, sets the reader's abort flag, which
// the reader checks between operators. The progress is the reader's count of operators or the
// drawing calls polled, whichever is more: the reader counts no operators inside forms. Both
// null when the render has no cookie.
struct Control {
  RenderCookie* caller = nullptr;
  fz_cookie* reader = nullptr;
  mutable std::uint64_t calls = 0;

  // Whether the render is to stop; called once per drawing call.
  bool stop() const {
    if (caller == nullptr || reader == nullptr) return false;
    ++calls;
    const auto progress =
        std::max(static_cast<std::uint64_t>(std::max(reader->progress, 0)), calls);
    caller->progress.store(progress, std::memory_order_relaxed);
    if (caller->abort.load(std::memory_order_relaxed) ||
        (caller->work_limit > 0 && progress >= caller->work_limit))
      reader->abort = 1;
    return reader->abort != 0;
  }
  // Whether the reader was stopped (without polling again).
  bool stopped() const { return reader != nullptr && reader->abort != 0; }
};

// Runs `list` (or, when null, the page's contents and annotations) into `surface`, a new ARGB32
// surface (all transparent), with `ctm` from page space to the surface's pixels, inside the clip
// polygon of four device-space corners (x, y pairs). Never throws, never fails: what cannot be
// drawn is left out.
void draw(fz_context* ctx, pdf_page* page, fz_display_list* list, fz_matrix ctm,
          const double clip[8], cairo_surface_t* surface, Control control);

// Glyph outlines and masks kept from one render to the next, for the many small renders of one
// page over the same fonts: each glyph's outline is read and each mask filled once, and every
// render still paints what it would paint with caches of its own. One render uses it at a time
// (a device made while another holds it keeps caches of its own). It keeps its fonts alive and
// goes before `ctx`.
class GlyphCache {
 public:
  explicit GlyphCache(fz_context* ctx);
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  // Gives `font` the identity its glyphs are cached under (its dictionary's), replacing any.
  void identify(fz_font* font, corvanthel_base::Hash128 id);
  // The identity of `font`: the one given, else the count of fonts met without one so far
  // (low half; the high half zero), given on first sight. A count rather than a hash of the
  // font's program: a Type 3 font has none, and hashing a whole embedded program for a font met
  // only in glyph runs costs more than it gives. The cache keeps every font it has given an
  // identity alive, so that no other font takes its address.
  [[nodiscard]] corvanthel_base::Hash128 identity(fz_font* font);

  struct Parts;
  Parts& parts() { return *parts_; }

 private:
  std::unique_ptr<Parts> parts_;
};

// A renderer device drawing through `cr` (over an ARGB32 surface, with the clips the caller set
// on it) in the surface's user space, with the glyph caches of `glyphs` when given. It keeps a
// reference to `cr`; closing and dropping it (`close_device`) finishes what its calls left open.
// Null when it cannot be made.
[[nodiscard]] fz_device* new_canvas_device(fz_context* ctx, cairo_t* cr, Control control,
                                           GlyphCache* glyphs = nullptr);
// Closes and drops `dev` (null does nothing); never throws.
void close_device(fz_context* ctx, fz_device* dev);

// Runs the page's contents and its annotations' appearances into `dev` with `ctm` from page
// space to the device's pixels. Never throws.
void run_page(fz_context* ctx, pdf_page* page, fz_device* dev, fz_matrix ctm, fz_cookie* cookie);

// The colour as sRGB, each channel quantised to 8 bits as the drawing receives it; false (and
// black) when it cannot convert.
bool rgb_of(fz_context* ctx, fz_colorspace* cs, const float* color, fz_color_params params,
            float out[3]);

// The page's contents and annotations recorded once, for renders in bands; null on failure.
[[nodiscard]] fz_display_list* record(fz_context* ctx, pdf_page* page, fz_cookie* cookie);

// One page made ready for a walk by either road, pixels or layers: the request's size capped at
// the largest render, the caller's cookie reset and kept in step with the reader's, the page
// loaded, and the request's transform as the reader's matrix with the page box's four corners on
// the device (x, y pairs). `page` stays null when there is nothing to walk: an empty size, a page
// past the end, a page that does not load. The end drops the page and tells the caller's cookie
// whether the walk was stopped.
struct PageWalk {
  PageWalk(const Pages::State& state, std::size_t index, const RenderRequest& request,
           RenderCookie* cookie);
  ~PageWalk();
  PageWalk(const PageWalk&) = delete;
  PageWalk& operator=(const PageWalk&) = delete;

  fz_context* ctx = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  fz_cookie reader{};
  Control control;
  pdf_page* page = nullptr;
  fz_matrix ctm{};
  double corners[8] = {};
};

}  // namespace corvanthel_io::pdf::render
