/*
 * Checks a thread pool that shares indexed jobs between the calling thread and workers started on
 * demand. One group of tests calls forEach and examines which threads ran the jobs, how often, in
 * what floating-point mode and what happens when a job throws. The other group checks how the
 * number of workers is derived from processor counts, affinity masks and control group quotas. The
 * two meet in the tests that pin a thread or build a ThumpwrightProcessor, where the derived
 * number limits a real pool.
 */
#include "TestSupport.h"

#include "engine/WorkerPool.h"

#include <chrono>
#include <set>
#include <stdexcept>

#if defined (__linux__)
 #include <sched.h>
#endif

namespace
{
/** A float below the smallest normal one, computed so the compiler cannot fold it: 0 where the
    thread flushes denormals to zero, a denormal elsewhere. */
float denormalProduct()
{
    // The product is about 1e-40, below the smallest normal float of about 1.18e-38. Both factors
    // are normal numbers, so the mode acts on the result alone.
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
    // A plain int is enough because a single job runs on the calling thread. It ends at 1 only if
    // the job ran once and got index 0.
    int ran = 0;
    pool.forEach (1, [&] (int i) { ran += 1 + i; });
    EXPECT_EQ (ran, 1);
    EXPECT_EQ (pool.getNumThreads(), 0);  // one job runs on the caller

    struct Case { int count, maxWorkers; };
    for (const auto c : { Case { 2, 4 }, Case { 10, 4 }, Case { 37, 4 }, Case { 10, 2 }, Case { 10, 0 } })
    {
        SCOPED_TRACE (juce::String (c.count) + " jobs, " + juce::String (c.maxWorkers) + " workers");
        // Lowers or raises how many workers may help without ending threads that already exist,
        // which is why the count at the end of the test is still 4 after limits of 2 and 0.
        pool.setMaxWorkers (c.maxWorkers);
        for (int round = 0; round < 20; ++round)
        {
            // Destroyed at the end of each round, so forEach must not return while a job is still
            // running. The counters are atomic so that two threads running the same index by
            // mistake would both be counted.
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
            // Held just for the insertion. Keeping the lock during the wait would block the other
            // job before it could count itself as started.
            const std::lock_guard<std::mutex> lock (guard);
            threadsSeen.insert (std::this_thread::get_id());
        }
        started.fetch_add (1);
        // If the jobs ran one after the other, the first would wait for the second without end.
        // The time limit turns that hang into a failed check.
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
        // Appending without a lock relies on the jobs running one at a time on the caller, which
        // the line before checks.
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
        // Starts at -1, which differs from both the flushed and the unflushed result, so a job
        // that did not run shows up.
        std::vector<float> results (24, -1.0f);
        pool.forEach ((int) results.size(), [&] (int i) { results[(size_t) i] = denormalProduct(); });
        return results;
    };

    // The reference is computed on the caller before flushing is turned on. The test needs a
    // caller that keeps denormals at this point, otherwise the two modes could not be told apart.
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
        // Alternates between helpers and none, because the failure must be treated alike on both
        // paths: the other 11 of the 12 jobs run, and the exception reaches the caller afterwards.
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
    // hardware_concurrency may return 0 when the count is unknown, so the bound below is kept from
    // going negative.
    const int workers = WorkerPool::defaultMaxWorkers();
    EXPECT_GE (workers, 0);
    EXPECT_LE (workers, numSlots - 1);
    EXPECT_LE (workers, juce::jmax (0, cores - 2));
    EXPECT_EQ (workers, WorkerPool::workersForCpus (WorkerPool::usableCpus()));

    ThumpwrightProcessor p;
    EXPECT_EQ (p.workerPool->getMaxWorkers(), workers);
    EXPECT_EQ (p.workerPool->getNumThreads(), 0);
}

TEST (WorkerPoolSize, WorkersForEachCountOfProcessors)
{
    // Two processors are set aside and the rest is held between 0 and 9: 4 gives 2, 11 gives 9,
    // and 12 or more stay at 9.
    struct Case { int cpus, workers; };
    for (const auto c : { Case { 0, 0 }, Case { 1, 0 }, Case { 2, 0 }, Case { 3, 1 }, Case { 4, 2 },
                          Case { 11, 9 }, Case { 12, 9 }, Case { 256, 9 } })
        EXPECT_EQ (WorkerPool::workersForCpus (c.cpus), c.workers) << c.cpus << " processors";
}

TEST (WorkerPoolSize, ProcessorsOfAControlGroupQuota)
{
    // The text holds a quota and a period, and the quotient is rounded up: 150000 / 100000 gives
    // 2. A result of 0 means that no limit could be read, whether the text says max, is malformed,
    // or has a number too large for 64 bits. A quotient too large for an int is held at its
    // maximum.
    struct Case { const char* text; int cpus; };
    for (const auto c : { Case { "max 100000\n", 0 }, Case { "max 100000", 0 }, Case { "100000 100000\n", 1 },
                          Case { "50000 100000\n", 1 }, Case { "150000 100000\n", 2 }, Case { "400000 100000", 4 },
                          Case { "1 1000000", 1 }, Case { "9223372036854775807 1", 2147483647 },
                          Case { "", 0 }, Case { "\n", 0 }, Case { "100000", 0 }, Case { "100000 0", 0 },
                          Case { "-1 100000", 0 }, Case { "0 100000", 0 }, Case { "12x 100000", 0 },
                          Case { "100000 100000 7", 0 }, Case { "99999999999999999999 100000", 0 } })
        EXPECT_EQ (WorkerPool::cpusOfCpuMax (c.text), c.cpus) << "cpu.max \"" << c.text << "\"";

    // Version 1 keeps quota and period in separate files and writes -1 for no limit. A second
    // number in one text or the word max is refused, and 250000 / 100000 again rounds up, to 3.
    struct CfsCase { const char* quota; const char* period; int cpus; };
    for (const auto c : { CfsCase { "-1\n", "100000\n", 0 }, CfsCase { "200000\n", "100000\n", 2 },
                          CfsCase { "250000", "100000", 3 }, CfsCase { "50000", "100000", 1 },
                          CfsCase { "", "100000", 0 }, CfsCase { "200000", "", 0 }, CfsCase { "200000", "0", 0 },
                          CfsCase { "200000 100000", "100000", 0 }, CfsCase { "max", "100000", 0 } })
        EXPECT_EQ (WorkerPool::cpusOfCfsQuota (c.quota, c.period), c.cpus) << "quota \"" << c.quota << "\", period \"" << c.period << "\"";
}

TEST (WorkerPoolSize, TightestQuotaOfTheProcesssControlGroupsAndThoseAbove)
{
    const auto mount = testing_support::scratchFolder().getChildFile ("cgroup");
    const auto put = [&mount] (const char* file, const char* text)
    {
        const auto target = mount.getChildFile (file);
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (target.replaceWithText (text));
    };

    // The files are paths below a stand-alone mount folder with their contents. selfCgroup has one
    // line per hierarchy, written as number, controllers and path; the line starting with 0::
    // belongs to the unified hierarchy.
    struct Case { const char* name; std::vector<std::pair<const char*, const char*>> files; const char* selfCgroup; int cpus; };
    // The tightest limit on the way up wins: with no limit on a/b and 1.5 processors on a, the
    // result is 2. A container's path may not exist below the mount, and then the root's own file
    // still counts. In version 1 the line must name the cpu controller; cpuacct alone does not
    // match.
    const Case cases[] {
        { "no quota files", {}, "0::/user.slice/app\n", 0 },
        { "unified, no limit", { { "cpu.max", "max 100000\n" } }, "0::/\n", 0 },
        { "unified at the root", { { "cpu.max", "200000 100000\n" } }, "0::/\n", 2 },
        { "unified, the own group", { { "a/b/cpu.max", "300000 100000\n" }, { "a/cpu.max", "max 100000\n" } }, "0::/a/b\n", 3 },
        { "unified, a group above", { { "a/b/cpu.max", "max 100000\n" }, { "a/cpu.max", "150000 100000\n" } }, "0::/a/b\n", 2 },
        { "unified, a container's own mount", { { "cpu.max", "100000 100000\n" } }, "0::/docker/f00d\n", 1 },
        { "unified beside version 1", { { "unified/a/cpu.max", "400000 100000\n" } }, "1:cpu:/\n0::/a\n", 4 },
        { "version 1, no limit", { { "cpu/cpu.cfs_quota_us", "-1\n" }, { "cpu/cpu.cfs_period_us", "100000\n" } }, "3:cpu:/\n", 0 },
        { "version 1, joint controllers",
          { { "cpu,cpuacct/g/cpu.cfs_quota_us", "250000\n" }, { "cpu,cpuacct/g/cpu.cfs_period_us", "100000\n" } },
          "4:cpuacct,cpu:/g\n2:memory:/g\n", 3 },
        { "version 1, another controller's group", { { "cpu/g/cpu.cfs_quota_us", "250000\n" }, { "cpu/g/cpu.cfs_period_us", "100000\n" } },
          "4:cpuacct:/g\n", 0 },
        { "both, the tighter", { { "cpu.max", "500000 100000\n" }, { "cpu/cpu.cfs_quota_us", "200000\n" }, { "cpu/cpu.cfs_period_us", "100000\n" } },
          "1:cpu:/\n0::/\n", 2 },
        { "an unreadable listing", { { "cpu.max", "200000 100000\n" } }, "", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Emptied for each case, since a quota file left from an earlier one would tighten the
        // next result.
        ASSERT_TRUE (mount.deleteRecursively());
        ASSERT_TRUE (mount.createDirectory());
        for (const auto& [file, text] : c.files)
            ASSERT_NO_FATAL_FAILURE (put (file, text));

        EXPECT_EQ (WorkerPool::cpusOfCgroupQuotas (c.selfCgroup, mount.getFullPathName().toStdString()), c.cpus);
    }
}

#if defined (__linux__)
/** Runs `check` on a new thread whose affinity is the first `count` processors the calling
    thread may use; false when it may use fewer or the system refuses the mask. */
bool runOnProcessors (int count, const std::function<void()>& check)
{
    cpu_set_t allowed;
    CPU_ZERO (&allowed);
    // Counts what the calling thread may use, which can be fewer processors than the machine has.
    if (sched_getaffinity (0, sizeof (allowed), &allowed) != 0 || CPU_COUNT (&allowed) < count)
        return false;

    cpu_set_t chosen;
    CPU_ZERO (&chosen);
    int taken = 0;
    for (size_t cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
        if (CPU_ISSET (cpu, &allowed))
        {
            CPU_SET (cpu, &chosen);
            ++taken;
        }

    bool pinned = false;
    std::thread thread ([&]
    {
        // A thread's mask is its own: the test's other threads keep theirs.
        pinned = sched_setaffinity (0, sizeof (chosen), &chosen) == 0;
        if (pinned)
            check();
    });
    // Joining makes the write to pinned visible here, and keeps the variables captured by
    // reference alive until the thread is done with them.
    thread.join();
    return pinned;
}

TEST (WorkerPoolThreads, PoolOnAThreadPinnedToFewProcessorsStartsOnlyWhatTheyHold)
{
    const int usable = WorkerPool::usableCpus();
    EXPECT_GE (usable, 1);
    EXPECT_LE (usable, juce::jmax (1, (int) std::thread::hardware_concurrency()));

    // Pinned to one processor, the pool runs every job on the caller and starts no thread.
    ASSERT_TRUE (runOnProcessors (1, []
    {
        EXPECT_EQ (WorkerPool::usableCpus(), 1);
        EXPECT_EQ (WorkerPool::defaultMaxWorkers(), 0);

        // Built inside the pinned thread on purpose: the default size follows the mask of the
        // thread that creates the pool.
        WorkerPool pool;
        const auto caller = std::this_thread::get_id();
        int ran = 0;
        pool.forEach (numSlots, [&] (int) { ran += std::this_thread::get_id() == caller ? 1 : 0; });
        EXPECT_EQ (ran, numSlots);
        EXPECT_EQ (pool.getNumThreads(), 0);
    }));

    // On more processors, as many as the mask holds unless a quota allows fewer.
    for (const int count : { 3, 6 })
    {
        SCOPED_TRACE (juce::String (count) + " processors");
        const bool ran = runOnProcessors (count, [&]
        {
            // A quota may allow fewer processors than the mask. With 6 pinned and no tighter limit
            // the pool gets 4 workers; with a quota of 2 it gets none.
            const int expected = juce::jmin (count, usable);
            EXPECT_EQ (WorkerPool::usableCpus(), expected);
            EXPECT_EQ (WorkerPool::defaultMaxWorkers(), WorkerPool::workersForCpus (expected));

            WorkerPool pool;
            pool.forEach (numSlots, [] (int) {});
            EXPECT_EQ (pool.getNumThreads(), WorkerPool::workersForCpus (expected));
        });
        // The counts rise, so once one does not fit, the larger one would not fit either.
        if (! ran)
            break;  // the machine has fewer processors for the test
    }
}
#endif

TEST (WorkerPoolThreads, ProcessorsShareOnePoolWhoseThreadsEndWithTheLast)
{
    {
        ThumpwrightProcessor first, second;
        // Compares the addresses of the pool objects themselves. The limit of 2 set through the
        // first processor is therefore in force for the second as well.
        EXPECT_EQ (&*first.workerPool, &*second.workerPool);
        first.workerPool->setMaxWorkers (2);
        first.workerPool->forEach (3, [] (int) {});
        EXPECT_EQ (second.workerPool->getNumThreads(), 2);
    }

    // Created after the scope above has ended both processors, and with them the shared pool. The
    // new pool starts without threads and with the default limit, not the 2 set before.
    ThumpwrightProcessor later;
    EXPECT_EQ (later.workerPool->getNumThreads(), 0);
    EXPECT_EQ (later.workerPool->getMaxWorkers(), WorkerPool::defaultMaxWorkers());
}
