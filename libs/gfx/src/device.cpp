// Instance, adapter and device over OpenGL 4.5 core: adapter discovery, limits, error routing
// (our own validation plus KHR_debug), device loss, and the creation of every object.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "state.hpp"

namespace corvanthel_gfx {

using namespace detail;

namespace detail {

// Maps a format to the internal format for storage plus the matching transfer format and type. The
// triple feeds glTextureStorage*, glClearTexImage and glTextureView, so its parts have to agree
// with one another.
GlFormat gl_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TextureFormat::R16Float: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case TextureFormat::R32Float: return {GL_R32F, GL_RED, GL_FLOAT};
    case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case TextureFormat::Rgba32Float: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
  }
  // Reached for a value outside the enum; it falls back to the Rgba8Unorm triple, so callers get a
  // usable format without a check.
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

// The debug callback holds a raw pointer to this state, so it must be unhooked before the memory
// goes away.
DeviceState::~DeviceState() {
  void* user = nullptr;
  glGetPointerv(GL_DEBUG_CALLBACK_USER_PARAM, &user);
  // The callback belongs to the context, not to the device. If a later device on the same context
  // has registered itself, the pointer differs and its callback is left in place.
  if (user == this) glDebugMessageCallback(nullptr, nullptr);
}

// Routes an error to the innermost scope whose filter matches, and to the uncaptured handler if
// there is none. With scopes pushed as Validation then OutOfMemory, a validation error skips the
// top one and lands in the first.
void DeviceState::raise(ErrorFilter kind, std::string message) {
  std::function<void(const GpuError&)> handler;
  {
    std::lock_guard lock(mutex);
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
      if (it->filter != kind) continue;
      // A scope keeps its first error. Later ones of the same kind are dropped here, and they
      // still count as captured, so they reach neither an outer scope nor the handler.
      if (!it->error) it->error = GpuError{kind, std::move(message)};
      return;
    }
    // The handler is copied under the lock and called after it is released, so it may itself call
    // device methods that take the mutex, such as push_error_scope.
    handler = uncaptured;
  }
  if (handler) handler(GpuError{kind, std::move(message)});
}

// Marks the device lost once. The atomic exchange lets the first caller through, so later reasons
// and messages are ignored and the callback cannot run twice, even with two threads racing.
void DeviceState::mark_lost(DeviceLostReason reason, const std::string& message) {
  if (lost.exchange(true)) return;
  std::function<void(DeviceLostReason, const std::string&)> cb;
  {
    std::lock_guard lock(mutex);
    // Taken out under the lock and run outside it, as in raise. The explicit null is needed
    // because a moved-from std::function has an unspecified value.
    cb = std::move(lost_callback);
    lost_callback = nullptr;
  }
  if (cb) cb(reason, message);
}

// An empty label or a name of 0 is skipped: glObjectLabel takes existing objects, and objects that
// failed validation keep the name 0.
void label_object(GLenum identifier, GLuint name, const std::string& label) {
  if (!label.empty() && name != 0) {
    glObjectLabel(identifier, name, static_cast<GLsizei>(label.size()), label.data());
  }
}

// Waits for rendering into a texture to finish, where the device asks for it. The counters avoid
// needless waits: with rendered 7, settled 4 and rendered_at 6 it calls glFinish and sets settled
// to 7, after which a texture with rendered_at 5 returns at once.
void settle(DeviceState& device, const TextureState& texture) {
  if (!device.settle_copies || texture.rendered_at <= device.settled) return;
  glFinish();
  // glFinish completes all earlier work, not just this texture's, so the mark moves to the
  // device's newest rendering.
  device.settled = device.rendered;
}

TextureState::~TextureState() {
  if (name != 0) glDeleteTextures(1, &name);
}
ViewState::~ViewState() {
  // A view of the full mip range borrows the texture's own name and leaves owns false. Deleting
  // that name here would destroy the texture under its other users.
  if (owns && name != 0) glDeleteTextures(1, &name);
}
SamplerState::~SamplerState() {
  if (name != 0) glDeleteSamplers(1, &name);
}
BufferState::~BufferState() {
  if (name != 0) glDeleteBuffers(1, &name);
}
PipelineState::~PipelineState() {
  if (program != 0) glDeleteProgram(program);
  if (vao != 0) glDeleteVertexArrays(1, &vao);
}

// Returns a pointer into desc.entries, or null if the binding is absent. The pointer is good while
// the layout lives and its entries are not changed.
const BindGroupLayoutEntry* BindGroupLayoutState::entry(std::uint32_t binding) const {
  for (const auto& e : desc.entries) {
    if (e.binding == binding) return &e;
  }
  return nullptr;
}

// Counts the buffer entries with has_dynamic_offset set; texture and sampler entries do not count.
std::size_t BindGroupLayoutState::dynamic_count() const {
  std::size_t n = 0;
  for (const auto& e : desc.entries) {
    if (const auto* b = std::get_if<BufferBindingLayout>(&e.type); b && b->has_dynamic_offset) ++n;
  }
  return n;
}

}  // namespace detail

namespace {

// KHR_debug messages of the error type become validation errors (out-of-memory ones their own
// kind); the debug output is synchronous, so they arrive on the thread of the failing call.
void GLAPIENTRY debug_message(GLenum source, GLenum type, GLuint id, GLenum severity,
                              GLsizei length, const GLchar* message, const void* user) {
  (void)source, (void)severity;
  // request_device already filters by type in GL; this test keeps the rule if another message type
  // is let through.
  if (type != GL_DEBUG_TYPE_ERROR) return;
  // The user pointer is the DeviceState registered in request_device. GL hands it back as const,
  // hence the cast.
  auto* device = static_cast<DeviceState*>(const_cast<void*>(user));
  // Muted while create_render_pipeline compiles and links, because that method reports those
  // failures itself with the log attached. Without this one bad shader could raise two errors.
  if (device->debug_muted) return;
  // A negative length means that the message is null-terminated, so its length is measured
  // instead.
  std::string text(message, length >= 0 ? static_cast<std::size_t>(length) : std::strlen(message));
  const ErrorFilter kind =
      id == GL_OUT_OF_MEMORY ? ErrorFilter::OutOfMemory : ErrorFilter::Validation;
  device->raise(kind, "GL: " + text);
}

// glGetString returns null on failure, and building a std::string from null is undefined, so null
// becomes an empty string.
std::string gl_string(GLenum what) {
  const auto* s = reinterpret_cast<const char*>(glGetString(what));
  return s ? std::string(s) : std::string();
}

// A failed query leaves v at 0, and a negative value becomes 0 too, so an unsigned limit cannot
// wrap round to a huge number.
std::uint32_t gl_int(GLenum what) {
  GLint v = 0;
  glGetIntegerv(what, &v);
  return v > 0 ? static_cast<std::uint32_t>(v) : 0u;
}

// Looks for known substrings in the lower-cased renderer name. The software names are tested
// first, so a name holding both kinds counts as Cpu. The result matters beyond display: Cpu turns
// on settle_copies in request_device.
DeviceType guess_device_type(const std::string& renderer) {
  std::string r = renderer;
  // The parameter is unsigned char because std::tolower is undefined for negative char values.
  std::ranges::transform(r, r.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* soft : {"llvmpipe", "softpipe", "swiftshader", "swrast"}) {
    if (r.find(soft) != std::string::npos) return DeviceType::Cpu;
  }
  for (const char* virt : {"virgl", "svga3d", "vmware", "virtio"}) {
    if (r.find(virt) != std::string::npos) return DeviceType::VirtualGpu;
  }
  // OpenGL does not say whether a GPU is discrete or integrated.
  return DeviceType::Other;
}

// Reads WGPU_BACKEND as a filter. Unset, empty or blank means no restriction; otherwise the
// trimmed, lower-cased value must be exactly "gl", so " GL " passes and "vulkan" or "gl,vulkan"
// leaves no adapter.
bool backend_selected() {
  const char* env = std::getenv("WGPU_BACKEND");
  if (env == nullptr) return true;
  std::string v(env);
  const auto first = v.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return true;
  // Trims both ends. For " gl " first is 1 and the last non-blank is at 2, so the length is 2 - 1
  // + 1 = 2. A non-blank character is known to exist here, so find_last_not_of cannot fail.
  v = v.substr(first, v.find_last_not_of(" \t\r\n") - first + 1);
  std::ranges::transform(v, v.begin(), [](unsigned char c) { return std::tolower(c); });
  return v == "gl";
}

template <class State>
std::shared_ptr<State> make_state() {
  return std::make_shared<State>();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Instance and adapter

std::vector<Adapter> Instance::enumerate_adapters(std::shared_ptr<GlContext> context) const {
  std::vector<Adapter> out;
  // The context must be current before any GL query below, including the version check on the next
  // line. Any failure yields an empty list rather than an error.
  if (!backend_selected() || !context || !context->make_current()) return out;
  // epoxy gives the version as ten times major plus minor, so 45 is OpenGL 4.5. The separate
  // desktop test keeps OpenGL ES contexts out.
  if (epoxy_gl_version() < 45 || !epoxy_is_desktop_gl()) return out;
  Adapter a;
  a.context_ = std::move(context);
  a.info_.name = gl_string(GL_RENDERER);
  a.info_.vendor = gl_string(GL_VENDOR);
  a.info_.driver = gl_string(GL_VENDOR);
  a.info_.driver_info = gl_string(GL_VERSION);
  a.info_.device_type = guess_device_type(a.info_.name);
  a.info_.backend = Backend::Gl;

  Limits& l = a.limits_;
  l.max_texture_dimension_2d = gl_int(GL_MAX_TEXTURE_SIZE);
  l.max_texture_dimension_3d = gl_int(GL_MAX_3D_TEXTURE_SIZE);
  l.max_sampled_textures_per_shader_stage = gl_int(GL_MAX_TEXTURE_IMAGE_UNITS);
  // In GL a texture and its sampler object share one texture unit, so both limits come from the
  // same number.
  l.max_samplers_per_shader_stage = l.max_sampled_textures_per_shader_stage;
  l.max_uniform_buffers_per_shader_stage = gl_int(GL_MAX_FRAGMENT_UNIFORM_BLOCKS);
  l.max_uniform_buffer_binding_size = gl_int(GL_MAX_UNIFORM_BLOCK_SIZE);
  // Dynamic offsets are multiples of 256 bytes whatever GL allows, as on every WebGPU backend.
  l.min_uniform_buffer_offset_alignment =
      std::max<std::uint32_t>(256, gl_int(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT));
  // These three are capped from above, so a driver offering more attachments, bindings or
  // attributes still reports at most 8, 16 and 32.
  l.max_color_attachments = std::min<std::uint32_t>(8, gl_int(GL_MAX_COLOR_ATTACHMENTS));
  l.max_vertex_buffers = std::min<std::uint32_t>(16, gl_int(GL_MAX_VERTEX_ATTRIB_BINDINGS));
  l.max_vertex_attributes = std::min<std::uint32_t>(32, gl_int(GL_MAX_VERTEX_ATTRIBS));

  for (TextureFormat f : kAllTextureFormats) {
    const GLenum internal = gl_format(f).internal;
    // Zero stands for unsupported in the tests below, so a query that writes nothing counts as no
    // support.
    GLint renderable = 0, filter = 0, blend = 0;
    glGetInternalformativ(GL_TEXTURE_2D, internal, GL_COLOR_RENDERABLE, 1, &renderable);
    glGetInternalformativ(GL_TEXTURE_2D, internal, GL_FILTER, 1, &filter);
    glGetInternalformativ(GL_TEXTURE_2D, internal, GL_FRAMEBUFFER_BLEND, 1, &blend);
    TextureFormatFeatures ff;
    ff.allowed_usages =
        texture_usage::CopySrc | texture_usage::CopyDst | texture_usage::TextureBinding;
    // Copying and sampling are granted to all formats; rendering depends on the driver's answer.
    // create_render_pipeline checks this bit for its targets.
    if (renderable == GL_TRUE) ff.allowed_usages |= texture_usage::RenderAttachment;
    // Full support is required: a format that GL reports with caveats is treated as not
    // filterable, and likewise as not blendable below.
    ff.filterable = filter == GL_FULL_SUPPORT;
    ff.blendable = renderable == GL_TRUE && blend == GL_FULL_SUPPORT;
    // The features are later looked up with the enum value as index, so kAllTextureFormats has to
    // list the formats in enum order without gaps.
    a.features_.push_back(ff);
  }
  out.push_back(std::move(a));
  std::ranges::stable_sort(out, {}, [](const Adapter& x) { return rank(x.info()); });
  return out;
}

corvanthel_base::Expected<Adapter, Error> Instance::request_adapter(
    std::shared_ptr<GlContext> context) const {
  auto adapters = enumerate_adapters(std::move(context));
  if (adapters.empty()) return std::unexpected(Error{Error::NoAdapter{}});
  // The list is sorted by rank, lowest first, so the front is the preferred adapter. It is moved
  // out because the list is about to be destroyed.
  return std::move(adapters.front());
}

TextureFormatFeatures Adapter::texture_format_features(TextureFormat format) const {
  const auto i = static_cast<std::size_t>(format);
  // A value past the table gives default features instead of an out-of-range read.
  return i < features_.size() ? features_[i] : TextureFormatFeatures{};
}

corvanthel_base::Expected<Device, Error> Adapter::request_device(const DeviceDescriptor& d) const {
  // The calls below act on the current context, so it is made current again here; another one may
  // have been bound since the adapter was found.
  if (!context_ || !context_->make_current()) return std::unexpected(Error{Error::NoAdapter{}});
  auto s = make_state<DeviceState>();
  s->context = context_;
  s->info = info_;
  // Software renderers get the extra glFinish in settle; elsewhere settle returns at once.
  s->settle_copies = info_.device_type == DeviceType::Cpu;
  s->limits = limits_;
  s->features = features_;
  if (d.required_limits) {
    const Limits& r = *d.required_limits;
    // The alignment is compared the other way round, because a smaller value asks for more. If the
    // adapter offers 256, requesting 512 is accepted and requesting 64 is refused.
    if (r.max_texture_dimension_2d > limits_.max_texture_dimension_2d ||
        r.max_texture_dimension_3d > limits_.max_texture_dimension_3d ||
        r.max_uniform_buffer_binding_size > limits_.max_uniform_buffer_binding_size ||
        r.min_uniform_buffer_offset_alignment < limits_.min_uniform_buffer_offset_alignment) {
      return std::unexpected(Error{Error::Gpu{
          {ErrorFilter::Validation, "the required limits exceed what the adapter offers"}}});
    }
    // The device then enforces the requested limits, not the adapter's larger ones, so later
    // validation holds callers to what they asked for.
    s->limits = r;
  }
  glEnable(GL_DEBUG_OUTPUT);
  // Synchronous output makes the callback run inside the failing GL call. An error is therefore
  // raised while the scope that surrounds the call is still on the stack.
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  // The order matters: everything is switched off first, then the error type is switched back on.
  // Swapped, the errors would be silenced as well.
  glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
  glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
  // GL keeps this raw pointer without owning it. The state is held by shared_ptr, so its address
  // survives the move into the Device below, and its destructor removes the callback.
  glDebugMessageCallback(debug_message, s.get());
  // WebGPU's conventions: row 0 at the top, depth 0..1.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  // Shader output is encoded to sRGB when the target has an sRGB format; writes to other formats
  // are unchanged.
  glEnable(GL_FRAMEBUFFER_SRGB);
  // GL assumes rows aligned to 4 bytes by default, which would pad an R8 row of 3 texels to 4
  // bytes. With 1, rows are tightly packed in both directions.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  Device dev;
  dev.s_ = std::move(s);
  return dev;
}

// ---------------------------------------------------------------------------------------------
// Device

const Limits& Device::limits() const { return s_->limits; }
const AdapterInfo& Device::adapter_info() const { return s_->info; }
Queue Device::queue() const { return Queue{s_}; }

void Device::push_error_scope(ErrorFilter filter) {
  std::lock_guard lock(s_->mutex);
  s_->scopes.push_back({filter, std::nullopt});
}

// Pops the innermost scope and hands over its error. An empty optional means that the scope caught
// nothing; an Error means that there was no scope to pop, so unbalanced calls can be told apart.
corvanthel_base::Expected<std::optional<GpuError>, Error> Device::pop_error_scope() {
  std::lock_guard lock(s_->mutex);
  if (s_->scopes.empty()) return std::unexpected(Error{Error::ScopeStackEmpty{}});
  // The error is moved out before pop_back destroys the scope holding it.
  auto e = std::move(s_->scopes.back().error);
  s_->scopes.pop_back();
  return e;
}

// An empty handler is allowed: raise tests it, and errors outside a matching scope are then
// dropped.
void Device::set_uncaptured_error_handler(std::function<void(const GpuError&)> handler) {
  std::lock_guard lock(s_->mutex);
  s_->uncaptured = std::move(handler);
}

void Device::set_device_lost_callback(
    std::function<void(DeviceLostReason, const std::string&)> cb) {
  std::lock_guard lock(s_->mutex);
  s_->lost_callback = std::move(cb);
}

// Checks for a context reset and tells whether the device is still alive. Once it is lost the
// method returns false without touching GL.
bool Device::poll(bool wait, std::optional<SubmissionIndex> index) {
  if (s_->lost) return false;
  // An index beyond the last submission is reported, but the poll carries on and its result still
  // reflects only device loss.
  if (index && *index > s_->submitted) {
    s_->raise(ErrorFilter::Validation, fmt::format("submission index {} is not valid", *index));
  }
  // Waits for all work issued so far, whichever index was given, so it may wait longer than that
  // submission needs.
  if (wait) glFinish();
  const GLenum status = glGetGraphicsResetStatus();
  if (status != GL_NO_ERROR) {
    s_->mark_lost(DeviceLostReason::Unknown, status == GL_GUILTY_CONTEXT_RESET
                                                 ? "the GL context was reset by our work"
                                                 : "the GL context was reset");
  }
  // The flag is read again because mark_lost may just have set it, here or on another thread.
  return !s_->lost;
}

bool Device::is_lost() const { return s_->lost; }

// Goes through the same one-time path as a real loss, so a second call does nothing. No GL objects
// are deleted here; they go with their own states.
void Device::destroy() { s_->mark_lost(DeviceLostReason::Destroyed, ""); }

// Changes the device's copy of the feature table, not the adapter's. Pipelines targeting the
// format are refused from then on, as on a driver that cannot render to it.
void Device::deny_render_target_for_testing(TextureFormat format) {
  const auto i = static_cast<std::size_t>(format);
  if (i < s_->features.size()) s_->features[i].allowed_usages &= ~texture_usage::RenderAttachment;
}

void Device::lose_for_testing(DeviceLostReason reason, std::string message) {
  s_->mark_lost(reason, message);
}

// Validates the descriptor, then allocates immutable storage. On a fault the error is raised and
// the returned texture keeps its descriptor but has the GL name 0, which create_view and
// create_bind_group test for.
Texture Device::create_texture(const TextureDescriptor& d) {
  auto s = make_state<TextureState>();
  s->device = s_;
  s->desc = d;
  Texture t;
  t.s_ = s;
  const bool is3d = d.dimension == TextureDimension::D3;
  s->target = is3d ? GL_TEXTURE_3D : GL_TEXTURE_2D;
  const std::uint32_t max_side =
      is3d ? s_->limits.max_texture_dimension_3d : s_->limits.max_texture_dimension_2d;
  const Extent3d e = d.size;
  // For 2-D textures the third side is a layer count, which must not add to the mip chain or be
  // measured against the side limit.
  const std::uint32_t depth = is3d ? e.depth_or_array_layers : 1;
  std::uint32_t levels_possible = 1;
  // Counts halvings of the longest side down to 1, plus the full-size level. For 256x64 that is 8
  // halvings, so 9 levels; for 5x3 it goes 5, 2, 1, so 3 levels.
  for (std::uint32_t m = std::max({e.width, e.height, depth}); m > 1; m /= 2) ++levels_possible;
  std::string fault;
  // The first fault found is the one reported. Zero sides come first so that the later tests work
  // on real sizes.
  if (e.width == 0 || e.height == 0 || e.depth_or_array_layers == 0) {
    fault = "a texture side is 0";
  } else if (e.width > max_side || e.height > max_side || depth > max_side) {
    fault = fmt::format("texture size {}x{}x{} exceeds the limit {}", e.width, e.height, depth,
                        max_side);
  } else if (!is3d && e.depth_or_array_layers != 1) {
    fault = "2-D textures have one layer";
  } else if (d.mip_level_count == 0 || d.mip_level_count > levels_possible) {
    fault = fmt::format("mip level count {} is not in 1..{}", d.mip_level_count, levels_possible);
  } else if (d.usage == 0) {
    fault = "texture usage is empty";
  } else if (is3d && (d.usage & texture_usage::RenderAttachment)) {
    fault = "3-D textures cannot be render attachments";
  }
  if (!fault.empty()) {
    s_->raise(ErrorFilter::Validation, fmt::format("texture `{}`: {}", d.label, fault));
    return t;
  }
  const GlFormat f = gl_format(d.format);
  glCreateTextures(s->target, 1, &s->name);
  const auto levels = static_cast<GLsizei>(d.mip_level_count);
  if (is3d) {
    glTextureStorage3D(s->name, levels, f.internal, static_cast<GLsizei>(e.width),
                       static_cast<GLsizei>(e.height), static_cast<GLsizei>(depth));
  } else {
    glTextureStorage2D(s->name, levels, f.internal, static_cast<GLsizei>(e.width),
                       static_cast<GLsizei>(e.height));
  }
  // Applies where no sampler object is bound to the unit, since a bound sampler overrides the
  // texture's own filters. GL's default minifying filter would blend between mip levels.
  glTextureParameteri(s->name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTextureParameteri(s->name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // New textures read as zeros.
  for (GLint level = 0; level < levels; ++level) {
    // A null data pointer fills the whole level with zeros. Storage from glTextureStorage* is
    // otherwise undefined.
    glClearTexImage(s->name, level, f.format, f.type, nullptr);
  }
  label_object(GL_TEXTURE, s->name, d.label);
  return t;
}

const TextureDescriptor& Texture::descriptor() const { return s_->desc; }

// Halves each side per level and stops at 1: a 300x5 texture at level 3 gives 37x1. The depth
// shrinks for 3-D textures, while a 2-D layer count stays the same.
Extent3d Texture::mip_size(std::uint32_t level) const {
  const Extent3d e = s_->desc.size;
  const bool is3d = s_->desc.dimension == TextureDimension::D3;
  return {std::max(1u, e.width >> level), std::max(1u, e.height >> level),
          is3d ? std::max(1u, e.depth_or_array_layers >> level) : e.depth_or_array_layers};
}

// Makes a view over a range of mip levels. The view shares ownership of the texture state, so a
// borrowed GL name stays alive as long as the view does.
TextureView Texture::create_view(const TextureViewDescriptor& d) const {
  auto v = std::make_shared<ViewState>();
  v->texture = s_;
  const std::uint32_t levels = s_->desc.mip_level_count;
  v->base_mip = d.base_mip_level;
  // Without a count the view runs to the last level: base 2 of 5 levels gives 3. A base past the
  // end gives 0 instead of wrapping, and the range test below then rejects it.
  v->mip_count =
      d.mip_level_count.value_or(levels > d.base_mip_level ? levels - d.base_mip_level : 0);
  TextureView view;
  view.s_ = v;
  // An invalid texture has already raised its error, so its view is silently invalid and adds no
  // second one.
  if (s_->name == 0) return view;
  if (v->mip_count == 0 || v->base_mip + v->mip_count > levels) {
    s_->device->raise(ErrorFilter::Validation,
                      fmt::format("view of texture `{}`: mip range {}+{} exceeds {} levels",
                                  s_->desc.label, v->base_mip, v->mip_count, levels));
    // Cleared so that a rejected view does not carry a range outside the texture; its name stays
    // 0.
    v->base_mip = 0;
    v->mip_count = 0;
    return view;
  }
  // The full range needs no GL view object: the texture's name is reused and owns stays false.
  if (v->base_mip == 0 && v->mip_count == levels) {
    v->name = s_->name;
    return view;
  }
  // glTextureView needs a name that has no target yet, so it comes from glGenTextures;
  // glCreateTextures would already have given it one.
  glGenTextures(1, &v->name);
  glTextureView(v->name, s_->target, s_->name, gl_format(s_->desc.format).internal, v->base_mip,
                v->mip_count, 0, 1);
  // Filter settings belong to the texture object, so the view does not take over those set on the
  // original texture.
  glTextureParameteri(v->name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTextureParameteri(v->name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  v->owns = true;
  label_object(GL_TEXTURE, v->name, d.label);
  return view;
}

Texture TextureView::texture() const {
  Texture t;
  t.s_ = s_->texture;
  return t;
}
std::uint32_t TextureView::base_mip_level() const { return s_->base_mip; }

Sampler Device::create_sampler(const SamplerDescriptor& d) {
  auto s = make_state<SamplerState>();
  s->device = s_;
  glCreateSamplers(1, &s->name);
  const auto wrap = [](AddressMode m) -> GLint {
    switch (m) {
      case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
      case AddressMode::Repeat: return GL_REPEAT;
      case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
    }
    return GL_CLAMP_TO_EDGE;
  };
  const bool lin_min = d.min_filter == FilterMode::Linear;
  const bool lin_mip = d.mipmap_filter == FilterMode::Linear;
  // GL folds the minifying and mip filters into one enum. Linear min with nearest mip, for
  // example, gives GL_LINEAR_MIPMAP_NEAREST.
  const GLint min = lin_min ? (lin_mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                            : (lin_mip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(s->name, GL_TEXTURE_MIN_FILTER, min);
  glSamplerParameteri(s->name, GL_TEXTURE_MAG_FILTER,
                      d.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(s->name, GL_TEXTURE_WRAP_S, wrap(d.address_mode_u));
  glSamplerParameteri(s->name, GL_TEXTURE_WRAP_T, wrap(d.address_mode_v));
  glSamplerParameteri(s->name, GL_TEXTURE_WRAP_R, wrap(d.address_mode_w));
  glSamplerParameterf(s->name, GL_TEXTURE_MIN_LOD, d.lod_min_clamp);
  glSamplerParameterf(s->name, GL_TEXTURE_MAX_LOD, d.lod_max_clamp);
  label_object(GL_SAMPLER, s->name, d.label);
  Sampler out;
  out.s_ = std::move(s);
  return out;
}

// Creates zeroed storage. An invalid descriptor raises an error and yields a buffer whose name is
// 0, which read reports as invalid.
Buffer Device::create_buffer(const BufferDescriptor& d) {
  auto s = make_state<BufferState>();
  s->device = s_;
  s->desc = d;
  Buffer b;
  b.s_ = s;
  if (d.size % 4 != 0 || d.usage == 0) {
    s_->raise(ErrorFilter::Validation,
              fmt::format("buffer `{}`: the size must be a multiple of 4 and the usage not empty",
                          d.label));
    return b;
  }
  glCreateBuffers(1, &s->name);
  // GL refuses storage of size 0, so an empty buffer gets 4 bytes while desc.size stays 0. The
  // storage is immutable in size, and GL_DYNAMIC_STORAGE_BIT permits later glNamedBufferSubData
  // writes.
  glNamedBufferStorage(s->name, static_cast<GLsizeiptr>(std::max<std::uint64_t>(d.size, 4)),
                       nullptr, GL_DYNAMIC_STORAGE_BIT);
  // New buffers read as zeros.
  glClearNamedBufferData(s->name, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
  label_object(GL_BUFFER, s->name, d.label);
  return b;
}

std::uint64_t Buffer::size() const { return s_->desc.size; }
std::uint32_t Buffer::usage() const { return s_->desc.usage; }

// Copies a range back to the CPU, blocking until the GPU is done. A validation fault is both
// raised on the device and returned, so it shows up in error scopes as well as at the call; a lost
// device is only returned.
corvanthel_base::Expected<std::vector<std::uint8_t>, Error> Buffer::read(std::uint64_t offset,
                                                                         std::uint64_t size) const {
  if (s_->device->lost) return std::unexpected(Error{Error::DeviceLost{}});
  std::string fault;
  if (s_->name == 0) {
    fault = "the buffer is invalid";
  } else if (!(s_->desc.usage & buffer_usage::MapRead)) {
    // The offset is tested first, so the subtraction cannot wrap, and comparing against the
    // remainder avoids overflow in offset + size. For a buffer of 16, offset 12 with size 8 fails
    // because 8 > 4.
    fault = "the buffer lacks the `MapRead` usage";
  } else if (offset > s_->desc.size || size > s_->desc.size - offset) {
    fault = fmt::format("range {}+{} exceeds the buffer size {}", offset, size, s_->desc.size);
  }
  if (!fault.empty()) {
    fault = fmt::format("reading buffer `{}`: {}", s_->desc.label, fault);
    s_->device->raise(ErrorFilter::Validation, fault);
    return std::unexpected(Error{Error::Gpu{{ErrorFilter::Validation, fault}}});
  }
  // Allocated after the range check, so an oversized request does not reserve memory.
  std::vector<std::uint8_t> out(size);
  glFinish();
  if (size > 0) {
    glGetNamedBufferSubData(s_->name, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size),
                            out.data());
  }
  return out;
}

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& d) {
  auto s = std::make_shared<BindGroupLayoutState>();
  s->desc = d;
  // Sorting puts equal bindings side by side for the check below, and create_bind_group relies on
  // the same order to pair entries by position.
  std::ranges::sort(s->desc.entries, {}, &BindGroupLayoutEntry::binding);
  for (std::size_t i = 1; i < s->desc.entries.size(); ++i) {
    if (s->desc.entries[i].binding == s->desc.entries[i - 1].binding) {
      // A duplicate raises an error, but a layout is still returned with both entries in it.
      s_->raise(ErrorFilter::Validation,
                fmt::format("bind group layout `{}`: binding {} appears twice", d.label,
                            s->desc.entries[i].binding));
    }
  }
  return BindGroupLayout{std::move(s)};
}

// Checks the entries against the layout, both sorted by binding, so position i on one side must
// match position i on the other. On a fault the group is still returned, with valid set to false.
BindGroup Device::create_bind_group(const BindGroupDescriptor& d) {
  auto s = std::make_shared<BindGroupState>();
  s->layout = d.layout.s_;
  s->entries = d.entries;
  std::ranges::sort(s->entries, {}, &BindGroupEntry::binding);
  std::string fault;
  if (!s->layout) {
    // Equal counts let the loop index both lists with i. Together with the binding comparison this
    // catches missing, extra and misnumbered entries.
    fault = "no layout";
  } else if (s->entries.size() != s->layout->desc.entries.size()) {
    fault = fmt::format("{} entries for a layout of {}", s->entries.size(),
                        s->layout->desc.entries.size());
  } else {
    for (std::size_t i = 0; i < s->entries.size() && fault.empty(); ++i) {
      const BindGroupEntry& e = s->entries[i];
      const BindGroupLayoutEntry& le = s->layout->desc.entries[i];
      if (e.binding != le.binding) {
        fault = fmt::format("binding {} is not in the layout", e.binding);
      } else if (const auto* bb = std::get_if<BufferBinding>(&e.resource)) {
        const auto* bl = std::get_if<BufferBindingLayout>(&le.type);
        if (!bl || !bb->buffer || !(bb->buffer.usage() & buffer_usage::Uniform)) {
          fault = fmt::format("binding {} needs a uniform buffer", e.binding);
        } else {
          // Without a size the binding reaches to the end of the buffer: offset 256 of 1024 gives
          // 768. The min keeps the subtraction from wrapping when the offset is past the end; the
          // size is then 0 and the range test fails.
          const std::uint64_t size =
              bb->size.value_or(bb->buffer.size() - std::min(bb->offset, bb->buffer.size()));
          if (bb->offset + size > bb->buffer.size() || size < bl->min_binding_size ||
              bb->offset % s_->limits.min_uniform_buffer_offset_alignment != 0) {
            fault = fmt::format("binding {}: buffer range {}+{} is not valid", e.binding,
                                bb->offset, size);
          }
        }
      } else if (const auto* tv = std::get_if<TextureView>(&e.resource)) {
        const auto* tl = std::get_if<TextureBindingLayout>(&le.type);
        if (!tl || !*tv || tv->s_->name == 0 ||
            !(tv->s_->texture->desc.usage & texture_usage::TextureBinding) ||
            tv->s_->texture->desc.dimension != tl->view_dimension) {
          fault = fmt::format("binding {} needs a texture view of the layout's kind", e.binding);
        }
      } else if (!std::get_if<SamplerBindingLayout>(&le.type) || !std::get<Sampler>(e.resource)) {
        fault = fmt::format("binding {} needs a sampler", e.binding);
      }
    }
  }
  if (!fault.empty()) {
    s->valid = false;
    s_->raise(ErrorFilter::Validation, fmt::format("bind group `{}`: {}", d.label, fault));
  }
  return BindGroup{std::move(s)};
}

// Gives each buffer and texture binding of the layouts a flat GL number, which the shaders receive
// through binding_defines.
PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& d) {
  auto s = std::make_shared<PipelineLayoutState>();
  s->desc = d;
  if (d.bind_group_layouts.size() > s_->limits.max_bind_groups) {
    s_->raise(ErrorFilter::Validation, fmt::format("pipeline layout `{}`: more than {} bind groups",
                                                   d.label, s_->limits.max_bind_groups));
  }
  // Uniform blocks and texture units are separate spaces in GL, so each has its own counter across
  // all groups. If groups 0 and 1 each hold a buffer at 0 and a texture at 1, the buffers get 0
  // and 1, and so do the textures.
  std::uint32_t next_block = 0, next_unit = 0;
  for (std::uint32_t g = 0; g < d.bind_group_layouts.size(); ++g) {
    const auto& bgl = d.bind_group_layouts[g].s_;
    // An empty layout uses no numbers but keeps its group index, so the groups after it do not
    // shift. Sampler entries get no number either.
    if (!bgl) continue;
    for (const auto& e : bgl->desc.entries) {
      if (std::holds_alternative<BufferBindingLayout>(e.type)) {
        s->units[{g, e.binding}] = next_block++;
      } else if (std::holds_alternative<TextureBindingLayout>(e.type)) {
        s->units[{g, e.binding}] = next_unit++;
      }
    }
  }
  return PipelineLayout{std::move(s)};
}

// Stores the source without compiling it. Compilation needs the entry point and the pipeline
// layout, so shader errors appear in create_render_pipeline.
ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& d) {
  auto s = std::make_shared<ShaderModuleState>();
  s->desc = d;
  return ShaderModule{std::move(s)};
}

const std::string& ShaderModule::source() const { return s_->desc.source; }

// Writes one define per numbered binding, such as "#define GFX_G1_B0 1" for group 1, binding 0 in
// block 1. A missing layout gives no defines.
std::string binding_defines(const PipelineLayout& layout) {
  std::string out;
  if (!layout.s_) return out;
  for (const auto& [key, unit] : layout.s_->units) {
    out += fmt::format("#define GFX_G{}_B{} {}\n", key.first, key.second, unit);
  }
  return out;
}

std::string stage_source(const ShaderModule& module, const PipelineLayout& layout, bool vertex,
                         const std::string& entry_point) {
  return fmt::format("#version 450 core\n#define {}\n#define ENTRY_{} 1\n{}#line 1\n{}",
                     vertex ? "GFX_VERTEX 1" : "GFX_FRAGMENT 1", entry_point,
                     binding_defines(layout), module.source());
}

// The program is set only after a successful link, so a nonzero name means that all checks passed.
bool RenderPipeline::valid() const { return s_ && s_->program != 0; }

namespace {

std::string shader_log(GLuint shader) {
  GLint len = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &len);
  // At least one byte is reserved, so data() is usable when the log length is 0. The length GL
  // reports includes the terminator, which the resize below cuts off.
  std::string log(static_cast<std::size_t>(std::max(len, 1)), '\0');
  glGetShaderInfoLog(shader, len, nullptr, log.data());
  log.resize(std::strlen(log.c_str()));
  return log;
}

// Compiles one entry point; 0 and a message on failure.
GLuint compile_stage(GLenum stage, const std::string& text, std::string& fault) {
  const GLuint sh = glCreateShader(stage);
  const char* src = text.c_str();
  glShaderSource(sh, 1, &src, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    // The log may be empty, so callers go by the returned 0, not by the text in fault.
    fault = shader_log(sh);
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

// Describes one vertex attribute in the VAO. The slot is the index of its buffer in the
// descriptor, so attributes with the same slot read from the same bound buffer.
void set_attribute(GLuint vao, const VertexAttribute& a, std::uint32_t slot) {
  const auto loc = a.shader_location;
  const auto off = static_cast<GLuint>(a.offset);
  glEnableVertexArrayAttrib(vao, loc);
  switch (a.format) {
    case VertexFormat::Float32x2:
      glVertexArrayAttribFormat(vao, loc, 2, GL_FLOAT, GL_FALSE, off);
      break;
    case VertexFormat::Float32x3:
      glVertexArrayAttribFormat(vao, loc, 3, GL_FLOAT, GL_FALSE, off);
      break;
    case VertexFormat::Float32x4:
      glVertexArrayAttribFormat(vao, loc, 4, GL_FLOAT, GL_FALSE, off);
      break;
    case VertexFormat::Unorm8x4:
      // GL_TRUE asks for normalization: a byte of 255 reaches the shader as 1.0.
      glVertexArrayAttribFormat(vao, loc, 4, GL_UNSIGNED_BYTE, GL_TRUE, off);
      break;
    case VertexFormat::Uint32: glVertexArrayAttribIFormat(vao, loc, 1, GL_UNSIGNED_INT, off); break;
  }
  glVertexArrayAttribBinding(vao, loc, slot);
}

}  // namespace

// Validates, compiles, links and then builds the VAO, each step running only while fault is empty.
// A failure at any point raises one error and returns a pipeline with program 0.
RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& d) {
  auto s = std::make_shared<PipelineState>();
  s->device = s_;
  s->desc = d;
  RenderPipeline p;
  p.s_ = s;
  std::string fault;
  if (!d.vertex.module) fault = "no vertex module";
  if (fault.empty() && d.fragment) {
    if (!d.fragment->module) fault = "no fragment module";
    if (d.fragment->targets.size() > s_->limits.max_color_attachments) fault = "too many targets";
    for (const auto& target : d.fragment->targets) {
      const auto i = static_cast<std::size_t>(target.format);
      // The features are the device's own, so formats switched off by
      // deny_render_target_for_testing are refused here. The fault.empty() test keeps the first
      // message.
      if (fault.empty() && (i >= s_->features.size() ||
                            !(s_->features[i].allowed_usages & texture_usage::RenderAttachment)))
        fault = fmt::format("target format `{}` cannot be rendered to", name(target.format));
    }
  }
  GLuint vs = 0, fs = 0;
  // Keeps the debug callback quiet until the shaders are done. There is no return before it is
  // reset below, so it cannot stay muted after a failure.
  s_->debug_muted = true;
  if (fault.empty()) {
    vs = compile_stage(GL_VERTEX_SHADER,
                       stage_source(d.vertex.module, d.layout, true, d.vertex.entry_point), fault);
    if (vs == 0)
      fault = fmt::format("entry point `{}` does not compile: {}", d.vertex.entry_point, fault);
  }
  if (fault.empty() && d.fragment) {
    fs = compile_stage(GL_FRAGMENT_SHADER,
                       stage_source(d.fragment->module, d.layout, false, d.fragment->entry_point),
                       fault);
    if (fs == 0) {
      fault = fmt::format("entry point `{}` does not compile: {}", d.fragment->entry_point, fault);
    }
  }
  if (fault.empty()) {
    const GLuint prog = glCreateProgram();
    glAttachShader(prog, vs);
    // The fragment stage is optional; without one the program is linked from the vertex shader
    // alone.
    if (fs != 0) glAttachShader(prog, fs);
    glLinkProgram(prog);
    GLint ok = 0;
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
      GLint len = 0;
      glGetProgramiv(prog, GL_INFO_LOG_LENGTH, &len);
      std::string log(static_cast<std::size_t>(std::max(len, 1)), '\0');
      glGetProgramInfoLog(prog, len, nullptr, log.data());
      fault = "the stages do not link: " + std::string(log.c_str());
      glDeleteProgram(prog);
    } else {
      s->program = prog;
    }
  }
  // The shaders are no longer needed once linking has been tried. One still attached to the
  // program is only marked, and GL frees it along with the program.
  if (vs != 0) glDeleteShader(vs);
  if (fs != 0) glDeleteShader(fs);
  s_->debug_muted = false;
  if (!fault.empty()) {
    s_->raise(ErrorFilter::Validation, fmt::format("render pipeline `{}`: {}", d.label, fault));
    return p;
  }
  label_object(GL_PROGRAM, s->program, d.label);
  glCreateVertexArrays(1, &s->vao);
  for (std::uint32_t slot = 0; slot < d.vertex.buffers.size(); ++slot) {
    const auto& b = d.vertex.buffers[slot];
    for (const auto& a : b.attributes) set_attribute(s->vao, a, slot);
    // A divisor of 1 advances the buffer once per instance, 0 once per vertex.
    glVertexArrayBindingDivisor(s->vao, slot, b.per_instance ? 1 : 0);
  }
  return p;
}

CommandEncoder Device::create_command_encoder(std::string label) {
  auto s = std::make_shared<EncoderState>();
  s->device = s_;
  s->label = std::move(label);
  return CommandEncoder{std::move(s)};
}

}  // namespace corvanthel_gfx
