#pragma once
// A mutex that remembers when a holder failed (threw) while holding it. The mark is never
// cleared; callers still lock and unlock, but must not touch the guarded data once it is set.
#include <atomic>
#include <exception>
#include <mutex>

namespace tovenal_desktop_lib::platform {

class PoisonMutex {
 public:
  class Guard {
   public:
    explicit Guard(PoisonMutex& m) : m_(&m), exceptions_(std::uncaught_exceptions()) { m_->m_.lock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) m_->broken_.store(true);
      m_->m_.unlock();
    }
    bool broken() const { return m_->broken_.load(); }

   private:
    PoisonMutex* m_;
    int exceptions_;
  };

  Guard lock() { return Guard(*this); }
  bool broken() const { return broken_.load(); }
  // Tests use this to reach the broken-lock paths without crashing a holder.
  void mark_broken() { broken_.store(true); }

 private:
  std::mutex m_;
  std::atomic<bool> broken_{false};
};

}  // namespace tovenal_desktop_lib::platform
