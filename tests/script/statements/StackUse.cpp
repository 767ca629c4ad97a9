/*
 * Measures how deep a piece of work goes into its stack. MeasureStackUse maps and paints the
 * memory, runs the work on it through RunJob in a thread of its own, and counts the paint left
 * after the join. TJob carries the work in and an exception out.
 */
#include "tests/script/statements/StackUse.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace pelmar {

namespace statement_test {

namespace {

constexpr unsigned char kPaint = 0xA5;

struct TJob {
    const std::function<void()>* work;  // not owned
    std::exception_ptr error;           // what left work, if anything
};

void* RunJob(void* argument) {
    auto* job = static_cast<TJob*>(argument);
    try {
        (*job->work)();
    } catch (...) {
        // An exception leaving a thread's start function would end the process, so it is kept for
        // the calling thread.
        job->error = std::current_exception();
    }
    return nullptr;
}

}  // namespace

std::size_t MeasureStackUse(std::size_t stackBytes, const std::function<void()>& work) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 10000 becomes 12288.
    stackBytes = (stackBytes + page - 1) / page * page;
    void* mapping = mmap(nullptr, stackBytes + page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        throw std::runtime_error("no memory for the stack");
    }
    auto* guard = static_cast<unsigned char*>(mapping);
    unsigned char* stack = guard + page;
    mprotect(guard, page, PROT_NONE);
    std::memset(stack, kPaint, stackBytes);

    TJob job{&work, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, stackBytes);
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, RunJob, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        munmap(mapping, stackBytes + page);
        throw std::runtime_error("no thread for the stack");
    }
    pthread_join(thread, nullptr);

    // The stack grows down: the lowest byte that lost its paint marks the
    // deepest point reached.
    std::size_t untouched = 0;
    while (untouched < stackBytes && stack[untouched] == kPaint) {
        ++untouched;
    }
    // The memory is released before the rethrow, so a failing job does not leave it mapped.
    munmap(mapping, stackBytes + page);
    if (job.error) {
        std::rethrow_exception(job.error);
    }
    return stackBytes - untouched;
}

}  // namespace statement_test

}  // namespace pelmar
