// The workers start on first use and then wait for bands; they are ended and
// joined when the module is unloaded (static destruction), so none outlives
// the code it runs.
#include "Filter/driver/row_bands.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/mp/multiprocessing.h"

namespace {

thread_local bool onWorker = false;

class Workers {
public:
    ~Workers() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    // False when another call holds the workers: the caller runs alone.
    bool Run(int32_t count, int32_t bands, int32_t helpers, const std::function<void(int32_t, int32_t)>& work) {
        std::unique_lock<std::mutex> mine(busy_, std::try_to_lock);
        if (!mine) return false;
        Start(helpers);
        std::unique_lock<std::mutex> hold(lock_);
        work_ = &work;
        count_ = count;
        bands_ = bands;
        next_ = 0;
        remaining_ = bands;
        helpers_ = helpers;
        ++generation_;
        hold.unlock();
        wake_.notify_all();
        hold.lock();
        // Bands the caller runs itself call back in alone, as a worker does.
        const bool outer = std::exchange(onWorker, true);
        Claim(hold);
        onWorker = outer;
        finished_.wait(hold, [&] { return remaining_ == 0; });
        work_ = nullptr;
        // A band that threw is thrown again here, on the caller's thread,
        // once no band is running any more.
        if (std::exception_ptr thrown = std::exchange(thrown_, nullptr)) std::rethrow_exception(thrown);
        return true;
    }

private:
    // Grows the set of workers to n; those that cannot start are done without.
    void Start(int32_t n) {
        while (int32_t(threads_.size()) < n) {
            const int32_t index = int32_t(threads_.size());
            try {
                threads_.emplace_back([this, index] { Loop(index); });
            } catch (...) {
                return;
            }
        }
    }

    void Loop(int32_t index) {
        onWorker = true;
        std::unique_lock<std::mutex> hold(lock_);
        uint64_t seen = 0;
        for (;;) {
            wake_.wait(hold, [&] { return quit_ || generation_ != seen; });
            if (quit_) return;
            seen = generation_;
            if (index < helpers_) Claim(hold);
        }
    }

    // Runs unclaimed bands until none is left; called and returns holding lock_.
    void Claim(std::unique_lock<std::mutex>& hold) {
        while (work_ && next_ < bands_) {
            const int32_t band = next_++;
            const auto* work = work_;
            const int32_t first = int32_t(int64_t(count_) * band / bands_);
            const int32_t end = int32_t(int64_t(count_) * (band + 1) / bands_);
            hold.unlock();
            std::exception_ptr thrown;
            try {
                (*work)(first, end);
            } catch (...) {
                thrown = std::current_exception();
            }
            hold.lock();
            if (thrown && !thrown_) thrown_ = thrown;
            if (--remaining_ == 0) finished_.notify_all();
        }
    }

    std::mutex busy_;  // one caller at a time
    std::mutex lock_;
    std::condition_variable wake_, finished_;
    std::vector<std::thread> threads_;
    const std::function<void(int32_t, int32_t)>* work_ = nullptr;
    std::exception_ptr thrown_;
    int32_t count_ = 0, bands_ = 0, next_ = 0, remaining_ = 0, helpers_ = 0;
    uint64_t generation_ = 0;
    bool quit_ = false;
};

}  // namespace

int32_t RowBandProcessors() {
    if (onWorker || !MPLibraryIsFullyInitialized() || MPTaskIsPreemptive(nullptr)) return 1;
    return int32_t(std::clamp<uint32_t>(MPProcessorsScheduled(), 1, 64));
}

void RunRowBands(int32_t count, int32_t minRows, const std::function<void(int32_t, int32_t)>& work) {
    if (count <= 0) return;
    const int32_t processors = RowBandProcessors();
    // A few bands per processor, so that late or slow ones even out.
    const int32_t bands = std::clamp<int32_t>(count / std::max(minRows, 1), 1, 4 * processors);
    if (processors < 2 || bands < 2) {
        work(0, count);
        return;
    }
    static Workers workers;
    if (!workers.Run(count, bands, processors - 1, work)) work(0, count);
}
