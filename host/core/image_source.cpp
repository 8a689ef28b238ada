/*
 * Holds a run's source image, either borrowed whole or owned and filled by a decoder thread,
 * behind a mutex-guarded count of final rows that the host waits on. The decoder reports rows
 * through Publish, which wakes waiters only once the wanted count is reached and answers false
 * after Stop or Ctrl-C. End marks the finish and records the first failure. The waits answer false
 * once any error is recorded, including the one Stop records. The destructor's Stop joins the
 * thread before any member goes.
 */
#include "host/core/image_source.h"
#include "host/core/host.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <stdexcept>

namespace fh {

ImageSource::ImageSource(const Image& img) : image_(&img), ready_(img.height), ended_(true) {}

ImageSource::ImageSource(Image img, std::unique_ptr<Decoder> decoder, std::string path)
    : owned_(std::move(img)), image_(&owned_), path_(std::move(path)) {
    if (!decoder) {
        ready_ = owned_.height;
        ended_ = true;
        return;
    }
    // The lambda captures `this`, so the thread must be joined before the object is destroyed,
    // which Stop does.
    thread_ = std::thread([this, d = std::move(decoder)]() mutable {
        // Nothing thrown leaves the decoder's thread (it would end the
        // program): a failure is told to the run, in words when memory allows.
        const char* plain = nullptr;
        std::string why;
        try {
            why = d->Decode(owned_, [this](int32_t rows) { return Publish(rows); });
        } catch (const std::bad_alloc&) {
            plain = "not enough memory to decode the image";
        } catch (const std::exception& e) {
            // Copying what() into a string may throw too, hence the nested try.
            try {
                why = e.what();
            } catch (...) {
                plain = "the decoder failed";
            }
        } catch (...) {
            plain = "the decoder failed";
        }
        d.reset();  // the file is closed before the end is told
        // A literal wins over `why`; an empty view means success, and End then records no error.
        End(plain ? std::string_view(plain) : std::string_view(why));
    });
}

ImageSource::~ImageSource() { Stop(); }

bool ImageSource::Publish(int32_t rows) {
    std::lock_guard<std::mutex> lock(m_);
    ready_ = rows;
    // Woken only when what it waits for is there: no wake-up per row.
    if (wanted_ && ready_ >= wanted_) cv_.notify_all();
    // Ctrl-C stops the decoding too, not only the filter.
    return !stop_ && !InterruptRequested();
}

void ImageSource::End(std::string_view why) noexcept {
    std::lock_guard<std::mutex> lock(m_);
    ended_ = true;
    // Only the first failure is kept, so an error Stop already recorded stays.
    if (!why.empty() && error_.empty() && !errorUntold_) {
        try {
            error_ = "cannot read " + path_ + ": " + std::string(why);
        } catch (...) {
            // The flag alone marks the failure; error() later builds a shorter message.
            errorUntold_ = true;
        }
    }
    cv_.notify_all();
}

bool ImageSource::WaitRows(int32_t rows, const std::function<void(int32_t, int32_t)>& waiting) {
    rows = std::min(rows, image_->height);
    std::unique_lock<std::mutex> lock(m_);
    // Polls every 250 ms so `waiting` can report progress. wanted_ is set only during each wait,
    // so Publish notifies only once it is reached.
    while (error_.empty() && !errorUntold_ && ready_ < rows && !ended_) {
        wanted_ = rows;
        const bool there = cv_.wait_for(lock, std::chrono::milliseconds(250),
                                        [&] { return ready_ >= rows || ended_ || !error_.empty() || errorUntold_; });
        wanted_ = 0;
        if (there) break;
        const int32_t ready = ready_;
        // Unlocked so the decoder can keep publishing while the callback runs.
        lock.unlock();
        waiting(ready, image_->height);
        lock.lock();
    }
    // If the decoder ended without an error but short of `rows`, this still answers false.
    return error_.empty() && !errorUntold_ && ready_ >= rows;
}

bool ImageSource::WaitRows(int32_t rows) {
    rows = std::min(rows, image_->height);
    std::unique_lock<std::mutex> lock(m_);
    if (error_.empty() && !errorUntold_ && ready_ < rows && !ended_) {
        wanted_ = rows;
        cv_.wait(lock, [&] { return ready_ >= rows || ended_ || !error_.empty() || errorUntold_; });
        wanted_ = 0;
    }
    return error_.empty() && !errorUntold_ && ready_ >= rows;
}

bool ImageSource::WaitAll() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return ended_ || !error_.empty() || errorUntold_; });
    return error_.empty() && !errorUntold_ && ready_ >= image_->height;
}

bool ImageSource::Failed() const {
    std::lock_guard<std::mutex> lock(m_);
    return !error_.empty() || errorUntold_;
}

std::string ImageSource::error() const {
    std::lock_guard<std::mutex> lock(m_);
    if (errorUntold_ && error_.empty()) return "cannot read " + path_ + ": not enough memory";
    return error_;
}

void ImageSource::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
        // A stop error is recorded only while decoding is unfinished, so a completed image stays
        // usable.
        if (!ended_ && error_.empty() && !errorUntold_) {
            try {
                error_ = "cannot read " + path_ + ": the reading was stopped";
            } catch (...) {
                errorUntold_ = true;
            }
        }
        cv_.notify_all();
    }
    // Joined outside the lock, because the decoder's End needs the mutex to finish.
    if (thread_.joinable()) thread_.join();
}

}  // namespace fh
