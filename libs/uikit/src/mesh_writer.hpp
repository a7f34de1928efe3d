// Writing triangle meshes in place: vertices and indices go straight into buffers kept between
// frames, through plain pointers.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "corvanthel_uikit/output.hpp"

namespace corvanthel_uikit::tessellate_path {

// A mesh being written: `nv` vertices and `ni` indices are this frame's; whatever lies beyond
// them in the buffers is left from an earlier frame and is overwritten or cut off by `finish`.
struct MeshOut {
  Mesh* mesh = nullptr;
  std::size_t nv = 0, ni = 0;

  static MeshOut appending(Mesh& m) { return {&m, m.vertices.size(), m.indices.size()}; }
  void finish() const {
    mesh->vertices.resize(nv);
    mesh->indices.resize(ni);
  }
};

// A point twice over in one vector (x, y, x, y), and a colour as one 32-bit word.
inline __m128 pair_of(Vec2 v) {
  const __m128 xy = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&v)));
  return _mm_movelh_ps(xy, xy);
}
inline std::uint32_t word_of(Color32 c) {
  std::uint32_t word;
  std::memcpy(&word, &c, sizeof word);
  return word;
}

// Two untextured vertices at `v`, which moves past them: positions `xy` (x0, y0, x1, y1),
// texture coordinates (0, 0), colours `c0` and `c1`; two 16-byte stores and two 32-bit ones.
// Loops keep `v` in a local: stored through the writer, it would go back to memory with
// every vertex, as the vertex stores may alias it.
inline void vertex_pair(unsigned char*& v, __m128 xy, std::uint32_t c0, std::uint32_t c1) {
  const __m128 zero = _mm_setzero_ps();
  _mm_storeu_ps(reinterpret_cast<float*>(v), _mm_movelh_ps(xy, zero));
  std::memcpy(v + 16, &c0, 4);
  _mm_storeu_ps(reinterpret_cast<float*>(v + 20), _mm_movehl_ps(zero, xy));
  std::memcpy(v + 36, &c1, 4);
  v += 40;
}
inline void vertex_one(unsigned char*& v, Vec2 pos, std::uint32_t c) {
  const __m128 xy = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&pos)));
  _mm_storeu_ps(reinterpret_cast<float*>(v), xy);  // the upper half is zero
  std::memcpy(v + 16, &c, 4);
  v += 20;
}

// Room for up to `nv` vertices and `ni` indices after the mesh's written part, written through
// plain pointers; the mesh's cursors move past what was written when the writer goes out of
// scope. Buffers grow only when a frame writes more than the last. One writer per mesh at a
// time.
class Writer {
 public:
  Writer(MeshOut& out, std::size_t nv, std::size_t ni) : out_(out) {
    std::vector<Vertex>& v = out.mesh->vertices;
    std::vector<std::uint32_t>& i = out.mesh->indices;
    // Exactly what is asked: the vector's capacity grows geometrically anyway, and the room a
    // text row asks for beyond what it writes is cut again every frame.
    if (v.size() < out.nv + nv) v.resize(out.nv + nv);
    if (i.size() < out.ni + ni) i.resize(out.ni + ni);
    v0_ = v_ = v.data() + out.nv;
    i0_ = i_ = i.data() + out.ni;
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    out_.nv += std::size_t(v_ - v0_);
    out_.ni += std::size_t(i_ - i0_);
  }
  // The mesh index of the next vertex written.
  [[nodiscard]] std::uint32_t next() const {
    return std::uint32_t(out_.nv + std::size_t(v_ - v0_));
  }
  // The colour goes in as one 32-bit word: copied field by field, its four bytes were four
  // stores.
  void vertex(Vec2 pos, Vec2 uv, Color32 color) {
    std::uint32_t word;
    std::memcpy(&word, &color, sizeof word);
    Vertex* v = v_++;
    v->pos = pos;
    v->uv = uv;
    std::memcpy(static_cast<void*>(&v->color), &word, sizeof word);
  }
  // The next `n` vertices or indices, written straight through the pointer returned by
  // writers that store whole vertices at a time.
  Vertex* take_vertices(std::size_t n) { return std::exchange(v_, v_ + n); }
  std::uint32_t* take_indices(std::size_t n) { return std::exchange(i_, i_ + n); }
  void tri(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    i_[0] = a, i_[1] = b, i_[2] = c;
    i_ += 3;
  }
  // Indices of a precomputed pattern (or another mesh), offset by `base`.
  // Four at a time, eight to a turn of the loop: the compiler neither vectorises nor unrolls a
  // loop of unknown length at -O2, and outlines of a few dozen indices are most of a frame.
  void indices(const std::vector<std::uint32_t>& pattern, std::uint32_t base) {
    indices(pattern.data(), pattern.size(), base);
  }
  void indices(const std::uint32_t* p, std::size_t n, std::uint32_t base) {
    using U4 = std::uint32_t __attribute__((vector_size(16)));
    const U4 b = {base, base, base, base};
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
      U4 x, y;
      std::memcpy(&x, p + k, sizeof x);
      std::memcpy(&y, p + k + 4, sizeof y);
      x += b;
      y += b;
      std::memcpy(i_ + k, &x, sizeof x);
      std::memcpy(i_ + k + 4, &y, sizeof y);
    }
    for (; k + 4 <= n; k += 4) {
      U4 x;
      std::memcpy(&x, p + k, sizeof x);
      x += b;
      std::memcpy(i_ + k, &x, sizeof x);
    }
    for (; k < n; ++k) i_[k] = p[k] + base;
    i_ += n;
  }

 private:
  MeshOut& out_;
  Vertex *v0_, *v_;
  std::uint32_t *i0_, *i_;
};

}  // namespace corvanthel_uikit::tessellate_path
