/*
 * Runs work on a thread with a stack of a chosen size, and measures how much stack the calling
 * thread has left. The measure rests on a limit kept per thread, which the first query looks up
 * and later ones reuse.
 */
#include "platform/Stack.h"

#include <pthread.h>

#include <cstdint>
#include <exception>

namespace pelmar {

namespace stack_detail {

thread_local constinit std::uintptr_t tStackLimit = 0;

std::uintptr_t LookUpStackLimit() noexcept {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        // 1 and not 0, because 0 in tStackLimit means not looked up yet and would repeat the
        // lookup at every call.
        return 1;  // unknown: report plenty of room rather than none
    }
    void* address = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &address, &size) == 0;
    pthread_attr_destroy(&attributes);
    if (!known) {
        return 1;
    }
    // The guard page sits at the low end; leave it out.
    return reinterpret_cast<std::uintptr_t>(address) + 4096;
}

}  // namespace stack_detail

namespace {

struct TLargeStackJob {
    const std::function<void()>* work;  // not owned
    std::exception_ptr error;           // what escaped work, if anything
};

void* RunJob(void* argument) {
    auto* job = static_cast<TLargeStackJob*>(argument);
    try {
        (*job->work)();
    } catch (...) {
        // An exception leaving a thread's start function would end the program, so it is kept for
        // RunOnLargeStack to rethrow after the join.
        job->error = std::current_exception();
    }
    return nullptr;
}

}  // namespace

void RunOnLargeStack(std::size_t stackBytes, const std::function<void()>& work) {
    TLargeStackJob job{&work, nullptr};
    pthread_attr_t attributes;
    bool started = false;
    pthread_t thread;
    if (pthread_attr_init(&attributes) == 0) {
        started = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                  pthread_create(&thread, &attributes, &RunJob, &job) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        work();
        return;
    }
    // The thread uses job, which lives in this frame, so the join must come before job.error is
    // read and before returning.
    pthread_join(thread, nullptr);
    if (job.error) {
        std::rethrow_exception(job.error);
    }
}

std::size_t RemainingStackBytes() noexcept {
    using stack_detail::tStackLimit;
    if (tStackLimit == 0) {
        tStackLimit = stack_detail::LookUpStackLimit();
    }
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    // Compared first, since the unsigned difference would wrap to a huge number below the limit.
    return here > tStackLimit ? here - tStackLimit : 0;
}

}  // namespace pelmar
