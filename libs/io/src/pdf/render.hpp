// The page renderer: a MuPDF drawing device that draws every call of the page interpreter into a
// cairo image surface.
#pragma once

#include <cairo.h>

#include "pdf/reader.hpp"

namespace corvanthel_io::pdf::render {

// Cairo image surfaces stop at this many pixels a side; larger renders go in bands.
inline constexpr int kMaxSurfaceSide = 32767;

// Runs `list` (or, when null, the page's contents and annotations) into `surface`, an ARGB32
// surface, with `ctm` from page space to the surface's pixels, inside the clip polygon of four
// device-space corners (x, y pairs). Never throws, never fails: what cannot be drawn is left out.
void draw(fz_context* ctx, pdf_page* page, fz_display_list* list, fz_matrix ctm,
          const double clip[8], cairo_surface_t* surface, fz_cookie* cookie);

// The page's contents and annotations recorded once, for renders in bands; null on failure.
[[nodiscard]] fz_display_list* record(fz_context* ctx, pdf_page* page, fz_cookie* cookie);

}  // namespace corvanthel_io::pdf::render
