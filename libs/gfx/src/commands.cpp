// Command recording and execution: queue writes, copies, render passes and the window surface.
// Commands are validated when the command buffer runs (at submission); a command that fails
// validation is dropped and its error goes to the device's error handling.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "state.hpp"

namespace corvanthel_gfx {

using namespace detail;

namespace {

// Bytes a linear image of `size` texels occupies in a buffer with `layout`.
std::uint64_t required_bytes(const TextureDataLayout& layout, Extent3d size, std::uint32_t bpp,
                             std::uint32_t& row, std::uint32_t& rows) {
  // A row or image size the layout leaves out defaults to tight packing. The resolved values go
  // back through `row` and `rows`, so the caller checks the same numbers the size is computed
  // from.
  row = layout.bytes_per_row.value_or(size.width * bpp);
  rows = layout.rows_per_image.value_or(size.height);
  const std::uint64_t images = size.depth_or_array_layers;
  // An empty copy needs no bytes past the offset. It returns here because `images - 1` and
  // `size.height - 1` would wrap below zero.
  if (size.width == 0 || size.height == 0 || images == 0) return layout.offset;
  // The last row counts only its texels, not its padding. For 100x50 rgba8 texels with 512 bytes
  // per row and offset 0 that is 512 × 49 + 400 = 25488 bytes. A second layer of 50 rows adds 512
  // × 50 = 25600.
  return layout.offset + std::uint64_t{row} * rows * (images - 1) +
         std::uint64_t{row} * (size.height - 1) + std::uint64_t{size.width} * bpp;
}

// Checks a texture region and its linear layout; an empty text when both are sound.
std::string check_texture_region(const ImageCopyTexture& t, Extent3d size, std::uint32_t usage,
                                 const TextureDataLayout& layout, std::uint64_t available,
                                 std::uint32_t row_alignment) {
  // The checks run from handle to usage to level to region, since each one reads what the one
  // before it has established: the descriptor needs a live texture, and `mip_size` an existing
  // level.
  if (!t.texture || t.texture.s_->name == 0) return "the texture is invalid";
  const TextureDescriptor& d = t.texture.descriptor();
  if (!(d.usage & usage)) return fmt::format("texture `{}` lacks the usage of the copy", d.label);
  if (t.mip_level >= d.mip_level_count)
    return fmt::format("mip level {} does not exist", t.mip_level);
  const Extent3d m = t.texture.mip_size(t.mip_level);
  // The sums are taken in 64 bits. In 32 bits an origin of 4294967295 plus a width of 2 would wrap
  // to 1 and pass.
  if (std::uint64_t{t.origin.x} + size.width > m.width ||
      std::uint64_t{t.origin.y} + size.height > m.height ||
      std::uint64_t{t.origin.z} + size.depth_or_array_layers > m.depth_or_array_layers) {
    return fmt::format("the region exceeds mip level {} of texture `{}` ({}x{}x{})", t.mip_level,
                       d.label, m.width, m.height, m.depth_or_array_layers);
  }
  const std::uint32_t bpp = bytes_per_texel(d.format);
  std::uint32_t row = 0, rows = 0;
  const std::uint64_t need = required_bytes(layout, size, bpp, row, rows);
  // A row must be a whole number of texels, because `set_rows` divides it by `bpp`. The alignment
  // applies to defaulted rows too: a 100-texel rgba8 row is 400 bytes, which fails an alignment of
  // 256, so the caller has to pad it to 512.
  if (row % bpp != 0 || row % row_alignment != 0 ||
      std::uint64_t{row} < std::uint64_t{size.width} * bpp) {
    return fmt::format("{} bytes per row does not fit the copy", row);
  }
  if (rows < size.height) return fmt::format("{} rows per image are too few", rows);
  // `need` already includes the layout's offset, so it is compared with the size of the whole
  // buffer or span, not with what follows the offset.
  if (need > available)
    return fmt::format("the data holds {} bytes, the copy needs {}", available, need);
  return {};
}

// Checks a copy between a buffer (rows 256-byte aligned) and a texture region.
std::string check_buffer_copy(const ImageCopyBuffer& b, std::uint32_t buffer_use,
                              const ImageCopyTexture& t, std::uint32_t texture_use, Extent3d size) {
  if (!b.buffer || b.buffer.s_->name == 0 || !(b.buffer.usage() & buffer_use)) {
    return "the buffer is invalid or lacks the usage of the copy";
  }
  // The buffer's full size is the data available, and a row has to be 256-byte aligned even when
  // the copy is a single row high.
  return check_texture_region(t, size, texture_use, b.layout, b.buffer.size(), 256);
}

// Sets GL's pixel-store rows for a linear layout (pack or unpack).
void set_rows(bool pack, const TextureDataLayout& layout, Extent3d size, std::uint32_t bpp) {
  // GL counts a row in texels, not bytes: 512 bytes per row of rgba8 become a row length of 128.
  // The division is exact only because `check_texture_region` has accepted the layout, so call
  // this after that check.
  const GLint row = static_cast<GLint>(layout.bytes_per_row.value_or(size.width * bpp) / bpp);
  const GLint rows = static_cast<GLint>(layout.rows_per_image.value_or(size.height));
  glPixelStorei(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH, row);
  glPixelStorei(pack ? GL_PACK_IMAGE_HEIGHT : GL_UNPACK_IMAGE_HEIGHT, rows);
}

// Pixel-store values belong to the context, not to one call. Each `set_rows` is paired with this
// reset, or a later transfer would step through its data with the wrong row length. Zero makes GL
// use the width and height of the transfer itself.
void reset_rows(bool pack) {
  glPixelStorei(pack ? GL_PACK_ROW_LENGTH : GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(pack ? GL_PACK_IMAGE_HEIGHT : GL_UNPACK_IMAGE_HEIGHT, 0);
}

// Writes `size` texels at `t` from `pixels` (a pointer, or an offset into the bound unpack
// buffer).
void upload(const ImageCopyTexture& t, Extent3d size, const void* pixels) {
  // GL decides by the unpack buffer binding how it reads `pixels`: `write_texture` calls this with
  // client memory, `copy_buffer_to_texture` with its buffer bound. Region and layout must be
  // checked and the pixel-store rows set beforehand.
  const TextureState& ts = *t.texture.s_;
  const GlFormat f = gl_format(ts.desc.format);
  const auto level = static_cast<GLint>(t.mip_level);
  if (ts.target == GL_TEXTURE_3D) {
    glTextureSubImage3D(ts.name, level, static_cast<GLint>(t.origin.x),
                        static_cast<GLint>(t.origin.y), static_cast<GLint>(t.origin.z),
                        static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height),
                        static_cast<GLsizei>(size.depth_or_array_layers), f.format, f.type, pixels);
  } else {
    glTextureSubImage2D(ts.name, level, static_cast<GLint>(t.origin.x),
                        static_cast<GLint>(t.origin.y), static_cast<GLsizei>(size.width),
                        static_cast<GLsizei>(size.height), f.format, f.type, pixels);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Queue

SubmissionIndex Queue::submit(std::vector<CommandBuffer> buffers) {
  // Buffers run in the order given. An empty handle is skipped silently and an unfinished one with
  // an error; neither stops the buffers after it.
  for (auto& b : buffers) {
    if (!b.s_) continue;
    if (!b.s_->finished) {
      s_->raise(ErrorFilter::Validation,
                fmt::format("command buffer `{}` was submitted before `finish`", b.s_->label));
      continue;
    }
    // The command list is taken out of the shared state before it runs, so a buffer submitted a
    // second time runs nothing. The handles its commands captured are released when the local list
    // goes.
    auto commands = std::move(b.s_->commands);
    b.s_->commands.clear();
    for (auto& c : commands) {
      // A command may itself find the device lost, so the flag is tested before each one and the
      // remaining commands are dropped.
      if (s_->lost) break;
      c();
    }
  }
  // The flush hands the work to the driver without waiting for it to complete.
  if (!s_->lost) glFlush();
  // The index goes up on each call, also when a buffer was refused or the device is lost.
  return ++s_->submitted;
}

// The write happens at the call and is not recorded. A copy recorded before this call but
// submitted after it therefore reads the new bytes.
void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset,
                         std::span<const std::uint8_t> data) {
  if (s_->lost) return;
  std::string fault;
  if (!buffer || buffer.s_->name == 0) {
    fault = "the buffer is invalid";
  } else if (!(buffer.usage() & buffer_usage::CopyDst)) {
    fault = "the buffer lacks the `CopyDst` usage";
  } else if (offset % 4 != 0 || data.size() % 4 != 0 || offset > buffer.size() ||
             data.size() > buffer.size() - offset) {
    fault = fmt::format("range {}+{} does not fit the buffer of {} bytes", offset, data.size(),
                        buffer.size());
  }
  if (!fault.empty()) {
    s_->raise(ErrorFilter::Validation, "write_buffer: " + fault);
    return;
  }
  if (!data.empty()) {
    glNamedBufferSubData(buffer.s_->name, static_cast<GLintptr>(offset),
                         static_cast<GLsizeiptr>(data.size()), data.data());
  }
}

// Like `write_buffer` this takes effect at once. Rows from client memory need no 256-byte
// alignment, so a tight row of 400 bytes is accepted here although a buffer copy refuses it.
void Queue::write_texture(const ImageCopyTexture& dst, std::span<const std::uint8_t> data,
                          const TextureDataLayout& layout, Extent3d size) {
  if (s_->lost) return;
  const std::string fault =
      check_texture_region(dst, size, texture_usage::CopyDst, layout, data.size(), 1);
  if (!fault.empty()) {
    s_->raise(ErrorFilter::Validation, "write_texture: " + fault);
    return;
  }
  // An empty write is still validated and can raise an error; it stops here before touching GL.
  if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0) return;
  // The texture paths keep one order: validate, `settle`, then transfer. Validation comes first
  // because the dereference needs a live texture.
  settle(*s_, *dst.texture.s_);
  set_rows(false, layout, size, bytes_per_texel(dst.texture.format()));
  upload(dst, size, data.data() + layout.offset);
  reset_rows(false);
}

// ---------------------------------------------------------------------------------------------
// Copies

namespace {

// Copies and the start of a pass come through here. Refusing them while a pass is open keeps
// foreign commands from landing between the pass's begin and end, which the binding records in
// `PassRun` rely on.
void record(CommandEncoder& e, std::function<void()> f) {
  if (e.s_->finished || e.s_->pass_open) {
    e.s_->device->raise(ErrorFilter::Validation,
                        fmt::format("command encoder `{}`: a command was recorded {}", e.s_->label,
                                    e.s_->finished ? "after `finish`" : "inside a render pass"));
    return;
  }
  e.s_->commands.push_back(std::move(f));
}

}  // namespace

// The closure copies both handles, so the caller may drop its own before submission. The checks
// see the buffers as they are when the command runs, not when it was recorded.
void CommandEncoder::copy_buffer_to_buffer(const Buffer& src, std::uint64_t src_offset,
                                           const Buffer& dst, std::uint64_t dst_offset,
                                           std::uint64_t size) {
  auto device = s_->device;
  record(*this, [=] {
    std::string fault;
    if (!src || !dst || src.s_->name == 0 || dst.s_->name == 0) {
      fault = "a buffer is invalid";
    } else if (!(src.usage() & buffer_usage::CopySrc) || !(dst.usage() & buffer_usage::CopyDst)) {
      fault = "the buffers lack `CopySrc` or `CopyDst`";
    } else if (size % 4 != 0 || src_offset % 4 != 0 || dst_offset % 4 != 0 ||
               src_offset + size > src.size() || dst_offset + size > dst.size()) {
      fault = "the range does not fit";
    }
    if (!fault.empty()) {
      device->raise(ErrorFilter::Validation, "copy_buffer_to_buffer: " + fault);
      return;
    }
    // GL is skipped for a copy of zero bytes, but the handles, usages and offsets have been
    // checked all the same.
    if (size > 0) {
      glCopyNamedBufferSubData(src.s_->name, dst.s_->name, static_cast<GLintptr>(src_offset),
                               static_cast<GLintptr>(dst_offset), static_cast<GLsizeiptr>(size));
    }
  });
}

void CommandEncoder::copy_buffer_to_texture(const ImageCopyBuffer& src, const ImageCopyTexture& dst,
                                            Extent3d size) {
  auto device = s_->device;
  record(*this, [=] {
    const std::string fault =
        check_buffer_copy(src, buffer_usage::CopySrc, dst, texture_usage::CopyDst, size);
    if (!fault.empty()) {
      device->raise(ErrorFilter::Validation, "copy_buffer_to_texture: " + fault);
      return;
    }
    settle(*device, *dst.texture.s_);
    // With an unpack buffer bound, GL takes the pixel pointer as a byte offset into that buffer,
    // hence the cast of `layout.offset` below.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, src.buffer.s_->name);
    set_rows(false, src.layout, size, bytes_per_texel(dst.texture.format()));
    upload(dst, size,
           reinterpret_cast<const void*>(static_cast<std::uintptr_t>(src.layout.offset)));
    reset_rows(false);
    // Unbinding is required: `write_texture` passes a client pointer, which GL would read as an
    // offset if this buffer stayed bound.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  });
}

void CommandEncoder::copy_texture_to_buffer(const ImageCopyTexture& src, const ImageCopyBuffer& dst,
                                            Extent3d size) {
  auto device = s_->device;
  record(*this, [=] {
    const std::string fault =
        check_buffer_copy(dst, buffer_usage::CopyDst, src, texture_usage::CopySrc, size);
    if (!fault.empty()) {
      device->raise(ErrorFilter::Validation, "copy_texture_to_buffer: " + fault);
      return;
    }
    const TextureState& ts = *src.texture.s_;
    settle(*device, ts);
    const GlFormat f = gl_format(ts.desc.format);
    const std::uint32_t bpp = bytes_per_texel(ts.desc.format);
    std::uint32_t row = 0, rows = 0;
    // `end` is the byte after the last one written, counted from the start of the buffer. It
    // serves as the size limit of the read-back; `row` and `rows` are only filled because the
    // helper returns them.
    const std::uint64_t end = required_bytes(dst.layout, size, bpp, row, rows);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, dst.buffer.s_->name);
    set_rows(true, dst.layout, size, bpp);
    glGetTextureSubImage(ts.name, static_cast<GLint>(src.mip_level),
                         static_cast<GLint>(src.origin.x), static_cast<GLint>(src.origin.y),
                         static_cast<GLint>(src.origin.z), static_cast<GLsizei>(size.width),
                         static_cast<GLsizei>(size.height),
                         static_cast<GLsizei>(size.depth_or_array_layers), f.format, f.type,
                         static_cast<GLsizei>(end),
                         reinterpret_cast<void*>(static_cast<std::uintptr_t>(dst.layout.offset)));
    reset_rows(true);
    // The pack buffer is released for the same reason as the unpack buffer in
    // `copy_buffer_to_texture`: a later read into client memory would otherwise take its pointer
    // for an offset.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  });
}

void CommandEncoder::copy_texture_to_texture(const ImageCopyTexture& src,
                                             const ImageCopyTexture& dst, Extent3d size) {
  auto device = s_->device;
  record(*this, [=] {
    // No linear data takes part in this copy. The unlimited size and the row alignment of 1 leave
    // the checks of handle, usage, mip level and region to decide.
    const std::uint64_t unlimited = ~std::uint64_t{0};
    std::string fault = check_texture_region(src, size, texture_usage::CopySrc, {}, unlimited, 1);
    if (fault.empty()) {
      fault = check_texture_region(dst, size, texture_usage::CopyDst, {}, unlimited, 1);
    }
    // Copies keep bytes: the formats must match, up to the sRGB flag of rgba8.
    const auto family = [](TextureFormat f) {
      // `Rgba8UnormSrgb` to `Rgba8Unorm` passes and moves the encoded bytes unconverted.
      // `R32Float` to `Rgba8Unorm` is refused although both have 4 bytes per texel.
      return f == TextureFormat::Rgba8UnormSrgb ? TextureFormat::Rgba8Unorm : f;
    };
    if (fault.empty() && family(src.texture.format()) != family(dst.texture.format())) {
      fault = "the formats differ";
    }
    if (!fault.empty()) {
      device->raise(ErrorFilter::Validation, "copy_texture_to_texture: " + fault);
      return;
    }
    const TextureState& s = *src.texture.s_;
    const TextureState& d = *dst.texture.s_;
    settle(*device, s);
    settle(*device, d);
    glCopyImageSubData(s.name, s.target, static_cast<GLint>(src.mip_level),
                       static_cast<GLint>(src.origin.x), static_cast<GLint>(src.origin.y),
                       static_cast<GLint>(src.origin.z), d.name, d.target,
                       static_cast<GLint>(dst.mip_level), static_cast<GLint>(dst.origin.x),
                       static_cast<GLint>(dst.origin.y), static_cast<GLint>(dst.origin.z),
                       static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height),
                       static_cast<GLsizei>(size.depth_or_array_layers));
  });
}

// The returned buffer shares its state with the encoder, and the `finished` flag makes later
// recording fail. Only a finished buffer is run by `Queue::submit`.
CommandBuffer CommandEncoder::finish() {
  if (s_->pass_open) {
    s_->device->raise(ErrorFilter::Validation,
                      fmt::format("command encoder `{}`: a render pass was not ended", s_->label));
    // A pass begun but never ended would leave its framebuffer bound and undeleted, so the whole
    // list goes, including commands recorded before the pass. The buffer still counts as finished:
    // submitting it runs nothing and adds no second error.
    s_->commands.clear();
  }
  s_->finished = true;
  return CommandBuffer{s_};
}

// ---------------------------------------------------------------------------------------------
// Render passes

namespace detail {

// The state of one render pass while its commands run.
struct PassRun {
  std::shared_ptr<DeviceState> device;
  std::string label;
  std::vector<RenderPassColorAttachment> attachments;
  // Stays 0 until `begin` has accepted the attachments, so a non-zero value also tells `end` that
  // they can be dereferenced.
  GLuint fbo = 0;
  // Cleared by `begin` on a fault. Draws, scissor and viewport then return quietly, so a bad pass
  // reports its cause once and not again for each draw.
  bool valid = true;
  std::uint32_t width = 0, height = 0;
  // From here to `index_offset` stands what the set commands asked for. They only store it; the
  // next draw compares it with `current` and passes the difference to GL.
  std::shared_ptr<PipelineState> pipeline;
  struct Group {
    std::shared_ptr<BindGroupState> group;
    std::vector<std::uint32_t> offsets;
  };
  std::array<Group, 8> groups;
  std::array<std::pair<Buffer, std::uint64_t>, 16> vertex_buffers;
  Buffer index_buffer;
  IndexFormat index_format = IndexFormat::Uint32;
  std::uint64_t index_offset = 0;
  // What the pass's earlier draws left bound in GL: a draw binds only what differs. Only this
  // pass's commands run between its begin and end, so nothing else changes these bindings; the
  // records hold their objects so that a name is not freed and reused while it is taken as bound.
  struct Bound {
    std::shared_ptr<PipelineState> pipeline;
    // Kept apart from the pipeline, because two pipelines with the same layout can go on using the
    // groups already bound.
    std::shared_ptr<PipelineLayoutState> layout;
    std::array<Group, 8> groups;
    std::array<std::pair<Buffer, std::uint64_t>, 16> vertex_buffers;
    // The index format and offset need no record here: they are arguments of the draw call, not
    // bindings.
    Buffer index_buffer;
  } current;

  // Reports only. It leaves `valid` alone, so after a refused draw the following ones still run.
  void fail(const std::string& what) {
    device->raise(ErrorFilter::Validation, fmt::format("render pass `{}`: {}", label, what));
  }
  void begin();
  // Binds the pipeline, groups and buffers for a draw; false (and an error) when they do not fit.
  bool bind_for_draw(bool indexed);
  // Each attachment gets its own next number from the device's counter: with `rendered` at 7, two
  // attachments are stamped 8 and 9. The stamp is skipped when `begin` failed, as the views may
  // then be empty. Deleting the bound framebuffer returns GL to the default one.
  void end() {
    if (fbo != 0)
      for (const auto& a : attachments) a.view.s_->texture->rendered_at = ++device->rendered;
    if (fbo != 0) glDeleteFramebuffers(1, &fbo);
    fbo = 0;
  }
};

// All attachments are checked before any GL object is made, so a refused pass has nothing to undo.
void PassRun::begin() {
  std::string fault;
  if (attachments.empty() || attachments.size() > device->limits.max_color_attachments) {
    fault = "it needs 1 to 8 colour attachments";
  }
  for (std::size_t i = 0; i < attachments.size() && fault.empty(); ++i) {
    const TextureView& v = attachments[i].view;
    if (!v || v.s_->name == 0 || v.s_->mip_count != 1 ||
        !(v.s_->texture->desc.usage & texture_usage::RenderAttachment)) {
      fault = fmt::format("attachment {} is not a one-level view of a render attachment", i);
      break;
    }
    // The pass is as large as the viewed mip level, not the texture: level 2 of a 1024x512 texture
    // gives 256x128. The first attachment sets the size and the others must equal it.
    const Extent3d m = v.texture().mip_size(v.s_->base_mip);
    if (i == 0) {
      width = m.width;
      height = m.height;
    } else if (m.width != width || m.height != height) {
      fault = "the attachments differ in size";
    }
  }
  if (!fault.empty()) {
    valid = false;
    fail(fault);
    return;
  }
  // Whatever earlier passes left in GL counts as unknown, so the first draw binds everything it
  // needs.
  current = {};
  glCreateFramebuffers(1, &fbo);
  std::vector<GLenum> draw_buffers;
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    const auto& v = *attachments[i].view.s_;
    // This attaches the texture itself, not the view's own GL name, so the level is counted from
    // the texture's level 0 and has to be the view's `base_mip`.
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), v.texture->name,
                              static_cast<GLint>(v.base_mip));
    // Fragment output i goes to attachment i, the same pairing by which `bind_for_draw` compares
    // target formats. Without this list GL would write to attachment 0 only.
    draw_buffers.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
  }
  glNamedFramebufferDrawBuffers(fbo, static_cast<GLsizei>(draw_buffers.size()),
                                draw_buffers.data());
  label_object(GL_FRAMEBUFFER, fbo, label);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  // Clears obey the scissor rectangle, and an earlier pass may have left a small one. The test
  // comes back on after the clears.
  glDisable(GL_SCISSOR_TEST);
  for (std::size_t i = 0; i < attachments.size(); ++i) {
    if (attachments[i].load_op != LoadOp::Clear) continue;
    // Clears obey the colour mask too, and the last pipeline may have masked a channel. The mask
    // need not be restored, since the first draw sets it from its own pipeline.
    glColorMaski(static_cast<GLuint>(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const Color& c = attachments[i].clear_value;
    const std::array<GLfloat, 4> rgba{static_cast<GLfloat>(c.r), static_cast<GLfloat>(c.g),
                                      static_cast<GLfloat>(c.b), static_cast<GLfloat>(c.a)};
    glClearNamedFramebufferfv(fbo, GL_COLOR, static_cast<GLint>(i), rgba.data());
  }
  // The test stays on for the whole pass, so `set_scissor_rect` only moves the rectangle.
  // Rectangle, viewport and depth range start at full size, and nothing set in an earlier pass
  // carries over.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  glDepthRangef(0.0f, 1.0f);
}

namespace {

GLenum gl_blend_factor(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::Src: return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return GL_DST_COLOR;
    case BlendFactor::OneMinusDst: return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
  }
  // Reached only by a value outside the enum. The switches here have no default case, so a
  // compiler can warn when an enumerator is added without a mapping.
  return GL_ONE;
}

GLenum gl_blend_op(BlendOperation o) {
  switch (o) {
    case BlendOperation::Add: return GL_FUNC_ADD;
    case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::Min: return GL_MIN;
    case BlendOperation::Max: return GL_MAX;
  }
  return GL_FUNC_ADD;
}

GLenum gl_topology(PrimitiveTopology t) {
  switch (t) {
    case PrimitiveTopology::TriangleList: return GL_TRIANGLES;
    case PrimitiveTopology::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveTopology::LineList: return GL_LINES;
    case PrimitiveTopology::PointList: return GL_POINTS;
  }
  return GL_TRIANGLES;
}

}  // namespace

// Checks and binds step by step and stops at the first misfit. What was bound up to then stays in
// GL and in `current`, so the next draw carries on from a true record.
bool PassRun::bind_for_draw(bool indexed) {
  if (!valid) return false;
  if (!pipeline || pipeline->program == 0) {
    fail("the draw has no valid pipeline");
    return false;
  }
  const RenderPipelineDescriptor& pd = pipeline->desc;
  // A pipeline without a fragment stage has 0 targets and fails the next test, because a valid
  // pass has at least one attachment.
  const std::size_t targets = pd.fragment ? pd.fragment->targets.size() : 0;
  if (targets != attachments.size()) {
    fail("the pipeline's targets do not match the attachments");
    return false;
  }
  for (std::size_t i = 0; i < targets; ++i) {
    // The formats must be identical. Unlike a texture copy, a draw does not take `Rgba8Unorm` and
    // `Rgba8UnormSrgb` for each other.
    if (pd.fragment->targets[i].format != attachments[i].view.texture().format()) {
      fail(fmt::format("target {} is {} but the attachment is {}", i,
                       name(pd.fragment->targets[i].format),
                       name(attachments[i].view.texture().format())));
      return false;
    }
  }
  // Bind groups: every group of the layout, with its dynamic offsets. A group bound as before
  // under the same layout is bound already, unless it takes a sampler from another group that
  // changed.
  const auto& layout = pd.layout.s_;
  const std::size_t ngroups = layout ? layout->desc.bind_group_layouts.size() : 0;
  const bool same_layout = layout == current.layout;
  std::array<bool, 8> kept{};
  bool any_changed = false;
  for (std::uint32_t g = 0; g < ngroups; ++g) {
    // A group is kept only if it is the same object with the same dynamic offsets. Moving one
    // offset from 0 to 256 rebinds that group and leaves the others alone.
    kept[g] = same_layout && groups[g].group && groups[g].group == current.groups[g].group &&
              groups[g].offsets == current.groups[g].offsets;
    any_changed = any_changed || !kept[g];
  }
  // A texture's unit also carries its sampler, which may come from another group. If group 1 takes
  // its sampler from group 0 and only group 0 is replaced, group 1 must be bound again to pick up
  // the new sampler.
  const auto borrows_sampler = [](const BindGroupState& group, std::uint32_t g) {
    for (const BindGroupLayoutEntry& le : group.layout->desc.entries) {
      const auto* tl = std::get_if<TextureBindingLayout>(&le.type);
      if (tl && tl->sampler && tl->sampler_group && *tl->sampler_group != g) return true;
    }
    return false;
  };
  // The layout maps each group and binding to a GL unit. Under another layout the old units mean
  // nothing, so all group records are dropped.
  if (!same_layout) {
    current.layout = layout;
    current.groups = {};
  }
  for (std::uint32_t g = 0; g < ngroups; ++g) {
    const Group& bound = groups[g];
    if (kept[g] && !(any_changed && borrows_sampler(*bound.group, g))) continue;
    // Unknown until the whole group is bound: a draw refused halfway leaves part of it bound.
    current.groups[g] = {};
    const auto& want = layout->desc.bind_group_layouts[g].s_;
    if (!bound.group || !bound.group->valid) {
      fail(fmt::format("bind group {} is not set or invalid", g));
      return false;
    }
    if (bound.group->layout != want &&
        !(want && bound.group->layout->desc.entries.size() == want->desc.entries.size())) {
      fail(fmt::format("bind group {} does not match the pipeline's layout", g));
      return false;
    }
    if (bound.offsets.size() != bound.group->layout->dynamic_count()) {
      fail(fmt::format("bind group {} takes {} dynamic offsets, {} given", g,
                       bound.group->layout->dynamic_count(), bound.offsets.size()));
      return false;
    }
    // Dynamic offsets are used up in entry order, by dynamic buffers only: if the first and third
    // entries are dynamic, offsets {256, 512} go to those two. The count check above keeps the
    // index in range.
    std::size_t next_offset = 0;
    for (std::size_t i = 0; i < bound.group->entries.size(); ++i) {
      const BindGroupEntry& e = bound.group->entries[i];
      const BindGroupLayoutEntry& le = bound.group->layout->desc.entries[i];
      const auto unit_it = layout->units.find({g, e.binding});
      if (const auto* bb = std::get_if<BufferBinding>(&e.resource)) {
        const auto& bl = std::get<BufferBindingLayout>(le.type);
        // Without a size the binding runs to the end of the buffer. A dynamic offset other than 0
        // then cannot fit: 1024 bytes bound from 0 plus an offset of 256 give 1280 > 1024, so a
        // buffer used with moving offsets needs an explicit size.
        const std::uint64_t size = bb->size.value_or(bb->buffer.size() - bb->offset);
        std::uint64_t offset = bb->offset;
        if (bl.has_dynamic_offset) {
          const std::uint32_t dyn = bound.offsets[next_offset++];
          if (dyn % device->limits.min_uniform_buffer_offset_alignment != 0 ||
              offset + dyn + size > bb->buffer.size()) {
            fail(
                fmt::format("dynamic offset {} of group {} binding {} is not aligned or runs "
                            "past the buffer",
                            dyn, g, e.binding));
            return false;
          }
          offset += dyn;
        }
        glBindBufferRange(GL_UNIFORM_BUFFER, unit_it->second, bb->buffer.s_->name,
                          static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size));
      } else if (const auto* tv = std::get_if<TextureView>(&e.resource)) {
        const auto& tl = std::get<TextureBindingLayout>(le.type);
        glBindTextureUnit(unit_it->second, tv->s_->name);
        // A name of 0 unbinds any sampler an earlier draw left on this unit. A sampler entry of
        // the group binds nothing by itself; it takes effect only through the textures that name
        // it.
        GLuint sampler = 0;
        if (tl.sampler) {
          const std::uint32_t sg = tl.sampler_group.value_or(g);
          // The sampler is looked up in `groups`, what this draw wants, not in `current`. Group 0
          // can therefore take one from group 2 although group 2 is bound later in the loop.
          const auto& holder = sg < ngroups && groups[sg].group ? groups[sg].group : bound.group;
          for (const auto& other : holder->entries) {
            if (other.binding == *tl.sampler) {
              if (const auto* s = std::get_if<Sampler>(&other.resource)) sampler = s->s_->name;
            }
          }
        }
        glBindSampler(unit_it->second, sampler);
      }
    }
    // Recorded only once all entries are bound, so that `current` does not claim a half-bound
    // group.
    current.groups[g] = bound;
  }
  // Pipeline state, and the vertex and index buffers of the pipeline's vertex array.
  const bool same_pipeline = pipeline == current.pipeline;
  // Vertex and index buffers are state of the vertex array, and each pipeline brings its own.
  // Their records are void as soon as the pipeline changes.
  if (!same_pipeline) {
    current.pipeline = pipeline;
    current.vertex_buffers = {};
    current.index_buffer = {};
    glUseProgram(pipeline->program);
    glBindVertexArray(pipeline->vao);
  }
  for (std::size_t i = 0; i < targets && !same_pipeline; ++i) {
    const ColorTargetState& t = pd.fragment->targets[i];
    const auto gi = static_cast<GLuint>(i);
    glColorMaski(
        gi, (t.write_mask & color_writes::Red) != 0, (t.write_mask & color_writes::Green) != 0,
        (t.write_mask & color_writes::Blue) != 0, (t.write_mask & color_writes::Alpha) != 0);
    if (t.blend) {
      glEnablei(GL_BLEND, gi);
      // With `BlendState::premultiplied`, a source of 0.25 at alpha 0.5 over 0.8 gives 0.25 + 0.8
      // × (1 − 0.5) = 0.65.
      glBlendFuncSeparatei(gi, gl_blend_factor(t.blend->color.src_factor),
                           gl_blend_factor(t.blend->color.dst_factor),
                           gl_blend_factor(t.blend->alpha.src_factor),
                           gl_blend_factor(t.blend->alpha.dst_factor));
      glBlendEquationSeparatei(gi, gl_blend_op(t.blend->color.operation),
                               gl_blend_op(t.blend->alpha.operation));
    } else {
      // Blending must be switched off explicitly, as the previous pipeline may have enabled it for
      // this target.
      glDisablei(GL_BLEND, gi);
    }
  }
  // Only the slots this pipeline declares are checked. A buffer set in another slot is neither
  // tested nor bound.
  for (std::uint32_t slot = 0; slot < pd.vertex.buffers.size(); ++slot) {
    const auto& [buf, off] = vertex_buffers[slot];
    if (!buf || buf.s_->name == 0 || !(buf.usage() & buffer_usage::Vertex)) {
      fail(fmt::format("vertex buffer {} is not set", slot));
      return false;
    }
    auto& [kept_buf, kept_off] = current.vertex_buffers[slot];
    // The stride need not be compared: it belongs to the pipeline, and a change of pipeline has
    // already cleared these records.
    if (kept_buf.s_ == buf.s_ && kept_off == off) continue;
    glVertexArrayVertexBuffer(pipeline->vao, slot, buf.s_->name, static_cast<GLintptr>(off),
                              static_cast<GLsizei>(pd.vertex.buffers[slot].array_stride));
    kept_buf = buf;
    kept_off = off;
  }
  if (indexed) {
    if (!index_buffer || index_buffer.s_->name == 0 ||
        !(index_buffer.usage() & buffer_usage::Index)) {
      fail("no index buffer is set");
      return false;
    }
    if (current.index_buffer.s_ != index_buffer.s_) {
      glVertexArrayElementBuffer(pipeline->vao, index_buffer.s_->name);
      current.index_buffer = index_buffer;
    }
  }
  return true;
}

}  // namespace detail

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& d) {
  auto run = std::make_shared<PassRun>();
  run->device = s_->device;
  run->label = d.label;
  run->attachments = d.color_attachments;
  // Recorded before `pass_open` is set, because `record` refuses commands while a pass is open.
  // From then on commands reach the list through `record_in_pass` until `end`.
  record(*this, [run] { run->begin(); });
  s_->pass_open = true;
  RenderPass p;
  p.s_ = s_;
  p.run_ = std::move(run);
  return p;
}

namespace {

// Records a command of an open pass.
void record_in_pass(RenderPass& p, std::function<void()> f) {
  // The reverse of the test in `record`: the pass must still be open. The flag lives in the state
  // shared with the encoder, so `end` and `finish` are seen here at once.
  if (!p.s_->pass_open || p.s_->finished) {
    p.s_->device->raise(
        ErrorFilter::Validation,
        fmt::format("render pass `{}`: a command was recorded after `end`", p.run_->label));
    return;
  }
  p.s_->commands.push_back(std::move(f));
}

}  // namespace

// The closure holds the pipeline's state, so it survives until the command runs. Whether it fits
// the attachments is checked at the draw.
void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
  record_in_pass(*this, [run = run_, p = pipeline.s_] { run->pipeline = p; });
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group,
                                std::span<const std::uint32_t> dynamic_offsets) {
  // The span may point to memory that is gone by submission, so the offsets are copied while
  // recording.
  std::vector<std::uint32_t> offsets(dynamic_offsets.begin(), dynamic_offsets.end());
  record_in_pass(*this, [run = run_, index, g = group.s_, offsets = std::move(offsets)] {
    // The range is tested when the command runs. A refused index changes nothing, and the group
    // set earlier in any other slot stays in force.
    if (index >= run->groups.size()) {
      run->fail(fmt::format("bind group index {} is out of range", index));
      return;
    }
    run->groups[index] = {g, offsets};
  });
}

// The buffer's usage is not tested here but by a draw whose pipeline reads the slot.
void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset) {
  record_in_pass(*this, [run = run_, slot, buffer, offset] {
    if (slot >= run->vertex_buffers.size()) {
      run->fail(fmt::format("vertex buffer slot {} is out of range", slot));
      return;
    }
    run->vertex_buffers[slot] = {buffer, offset};
  });
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset) {
  record_in_pass(*this, [run = run_, buffer, format, offset] {
    run->index_buffer = buffer;
    run->index_format = format;
    run->index_offset = offset;
  });
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                  std::uint32_t height) {
  record_in_pass(*this, [run = run_, x, y, width, height] {
    // A refused pass may have a size of 0x0, where a rectangle would fail the bounds test and add
    // an error that hides the real cause.
    if (!run->valid) return;
    // 64-bit sums keep a large `x` from wrapping. On a target 800 wide, x 700 with width 200
    // reaches 900 and is refused; the previous rectangle then stays in force.
    if (std::uint64_t{x} + width > run->width || std::uint64_t{y} + height > run->height) {
      run->fail(fmt::format("scissor rectangle {},{} {}x{} exceeds the target {}x{}", x, y, width,
                            height, run->width, run->height));
      return;
    }
    // Row 0 is the top row (clip control), so the rectangle goes to GL unchanged.
    glScissor(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
              static_cast<GLsizei>(height));
  });
}

void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth,
                              float max_depth) {
  record_in_pass(*this, [run = run_, x, y, width, height, min_depth, max_depth] {
    if (!run->valid) return;
    // The indexed call takes floats, so fractional positions survive, where `glViewport` would
    // need integers.
    glViewportIndexedf(0, x, y, width, height);
    glDepthRangef(min_depth, max_depth);
  });
}

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count,
                      std::uint32_t first_vertex, std::uint32_t first_instance) {
  record_in_pass(*this, [run = run_, vertex_count, instance_count, first_vertex, first_instance] {
    if (!run->bind_for_draw(false)) return;
    glDrawArraysInstancedBaseInstance(
        gl_topology(run->pipeline->desc.topology), static_cast<GLint>(first_vertex),
        static_cast<GLsizei>(vertex_count), static_cast<GLsizei>(instance_count), first_instance);
  });
}

void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count,
                              std::uint32_t first_index, std::int32_t base_vertex,
                              std::uint32_t first_instance) {
  record_in_pass(*this, [=, run = run_] {
    // Binding comes first, because the range test below reads the size of an index buffer that
    // must have been found valid.
    if (!run->bind_for_draw(true)) return;
    const std::uint64_t size = run->index_format == IndexFormat::Uint32 ? 4 : 2;
    // `start` is in bytes. For `Uint16` indices at offset 64, a first index of 6 gives 64 + 6 × 2
    // = 76, and 36 indices need the buffer to hold 76 + 72 = 148 bytes.
    const std::uint64_t start = run->index_offset + std::uint64_t{first_index} * size;
    if (start + std::uint64_t{index_count} * size > run->index_buffer.size()) {
      run->fail("the indices run past the index buffer");
      return;
    }
    glDrawElementsInstancedBaseVertexBaseInstance(
        gl_topology(run->pipeline->desc.topology), static_cast<GLsizei>(index_count),
        run->index_format == IndexFormat::Uint32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(static_cast<std::uintptr_t>(start)),
        static_cast<GLsizei>(instance_count), base_vertex, first_instance);
  });
}

void RenderPass::end() {
  // Recorded while the pass is still open; with the flag cleared first, `record_in_pass` would
  // refuse it and the framebuffer would never be deleted.
  record_in_pass(*this, [run = run_] { run->end(); });
  s_->pass_open = false;
}

// ---------------------------------------------------------------------------------------------
// Surface

Surface::Surface(Device device, std::shared_ptr<GlContext> context)
    : device_(std::move(device)), context_(std::move(context)) {}

Texture Surface::current_texture() {
  const auto [w, h] = context_->drawable_size();
  // The texture is reused until the drawable size changes. A window of 0x0 counts as 1x1 both here
  // and at creation; without the clamp in this test, such a window would get a new texture on each
  // call.
  if (!target_ || target_.size().width != std::max(w, 1u) ||
      target_.size().height != std::max(h, 1u)) {
    target_ =
        device_.create_texture({.label = "zv_surface",
                                .size = {std::max(w, 1u), std::max(h, 1u), 1},
                                .format = TextureFormat::Rgba8Unorm,
                                .usage = texture_usage::RenderAttachment | texture_usage::CopySrc |
                                         texture_usage::TextureBinding});
  }
  return target_;
}

void Surface::present() {
  // Nothing is shown, and the buffers are not swapped, before `current_texture` has made a target
  // or after the device is lost.
  if (!target_ || target_.s_->name == 0 || device_.is_lost()) return;
  const Extent3d e = target_.size();
  GLuint fbo = 0;
  glCreateFramebuffers(1, &fbo);
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target_.s_->name, 0);
  glNamedFramebufferReadBuffer(fbo, GL_COLOR_ATTACHMENT0);
  // A render pass leaves the scissor test on, and a blit obeys it, so only the last rectangle
  // would reach the window. It can stay off, as `PassRun::begin` sets it again.
  glDisable(GL_SCISSOR_TEST);
  // The target's bytes go to the window as they are. With this on, GL would encode them once more
  // if the window's framebuffer is sRGB.
  glDisable(GL_FRAMEBUFFER_SRGB);
  const auto w = static_cast<GLint>(e.width);
  // The destination runs from `h` down to 0: with a height of 600, row 0 of the texture lands on
  // window row 599, the top one.
  const auto h = static_cast<GLint>(e.height);
  // The window's row 0 is its bottom row: flip.
  glBlitNamedFramebuffer(fbo, 0, 0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Passes need this on for writes to `Rgba8UnormSrgb` to be encoded, and `PassRun::begin` does
  // not set it.
  glEnable(GL_FRAMEBUFFER_SRGB);
  glDeleteFramebuffers(1, &fbo);
  context_->swap_buffers();
}

}  // namespace corvanthel_gfx
