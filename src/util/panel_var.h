#pragma once
// Observable values behind the property panel's fields. Every write notifies the
// observers, in the order they were added, even when the value did not change — the
// panel relies on a write being seen as an edit.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kr {

template <class T>
class Var {
 public:
  using Observer = std::function<void()>;

  Var() = default;
  explicit Var(T initial) : value_(std::move(initial)) {}
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;

  const T& get() const { return value_; }
  void set(T v) {
    value_ = std::move(v);
    for (size_t i = 0; i < observers_.size(); ++i) observers_[i]();
  }
  // Sets without telling anyone (used when a widget writes back its own value).
  void set_silently(T v) { value_ = std::move(v); }
  void trace(Observer cb) { observers_.push_back(std::move(cb)); }

 private:
  T value_{};
  std::vector<Observer> observers_;
};

using StringVar = Var<std::string>;
using DoubleVar = Var<double>;
using IntVar = Var<int>;
using BoolVar = Var<bool>;

}  // namespace kr
