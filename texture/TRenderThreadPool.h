#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace pelmar {

// A fixed set of threads that the renderer hands one frame at a time.
//
// The pool has threadCount participants: the thread that calls Run and
// threadCount - 1 workers, started once by the constructor and stopped and
// joined by the destructor. Run gives the same task to every participant and
// returns only when all of them have finished it, so whatever the task
// refers to may live on the caller's stack.
//
// Run may be called from any thread, but from one thread at a time (the
// renderer serialises its frames); the pool does not lock against two
// concurrent calls.
class TRenderThreadPool final {
public:
    // The work of one participant. participant is 0 for the calling thread,
    // 1 .. ThreadCount() - 1 for the workers. Must not throw.
    class TTask {
    public:
        virtual ~TTask() = default;
        virtual void Run(int participant) noexcept = 0;
    };

    // threadCount below 1 counts as 1 (no workers: Run works alone).
    explicit TRenderThreadPool(int threadCount);
    ~TRenderThreadPool();

    TRenderThreadPool(const TRenderThreadPool&) = delete;
    TRenderThreadPool& operator=(const TRenderThreadPool&) = delete;

    // Number of participants, the caller included.
    [[nodiscard]] int ThreadCount() const noexcept { return static_cast<int>(workers_.size()) + 1; }

    // Runs task.Run(participant) on every participant and waits for all.
    void Run(TTask& task);

private:
    void WorkerLoop(int participant);

    std::mutex mutex_;                          // for the waits: held to sleep and to wake
    std::condition_variable wake_;              // workers wait here for a new task or for stop
    std::condition_variable done_;              // Run waits here for the workers to finish
    std::atomic<std::uint64_t> generation_{0};  // counts the tasks handed out; a change calls
    std::atomic<int> unfinished_{0};            // workers still running the current task
    std::atomic<bool> stopping_{false};         // set by the destructor: workers return
    TTask* task_ = nullptr;             // not owned; the current task, published by generation_
    std::vector<std::thread> workers_;  // owned threads; fixed after construction
};

}  // namespace pelmar
