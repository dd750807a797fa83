#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** Threads that a message-thread action spreads its independent pieces over for the length of
    one call: the call hands out its jobs, works on them itself too, and returns only when every
    job has returned. No thread starts before the first call that has work for one; the threads
    then sleep between calls and are joined when the pool is destroyed.

    Each job runs in the calling thread's floating-point mode (flush-to-zero and the like), so a
    job gives the same bits on a worker as it would on the caller. */
class WorkerPool
{
public:
    /** The workers a pool starts by default: workersForCpus (usableCpus()). */
    static int defaultMaxWorkers();

    /** The workers that suit `cpus` processors: one fewer than the pieces of the largest action
        (ten slots, and the caller takes one), and two fewer than the processors, which leaves
        one for the caller and one for the audio thread and the host. */
    static int workersForCpus (int cpus);

    /** The processors the calling thread may run on, fewer where a CPU quota allows less time
        than that: on Linux its affinity mask and the quotas of its control groups, elsewhere
        the processor's cores. At least 1. */
    static int usableCpus();

    /** Whole processors a control-group-v2 "cpu.max" text allows ("<quota> <period>" in
        microseconds, rounded up), or 0 where it sets no limit ("max <period>") or cannot be read. */
    static int cpusOfCpuMax (const std::string& cpuMaxText);

    /** The same for control-group-v1 "cpu.cfs_quota_us" and "cpu.cfs_period_us" texts, where a
        quota of -1 sets no limit. */
    static int cpusOfCfsQuota (const std::string& quotaText, const std::string& periodText);

    /** Whole processors that the CPU quotas of the process's control groups allow, the tightest
        of them, or 0 for no quota. `selfCgroup` is the text of /proc/self/cgroup; the hierarchies
        lie below `mount` (the unified one there or in "unified", the version-1 cpu controller in
        "cpu" or "cpu,cpuacct"). */
    static int cpusOfCgroupQuotas (const std::string& selfCgroup, const std::string& mount);

    explicit WorkerPool (int maxWorkers = defaultMaxWorkers());
    ~WorkerPool();

    /** Calls job (0) .. job (count - 1) once each, spread over the workers and the calling thread,
        in no particular order, and returns when all have returned. Jobs must not call the pool.
        Calls from several threads take turns. When a job throws, the others still run and the
        first exception is thrown on from here once they are done. */
    void forEach (int count, const std::function<void (int)>& job);

    /** How many workers later calls may use: 0 runs every job on the calling thread, in index order. */
    void setMaxWorkers (int maxWorkers);
    int getMaxWorkers() const noexcept { return maxWorkers.load(); }

    /** Workers started so far. */
    int getNumThreads() const;

private:
    void startThreads (int wanted);
    void workerLoop (int index);
    void runJobs();

    std::atomic<int> maxWorkers;
    std::mutex turn;               // one call at a time
    mutable std::mutex mutex;      // guards everything below
    std::condition_variable wake, finished;
    std::vector<std::thread> threads;
    const std::function<void (int)>* job = nullptr;
    int jobCount = 0;
    std::atomic<int> nextJob { 0 };
    intptr_t callerFpMode = 0;
    std::exception_ptr failure;
    int helpers = 0;               // workers 0 .. helpers - 1 take part in the current call
    int running = 0;               // of those, the ones not yet done
    uint64_t generation = 0;
    bool stopping = false;
};
