#include "texture/TRenderThreadPool.h"

#include <chrono>
#include <system_error>

namespace pelmar {

namespace {

// How long a thread that has finished its part of a frame keeps looking for
// the next one before it sleeps: frames drawn one after another (a tool, an
// animation) then start without waiting for the system to wake the
// threads, which costs a small frame a tenth of its time; a viewer between
// its frames sleeps after this.
constexpr std::chrono::microseconds kSpin{100};

// Calls done() until it is true or kSpin has passed; whether it became true.
template <typename TDone>
bool SpinUntil(TDone done) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int round = 0;; ++round) {
        if (done()) {
            return true;
        }
        // The clock is read only every so often: reading it costs more than
        // a look at an atomic.
        if (round % 64 == 63 && std::chrono::steady_clock::now() >= until) {
            return false;
        }
    }
}

}  // namespace

TRenderThreadPool::TRenderThreadPool(int threadCount) {
    const int workers = threadCount > 1 ? threadCount - 1 : 0;
    workers_.reserve(static_cast<std::size_t>(workers));
    for (int w = 0; w < workers; ++w) {
        try {
            workers_.emplace_back([this, w] { WorkerLoop(w + 1); });
        } catch (const std::system_error&) {
            // The system refused another thread: work with those we have.
            break;
        }
    }
}

TRenderThreadPool::~TRenderThreadPool() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void TRenderThreadPool::Run(TTask& task) {
    if (workers_.empty()) {
        task.Run(0);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        task_ = &task;
        unfinished_.store(static_cast<int>(workers_.size()), std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    task.Run(0);
    const auto finished = [this] { return unfinished_.load(std::memory_order_acquire) == 0; };
    if (!SpinUntil(finished)) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, finished);
    }
    task_ = nullptr;
}

void TRenderThreadPool::WorkerLoop(int participant) {
    std::uint64_t seen = 0;
    const auto called = [&] {
        return stopping_.load(std::memory_order_acquire) ||
               generation_.load(std::memory_order_acquire) != seen;
    };
    for (;;) {
        if (!SpinUntil(called)) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, called);
        }
        if (stopping_.load(std::memory_order_acquire)) {
            return;
        }
        seen = generation_.load(std::memory_order_acquire);
        TTask* task = task_;
        task->Run(participant);
        if (unfinished_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // Under the lock, so that the caller cannot miss it between its
            // look and its wait.
            const std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}

}  // namespace pelmar
