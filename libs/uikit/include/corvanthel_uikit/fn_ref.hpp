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

namespace fn_ref_detail {
// A callable of the signature that is not the reference itself (that one is copied).
template <class F, class Self, class R, class... Args>
concept Referable = !std::is_same_v<std::remove_cvref_t<F>, Self> &&
                    std::is_invocable_r_v<R, std::remove_reference_t<F>&, Args...>;
}  // namespace fn_ref_detail

template <class R, class... Args>
class FnRef<R(Args...)> {
 public:
  // Implicit, as it stands in for a std::function parameter.
  template <fn_ref_detail::Referable<FnRef, R, Args...> F>
  FnRef(F&& f) noexcept : call_(&call_with<std::remove_reference_t<F>>) {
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
