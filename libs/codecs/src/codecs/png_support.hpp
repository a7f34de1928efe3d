// libpng behind our own error handling: its errors end in a longjmp back to the calling
// function, which then returns a CodecError; warnings are ignored.
#pragma once

#include <png.h>

#include <string>

namespace corvanthel_codecs::png_support {

struct ErrorState {
  std::string message;
};

inline void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<ErrorState*>(png_get_error_ptr(png));
  if (state) state->message = message ? message : "unknown error";
  png_longjmp(png, 1);
}

inline void on_warning(png_structp, png_const_charp) {}

// Runs `body` (library calls on `png`) so that a library error returns false here instead of
// unwinding through our frames. The body keeps its state in its captures, never in locals with
// destructors.
template <typename F>
[[gnu::noinline]] bool run(png_structp png, F& body) {
  if (setjmp(png_jmpbuf(png))) return false;
  body();
  return true;
}

}  // namespace corvanthel_codecs::png_support
