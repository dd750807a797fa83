#include "WorkerPool.h"
#include "Parameters.h"


#include <algorithm>
#include <utility>

#if defined (__SSE__) || defined (_M_X64) || defined (_M_IX86)
 #include <xmmintrin.h>
#elif defined (_M_ARM64)
 #include <float.h>
#endif

namespace
{
/** The thread's floating-point control word where it holds flush-to-zero and denormals-are-zero. */
intptr_t readFpMode() noexcept
{
   #if defined (__SSE__) || defined (_M_X64) || defined (_M_IX86)
    return (intptr_t) _mm_getcsr();
   #elif defined (__aarch64__)
    uint64_t fpcr = 0;
    asm volatile ("mrs %0, fpcr" : "=r" (fpcr));
    return (intptr_t) fpcr;
   #elif defined (_M_ARM64)
    return (intptr_t) (_control87 (0, 0) & _MCW_DN);
   #else
    return 0;
   #endif
}

void writeFpMode ([[maybe_unused]] intptr_t mode) noexcept
{
   #if defined (__SSE__) || defined (_M_X64) || defined (_M_IX86)
    _mm_setcsr ((unsigned int) mode);
   #elif defined (__aarch64__)
    asm volatile ("msr fpcr, %0" : : "r" ((uint64_t) mode));
   #elif defined (_M_ARM64)
    _control87 ((unsigned int) mode, _MCW_DN);
   #endif
}
} // namespace

int WorkerPool::defaultMaxWorkers()
{
    const int cores = (int) std::thread::hardware_concurrency();
    return std::clamp (cores - 2, 0, numSlots - 1);
}

WorkerPool::WorkerPool (int max) : maxWorkers (std::max (0, max)) {}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }
    wake.notify_all();

    for (auto& thread : threads)
        thread.join();
}

void WorkerPool::setMaxWorkers (int max)
{
    maxWorkers.store (std::max (0, max));
}

int WorkerPool::getNumThreads() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return (int) threads.size();
}

void WorkerPool::startThreads (int wanted)
{
    const std::lock_guard<std::mutex> lock (mutex);
    while ((int) threads.size() < wanted)
    {
        try
        {
            threads.emplace_back ([this, index = (int) threads.size()] { workerLoop (index); });
        }
        catch (...)
        {
            return;  // the system has no thread to spare: the jobs run on the threads there are
        }
    }
}

void WorkerPool::forEach (int count, const std::function<void (int)>& jobToRun)
{
    if (count <= 0)
        return;

    const std::lock_guard<std::mutex> oneCallAtATime (turn);
    const int wanted = std::min (maxWorkers.load(), count - 1);

    if (wanted > 0)
        startThreads (wanted);

    const int taking = std::min (wanted, getNumThreads());
    if (taking <= 0)
    {
        std::exception_ptr thrown;
        for (int i = 0; i < count; ++i)
        {
            try { jobToRun (i); }
            catch (...) { if (thrown == nullptr) thrown = std::current_exception(); }
        }
        if (thrown != nullptr)
            std::rethrow_exception (thrown);
        return;
    }

    {
        const std::lock_guard<std::mutex> lock (mutex);
        job = &jobToRun;
        jobCount = count;
        nextJob.store (0);
        callerFpMode = readFpMode();
        helpers = taking;
        running = taking;
        ++generation;
    }
    wake.notify_all();

    runJobs();

    std::unique_lock<std::mutex> lock (mutex);
    finished.wait (lock, [this] { return running == 0; });
    job = nullptr;

    // What a job threw leaves the call as it would have without the workers.
    if (auto thrown = std::exchange (failure, nullptr))
        std::rethrow_exception (thrown);
}

void WorkerPool::runJobs()
{
    for (int i = nextJob.fetch_add (1); i < jobCount; i = nextJob.fetch_add (1))
    {
        try
        {
            (*job) (i);
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (failure == nullptr)
                failure = std::current_exception();
        }
    }
}

void WorkerPool::workerLoop (int index)
{
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock (mutex);

    for (;;)
    {
        wake.wait (lock, [&] { return stopping || generation != seen; });
        if (stopping)
            return;

        seen = generation;
        if (index >= helpers)
            continue;

        const auto fpMode = callerFpMode;
        lock.unlock();

        const auto ownFpMode = readFpMode();
        writeFpMode (fpMode);
        runJobs();
        writeFpMode (ownFpMode);

        lock.lock();
        if (--running == 0)
            finished.notify_one();
    }
}
