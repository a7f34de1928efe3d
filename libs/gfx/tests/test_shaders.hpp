// The shader module the render tests draw with: one vertex entry point and three fragment ones.
#pragma once

namespace gfx_test {

// Each stage has its own `main`, so exactly one `ENTRY_` macro must be defined per compilation. In
// `vs`, vertices 0, 1 and 2 give uv (0,0), (2,0) and (0,2), hence positions (-1,1), (3,1) and
// (-1,-3). `fs_sample` divides by twice the texture size, so a target twice as wide and high spans
// the texture once.
inline constexpr const char* kTestShader = R"(
#ifdef ENTRY_vs
// A triangle covering the whole target; vertex 0 is the top-left corner.
void main() {
  vec2 uv = vec2((gl_VertexID * 2) & 2, gl_VertexID & 2);
  gl_Position = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.0, 1.0);
}
#endif

#ifdef GFX_FRAGMENT
layout(location = 0) out vec4 out_color;
#endif

#ifdef ENTRY_fs_solid
layout(std140, binding = GFX_G0_B0) uniform Solid {
  vec4 color;
};
void main() { out_color = color; }
#endif

#ifdef ENTRY_fs_texel
layout(binding = GFX_G0_B0) uniform sampler2D tex;
void main() { out_color = texelFetch(tex, ivec2(gl_FragCoord.xy), 0); }
#endif

#ifdef ENTRY_fs_sample
layout(binding = GFX_G0_B0) uniform sampler2D stex;
// Samples across the whole texture: the target's texel centres map to u = (x + 0.5) / width.
void main() { out_color = texture(stex, gl_FragCoord.xy / vec2(textureSize(stex, 0) * 2)); }
#endif

#ifdef ENTRY_fs_bad
void main() { out_color = undefined_name; }
#endif
)";

}  // namespace gfx_test
