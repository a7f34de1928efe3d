// The Filter Gallery's 8-bit kit: the RGBA byte image the gallery effects work on, its planes,
// HSV conversion, levels, masked blends, blurs and small kernels, the rank, percentile and mode
// filters on byte planes, relief, warps and surface textures. Every operation spreads its rows
// over the shared pool; results never depend on scheduling.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanthel_algo::artistic_fx::px8 {

// Blocks of at least this many bytes that the kit lets go are kept, a few hundred megabytes at
// most, for its next request of the same size: an effect's planes and images have the sizes of
// the last one's, and a kept block's pages are already there, where a new block's are faulted in
// one by one, each fault taking locks the other threads' faults wait on.
inline constexpr std::size_t kKeptBlockBytes = std::size_t(1) << 20;
// A kept block of exactly `bytes`, or a new one.
[[nodiscard]] void* take_kept_block(std::size_t bytes);
// Keeps the block, letting the oldest kept ones go as needed, or lets it go.
void give_kept_block(void* block, std::size_t bytes) noexcept;

// The kit's allocator: a count of new elements (the count constructor, `resize`) is left unset
// rather than zeroed. The kit's outputs are written whole by the pool's row tasks, so their pages
// are first touched there instead of being cleared on the calling thread; a buffer that needs
// zeros asks for them (`Plane(n, 0)`). Large blocks come from the ones the kit let go where it
// can (`take_kept_block`). (Huge pages were tried for the large blocks: the kernel's
// compaction on their first faults made the effects slower.)
template <typename T>
struct Unfilled {
  using value_type = T;
  Unfilled() = default;
  template <typename U>
  constexpr Unfilled(const Unfilled<U>& /*other*/) noexcept {}
  [[nodiscard]] T* allocate(std::size_t n) {
    if (n >= kKeptBlockBytes / sizeof(T) && n <= std::size_t(-1) / 2 / sizeof(T))
      return static_cast<T*>(take_kept_block(n * sizeof(T)));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n >= kKeptBlockBytes / sizeof(T) && n <= std::size_t(-1) / 2 / sizeof(T))
      give_kept_block(p, n * sizeof(T));
    else
      std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend constexpr bool operator==(const Unfilled&, const Unfilled&) noexcept { return true; }
};

// One channel of width × height bytes, rows top to bottom.
using Plane = std::vector<std::uint8_t, Unfilled<std::uint8_t>>;
// One 32-bit float per pixel, rows top to bottom.
using Field = std::vector<float, Unfilled<float>>;
// Two whole-number codes per pixel, rows top to bottom.
using Pairs = std::vector<std::int32_t, Unfilled<std::int32_t>>;

// An 8-bit image: bytes R, G, B, A per pixel, rows top to bottom without gaps.
struct Img {
  Plane data;
  std::size_t width = 0;
  std::size_t height = 0;

  // A zero-filled image of width × height pixels.
  [[nodiscard]] static Img blank(std::size_t width, std::size_t height);
  // An image of width × height pixels whose bytes are left unset, for a caller that writes them
  // all.
  [[nodiscard]] static Img unfilled(std::size_t width, std::size_t height);
  // A copy of `src` made by the pool's tasks, row by row.
  [[nodiscard]] static Img copy(const Img& src);
  [[nodiscard]] std::size_t pixels() const { return width * height; }
  // Byte `c` (0 R ... 3 A) of every pixel.
  [[nodiscard]] Plane channel(std::size_t c) const;
  // A copy of `src` whose R, G and B bytes of pixel i are byte i of `r`, `g` and `b`; each
  // plane holds at least one byte per pixel.
  [[nodiscard]] static Img with_rgb(const Img& src, const Plane& r, const Plane& g, const Plane& b);
  // `f` of each colour plane of `src` (the three at once), the A bytes kept.
  [[nodiscard]] static Img map_rgb(const Img& src, const std::function<Plane(const Plane&)>& f);

  friend bool operator==(const Img&, const Img&) = default;
};

// A copy of the values made by the pool's tasks, a run of them each (a copy made by the vector
// would fault in and fill every page on the calling thread).
[[nodiscard]] Plane copy_of(const Plane& plane);
[[nodiscard]] Field copy_of(const Field& field);
// n bytes of `value`, filled by the pool's tasks.
[[nodiscard]] Plane filled(std::size_t n, std::uint8_t value);

// The plane of height × width whose element (x, y) is the input's (y, x).
[[nodiscard]] Plane transpose(const Plane& plane, std::size_t width, std::size_t height);
[[nodiscard]] Field transpose(const Field& field, std::size_t width, std::size_t height);

// Every pixel's R, G, B turned in place into an 8-bit hue (43 steps a sextant), saturation and
// value, and back; A untouched.
void to_hsv(Img& img);
void from_hsv(Img& img);

// How many bytes of the plane hold each level, counted on the pool (whole counts, the same in
// any order).
[[nodiscard]] std::array<double, 256> level_counts(const Plane& plane);

// The plane's levels stretched in place: the lowest `low` and the highest `high` percent of its
// pixels (weighted by `mask`, 255 counting whole, when given) go to 0 and 255, the levels between
// spread linearly.
void auto_levels(Plane& plane, const Plane* mask, double low, double high);

// Where the mask byte m is not 0, out's colour becomes ⌊(m a + (255 − m) b) / 255⌋; out's alpha
// becomes a's everywhere. Pixels past any input's end are left alone.
void blend_mask_rgb(const Img& a, const Plane& mask, const Img& b, Img& out);

// A copy of `src` coloured from the tone plane: tone 0 the packed colour `dark`, 255 `light`
// (R in bits 0–7, G 8–15, B 16–23), the tones between mixed linearly and rounded.
[[nodiscard]] Img colourise_direct(const Plane& tone, std::uint32_t dark, std::uint32_t light,
                                   const Img& src);

// Separable box blurs of radius `radius` (2 radius + 1 wide, edge values repeated) by running
// sums; bytes are rounded half up.
[[nodiscard]] Field box_pass_f32(const Field& field, std::size_t width, std::size_t height,
                                 std::size_t radius);
[[nodiscard]] Plane box_pass_u8(const Plane& plane, std::size_t width, std::size_t height,
                                std::size_t radius);
// The radii of `passes` box passes that together approach a Gaussian of deviation `sigma`.
[[nodiscard]] std::vector<std::size_t> gauss_radii(double sigma, std::size_t passes);
// Gaussian-like blurs by box passes: `passes` (2 or 3) of them on bytes, rounded after each, and
// three on floats.
[[nodiscard]] Plane gauss_u8(const Plane& plane, std::size_t width, std::size_t height,
                             std::size_t passes, double sigma);
[[nodiscard]] Field gauss_f32(const Field& field, std::size_t width, std::size_t height,
                              double sigma);
// The same blur of the field written over it, each pass through `scratch` (resized to the field).
void gauss_f32_in_place(Field& field, Field& scratch, std::size_t width, std::size_t height,
                        double sigma);
// A separable 13-tap Gaussian of deviation `sigma` (its weights not normalised); a copy for
// sigma 0 or below.
[[nodiscard]] Field field_gauss13(const Field& field, std::size_t width, std::size_t height,
                                  double sigma);
// A light 3 × 3 smoothing of the interior (centre weight 16, or 1 when s rounds to 0), or for
// s above 1 `gauss_f32` of deviation 0.42 s.
[[nodiscard]] Field field_smooth(const Field& field, std::size_t width, std::size_t height,
                                 double s);
// The colour channels averaged along a line of `length` pixels running from upper right to
// lower left, rounded down.
[[nodiscard]] Img box_dir_rgb(const Img& img, std::size_t length);
// (weight × v + the four neighbours) / (weight + 4), truncated; missing neighbours count as v.
[[nodiscard]] Plane smooth4(const Plane& plane, std::size_t width, std::size_t height,
                            double weight);
[[nodiscard]] Img smooth4_rgb(const Img& img, double weight);
// A 3 × 3 convolution of the colour channels (and alpha with `alpha`), weights row by row from
// the upper left, edge pixels repeated; with `absolute` the magnitude of each sum.
[[nodiscard]] Img conv3_rgba(const Img& img, const std::array<double, 9>& weights, bool alpha,
                             bool absolute);
// Two codes a pixel from the differences to the pixel below and to the one on the right:
// atan(−1 / d) × scale rounded (255 added below 0), or a ramp down the image where d is 0.
[[nodiscard]] Pairs grad_pairs(const Plane& plane, std::size_t width, std::size_t height,
                               double scale);

// The mean of a box of box_width × box_height around each pixel (the box reaching one pixel
// further left and up for even sides), edge pixels repeated, rounded down; zeros when any size
// is 0.
[[nodiscard]] Plane box_mean(const Plane& plane, std::size_t width, std::size_t height,
                             std::size_t box_width, std::size_t box_height);
[[nodiscard]] Img box_mean_rgb(const Img& img, std::size_t box_width, std::size_t box_height);

// The rank-th smallest value (1-based, rank rounded up) of the box around each pixel, edge
// pixels repeated; ranks past the box's size give its maximum, a rank of 0 or below zeros.
[[nodiscard]] Plane rank_rect(const Plane& plane, std::size_t width, std::size_t height,
                              std::size_t box_width, std::size_t box_height, double rank);
[[nodiscard]] Img rank_rect_rgb(const Img& img, std::size_t box_width, std::size_t box_height,
                                double rank);

// The rank-th smallest value of `rows` runs of `run` pixels around each pixel, each run shifted
// one pixel right of the run above (left with `slant`), edge pixels repeated; zeros when the
// rank is 0 or below or exceeds rows × run.
[[nodiscard]] Plane rank_dir(const Plane& plane, std::size_t width, std::size_t height,
                             std::size_t rows, std::size_t run, bool slant, double rank);
[[nodiscard]] Img rank_dir_rgb(const Img& img, std::size_t rows, std::size_t run, bool slant,
                               double rank);

// What a clipped window gives: a weighted percentile p in 0..1, the largest or the smallest
// value present.
struct ClipMode {
  enum class Kind : std::uint8_t { Percentile, Maximum, Minimum };
  Kind kind = Kind::Percentile;
  double p = 0.5;
};

// Per pixel, over the square of radius `radius` clipped to the image, each pixel weighted by
// its byte of `weights` (1 without): the value `mode` asks for, nothing where the weights sum
// to 0. A percentile's rank stops at the window's last member, so it is always a value present.
[[nodiscard]] std::vector<std::optional<std::uint8_t>> clipped_plane(
    const Plane& plane, const Plane* weights, std::size_t width, std::size_t height,
    std::size_t radius, ClipMode mode);
// `clipped_plane` on R, G and B weighted by alpha (unweighted when all is opaque), and on alpha
// itself, unweighted with the mode turned around, when some pixel is not opaque.
[[nodiscard]] Img clipped_rank_rgb(const Img& img, std::size_t radius, ClipMode mode);

// Per pixel, the weighted percentile p of the disc whose half-width at row offset
// dy = -r..r is half_widths[dy + r], clipped to the image; rank rules as `clipped_plane`.
[[nodiscard]] std::vector<std::optional<std::uint8_t>> disc_percentile(
    const Plane& plane, const Plane* weights, std::size_t width, std::size_t height,
    const std::vector<std::size_t>& half_widths, double p);

// The most frequent value of the size × size window around each pixel, edge pixels repeated;
// among equal counts the smallest value. Zeros for size 0.
[[nodiscard]] Plane mode(const Plane& plane, std::size_t width, std::size_t height,
                         std::size_t size);

// The base plane lit by the slopes of the height plane from direction `direction` (taken
// modulo 8; 0 up-left, going round clockwise): strength × (the three lit neighbours' heights
// minus the three shaded ones') added to the base, edge pixels repeated.
[[nodiscard]] Plane relief(const Plane& height_plane, const Plane& base, std::size_t width,
                           std::size_t height, std::size_t direction, double strength);

// The plane sharpened against its four neighbours (missing ones counting as the pixel itself)
// by `amount`.
[[nodiscard]] Plane sharpen4(const Plane& plane, std::size_t width, std::size_t height,
                             double amount);
[[nodiscard]] Img sharpen4_rgb(const Img& img);

// The image displaced by the two fields (one float a pixel, in pixels), read bilinearly at the
// pixel, and sampled bilinearly with the corners weighted by their alpha; pixels whose offsets
// are both 0 keep their bytes.
[[nodiscard]] Img warp(const Img& img, const Field& dx, const Field& dy);

// The surface textures of the texture parameters, numbered as the gallery stores them.
enum class Texture : std::uint8_t { Blocks, Canvas, Frosted, TinyLens, Brick, Burlap, Sandstone };

// The texture's key ("blocks", "canvas", "frosted", "tinyLens", "brick", "burlap", "sandstone").
[[nodiscard]] std::string_view key(Texture texture);
// The texture named exactly by `name`; canvas for every other text.
[[nodiscard]] Texture texture_from_name(std::string_view name);

// The texture's 128 × 128 table, rows top to bottom, tiling without a seam.
[[nodiscard]] std::span<const std::uint8_t, 16384> texture_table(Texture texture);

// A plane of width × height holding the texture at `scaling` percent (below 1 counting as 1),
// read bilinearly from the top-left pixel on; `invert` turns it to 255 − value.
[[nodiscard]] Plane pattern(Texture texture, bool invert, std::size_t width, std::size_t height,
                            double scaling);

// The frosted texture: 128 × 128 bytes of summed uniform noise, built once on first use by any
// thread and shared read-only after.
[[nodiscard]] const std::array<std::uint8_t, 16384>& frosted();

}  // namespace corvanthel_algo::artistic_fx::px8
