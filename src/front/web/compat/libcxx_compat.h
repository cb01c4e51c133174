#pragma once
// Force-included in the web build. Debian's emscripten 3.1.6 ships libc++ 13,
// which lacks the range algorithms and std::atomic_ref that the rest of the
// tree uses; these are the few of them it needs, with the standard's
// behaviour. A newer emscripten makes this file empty.
#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <type_traits>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000

namespace std::ranges {

struct identity_projection {
  template <class T>
  constexpr T&& operator()(T&& value) const noexcept {
    return std::forward<T>(value);
  }
};

template <class R, class Pred, class Proj = identity_projection>
constexpr auto find_if(R&& range, Pred pred, Proj proj = {}) {
  auto it = std::begin(range);
  for (; it != std::end(range); ++it) {
    if (std::invoke(pred, std::invoke(proj, *it))) break;
  }
  return it;
}

template <class R, class T, class Proj = identity_projection>
constexpr auto find(R&& range, const T& value, Proj proj = {}) {
  return ranges::find_if(range, [&](const auto& x) { return x == value; }, proj);
}

template <class R, class Pred, class Proj = identity_projection>
constexpr bool any_of(R&& range, Pred pred, Proj proj = {}) {
  return ranges::find_if(range, pred, proj) != std::end(range);
}

template <class R, class T>
constexpr std::ptrdiff_t count(R&& range, const T& value) {
  return std::count(std::begin(range), std::end(range), value);
}

template <class R1, class R2>
constexpr bool equal(R1&& a, R2&& b) {
  return std::equal(std::begin(a), std::end(a), std::begin(b), std::end(b));
}

template <class R, class Out>
constexpr Out copy(R&& range, Out out) {
  return std::copy(std::begin(range), std::end(range), out);
}

template <class R, class T>
constexpr auto fill(R&& range, const T& value) {
  std::fill(std::begin(range), std::end(range), value);
  return std::end(range);
}

template <class R, class Out, class F>
constexpr Out transform(R&& range, Out out, F f) {
  return std::transform(std::begin(range), std::end(range), out, f);
}

}  // namespace std::ranges

namespace std {

// One thread in the web build: plain loads and stores through a volatile
// reference keep the compiler from caching what an interrupt handler changes.
template <class T>
class atomic_ref {
 public:
  explicit atomic_ref(T& object) : object_(object) {}
  T load() const { return object_; }
  void store(T value) const { object_ = value; }

 private:
  volatile T& object_;
};

}  // namespace std

#endif
