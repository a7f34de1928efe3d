// Gaussian and box blur: separable kernels for small radii, running box passes (three for a
// Gaussian, one for a box) for large ones, and the strip-wise box blur the tiled runner calls on
// a whole source; Motion and Radial Blur, means of bilinear samples along a streak, an arc or a
// ray; Surface Blur. Pure functions; `box_blur` runs its rows and strips on the shared pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "corvanthel_algo/filter_params.hpp"
#include "corvanthel_algo/image.hpp"
#include "corvanthel_algo/work_context.hpp"
#include "corvanthel_geom/geom.hpp"

namespace corvanthel_algo::blur {

// The largest box radius a pass uses, just above the largest radius a filter command supplies
// (Box Blur 2000); larger values, which no command gives, are cut to it so that a hostile value
// cannot ask for rows of billions of pixels.
inline constexpr std::uint32_t kMaxBoxRadius = 2048;
// The largest half-width of a Gaussian kernel, three times the largest box radius.
inline constexpr std::uint32_t kMaxKernelReach = 3 * kMaxBoxRadius;

// The rows a single box pass streams at a time on `threads` threads: its band of pieces, and the
// depth its ring of window rows adds to the pass's width. A band runs two pool loops, its window
// rows and then its columns; past four threads, bands of 16 rows leave them too little work to
// share, so they are longer there. Every band height gives the same values.
[[nodiscard]] constexpr std::size_t band_rows(std::size_t threads) { return threads > 4 ? 64 : 16; }

// The box widths that stand for a filter value on the strip road: three for Gaussian Blur
// (variant 0) with σ above 4, one for Box Blur (variant 1) whose radius rounds above 4; nothing
// otherwise.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> box_widths(std::size_t variant,
                                                                   float value);
// Normalised Gaussian weights of half-width ⌈3σ⌉; the single weight 1 for σ below 0.05.
[[nodiscard]] std::vector<float> gaussian_kernel(float sigma);
// The taps of Box Blur where no box pass stands for it (a radius that rounds to 4 or less):
// 2r + 1 equal weights, r the radius rounded.
[[nodiscard]] std::vector<float> box_kernel(float radius);

// The samples of `target` convolved with `kx` along rows, then `ky` along columns (odd lengths,
// centred); samples outside the image count as 0. With `alpha` (and two channels or more) the
// colours are mixed premultiplied and divided by the mixed alpha (0 where it is at most 1e-7).
[[nodiscard]] std::vector<float> conv_sep(const Image& image, const corvanthel_geom::Rect& target,
                                          std::span<const float> kx, std::span<const float> ky,
                                          bool alpha);
// `conv_sep` into `out`, resized to the target's samples, whose kept storage is written over
// without a fill first: for a caller that blurs tile after tile. `stop` is asked every few rows;
// once it answers yes the samples are left unspecified.
void conv_sep_into(const Image& image, const corvanthel_geom::Rect& target,
                   std::span<const float> kx, std::span<const float> ky, bool alpha,
                   std::vector<float>& out, const TileStop& stop = TileStop::never());
// Receives one run of output samples: row y, from column x0, the samples of whole pixels. The
// samples may be changed; they live only during the call.
using RunSink = std::function<void(std::int64_t y, std::int64_t x0, std::span<float> samples)>;
// `conv_sep` handed over in runs of at most 64 pixels instead of one buffer, the same bits: for
// a caller that goes on with each run while it is still in the cache. Every pixel of `target` is
// in exactly one run. `stop` is asked every few rows of each strip; once it answers yes the
// remaining runs are not handed over.
void conv_sep_each(const Image& image, const corvanthel_geom::Rect& target,
                   std::span<const float> kx, std::span<const float> ky, bool alpha,
                   const RunSink& run, const TileStop& stop = TileStop::never());
// The kernel routines of Gaussian Blur (`radius` is σ) and Box Blur.
[[nodiscard]] std::vector<float> gaussian(const Image& image, const corvanthel_geom::Rect& target,
                                          bool alpha, float radius);
[[nodiscard]] std::vector<float> boxed(const Image& image, const corvanthel_geom::Rect& target,
                                       bool alpha, float radius);

// Motion Blur: the mean of ⌈|distance|⌉ + 1 bilinear samples along a streak |distance| pixels
// long centred on each pixel, `angle` degrees counter-clockwise from the x axis; below half a
// pixel the target unchanged. Samples outside the image read 0; with `alpha` the colours are
// averaged weighted by alpha. `stop` is asked between rows.
[[nodiscard]] std::vector<float> motion(const Image& image, const corvanthel_geom::Rect& target,
                                        bool alpha, float angle, float distance,
                                        const TileStop& stop = TileStop::never());
// Radial Blur: the mean of up to 65 bilinear samples along an arc around the centre (spin) or
// along the ray towards it (zoom); the centre is given in fractions of `ctx.bounds` and `amount`
// is cut to 0..100. The image should cover the whole source area.
[[nodiscard]] std::vector<float> radial(const Image& image, const corvanthel_geom::Rect& target,
                                        const TileContext& ctx, RadialMethod method, float amount,
                                        float center_x, float center_y);

// Surface Blur: every colour sample becomes the mean of its (2R + 1)² window, R the radius
// rounded, weighted by max(1 − |s − v| ÷ W, 0) against its own value v, W = max(threshold, 1)
// ÷ 255 × 2.5; alpha is kept. With `alpha` transparent pixels and positions outside the image do
// not count; without, positions outside read 0. `stop` is asked between rows.
[[nodiscard]] std::vector<float> surface(const Image& image, const corvanthel_geom::Rect& target,
                                         bool alpha, float radius, float threshold,
                                         const TileStop& stop = TileStop::never());

// `box_blur` over one image (its rectangle the bounds), as one buffer of the target.
[[nodiscard]] std::vector<float> box_passes(const Image& image, const corvanthel_geom::Rect& target,
                                            bool alpha, std::span<const std::uint32_t> widths);

// Filtered samples of a rectangle, row by row.
struct Piece {
  corvanthel_geom::Rect rect;
  std::vector<float> samples;
};
// Fills the list with the source samples of a one-row rectangle inside the bounds.
using RowReader = std::function<void(const corvanthel_geom::Rect&, std::vector<float>&)>;

// The rows y0..y1 of a source whose other rows repeat its edge rows: a row above y0 holds the
// samples of row y0 and one at or below y1 those of row y1 − 1 (a clipped input read clamped).
struct EdgeRows {
  std::int64_t y0 = 0, y1 = 0;
};

// `conv_sep` of the image over `bounds` whose rows `read` gives, the same bits, without holding
// the image: the rows that strips of 256 target columns reach are read one by one, on the pool.
// `read` is called from several threads at once. With `edges` the rows beyond them are neither
// read nor blurred along the row again: they take the row pass of the edge row they repeat.
// `stop` is asked at every row; once it answers yes the samples are left unspecified.
[[nodiscard]] std::vector<float> conv_sep_rows(
    const corvanthel_geom::Rect& bounds, const RowReader& read, const corvanthel_geom::Rect& target,
    std::span<const float> kx, std::span<const float> ky, std::size_t channels, bool alpha,
    std::optional<EdgeRows> edges = std::nullopt, const TileStop& stop = TileStop::never());

// The target blurred by the box passes `widths` in order over the source within `bounds`, edges
// repeating the outermost pixel of the bounds: a row stage, then strips of 64 columns aligned to
// multiples of 64. Pieces in strip order; nothing once `work.cancel` answered yes (only the cancel
// query is asked).
[[nodiscard]] std::optional<std::vector<Piece>> box_blur(const corvanthel_geom::Rect& bounds,
                                                         const RowReader& read,
                                                         const corvanthel_geom::Rect& target,
                                                         std::size_t channels, bool alpha,
                                                         std::span<const std::uint32_t> widths,
                                                         const WorkContext& work);

// The buffers of `box_blur_in`, kept by a caller that blurs strip after strip: the window rows,
// each thread's column passes and the pieces' samples keep their storage from one call to the
// next, so that a strip writes into pages the one before it already touched.
class BoxWorkspace {
 public:
  BoxWorkspace();
  ~BoxWorkspace();
  BoxWorkspace(const BoxWorkspace&) = delete;
  BoxWorkspace& operator=(const BoxWorkspace&) = delete;

  // The pieces of the last call, in strip order.
  [[nodiscard]] std::vector<Piece>& pieces() { return pieces_; }
  // Lets the threads' own column buffers go, keeping the shared rows, sums and pieces: a
  // workspace kept between runs holds no memory in the thread pool's own storage.
  void forget_thread_buffers();

 private:
  friend bool box_blur_in(BoxWorkspace&, const corvanthel_geom::Rect&, const RowReader&,
                          const corvanthel_geom::Rect&, std::size_t, bool,
                          std::span<const std::uint32_t>, const WorkContext&,
                          const std::function<void(std::span<Piece>)>&,
                          const std::function<std::uint8_t*(std::int32_t, std::int32_t)>&,
                          const std::function<const std::uint8_t*(std::int32_t, std::int32_t)>&);
  struct Buffers;
  std::unique_ptr<Buffers> buffers_;
  std::vector<Piece> pieces_;
};

// Takes the pieces of a run as they are done, the strips of one 256-column tile column a call,
// in any order of columns and from several pool threads at once: a single pass gives them band by
// band of rows (each column's calls in row order), several passes whole. The sink may change the
// pieces' samples.
using PieceSink = std::function<void(std::span<Piece>)>;

// Where a blur stores its results as 8-bit codes instead of handing over pieces: the bytes of
// pixel (x, y), followed by those of the pixels after it to the end of its 256-column tile
// column. Asked from the task that works that tile column.
using CodeRows = std::function<std::uint8_t*(std::int32_t x, std::int32_t y)>;

// `conv_sep` stored as 8-bit codes where `codes` says, each value encoded as a surface stores it
// (the bytes of encoding `conv_sep`'s samples), with no float buffer of the whole target: for a
// caller that blurs into 8-bit tiles. `stop` is asked every few rows of each strip; once it
// answers yes the codes not yet stored are left as they were.
void conv_sep_codes(const Image& image, const corvanthel_geom::Rect& target,
                    std::span<const float> kx, std::span<const float> ky, bool alpha,
                    const CodeRows& codes, const TileStop& stop = TileStop::never());
// Where a blur may read the source's 8-bit codes instead of its rows of samples: the bytes of
// pixel (x, y) inside the bounds, followed by those of the pixels after it to the end of its
// 256-column tile column, the codes the source's rows of samples decode. Asked from several
// threads at once.
using CodeSource = std::function<const std::uint8_t*(std::int32_t x, std::int32_t y)>;

// `conv_sep_codes` of the 8-bit image over `bounds` of `c` samples a pixel whose codes `source`
// holds, each row decoded only over the columns one strip of the target reaches, so that no copy
// of the whole image is held: the same codes as `conv_sep_codes` of the image decoded whole.
void conv_sep_codes(const corvanthel_geom::Rect& bounds, const CodeSource& source, std::size_t c,
                    const corvanthel_geom::Rect& target, std::span<const float> kx,
                    std::span<const float> ky, bool alpha, const CodeRows& codes,
                    const TileStop& stop = TileStop::never());

// `box_blur` in the workspace's buffers, the same values; false once `work.cancel` answered yes.
// Without a sink its pieces are left whole in `workspace.pieces()`; with one, the pieces go to
// the sink as they are done, so that only a band of rows is held at once, and what
// `workspace.pieces()` keeps after the call is left unspecified. With `codes` the results are
// stored there as 8-bit codes, each value encoded as a surface stores it, and neither handed to
// the sink nor kept. With `source` a pass may read the source's codes instead of its rows, with
// the same results.
[[nodiscard]] bool box_blur_in(BoxWorkspace& workspace, const corvanthel_geom::Rect& bounds,
                               const RowReader& read, const corvanthel_geom::Rect& target,
                               std::size_t channels, bool alpha,
                               std::span<const std::uint32_t> widths, const WorkContext& work,
                               const PieceSink& sink = {}, const CodeRows& codes = {},
                               const CodeSource& source = {});

// One running-mean pass of radius r over elements of `stride` values: destination element j is
// the mean of source elements j .. j + 2r (the source holds 2r more elements than the
// destination, fewer at its end counting as none).
void box_pass(std::span<const float> src, std::span<float> dst, std::size_t stride,
              std::size_t radius, std::vector<float>& scratch);

// The integer offsets Smart Blur samples for a radius (clamped to 0.1..100) and a quality: a
// disc stepped by max(1, ⌈R ÷ d⌉), row by row.
[[nodiscard]] std::vector<std::pair<std::int32_t, std::int32_t>> smart_offsets(float radius,
                                                                               BlurQuality quality);

}  // namespace corvanthel_algo::blur
