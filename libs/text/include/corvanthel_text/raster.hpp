// The text engine's own coverage rasteriser: glyph outlines are flattened by a `Pen` into
// straight segments in pixel space and accumulated into an exact-area coverage buffer (non-zero
// fill, clamped to 0..1), or measured by `Bounds`.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "corvanthel_text/outline.hpp"

namespace corvanthel_text::raster {

struct Pt {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Pt&, const Pt&) = default;
};

// Everything that accepts straight segments in the target's pixel units.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void line(Pt from, Pt to) = 0;
  // The n connected segments from point 0 to point 1, 1 to 2, ..., n − 1 to n, as `line` takes
  // them one by one.
  virtual void polyline(const double* xs, const double* ys, std::uint32_t n);
};

// Signed area and cover accumulated per pixel; `finish` turns them into coverage.
//
// Below 2^24 pixels on either side and 2^30 in all, `line` only cuts its segment into row pieces
// and queues them; they are added to the cells, in the order they came, when the queue is full and
// before `finish`. The queue lets the pieces' cell values be computed four at a time and without a
// branch between the one- and two-column cases, with the same operations as one at a time.
class Coverage final : public LineSink {
 public:
  Coverage(std::uint32_t width, std::uint32_t height);
  void line(Pt from, Pt to) override;
  void polyline(const double* xs, const double* ys, std::uint32_t n) override;
  // The coverage of every pixel, row by row, each min(|running sum|, 1).
  [[nodiscard]] std::vector<float> finish() &&;
  [[nodiscard]] std::size_t width() const { return width_; }
  [[nodiscard]] std::size_t height() const { return height_; }

 private:
  static constexpr std::uint32_t kQueue = 256;
  static constexpr std::uint32_t kLines = 64;
  void line_now(Pt from, Pt to);
  [[gnu::noinline]] void flush_and_line_now(Pt from, Pt to);
  [[gnu::noinline]] void queue_rows(std::int32_t r, std::int32_t rend, float x, float ycur,
                                    float yend, float dxdy, float dir);
  // The queued segments and then the queued pieces.
  void flush();
  [[gnu::noinline]] void cut_lines();
  void queue_polyline(const double* xs, const double* ys, std::uint32_t n);
  void add_pieces();
  void add_pieces_by_sixteens();
  void add_wide(float* row, float x, float xnext, float d) const;
  std::vector<float> cells_;
  std::size_t width_;
  std::size_t height_;
  float wf_;
  float hf_;
  std::int32_t stride_;
  bool queued_;
  // On machines with AVX-512, with the queue: segments are queued too, and cut into row pieces
  // sixteen at a time; the pieces' values are computed sixteen at a time.
  bool wide_;
  std::uint32_t count_ = 0;
  std::uint32_t lines_ = 0;
  // The queued row pieces: x at their top and bottom, signed height, index of the row's first
  // cell.
  // Sixteen lanes are stored at once past the last.
  alignas(64) float x_[kQueue + 32];
  alignas(64) float xnext_[kQueue + 32];
  alignas(64) float d_[kQueue + 32];
  alignas(64) std::int32_t start_[kQueue + 32];
  // The queued segments' ends in 32-bit floats, all finite.
  alignas(64) float from_x_[kLines];
  alignas(64) float from_y_[kLines];
  alignas(64) float to_x_[kLines];
  alignas(64) float to_y_[kLines];
};

// The box of the finite points it receives; `any` is false until the first.
class Bounds final : public LineSink {
 public:
  void line(Pt from, Pt to) override;
  bool any = false;
  Pt min;
  Pt max;

 private:
  void add(Pt p);
};

// An affine transform (a, b, c, d, e, f): (x, y) → (a·x + c·y + e, b·x + d·y + f).
using Affine = std::array<double, 6>;

// Receives outline operations, transforms the points and flattens curves into at most 100 lines
// each, by the deviation of the control polygon against `tolerance`.
class Pen final : public OutlineSink {
 public:
  static constexpr double kTolerance = 0.03;
  Pen(LineSink& sink, const Affine& transform, double tolerance = kTolerance)
      : sink_(sink),
        t_(transform),
        tolerance_(tolerance),
        root_scale_(static_cast<float>(0.75 / tolerance)) {}
  void move_to(float x, float y) override;
  void line_to(float x, float y) override;
  void quad_to(float cx, float cy, float x, float y) override;
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override;
  void close() override;

 private:
  Pt map(float x, float y) const;
  std::uint32_t pieces(Pt d) const;
  std::uint32_t exact_pieces(Pt d) const;
  LineSink& sink_;
  Affine t_;
  double tolerance_;
  // 0.75 / tolerance in 32 bits, the factor of the piece count's first estimate.
  float root_scale_;
  Pt start_;
  Pt current_;
};

}  // namespace corvanthel_text::raster
