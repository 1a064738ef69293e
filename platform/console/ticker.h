// The thread that redraws a live display every period, shared by the terminal's progress block
// and its phase line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace dbu::platform::console {

class Ticker {
 public:
  // Every `period`: `on_tick` with the display's mutex `mu` released (the owner's own work, such
  // as asking how far a copy is), then `draw` with it held. May be called with `mu` held.
  void Start(std::mutex& mu, std::chrono::milliseconds period, std::function<void()> on_tick,
             std::function<void()> draw) {
    stop_ = false;
    thread_ =
        std::thread([this, &mu, period, on_tick = std::move(on_tick), draw = std::move(draw)] {
          std::unique_lock held(mu);
          while (!stop_) {
            cv_.wait_for(held, period, [this] { return stop_; });
            if (stop_) break;
            if (on_tick) {
              held.unlock();
              on_tick();
              held.lock();
              if (stop_) break;
            }
            draw();
          }
        });
  }

  // Ends the thread and waits for it; the caller must not hold `mu`.
  void Stop(std::mutex& mu) {
    {
      std::lock_guard lock(mu);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::condition_variable cv_;
  std::thread thread_;
  bool stop_ = false;
};

}  // namespace dbu::platform::console
