// A callback to a member function: an object and a plain function pointer,
// lighter than std::function (every KiB of the exe counts). Make one with
// Event<Args...>::Of<&Class::Member>(object).
#pragma once

namespace kit {

template <class... A>
struct Event {
  void* target = nullptr;
  void (*call)(void*, A...) = nullptr;

  explicit operator bool() const { return call != nullptr; }
  void operator()(A... a) const { call(target, a...); }

  template <auto Member, class T>
  static Event Of(T* object) {
    return Event{object, [](void* t, A... a) { (static_cast<T*>(t)->*Member)(a...); }};
  }
};

}  // namespace kit
