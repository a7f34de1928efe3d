// The display-less backend and its software renderer.
#include "corvanthel_uikit/null_backend.hpp"

#include <algorithm>
#include <cmath>

#include "context_impl.hpp"
#include "corvanthel_base/panic.hpp"

namespace corvanthel_uikit {

// Drives a context without a window: input calls queue events, frame() hands them over in one run,
// and render() paints the result on the CPU. The context sees nothing of a queued event until the
// next frame(). Each frame also applies the texture changes and keeps the tessellated primitives,
// so render() shows the last frame run and can be called again without changing anything. Windows
// opened in one frame get their own input from the next one on.
NullBackend::NullBackend(Vec2 screen_size, float pixels_per_point)
    : screen_size_(screen_size), ppp_(pixels_per_point) {}

void NullBackend::move_to(Vec2 pos) {
  // Remembered because presses and releases carry a position too: they happen wherever the pointer
  // was last moved.
  pointer_ = pos;
  push(event::PointerMoved{pos});
}
void NullBackend::press(PointerButton b) {
  push(event::PointerButtonEvent{pointer_, b, true, modifiers_});
}
void NullBackend::release(PointerButton b) {
  push(event::PointerButtonEvent{pointer_, b, false, modifiers_});
}
// Press and release land in the same frame. `m` travels in the two events only; the frame's own
// modifiers stay as they were.
void NullBackend::key(Key k, Modifiers m) {
  push(event::KeyEvent{k, true, false, m});
  push(event::KeyEvent{k, false, false, m});
}

const FullOutput& NullBackend::frame(const UiFn& ui) {
  RawInput in;
  in.screen_rect = Rect::from_min_size({}, screen_size_);
  in.pixels_per_point = ppp_;
  // Time advances by a fixed step, whatever the real clock says: 60 frames make one second of
  // animation.
  time_ += 1.0 / 60.0;
  in.time = time_;
  in.modifiers = modifiers_;
  // Taking the queue leaves it empty, so an event pushed later in this call, such as a screenshot,
  // waits for the next frame.
  in.events = std::exchange(events_, {});
  in.native_viewports = native_viewports_;
  in.close_requested = std::exchange(window_close_, false);
  for (ViewportId v : open_viewports_) {
    ViewportInput vi;
    vi.id = v;
    vi.screen_rect = Rect::from_min_size({}, viewport_sizes_[v]);
    vi.pixels_per_point = ppp_;
    vi.focused = true;
    vi.close_requested = std::ranges::find(close_requests_, v) != close_requests_.end();
    vi.events = std::exchange(viewport_events_[v], {});
    in.viewports.push_back(std::move(vi));
  }
  close_requests_.clear();
  // The last output's lists go back to the context, emptied, for this frame's shapes; a list
  // spelled out here keeps its room here.
  if (!shared_lists_) {
    spelled_ = std::move(output_.shapes);
    spelled_.clear();
    // `drawn_` is the list the context itself produced last time; it must be back in the output
    // before give_back, or the context would get the spelled-out list instead.
    output_.shapes = std::move(drawn_);
  }
  ctx_.give_back(std::move(output_));
  output_ = ctx_.run(std::move(in), ui);
  if (!shared_lists_) {
    drawn_ = std::move(output_.shapes);
    // spell_out appends, which is why `spelled_` was cleared above. Callers see the flat list,
    // while `drawn_` keeps the grouped one for tessellation.
    spell_out(drawn_, spelled_);
    output_.shapes = std::move(spelled_);
    for (ViewportOutput& v : output_.viewports) {
      std::vector<ClippedShape> flat;
      spell_out(v.shapes, flat);
      v.shapes = std::move(flat);
    }
  }
  // The windows shown stay open; the others close.
  open_viewports_.clear();
  for (const ViewportOutput& v : output_.viewports) {
    open_viewports_.push_back(v.id);
    // The builder's size counts only when a window first appears; later frames keep the stored
    // one. Closing drops it below, so a reopened window starts from its builder again.
    if (!viewport_sizes_.contains(v.id)) viewport_sizes_[v.id] = v.builder.inner_size;
  }
  std::erase_if(viewport_sizes_, [&](const auto& kv) {
    return std::ranges::find(open_viewports_, kv.first) == open_viewports_.end();
  });
  for (auto& [id, delta] : output_.textures_delta.set) {
    if (!delta.pos) {
      textures_[id] = delta.image;
      // The new image is shared with the delta, so the backend's old copy is forgotten and the
      // next partial update makes a fresh one.
      written_.erase(id);
      texture_options_[id] = delta.options;
      continue;
    }
    auto it = textures_.find(id);
    if (it == textures_.end()) corvanthel_base::panic("partial update of an unknown texture");
    // Written in place only when the image is the backend's own copy and held by nothing else
    // (here and in `written_`); otherwise into a fresh copy that takes its place.
    auto& own = written_[id];
    // The two counted holders are `textures_` and `written_`. A third, such as a caller keeping
    // the image, forces a copy, so that its pixels do not change under it.
    if (!own || own != it->second || it->second.use_count() != 2) {
      own = std::make_shared<ColorImage>(*it->second);
      it->second = own;
    }
    ColorImage& dst = *own;
    auto [x0, y0] = *delta.pos;
    // A patch 8 wide at x0 = 60 in a texture 64 wide ends at 68 and panics before a pixel is
    // written.
    if (x0 + delta.image->width() > dst.width() || y0 + delta.image->height() > dst.height()) {
      corvanthel_base::panic("partial update outside the texture");
    }
    for (std::size_t y = 0; y < delta.image->height(); ++y) {
      for (std::size_t x = 0; x < delta.image->width(); ++x)
        dst.at(x0 + x, y0 + y) = delta.image->at(x, y);
    }
  }
  ctx_.tessellate_into(shared_lists_ ? output_.shapes : drawn_, output_.pixels_per_point,
                       primitives_);
  for (TextureId id : output_.textures_delta.free) {
    textures_.erase(id);
    written_.erase(id);
    texture_options_.erase(id);
  }
  for (const ViewportCommand& c : output_.viewport_commands) {
    if (c.kind == ViewportCommand::Kind::Screenshot) {
      // Rendered after tessellation, so the picture shows this frame, though its event arrives
      // with the next.
      push(event::Screenshot{std::make_shared<const ColorImage>(render())});
    }
  }
  return output_;
}

// Three frames, so that the hover, the press and the release are each seen in a frame of their
// own.
void NullBackend::click(Vec2 pos, const UiFn& ui, PointerButton b) {
  move_to(pos);
  frame(ui);
  press(b);
  frame(ui);
  release(b);
  frame(ui);
}

void NullBackend::drag(Vec2 from, Vec2 to, const UiFn& ui, int steps) {
  move_to(from);
  frame(ui);
  press();
  frame(ui);
  for (int i = 1; i <= steps; ++i) {
    // Counting from 1 skips the start and ends on `to`: 4 steps from x = 0 to 100 visit 25, 50, 75
    // and 100. With no steps, the release happens at `from`.
    move_to(from + (to - from) * (float(i) / float(steps)));
    frame(ui);
  }
  release();
  frame(ui);
}

ColorImage NullBackend::render(Color32 background) const {
  // Points become pixels here: 800 points at 1.25 pixels each give 1000.
  ColorImage img(std::size_t(std::lround(screen_size_.x * ppp_)),
                 std::size_t(std::lround(screen_size_.y * ppp_)), background);
  render_primitives(img, primitives_, textures_, ppp_, &texture_options_);
  return img;
}

void render_primitives(ColorImage& target, const std::vector<ClippedPrimitive>& primitives,
                       const std::map<TextureId, std::shared_ptr<const ColorImage>>& textures,
                       float ppp, const std::map<TextureId, TextureOptions>* options) {
  const int W = int(target.width()), H = int(target.height());
  for (const ClippedPrimitive& cp : primitives) {
    const Mesh* mesh = std::get_if<Mesh>(&cp.primitive);
    if (!mesh) continue;
    // Clip edges snap to whole pixels and stay within the target, so the pixel loops need no
    // bounds check of their own.
    int cx0 = std::clamp(int(std::round(cp.clip_rect.min.x * ppp)), 0, W);
    int cy0 = std::clamp(int(std::round(cp.clip_rect.min.y * ppp)), 0, H);
    int cx1 = std::clamp(int(std::round(cp.clip_rect.max.x * ppp)), 0, W);
    int cy1 = std::clamp(int(std::round(cp.clip_rect.max.y * ppp)), 0, H);
    auto tex_it = textures.find(mesh->texture_id);
    bool repeat = false;
    if (options) {
      auto o = options->find(mesh->texture_id);
      repeat = o != options->end() && o->second.wrap == TextureWrap::Repeat;
    }
    // Without a texture the triangle is painted in its vertex colours alone.
    const ColorImage* tex = tex_it == textures.end() ? nullptr : tex_it->second.get();
    for (std::size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
      const Vertex& a = mesh->vertices[mesh->indices[t]];
      const Vertex& b = mesh->vertices[mesh->indices[t + 1]];
      const Vertex& c = mesh->vertices[mesh->indices[t + 2]];
      Vec2 pa = a.pos * ppp, pb = b.pos * ppp, pc = c.pos * ppp;
      // Twice the signed area. Dividing by it below makes the weights positive inside for either
      // winding; zero would divide by nothing, so flat triangles are skipped.
      float area = (pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x);
      if (area == 0.0f) continue;
      int x0 = std::max(cx0, int(std::floor(std::min({pa.x, pb.x, pc.x}))));
      int x1 = std::min(cx1, int(std::ceil(std::max({pa.x, pb.x, pc.x}))));
      int y0 = std::max(cy0, int(std::floor(std::min({pa.y, pb.y, pc.y}))));
      int y1 = std::min(cy1, int(std::ceil(std::max({pa.y, pb.y, pc.y}))));
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          Vec2 p{float(x) + 0.5f, float(y) + 0.5f};
          // Each weight is the share of the area facing its corner. For (0,0), (4,0), (0,4) and
          // the pixel centre (0.5,0.5), the area is 16 and the weights are 0.75, 0.125 and 0.125.
          float w0 = ((pb.x - p.x) * (pc.y - p.y) - (pb.y - p.y) * (pc.x - p.x)) / area;
          float w1 = ((pc.x - p.x) * (pa.y - p.y) - (pc.y - p.y) * (pa.x - p.x)) / area;
          float w2 = 1.0f - w0 - w1;
          // Pixel centres on a shared edge belong to one triangle only (the one to its right
          // or below): a simplified top-left rule.
          if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) continue;
          if ((w0 == 0.0f || w1 == 0.0f || w2 == 0.0f) && area < 0.0f) continue;
          float col[4];
          const std::uint8_t ca[4] = {a.color.r, a.color.g, a.color.b, a.color.a};
          const std::uint8_t cb[4] = {b.color.r, b.color.g, b.color.b, b.color.a};
          const std::uint8_t cc[4] = {c.color.r, c.color.g, c.color.b, c.color.a};
          for (int k = 0; k < 4; ++k)
            col[k] = (w0 * float(ca[k]) + w1 * float(cb[k]) + w2 * float(cc[k])) / 255.0f;
          if (tex && tex->width() > 0) {
            float u = w0 * a.uv.x + w1 * b.uv.x + w2 * c.uv.x;
            float v = w0 * a.uv.y + w1 * b.uv.y + w2 * c.uv.y;
            // Keeps the fraction only: 1.25 becomes 0.25 and -0.25 becomes 0.75. Without repeat,
            // the clamps below stretch the edge texels instead.
            if (repeat) u -= std::floor(u), v -= std::floor(v);
            auto tx =
                std::size_t(std::clamp(int(u * float(tex->width())), 0, int(tex->width()) - 1));
            auto ty =
                std::size_t(std::clamp(int(v * float(tex->height())), 0, int(tex->height()) - 1));
            const Color32& tc = tex->at(tx, ty);
            const std::uint8_t tt[4] = {tc.r, tc.g, tc.b, tc.a};
            for (int k = 0; k < 4; ++k) col[k] *= float(tt[k]) / 255.0f;
          }
          Color32& d = target.at(std::size_t(x), std::size_t(y));
          float inv = 1.0f - col[3];
          auto mix = [inv](float s, std::uint8_t dv) {
            // Premultiplied blending: the source is added as it is and only the target is scaled.
            // With s = 0.5, alpha 0.5 and a target of 200, 127.5 + 100 + 0.5 gives 228; the half
            // rounds to nearest.
            return std::uint8_t(std::clamp(s * 255.0f + float(dv) * inv + 0.5f, 0.0f, 255.0f));
          };
          d = {mix(col[0], d.r), mix(col[1], d.g), mix(col[2], d.b), mix(col[3], d.a)};
        }
      }
    }
  }
}

}  // namespace corvanthel_uikit
