#pragma once
// The indexed-array interface an element exposes through a var point.
//
// The contract is TData in, TData out (get, set, count, add). Blocks touch
// samples once per frame, so handles over plain int32 storage also expose a
// typed fast path (`int32Data`) with exactly the same semantics: an index
// outside the array never touches memory (set ignored, get 0), and a real
// stored into it is rounded half-to-even. `SampleAccess` picks the fast path
// when it exists.

#include <atomic>
#include <cstdint>

#include "base/TData.h"

namespace orv {

class ArrayHandle {
 public:
  virtual ~ArrayHandle() = default;
  virtual TData get(const TData& index) = 0;
  virtual void set(const TData& index, const TData& value) = 0;
  virtual std::int32_t count() = 0;
  virtual void add(const TData& value) = 0;

  // Non-null when the array is plain int32 storage of `int32Size()` entries
  // whose get/set are exactly indexed reads and writes.
  virtual std::int32_t* int32Data() { return nullptr; }
  virtual std::int32_t int32Size() const { return 0; }
};

// A handle over an int32 array owned elsewhere. `countFn` gives what count()
// reports (the SampleBuffer reports frames-per-block, not its size).
class Int32ArrayHandle final : public ArrayHandle {
 public:
  Int32ArrayHandle(std::int32_t* data, std::int32_t size) : data_(data), size_(size) {}

  TData get(const TData& index) override {
    std::int32_t i = index.toIndex();
    return TData::ofInt(inRange(i) ? data_[i] : 0);
  }
  void set(const TData& index, const TData& value) override {
    std::int32_t i = index.toIndex();
    if (inRange(i)) data_[i] = value.toInt();
  }
  std::int32_t count() override { return countValue_.load(std::memory_order_relaxed); }
  void add(const TData&) override {}

  std::int32_t* int32Data() override { return data_; }
  std::int32_t int32Size() const override { return size_; }

  // Point the handle at other storage (a reader switching to a newer copy).
  void rebind(std::int32_t* data, std::int32_t size) {
    data_ = data;
    size_ = size;
  }

  void setCount(std::int32_t c) { countValue_.store(c, std::memory_order_relaxed); }

 private:
  bool inRange(std::int32_t i) const { return i >= 0 && i < size_; }
  std::int32_t* data_;
  std::int32_t size_;
  std::atomic<std::int32_t> countValue_{0};
};

// Per-sample access for blocks: a plain indexed access when the handle is
// int32 storage, the TData contract otherwise. Either way an index outside
// the array reads 0 and writes nothing.
class SampleAccess {
 public:
  explicit SampleAccess(ArrayHandle& h) : handle_(&h), data_(h.int32Data()), size_(h.int32Size()) {}

  std::int32_t get(std::int32_t i) const {
    if (data_) return (i >= 0 && i < size_) ? data_[i] : 0;
    return handle_->get(TData::ofInt(i)).toInt();
  }
  void set(std::int32_t i, std::int32_t v) const {
    if (data_) {
      if (i >= 0 && i < size_) data_[i] = v;
      return;
    }
    handle_->set(TData::ofInt(i), TData::ofInt(v));
  }
  // The plain storage behind the handle when every index first..last lies
  // inside it, so a block can check its range once instead of per sample;
  // nullptr otherwise (or when the handle is not plain storage).
  std::int32_t* storageFor(std::int32_t first, std::int32_t last) const {
    return data_ && first >= 0 && last < size_ ? data_ : nullptr;
  }

  // A real handed to the array: rounded to nearest, ties to even.
  void setReal(std::int32_t i, double v) const {
    if (data_) {
      if (i >= 0 && i < size_) data_[i] = roundHalfEven(v);
      return;
    }
    handle_->set(TData::ofInt(i), TData::ofReal(v));
  }

 private:
  ArrayHandle* handle_;
  std::int32_t* data_;
  std::int32_t size_;
};

}  // namespace orv
