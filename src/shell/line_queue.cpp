#include "shell/line_queue.hpp"

namespace tovenal_desktop_lib::shell {

bool LineQueue::push(std::initializer_list<std::string_view> parts, bool urgent) {
  std::unique_lock l(m_);
  if (pending_.size() >= limits_.max_bytes && !abandoned_) {
    ++waiting_;
    consumer_cv_.notify_one();  // a full queue is a batch worth taking
    producer_cv_.wait(l, [&] { return pending_.size() < limits_.max_bytes || abandoned_; });
    --waiting_;
  }
  if (abandoned_) return false;
  bool was_empty = pending_.empty();
  if (was_empty) oldest_ = std::chrono::steady_clock::now();
  for (std::string_view part : parts) pending_ += part;
  pending_ += separator_;
  urgent_ = urgent_ || urgent;
  // The first line wakes the consumer once so that it can start the deadline's clock; later
  // lines wake it only when they make a batch.
  if (was_empty || urgent || pending_.size() >= limits_.batch_bytes) consumer_cv_.notify_one();
  return was_empty;
}

void LineQueue::taken() {
  urgent_ = false;
  producer_cv_.notify_all();
}

bool LineQueue::wait_batch(std::string& out) {
  std::unique_lock l(m_);
  auto ready = [&] { return urgent_ || closed_ || abandoned_ || pending_.size() >= limits_.batch_bytes; };
  consumer_cv_.wait(l, [&] { return !pending_.empty() || closed_ || abandoned_; });
  if (!pending_.empty() && !ready()) consumer_cv_.wait_until(l, oldest_ + limits_.deadline, ready);
  if (pending_.empty()) return false;  // closed or abandoned with nothing left
  out.clear();
  out.swap(pending_);
  taken();
  return true;
}

bool LineQueue::take(std::string& out) {
  std::lock_guard l(m_);
  if (pending_.empty()) return false;
  out.clear();
  out.swap(pending_);
  taken();
  return true;
}

void LineQueue::close() {
  std::lock_guard l(m_);
  closed_ = true;
  consumer_cv_.notify_all();
}

void LineQueue::abandon() {
  std::lock_guard l(m_);
  abandoned_ = true;
  pending_.clear();
  consumer_cv_.notify_all();
  producer_cv_.notify_all();
}

size_t LineQueue::queued_bytes() {
  std::lock_guard l(m_);
  return pending_.size();
}

size_t LineQueue::waiting_producers() {
  std::lock_guard l(m_);
  return waiting_;
}

}  // namespace tovenal_desktop_lib::shell
