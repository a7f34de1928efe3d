// Managed textures: id allocation, reference-counted handles, and the frame's deltas.
#include "corvanthel_uikit/texture.hpp"

#include <mutex>

#include "corvanthel_base/panic.hpp"

namespace corvanthel_uikit {

// Sets are queued behind those already here, so two updates of one texture keep their order: {A1}
// with {A2} appended reads A1, A2.
void TexturesDelta::append(TexturesDelta other) {
  for (auto& s : other.set) set.push_back(std::move(s));
  for (auto& f : other.free) free.push_back(f);
}

// Owned by the manager and referenced only weakly by the handles' states, so a handle may outlive
// the manager. The mutex guards the other three members.
struct TextureManager::Impl {
  std::mutex mutex;
  std::uint64_t next_id = 1;  // 0 is the font atlas
  std::size_t live = 0;
  TexturesDelta delta;
};

struct TextureHandle::State {
  std::weak_ptr<TextureManager::Impl> manager;
  TextureId id;
  std::string name;
  std::array<std::size_t, 2> size{0, 0};
  TextureOptions options;
  // Queues the free for the next take_delta; with the manager gone there is nothing to do. The
  // guard lives inside the scope of `m`, so the mutex is unlocked before what may be its last
  // owner is dropped.
  ~State() {
    if (auto m = manager.lock()) {
      std::lock_guard lock(m->mutex);
      m->delta.free.push_back(id);
      --m->live;
    }
  }
};

TextureManager::TextureManager() : impl_(std::make_shared<Impl>()) {}
TextureManager::~TextureManager() = default;

TextureHandle TextureManager::alloc(std::string name, ColorImage image, TextureOptions options) {
  return alloc(std::move(name), std::make_shared<const ColorImage>(std::move(image)), options);
}

TextureHandle TextureManager::alloc(std::string name, std::shared_ptr<const ColorImage> image,
                                    TextureOptions options) {
  // No image gives a texture of a default image here, while TextureHandle::set panics.
  if (!image) image = std::make_shared<const ColorImage>();
  auto state = std::make_shared<TextureHandle::State>();
  state->manager = impl_;
  state->name = std::move(name);
  state->size = image->size;
  state->options = options;
  // Locked after `state` is declared: should the queueing throw, the mutex is released before
  // ~State locks it again.
  std::lock_guard lock(impl_->mutex);
  state->id = TextureId::managed(impl_->next_id++);
  ++impl_->live;
  impl_->delta.set.emplace_back(state->id, ImageDelta{std::move(image), options, std::nullopt});
  return TextureHandle(std::move(state));
}

// For an id without a handle: the live count stays as it is and no free follows.
void TextureManager::set_raw(TextureId id, ImageDelta delta) {
  std::lock_guard lock(impl_->mutex);
  impl_->delta.set.emplace_back(id, std::move(delta));
}

TexturesDelta TextureManager::take_delta() {
  std::lock_guard lock(impl_->mutex);
  // Leaves an empty delta behind, so each change is handed out once.
  return std::exchange(impl_->delta, {});
}

std::size_t TextureManager::live_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->live;
}

TextureId TextureHandle::id() const { return state_ ? state_->id : TextureId{}; }
std::array<std::size_t, 2> TextureHandle::size() const {
  return state_ ? state_->size : std::array<std::size_t, 2>{0, 0};
}
Vec2 TextureHandle::size_vec2() const { return {float(size()[0]), float(size()[1])}; }

void TextureHandle::set(ColorImage image, TextureOptions options) {
  set(std::make_shared<const ColorImage>(std::move(image)), options);
}

void TextureHandle::set(std::shared_ptr<const ColorImage> image, TextureOptions options) {
  if (!state_) corvanthel_base::panic("set on an empty texture handle");
  if (!image) corvanthel_base::panic("set of no image");
  // Read before the image is moved away below; later partial updates are checked against this
  // size.
  state_->size = image->size;
  state_->options = options;
  if (auto m = state_->manager.lock()) {
    std::lock_guard lock(m->mutex);
    m->delta.set.emplace_back(state_->id, ImageDelta{std::move(image), options, std::nullopt});
  }
}

void TextureHandle::set_partial(std::array<std::size_t, 2> pos, ColorImage image) {
  if (!state_) corvanthel_base::panic("set_partial on an empty texture handle");
  // The far edges may touch the texture's: at width 64, an image 16 wide fits at x 48 (64 > 64 is
  // false) and panics at 49.
  if (pos[0] + image.width() > state_->size[0] || pos[1] + image.height() > state_->size[1]) {
    corvanthel_base::panic("partial texture update outside the texture");
  }
  if (auto m = state_->manager.lock()) {
    std::lock_guard lock(m->mutex);
    m->delta.set.emplace_back(
        state_->id,
        ImageDelta{std::make_shared<const ColorImage>(std::move(image)), state_->options, pos});
  }
}

}  // namespace corvanthel_uikit
