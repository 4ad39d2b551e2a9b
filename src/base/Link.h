#pragma once
// Links between elements: a target operation, a target element and a 16-bit
// point index. Events are fired through links and data pins are pulled
// through links; both are plain function-pointer calls, so connecting and
// dispatching allocate nothing.

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "base/TData.h"

namespace orv {

struct EventLink {
  using Op = void (*)(void* target, std::uint16_t point, TData& data);

  Op op = nullptr;
  void* target = nullptr;
  std::uint16_t point = 0;

  bool connected() const { return op != nullptr; }

  // Link to a member function of an element: a work point `void T::m(TData)`
  // (it gets its own copy of the value and may consume it) or a var point
  // `void T::m(TData& out)` (it fills the value). A derived element may be
  // passed for a method of its base.
  template <auto Method, class T>
  static EventLink to(T& element, std::uint16_t point = 0) {
    EventLink l;
    l.target = &element;
    l.point = point;
    l.op = [](void* t, std::uint16_t, TData& d) { (static_cast<T*>(t)->*Method)(d); };
    return l;
  }

  // Link to a callable object that outlives the link (a lambda held by the
  // container); it is called as f(TData&).
  template <class F>
  static EventLink toCallable(F& callable, std::uint16_t point = 0) {
    EventLink l;
    l.target = &callable;
    l.point = point;
    l.op = [](void* t, std::uint16_t, TData& d) { (*static_cast<F*>(t))(d); };
    return l;
  }

  // A var point that offers the current value of an atomic setting: the
  // streaming thread reads the whole number, never a torn one.
  static EventLink toValue(const std::atomic<std::int32_t>& value) {
    EventLink l;
    l.target = const_cast<std::atomic<std::int32_t>*>(&value);
    l.op = [](void* t, std::uint16_t, TData& d) {
      d = TData::ofInt(static_cast<std::atomic<std::int32_t>*>(t)->load(std::memory_order_relaxed));
    };
    return l;
  }
  static EventLink toValue(const std::atomic<double>& value) {
    EventLink l;
    l.target = const_cast<std::atomic<double>*>(&value);
    l.op = [](void* t, std::uint16_t, TData& d) {
      d = TData::ofReal(static_cast<std::atomic<double>*>(t)->load(std::memory_order_relaxed));
    };
    return l;
  }
};

// A container forwards one of its own data points to the blocks inside it:
// a pull through this link pulls the container's pin at that moment (so a
// pin linked after the container was built is seen).
struct DataPin;
EventLink pullFrom(const DataPin& pin);

// Calls the linked work point with the value; an unconnected link does
// nothing. The callee gets its own copy and may consume it.
inline void fire(const EventLink& link, TData value = TData{}) {
  if (link.op) link.op(link.target, link.point, value);
}

// A data pin: pulling calls the linked var point, which fills the value.
// Unconnected, the pull yields Break.
struct DataPin {
  EventLink link;

  bool connected() const { return link.connected(); }
  TData pull() const {
    TData d = TData::breakValue();
    if (link.op) {
      d = TData{};
      link.op(link.target, link.point, d);
    }
    return d;
  }

  DataPin& operator=(const EventLink& l) {
    link = l;
    return *this;
  }
};

// The same for events: a link that fires whatever the container's own event
// point is linked to at the moment of the call.
inline EventLink forwardTo(const EventLink& containerEvent) {
  EventLink l;
  l.target = const_cast<EventLink*>(&containerEvent);
  l.op = [](void* t, std::uint16_t, TData& d) { fire(*static_cast<EventLink*>(t), d); };
  return l;
}

inline EventLink pullFrom(const DataPin& pin) {
  EventLink l;
  l.target = const_cast<DataPin*>(&pin);
  l.op = [](void* t, std::uint16_t, TData& d) { d = static_cast<DataPin*>(t)->pull(); };
  return l;
}

}  // namespace orv
