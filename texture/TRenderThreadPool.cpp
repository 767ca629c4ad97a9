/*
 * Hands one task at a time to workers that sleep in between, while the calling thread does its own
 * share. Run publishes the task and raises generation_ under mutex_; each worker compares that
 * with the last value it saw, runs the task and lowers unfinished_, which lets Run return at 0.
 */
#include "texture/TRenderThreadPool.h"

#include <system_error>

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
        stopping_ = true;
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
        unfinished_ = static_cast<int>(workers_.size());
        ++generation_;
    }
    wake_.notify_all();
    task.Run(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return unfinished_ == 0; });
    task_ = nullptr;
}

void TRenderThreadPool::WorkerLoop(int participant) {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The condition is tested before sleeping, so a worker that gets here after the
        // notification still finds its task, and a spurious wake-up starts nothing.
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) {
            return;
        }
        seen = generation_;
        TTask* task = task_;
        // Holding the mutex here would make the workers run one after another.
        lock.unlock();
        task->Run(participant);
        lock.lock();
        if (--unfinished_ == 0) {
            done_.notify_one();
        }
    }
}
