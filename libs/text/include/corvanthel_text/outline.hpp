// Receivers of glyph outlines: the five drawing operations the font reader drives, with point
// coordinates as 32-bit floats.
#pragma once

namespace corvanthel_text {

class OutlineSink {
 public:
  virtual ~OutlineSink() = default;
  virtual void move_to(float x, float y) = 0;
  virtual void line_to(float x, float y) = 0;
  virtual void quad_to(float cx, float cy, float x, float y) = 0;
  virtual void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;
  virtual void close() = 0;
};

}  // namespace corvanthel_text
