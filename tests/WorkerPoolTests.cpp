#include "TestSupport.h"

#include "engine/WorkerPool.h"

#include <chrono>
#include <set>
#include <stdexcept>

namespace
{
/** A float below the smallest normal one, computed so the compiler cannot fold it: 0 where the
    thread flushes denormals to zero, a denormal elsewhere. */
float denormalProduct()
{
    volatile float small = 1.0e-37f;
    volatile float factor = 1.0e-3f;
    return small * factor;
}
} // namespace

TEST (WorkerPoolThreads, StartsNoThreadUntilAJobNeedsOneAndRunsEveryJobOnce)
{
    WorkerPool pool (4);
    EXPECT_EQ (pool.getNumThreads(), 0);

    pool.forEach (0, [] (int) { FAIL() << "no job was asked for"; });
    int ran = 0;
    pool.forEach (1, [&] (int i) { ran += 1 + i; });
    EXPECT_EQ (ran, 1);
    EXPECT_EQ (pool.getNumThreads(), 0);  // one job runs on the caller

    struct Case { int count, maxWorkers; };
    for (const auto c : { Case { 2, 4 }, Case { 10, 4 }, Case { 37, 4 }, Case { 10, 2 }, Case { 10, 0 } })
    {
        SCOPED_TRACE (juce::String (c.count) + " jobs, " + juce::String (c.maxWorkers) + " workers");
        pool.setMaxWorkers (c.maxWorkers);
        for (int round = 0; round < 20; ++round)
        {
            std::vector<std::atomic<int>> calls ((size_t) c.count);
            pool.forEach (c.count, [&] (int i) { calls[(size_t) i].fetch_add (1); });
            for (int i = 0; i < c.count; ++i)
                ASSERT_EQ (calls[(size_t) i].load(), 1) << "job " << i << ", round " << round;
        }
    }

    EXPECT_EQ (pool.getNumThreads(), 4);
}

TEST (WorkerPoolThreads, JobsRunOnOtherThreadsWhileTheCallerWorks)
{
    // Each job waits for the other to start: only two threads at once can finish them.
    WorkerPool pool (1);
    std::atomic<int> started { 0 };
    std::mutex guard;
    std::set<std::thread::id> threadsSeen;
    bool bothRan = true;

    pool.forEach (2, [&] (int)
    {
        {
            const std::lock_guard<std::mutex> lock (guard);
            threadsSeen.insert (std::this_thread::get_id());
        }
        started.fetch_add (1);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (started.load() < 2 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();

        const std::lock_guard<std::mutex> lock (guard);
        bothRan = bothRan && started.load() == 2;
    });

    EXPECT_TRUE (bothRan);
    EXPECT_EQ (threadsSeen.size(), 2u);
    EXPECT_EQ (threadsSeen.count (std::this_thread::get_id()), 1u);
}

TEST (WorkerPoolThreads, NoWorkersRunsTheJobsInOrderOnTheCaller)
{
    WorkerPool pool (0);
    const auto caller = std::this_thread::get_id();
    std::vector<int> order;
    pool.forEach (6, [&] (int i)
    {
        EXPECT_EQ (std::this_thread::get_id(), caller);
        order.push_back (i);
    });
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
    EXPECT_EQ (pool.getNumThreads(), 0);
}

TEST (WorkerPoolThreads, JobsRunInTheCallersFloatingPointMode)
{
    WorkerPool pool (3);
    const auto runEverywhere = [&pool]
    {
        std::vector<float> results (24, -1.0f);
        pool.forEach ((int) results.size(), [&] (int i) { results[(size_t) i] = denormalProduct(); });
        return results;
    };

    const float plain = denormalProduct();
    ASSERT_NE (plain, 0.0f);
    for (const float r : runEverywhere())
        EXPECT_EQ (r, plain);

    {
        const juce::ScopedNoDenormals flushing;
        ASSERT_EQ (denormalProduct(), 0.0f);
        for (const float r : runEverywhere())
            EXPECT_EQ (r, 0.0f);
    }

    // The workers are back in their own mode afterwards.
    for (const float r : runEverywhere())
        EXPECT_EQ (r, plain);
}

TEST (WorkerPoolThreads, AJobThatThrowsLetsTheOthersFinishAndThrowsOnTheCaller)
{
    WorkerPool pool (3);
    for (int round = 0; round < 6; ++round)
    {
        pool.setMaxWorkers (round % 2 == 0 ? 3 : 0);
        std::atomic<int> finished { 0 };
        EXPECT_THROW (pool.forEach (12, [&] (int i)
        {
            if (i == 5)
                throw std::runtime_error ("job 5");
            finished.fetch_add (1);
        }), std::runtime_error);
        EXPECT_EQ (finished.load(), 11);
    }

    // The pool still works after a failure.
    std::atomic<int> sum { 0 };
    pool.forEach (8, [&] (int i) { sum.fetch_add (i); });
    EXPECT_EQ (sum.load(), 28);
}

TEST (WorkerPoolThreads, ByDefaultLeavesTwoCoresFreeAndStaysBelowTheSlotCount)
{
    // The caller and the audio thread each keep a core; no action has more than ten pieces.
    const int cores = (int) std::thread::hardware_concurrency();
    const int workers = WorkerPool::defaultMaxWorkers();
    EXPECT_GE (workers, 0);
    EXPECT_LE (workers, numSlots - 1);
    EXPECT_LE (workers, juce::jmax (0, cores - 2));

    ThumpwrightProcessor p;
    EXPECT_EQ (p.workerPool->getMaxWorkers(), workers);
    EXPECT_EQ (p.workerPool->getNumThreads(), 0);
}

TEST (WorkerPoolThreads, ProcessorsShareOnePoolWhoseThreadsEndWithTheLast)
{
    {
        ThumpwrightProcessor first, second;
        EXPECT_EQ (&*first.workerPool, &*second.workerPool);
        first.workerPool->setMaxWorkers (2);
        first.workerPool->forEach (3, [] (int) {});
        EXPECT_EQ (second.workerPool->getNumThreads(), 2);
    }

    ThumpwrightProcessor later;
    EXPECT_EQ (later.workerPool->getNumThreads(), 0);
    EXPECT_EQ (later.workerPool->getMaxWorkers(), WorkerPool::defaultMaxWorkers());
}
