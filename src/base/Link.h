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
    return {&readInt, const_cast<std::atomic<std::int32_t>*>(&value), 0};
  }
  static EventLink toValue(const std::atomic<double>& value) {
    return {&readReal, const_cast<std::atomic<double>*>(&value), 0};
  }
  // A var point that offers a value held in memory as it stands (a
  // constant: written, if ever, only between the pulls of the thread that
  // pulls it).
  static EventLink toStored(const TData& value) { return {&readStored, const_cast<TData*>(&value), 0}; }

  // Whether the linked point only reads a number held in memory (an atomic
  // setting or a stored value other than Break): pulling it changes
  // nothing, and gives the same number again unless another thread stores
  // a new one meanwhile.
  bool readsStoredNumber() const {
    if (op == &readInt || op == &readReal) return true;
    return op == &readStored && !static_cast<const TData*>(target)->isBreak();
  }

  // The operations of the points above, named so that a link can be told
  // to be one of them.
  static void readInt(void* t, std::uint16_t, TData& d) {
    d = TData::ofInt(static_cast<std::atomic<std::int32_t>*>(t)->load(std::memory_order_relaxed));
  }
  static void readReal(void* t, std::uint16_t, TData& d) {
    d = TData::ofReal(static_cast<std::atomic<double>*>(t)->load(std::memory_order_relaxed));
  }
  static void readStored(void* t, std::uint16_t, TData& d) { d = *static_cast<const TData*>(t); }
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

  // Whether a pull, followed through containers' forwarding links as they
  // stand now, ends in a number held in memory (see
  // EventLink::readsStoredNumber()). Within one work call that pulls the
  // pin again and again with nothing else running on its thread in
  // between, such a number can change only by another thread's store,
  // which is ordered against none of those pulls: taking the first pull's
  // number for all of them is one of the results the frame-by-frame pulls
  // could have given. Anything else (a pull that computes, or counts, or
  // reads a chain) is not.
  bool readsStoredNumber() const;
};

// The same for events: a link that fires whatever the container's own event
// point is linked to at the moment of the call.
inline EventLink forwardTo(const EventLink& containerEvent) {
  EventLink l;
  l.target = const_cast<EventLink*>(&containerEvent);
  l.op = [](void* t, std::uint16_t, TData& d) { fire(*static_cast<EventLink*>(t), d); };
  return l;
}

namespace detail {
inline void pullThrough(void* t, std::uint16_t, TData& d) { d = static_cast<DataPin*>(t)->pull(); }
}  // namespace detail

inline EventLink pullFrom(const DataPin& pin) {
  return {&detail::pullThrough, const_cast<DataPin*>(&pin), 0};
}

inline bool DataPin::readsStoredNumber() const {
  const EventLink* l = &link;
  // Containers nest a few levels deep; a longer chain (or a loop, which a
  // pull would never leave) is not followed.
  for (int depth = 0; depth < 16 && l->op == &detail::pullThrough; ++depth)
    l = &static_cast<const DataPin*>(l->target)->link;
  return l->readsStoredNumber();
}

}  // namespace orv
