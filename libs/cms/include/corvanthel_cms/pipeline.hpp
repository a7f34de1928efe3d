// Colour pipelines: ordered stage lists (curves, matrices, grids, PCS conversions, clamp) that
// evaluate colour values on 32-bit floats, and the optimiser that shortens them. Pipelines are
// plain values; once built they are only read, so one pipeline may be evaluated from many threads.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "corvanthel_cms/clut.hpp"
#include "corvanthel_cms/curve.hpp"

namespace corvanthel_cms::pipeline {

// One step of a pipeline. Copying a stage copies its curves, matrix and grid.
struct Stage {
  // Channel i through curve i, forwards.
  struct Curves {
    std::vector<curve::Curve> curves;
    friend bool operator==(const Curves&, const Curves&) = default;
  };
  // Channel i through curve i, inversely.
  struct InverseCurves {
    std::vector<curve::Curve> curves;
    friend bool operator==(const InverseCurves&, const InverseCurves&) = default;
  };
  // Affine map of the first `cols` channels to `rows` channels, evaluated in 64-bit floats.
  struct Matrix {
    std::vector<double> coefficients;  // rows * cols, row-major
    std::vector<double> offsets;       // one per row, added after the product
    std::size_t rows = 0;
    std::size_t cols = 0;
    friend bool operator==(const Matrix&, const Matrix&) = default;
  };
  // Grid lookup of the grid's inputs to its outputs.
  struct Clut {
    clut::Clut clut;
    friend bool operator==(const Clut&, const Clut&) = default;
  };
#define CORVANTHEL_CMS_UNIT_STAGE(Name) \
  struct Name {                         \
    friend bool operator==(const Name&, const Name&) = default; \
  }
  CORVANTHEL_CMS_UNIT_STAGE(LabToXyz);     // Lab in real units to XYZ (D50)
  CORVANTHEL_CMS_UNIT_STAGE(XyzToLab);     // XYZ to Lab in real units
  CORVANTHEL_CMS_UNIT_STAGE(DecodeLabV4);  // ICC v4 Lab encoding to real units
  CORVANTHEL_CMS_UNIT_STAGE(EncodeLabV4);  // real units to ICC v4 Lab encoding, clamped
  CORVANTHEL_CMS_UNIT_STAGE(DecodeLabV2);  // ICC v2 16-bit Lab encoding to real units
  CORVANTHEL_CMS_UNIT_STAGE(EncodeLabV2);  // real units to ICC v2 16-bit Lab encoding, clamped
  CORVANTHEL_CMS_UNIT_STAGE(DecodeXyz);    // ICC 16-bit XYZ encoding to XYZ
  CORVANTHEL_CMS_UNIT_STAGE(EncodeXyz);    // XYZ to ICC 16-bit XYZ encoding, clamped
  CORVANTHEL_CMS_UNIT_STAGE(Clamp);        // every current channel clamped to 0..1
#undef CORVANTHEL_CMS_UNIT_STAGE

  using Value = std::variant<Curves, InverseCurves, Matrix, Clut, LabToXyz, XyzToLab, DecodeLabV4,
                             EncodeLabV4, DecodeLabV2, EncodeLabV2, DecodeXyz, EncodeXyz, Clamp>;
  Value value;

  template <class T>
    requires std::is_constructible_v<Value, T>
  Stage(T v) : value(std::move(v)) {}  // NOLINT: implicit from any variant

  template <class T>
  [[nodiscard]] bool is() const { return std::holds_alternative<T>(value); }
  template <class T>
  [[nodiscard]] const T* get_if() const { return std::get_if<T>(&value); }
  template <class T>
  [[nodiscard]] T* get_if() { return std::get_if<T>(&value); }

  // A 3 x 3 Matrix stage with zero offsets from nine row-major coefficients.
  [[nodiscard]] static Stage matrix3(const std::array<double, 9>& coefficients);

  friend bool operator==(const Stage&, const Stage&) = default;
};

struct Pipeline {
  std::vector<Stage> stages;
  std::size_t inputs = 0;   // channel count entering the first stage (at most 16)
  std::size_t outputs = 0;  // channel count the last stage leaves (at most 16)

  // Evaluates the stages on `in` (at least `inputs` values) and writes `outputs` values.
  void eval(std::span<const float> in, std::span<float> out) const;
  // `eval` of `pixels` interleaved pixels (strides in floats, at least `inputs` and `outputs`),
  // stage by stage over blocks of pixels, in vector lanes where the arithmetic allows: every
  // result is bit for bit that of `eval` (the C library's powers are bracketed, with the library
  // call where the bracket leaves the float open, and its cube root is repeated operation by
  // operation). `out` may be `in` when the output stride equals the input stride.
  void eval_many(const float* in, std::size_t in_stride, float* out, std::size_t out_stride,
                 std::size_t pixels) const;
  // Removes identity stages and inverse conversion pairs and merges chains of 3 x 3 matrices.
  void optimize();

  friend bool operator==(const Pipeline&, const Pipeline&) = default;
};

// The channel count that `stages` leave, walking from `inputs`: a Matrix sets it to its rows, a
// Clut to the grid's outputs; every other stage keeps it.
[[nodiscard]] std::size_t walk_outputs(std::span<const Stage> stages, std::size_t inputs);

}  // namespace corvanthel_cms::pipeline
