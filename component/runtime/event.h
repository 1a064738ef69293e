// Events with many listeners, as WithEvents gives them.
//
// Raise calls every listener synchronously, in the order they subscribed. A subscription ends when
// its Subscription object is destroyed or reset, so a released listener is never called; the
// event may die first, the Subscription then does nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace dbu::rt {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  Subscription(Subscription&& o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      Reset();
      cancel_ = std::exchange(o.cancel_, nullptr);
    }
    return *this;
  }
  ~Subscription() { Reset(); }
  void Reset() {
    if (cancel_) std::exchange(cancel_, nullptr)();
  }

 private:
  std::function<void()> cancel_;
};

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() = default;
  // An event belongs to its object; copies of the object start without listeners.
  Event(const Event&) : state_(std::make_shared<State>()) {}
  Event& operator=(const Event&) { return *this; }

  [[nodiscard]] Subscription Subscribe(Handler handler) {
    uint64_t id = state_->next_id++;
    state_->handlers.emplace_back(id, std::move(handler));
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, id] {
      if (auto st = weak.lock()) {
        auto& hs = st->handlers;
        hs.erase(
            std::remove_if(hs.begin(), hs.end(), [id](const auto& h) { return h.first == id; }),
            hs.end());
      }
    });
  }

  void Raise(Args... args) const {
    // Listeners may subscribe or unsubscribe while handling; work on a snapshot and skip those
    // that left meanwhile.
    std::shared_ptr<State> st = state_;
    auto snapshot = st->handlers;
    for (const auto& [id, handler] : snapshot) {
      bool still = std::any_of(st->handlers.begin(), st->handlers.end(),
                               [id = id](const auto& h) { return h.first == id; });
      if (still) handler(args...);
    }
  }

  size_t ListenerCount() const { return state_->handlers.size(); }

 private:
  struct State {
    uint64_t next_id = 1;
    std::vector<std::pair<uint64_t, Handler>> handlers;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace dbu::rt
