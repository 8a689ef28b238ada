#include "host/core/image_source.h"

#include <algorithm>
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
    thread_ = std::thread([this, d = std::move(decoder)]() mutable {
        std::string why;
        try {
            why = d->Decode(owned_, [this](int32_t rows) { return Publish(rows); });
        } catch (const std::bad_alloc&) {
            why = "not enough memory to decode the image";
        } catch (const std::exception& e) {
            why = e.what();
        }
        d.reset();  // the file is closed before the end is told
        End(why);
    });
}

ImageSource::~ImageSource() { Stop(); }

bool ImageSource::Publish(int32_t rows) {
    std::lock_guard<std::mutex> lock(m_);
    ready_ = rows;
    // Woken only when what it waits for is there: no wake-up per row.
    if (wanted_ && ready_ >= wanted_) cv_.notify_all();
    return !stop_;
}

void ImageSource::End(const std::string& why) {
    std::lock_guard<std::mutex> lock(m_);
    ended_ = true;
    if (!why.empty() && error_.empty()) error_ = "cannot read " + path_ + ": " + why;
    cv_.notify_all();
}

bool ImageSource::WaitRows(int32_t rows) {
    rows = std::min(rows, image_->height);
    std::unique_lock<std::mutex> lock(m_);
    if (error_.empty() && ready_ < rows && !ended_) {
        wanted_ = rows;
        cv_.wait(lock, [&] { return ready_ >= rows || ended_ || !error_.empty(); });
        wanted_ = 0;
    }
    return error_.empty() && ready_ >= rows;
}

bool ImageSource::WaitAll() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return ended_ || !error_.empty(); });
    return error_.empty() && ready_ >= image_->height;
}

bool ImageSource::Failed() const {
    std::lock_guard<std::mutex> lock(m_);
    return !error_.empty();
}

std::string ImageSource::error() const {
    std::lock_guard<std::mutex> lock(m_);
    return error_;
}

void ImageSource::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
        if (!ended_ && error_.empty()) error_ = "cannot read " + path_ + ": the reading was stopped";
        cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

}  // namespace fh
