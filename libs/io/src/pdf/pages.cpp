// Page access: opening a PDF, its boxes and frames, sizes, thumbnails and renders to RGBA.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "corvanthel_base/enum_names.hpp"
#include "corvanthel_base/huge_pages.hpp"
#include "corvanthel_base/utf8.hpp"
#include "pdf/reader.hpp"
#include "pdf/render.hpp"
#include "pdf/sizes.hpp"

namespace corvanthel_io::pdf {

namespace {

constexpr auto kCropIds = corvanthel_base::enum_names<CropTo>("boundingBox", "mediaBox", "cropBox",
                                                              "bleedBox", "trimBox", "artBox");

// Every allocation of a reader context carries its size in front, so that the context's
// footprint can be counted and capped.
constexpr std::size_t kHeader = 16;

void* counted_malloc(void* user, std::size_t size) {
  auto* used = static_cast<std::size_t*>(user);
  if (size > kReaderMemoryLimit || *used + size > kReaderMemoryLimit) return nullptr;
  auto* p = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (p == nullptr) return nullptr;
  std::memcpy(p, &size, sizeof size);
  *used += size;
  return p + kHeader;
}

void counted_free(void* user, void* ptr) {
  if (ptr == nullptr) return;
  auto* p = static_cast<unsigned char*>(ptr) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, p, sizeof size);
  *static_cast<std::size_t*>(user) -= size;
  std::free(p);
}

void* counted_realloc(void* user, void* old, std::size_t size) {
  if (old == nullptr) return counted_malloc(user, size);
  if (size == 0) {
    counted_free(user, old);
    return nullptr;
  }
  auto* used = static_cast<std::size_t*>(user);
  auto* p = static_cast<unsigned char*>(old) - kHeader;
  std::size_t was = 0;
  std::memcpy(&was, p, sizeof was);
  if (size > was && (size > kReaderMemoryLimit || *used + (size - was) > kReaderMemoryLimit))
    return nullptr;
  auto* q = static_cast<unsigned char*>(std::realloc(p, size + kHeader));
  if (q == nullptr) return nullptr;
  std::memcpy(q, &size, sizeof size);
  *used = *used - was + size;
  return q + kHeader;
}

void quiet(void*, const char*) {}

// Opens the document over `state.bytes`; the reader's message on failure.
bool open_document(Pages::State& state, char* message, std::size_t capacity) {
  fz_context* ctx = state.ctx;
  int ok = 1;
  fz_var(ok);
  fz_try(ctx) {
    state.stream = fz_open_memory(ctx, state.bytes.data(), state.bytes.size());
    state.doc = pdf_open_document_with_stream(ctx, state.stream);
    if (pdf_needs_password(ctx, state.doc) && !pdf_authenticate_password(ctx, state.doc, ""))
      fz_throw(ctx, FZ_ERROR_GENERIC, "the file is encrypted and needs a password");
    state.pages = pdf_count_pages(ctx, state.doc);
    if (state.pages < 0) state.pages = 0;
  }
  fz_catch(ctx) {
    ok = 0;
    std::snprintf(message, capacity, "%s", fz_caught_message(ctx));
  }
  return ok != 0;
}

PdfRect rect_of(fz_rect r) {
  return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}

// The box under `key` as an inheritable attribute; `fallback` when it is missing or malformed.
fz_rect inherited_box(fz_context* ctx, pdf_obj* page, pdf_obj* key, fz_rect fallback) {
  fz_rect out = fallback;
  fz_var(out);
  fz_try(ctx) {
    pdf_obj* box = pdf_dict_get_inheritable(ctx, page, key);
    if (pdf_is_array(ctx, box) && pdf_array_len(ctx, box) == 4) out = pdf_to_rect(ctx, box);
  }
  fz_catch(ctx) { out = fallback; }
  return out;
}

int page_rotation(fz_context* ctx, pdf_obj* page) {
  int r = 0;
  fz_var(r);
  fz_try(ctx) { r = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate))); }
  fz_catch(ctx) { r = 0; }
  r %= 360;
  if (r < 0) r += 360;
  return r - r % 90;
}

// The media box: the Letter size when the page has none, as readers do.
PdfRect media_box(fz_context* ctx, pdf_obj* page) {
  return rect_of(inherited_box(ctx, page, PDF_NAME(MediaBox), {0, 0, 612, 792}));
}

PdfRect clip_to(PdfRect r, PdfRect media) {
  PdfRect out;
  out.x0 = std::max(r.x0, media.x0);
  out.y0 = std::max(r.y0, media.y0);
  out.x1 = std::max(std::min(r.x1, media.x1), out.x0);
  out.y1 = std::max(std::min(r.y1, media.y1), out.y0);
  return out;
}

// The numbers of a four-number array, none for anything else.
std::optional<PdfRect> named_box(fz_context* ctx, pdf_obj* page, const char* key) {
  std::optional<PdfRect> out;
  double v[4] = {0, 0, 0, 0};
  int found = 0;
  fz_var(found);
  fz_try(ctx) {
    pdf_obj* box = pdf_dict_gets(ctx, page, key);
    if (pdf_is_array(ctx, box) && pdf_array_len(ctx, box) == 4) {
      found = 1;
      for (int i = 0; i < 4; ++i) {
        pdf_obj* n = pdf_array_get(ctx, box, i);
        if (!pdf_is_number(ctx, n)) found = 0;
        v[i] = pdf_to_real(ctx, n);
      }
    }
  }
  fz_catch(ctx) { found = 0; }
  if (found == 0) return out;
  for (double x : v)
    if (!std::isfinite(x)) return out;
  out = PdfRect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                std::max(v[1], v[3])};
  return out;
}

std::pair<double, double> frame_size(const PageFrame& f) {
  double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  for (auto [x, y] : {std::pair{f.rect.x0, f.rect.y0}, std::pair{f.rect.x1, f.rect.y0},
                      std::pair{f.rect.x0, f.rect.y1}, std::pair{f.rect.x1, f.rect.y1}}) {
    const auto [tx, ty] = f.transform.apply(x, y);
    lx = std::min(lx, tx);
    ly = std::min(ly, ty);
    hx = std::max(hx, tx);
    hy = std::max(hy, ty);
  }
  return {hx - lx, hy - ly};
}

}  // namespace

pdf_page* load_page(fz_context* ctx, pdf_document* doc, int index) {
  pdf_page* page = nullptr;
  fz_var(page);
  fz_try(ctx) { page = pdf_load_page(ctx, doc, index); }
  fz_catch(ctx) { page = nullptr; }
  return page;
}

void unpremultiply(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 0 || a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) rgba[i + c] = unpremultiplied(rgba[i + c], a);
  }
}

std::string_view id(CropTo crop) { return kCropIds.name(crop); }

std::optional<CropTo> crop_to_from_id(std::string_view text) { return kCropIds.parse(text); }

Pages::State::~State() {
  if (ctx == nullptr) return;
  pdf_drop_document(ctx, doc);
  fz_drop_stream(ctx, stream);
  fz_drop_context(ctx);
}

pdf_obj* page_object(const Pages::State& state, std::size_t page) {
  if (page >= static_cast<std::size_t>(state.pages)) return nullptr;
  pdf_obj* obj = nullptr;
  fz_var(obj);
  fz_try(state.ctx) { obj = pdf_lookup_page_obj(state.ctx, state.doc, static_cast<int>(page)); }
  fz_catch(state.ctx) { obj = nullptr; }
  return obj;
}

Pages::Pages(std::unique_ptr<State> state) : state_(std::move(state)) {}
Pages::Pages(Pages&&) noexcept = default;
Pages& Pages::operator=(Pages&&) noexcept = default;
Pages::~Pages() = default;

corvanthel_base::Expected<Pages, IoError> Pages::open(std::span<const std::uint8_t> bytes) {
  auto state = std::make_unique<State>();
  state->bytes.assign(bytes.begin(), bytes.end());
  // The allocator counts into the state, which stays where it is while the context lives.
  fz_alloc_context alloc{&state->used, counted_malloc, counted_realloc, counted_free};
  state->ctx = fz_new_context(&alloc, nullptr, FZ_STORE_DEFAULT);
  if (state->ctx == nullptr)
    return std::unexpected(IoError::unsupported("PDF: can't read this file (out of memory)"));
  fz_set_warning_callback(state->ctx, quiet, nullptr);
  fz_set_error_callback(state->ctx, quiet, nullptr);
  char message[512] = {};
  if (!open_document(*state, message, sizeof message))
    return std::unexpected(
        IoError::unsupported("PDF: can't read this file (" + std::string(message) + ")"));
  return Pages(std::move(state));
}

std::size_t Pages::count() const { return static_cast<std::size_t>(state_->pages); }

namespace {

// The file offset of object `num` when the cross-reference places it in the file's text (not
// in an object stream), or -1 (never throws).
std::int64_t xref_text_offset(fz_context* ctx, pdf_document* doc, int num) {
  std::int64_t ofs = -1;
  fz_var(ofs);
  fz_try(ctx) {
    if (num > 0 && num < pdf_xref_len(ctx, doc)) {
      const pdf_xref_entry* e = pdf_get_xref_entry(ctx, doc, num);
      if (e != nullptr && e->type == 'n') ofs = e->ofs;
    }
  }
  fz_catch(ctx) { ofs = -1; }
  return ofs;
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::string>> Pages::page_source(std::size_t page) const {
  fz_context* ctx = state_->ctx;
  pdf_obj* obj = page_object(*state_, page);
  if (obj == nullptr || !pdf_is_indirect(ctx, obj)) return std::nullopt;
  const int num = pdf_to_num(ctx, obj);
  const std::int64_t ofs = xref_text_offset(ctx, state_->doc, num);
  const auto& bytes = state_->bytes;
  if (ofs < 0 || static_cast<std::uint64_t>(ofs) >= bytes.size()) return std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // "{num} {gen} obj", then the dictionary up to "endobj".
  const std::string header = fmt::format("{} ", num);
  const auto at = static_cast<std::size_t>(ofs);
  if (text.substr(at, header.size()) != header) return std::nullopt;
  const std::size_t open = text.find("obj", at + header.size());
  if (open == std::string_view::npos || open - at > 32) return std::nullopt;
  const std::size_t close = text.find("endobj", open + 3);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view body = text.substr(open + 3, close - open - 3);
  if (!corvanthel_base::is_valid_utf8(body)) return std::nullopt;
  const std::string_view dict = corvanthel_base::trim_unicode_whitespace(body);
  if (!dict.starts_with("<<")) return std::nullopt;
  return std::pair{static_cast<std::uint64_t>(num), std::string(dict)};
}

std::optional<PdfRect> Pages::page_box(std::size_t page, std::string_view key) const {
  pdf_obj* obj = page_object(*state_, page);
  if (obj == nullptr) return std::nullopt;
  const std::string name(key);
  auto box = named_box(state_->ctx, obj, name.c_str());
  if (!box) return std::nullopt;
  const PdfRect clipped = clip_to(*box, media_box(state_->ctx, obj));
  if (!(clipped.x1 > clipped.x0 && clipped.y1 > clipped.y0)) return std::nullopt;
  return clipped;
}

PageFrame Pages::frame(std::size_t page, CropTo crop) const {
  fz_context* ctx = state_->ctx;
  pdf_obj* obj = page_object(*state_, page);
  const PdfRect media = obj != nullptr ? media_box(ctx, obj) : PdfRect{0, 0, 612, 792};
  const fz_rect media_fz = {static_cast<float>(media.x0), static_cast<float>(media.y0),
                            static_cast<float>(media.x1), static_cast<float>(media.y1)};
  const PdfRect crop_box =
      obj != nullptr ? clip_to(rect_of(inherited_box(ctx, obj, PDF_NAME(CropBox), media_fz)), media)
                     : media;
  PdfRect rect = media;
  switch (crop) {
    case CropTo::BoundingBox:
    case CropTo::MediaBox: break;
    case CropTo::CropBox: rect = crop_box; break;
    case CropTo::BleedBox: rect = page_box(page, "BleedBox").value_or(crop_box); break;
    case CropTo::TrimBox: rect = page_box(page, "TrimBox").value_or(crop_box); break;
    case CropTo::ArtBox: rect = page_box(page, "ArtBox").value_or(crop_box); break;
  }
  if (!(rect.x1 - rect.x0 > 0) || !(rect.y1 - rect.y0 > 0)) rect = media;
  // Rows downward, then the page's clockwise rotation.
  const int rotation = obj != nullptr ? page_rotation(ctx, obj) : 0;
  Affine t{1, 0, 0, -1, 0, 0};
  for (int r = 0; r < rotation; r += 90) t = {-t.b, t.a, -t.d, t.c, -t.f, t.e};
  PageFrame f{rect, t};
  double mx = INFINITY, my = INFINITY;
  for (auto [x, y] : {std::pair{rect.x0, rect.y0}, std::pair{rect.x1, rect.y0},
                      std::pair{rect.x0, rect.y1}, std::pair{rect.x1, rect.y1}}) {
    const auto [tx, ty] = t.apply(x, y);
    mx = std::min(mx, tx);
    my = std::min(my, ty);
  }
  f.transform.e -= mx;
  f.transform.f -= my;
  return f;
}

std::optional<std::pair<float, float>> Pages::size_pt(std::size_t page, CropTo crop) const {
  if (page >= count()) return std::nullopt;
  const auto [w, h] = frame_size(frame(page, crop));
  return std::pair{static_cast<float>(w), static_cast<float>(h)};
}

std::optional<Thumbnail> Pages::thumbnail(std::size_t page, std::uint32_t max_side,
                                          RenderCookie* cookie) const {
  if (page >= count()) return std::nullopt;
  PageFrame f = frame(page, CropTo::CropBox);
  const auto [w, h] = frame_size(f);
  const double longest = std::max(w, h);
  if (!std::isfinite(longest) || !(longest > 0)) return std::nullopt;
  const double side = std::clamp<std::uint32_t>(max_side, 8, 1024);
  const double scale = side / longest;
  f.transform = f.transform.scaled(scale);
  const auto pixels = [](double v) {
    const double t = std::trunc(v);
    return t >= 4294967295.0
               ? std::uint32_t{4294967295u}
               : std::max<std::uint32_t>(1, t > 0 ? static_cast<std::uint32_t>(t) : 0);
  };
  RenderRequest request{f, pixels(w * scale), pixels(h * scale)};
  Thumbnail out{request.width, request.height, render_pixels(page, request, cookie)};
  return out;
}

render::PageWalk::PageWalk(const Pages::State& state, std::size_t index,
                           const RenderRequest& request, RenderCookie* cookie)
    : ctx(state.ctx),
      width(std::min(request.width, kMaxRenderSide)),
      height(std::min(request.height, kMaxRenderSide)),
      control{cookie, cookie != nullptr ? &reader : nullptr} {
  if (width == 0 || height == 0 || index >= static_cast<std::size_t>(state.pages)) return;
  if (cookie != nullptr) {
    cookie->stopped = false;
    cookie->progress = 0;
  }
  page = load_page(ctx, state.doc, static_cast<int>(index));
  if (page == nullptr) return;
  const Affine& t = request.frame.transform;
  ctm = {static_cast<float>(t.a), static_cast<float>(t.b), static_cast<float>(t.c),
         static_cast<float>(t.d), static_cast<float>(t.e), static_cast<float>(t.f)};
  const PdfRect& r = request.frame.rect;
  const std::pair<double, double> box[] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
  for (int i = 0; i < 4; ++i)
    std::tie(corners[2 * i], corners[2 * i + 1]) = t.apply(box[i].first, box[i].second);
}

render::PageWalk::~PageWalk() {
  if (page == nullptr) return;
  fz_drop_page(ctx, &page->super);
  if (control.caller != nullptr) control.caller->stopped = control.stopped();
}

namespace {

// Rows [y0, y0 + rows) of the walk's page, of its whole width, drawn into `out` (rows × width × 4
// bytes, all zero) as straight RGBA, with `list` replayed when given and the page run
// otherwise. Rows of at most one cairo surface a side are one surface over `out`, whose rows are
// cairo's ARGB32 rows (width × 4 bytes); larger ones are blocks of one surface each over their
// part of `out` (recorded once in `list`). Either way cairo draws straight into `out`, which is
// converted in place: no second copy of the page, not even of a block.
void render_rows(const render::PageWalk& walk, fz_display_list* list, std::uint32_t y0,
                 std::uint32_t rows, std::uint8_t* out) {
  fz_context* ctx = walk.ctx;
  const render::Control& control = walk.control;
  const std::uint32_t width = walk.width;
  const int band = render::kMaxSurfaceSide;
  for (std::uint32_t by = y0; by < y0 + rows; by += band) {
    for (std::uint32_t bx = 0; bx < width; bx += band) {
      if (control.stop()) return;
      const int bw = static_cast<int>(std::min<std::uint32_t>(band, width - bx));
      const int bh = static_cast<int>(std::min<std::uint32_t>(band, y0 + rows - by));
      cairo_surface_t* s = cairo_image_surface_create_for_data(
          out + ((std::size_t{by - y0}) * width + bx) * 4, CAIRO_FORMAT_ARGB32, bw, bh,
          static_cast<int>(width) * 4);
      if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        continue;
      }
      // The block shows the page from (bx, by) on; the page box clips what is drawn.
      cairo_surface_set_device_offset(s, -double(bx), -double(by));
      render::draw(ctx, walk.page, list, walk.ctm, walk.corners, s, control);
      cairo_surface_flush(s);
      // Premultiplied ARGB words to straight RGBA bytes, as `unpremultiply` makes them. Each
      // pixel is read whole before its bytes are written (in place, the two overlap); a pixel
      // nothing was drawn on is zero in both and is left as it is.
      const unsigned char* data = cairo_image_surface_get_data(s);
      const int stride = cairo_image_surface_get_stride(s);
      for (int y = 0; y < bh; ++y) {
        const auto* sp =
            reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        std::uint8_t* dp = out + ((std::size_t{by - y0} + y) * width + bx) * 4;
        const auto one = [&](int x) {
          const std::uint32_t v = sp[x];
          if (v == 0) return;
          std::uint8_t* d = dp + std::size_t(x) * 4;
          const unsigned a = v >> 24;
          const unsigned rgb[3] = {(v >> 16) & 255u, (v >> 8) & 255u, v & 255u};
          for (int c = 0; c < 3; ++c) d[c] = unpremultiplied(rgb[c], a);
          d[3] = static_cast<std::uint8_t>(a);
        };
        int x = 0;
#if defined(__SSE2__)
        // Four pixels at a time where all four are opaque (red and blue trade places) or all
        // four are untouched; any other four go one by one.
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        const __m128i kept = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
        const __m128i low = _mm_set1_epi32(0xFF);
        for (; x + 4 <= bw; x += 4) {
          const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + x));
          if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) == 0xFFFF) continue;
          if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(v, alpha), alpha)) != 0xFFFF) {
            for (int k = 0; k < 4; ++k) one(x + k);
            continue;
          }
          const __m128i rgba = _mm_or_si128(
              _mm_and_si128(v, kept), _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low),
                                                   _mm_slli_epi32(_mm_and_si128(v, low), 16)));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + std::size_t(x) * 4), rgba);
        }
#endif
        for (; x < bw; ++x) one(x);
      }
      cairo_surface_destroy(s);
    }
  }
}

}  // namespace

std::vector<std::uint8_t> Pages::render_pixels(std::size_t page, const RenderRequest& request,
                                               RenderCookie* cookie) const {
  const render::PageWalk walk(*state_, page, request, cookie);
  // Transparent to begin with; a page's worth of fresh memory, on huge pages where the system
  // has them.
  std::vector<std::uint8_t> out;
  corvanthel_base::resize_on_huge_pages(out, std::size_t{walk.width} * walk.height * 4);
  if (walk.page == nullptr) return out;
  // Larger than one cairo surface: the page is recorded once and replayed per block.
  const int band = render::kMaxSurfaceSide;
  const bool blocks = walk.width > std::uint32_t(band) || walk.height > std::uint32_t(band);
  fz_display_list* list = blocks && !walk.control.stop()
                              ? render::record(walk.ctx, walk.page, walk.control.reader)
                              : nullptr;
  render_rows(walk, list, 0, walk.height, out.data());
  if (list != nullptr) fz_drop_display_list(walk.ctx, list);
  return out;
}

corvanthel_base::Expected<std::size_t, IoError> page_count(std::span<const std::uint8_t> bytes) {
  auto pages = Pages::open(bytes);
  if (!pages) return std::unexpected(std::move(pages.error()));
  return pages->count();
}

}  // namespace corvanthel_io::pdf
