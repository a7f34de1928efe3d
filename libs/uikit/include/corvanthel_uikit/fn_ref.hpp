// A reference to something callable, for the contents a container calls while it is shown.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace corvanthel_uikit {

// Refers to a callable for the length of one call, without owning or copying it: a lambda with
// several captures costs no allocation, as it would in a std::function. Made implicitly from any
// callable of the signature (lambdas, std::function objects, functions), so a caller writes what
// it wrote before. Never kept past the call it was passed to.
template <class Signature>
class FnRef;

template <class R, class... Args>
class FnRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FnRef> &&
             std::is_invocable_r_v<R, std::remove_reference_t<F>&, Args...>)
  FnRef(F&& f) noexcept  // NOLINT(google-explicit-constructor): stands in for std::function
      : call_(&call_with<std::remove_reference_t<F>>) {
    if constexpr (std::is_function_v<std::remove_reference_t<F>>) {
      target_.fn = reinterpret_cast<void (*)()>(&f);
    } else {
      target_.obj = const_cast<void*>(static_cast<const void*>(std::addressof(f)));
    }
  }
  FnRef(const FnRef&) noexcept = default;
  FnRef& operator=(const FnRef&) noexcept = default;

  R operator()(Args... args) const { return call_(target_, std::forward<Args>(args)...); }

 private:
  union Target {
    void* obj;
    void (*fn)();
  };
  template <class F>
  static R call_with(Target t, Args... args) {
    if constexpr (std::is_function_v<F>) {
      return std::invoke(reinterpret_cast<F*>(t.fn), std::forward<Args>(args)...);
    } else {
      return std::invoke(*static_cast<F*>(t.obj), std::forward<Args>(args)...);
    }
  }

  Target target_;
  R (*call_)(Target, Args...);
};

}  // namespace corvanthel_uikit
