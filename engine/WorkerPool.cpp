#include "WorkerPool.h"
#include "Parameters.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <utility>

#if defined (__linux__)
 #include <sched.h>
#endif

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

std::vector<std::string> wordsOf (const std::string& text)
{
    std::istringstream stream (text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back (word);
    return words;
}

/** Whole processors that a quota of `quota` microseconds in every `period` gives, rounded up;
    0 for a quota that sets no limit (-1, "max") and for anything but two whole numbers. */
int cpusOfQuotaWords (const std::string& quota, const std::string& period)
{
    const auto read = [] (const std::string& word, long long& value)
    {
        char* end = nullptr;
        errno = 0;
        value = std::strtoll (word.c_str(), &end, 10);
        return ! word.empty() && errno == 0 && end == word.c_str() + word.size();
    };

    long long q = 0, p = 0;
    if (! read (quota, q) || ! read (period, p) || q <= 0 || p <= 0)
        return 0;

    return (int) std::min (q / p + (q % p != 0 ? 1 : 0), (long long) std::numeric_limits<int>::max());
}

/** The smaller of two processor counts where 0 stands for no limit. */
int tighter (int a, int b)
{
    return a == 0 ? b : b == 0 ? a : std::min (a, b);
}

std::string readSmallFile (const std::string& path)
{
    std::ifstream file (path);
    std::ostringstream text;
    text << file.rdbuf();
    return file ? text.str() : std::string();
}

/** The path of the process's control group in the hierarchy that `selfCgroup` (the text of
    /proc/self/cgroup) lists with `controller`, or with no controller for the unified one;
    false when it lists none. */
bool cgroupPathOf (const std::string& selfCgroup, const std::string& controller, std::string& path)
{
    std::istringstream lines (selfCgroup);

    for (std::string line; std::getline (lines, line);)
    {
        const auto first = line.find (':');
        const auto second = first == std::string::npos ? first : line.find (':', first + 1);
        if (second == std::string::npos)
            continue;

        std::istringstream controllers (line.substr (first + 1, second - first - 1));
        bool listed = controllers.str().empty() && controller.empty();
        for (std::string name; ! controller.empty() && std::getline (controllers, name, ',');)
            listed = listed || name == controller;

        if (listed)
        {
            path = line.substr (second + 1);
            return true;
        }
    }
    return false;
}

/** The tightest of the quotas `quotaOf (folder)` reads in the group at `path` below any of the
    `roots` and in every group above it, since a group's quota holds for the groups below it too.
    Where the hierarchy is mounted from a group of its own, as in a container, the path the
    process sees lies outside the mount, and the mount's root holds the quota that counts. */
template <typename QuotaOf>
int tightestQuota (const std::vector<std::string>& roots, std::string path, QuotaOf&& quotaOf)
{
    while (! path.empty() && path.back() == '/')
        path.pop_back();

    for (int tightest = 0;;)
    {
        for (const auto& root : roots)
            tightest = tighter (tightest, quotaOf (root + path));

        if (path.empty())
            return tightest;
        const auto slash = path.find_last_of ('/');
        path.erase (slash == std::string::npos ? 0 : slash);
    }
}

#if defined (__linux__)
/** The processors in the calling thread's affinity mask, 0 when the system does not say. */
int affinityCpus()
{
    // The mask grows until it holds every processor the kernel knows of.
    for (size_t words = CPU_SETSIZE / (8 * sizeof (unsigned long)); words <= 4096; words *= 2)
    {
        std::vector<unsigned long> mask (words, 0);
        const size_t bytes = words * sizeof (unsigned long);
        auto* const set = reinterpret_cast<cpu_set_t*> (mask.data());

        if (sched_getaffinity (0, bytes, set) == 0)
            return CPU_COUNT_S (bytes, set);
        if (errno != EINVAL)
            return 0;
    }
    return 0;
}
#endif
} // namespace

int WorkerPool::cpusOfCgroupQuotas (const std::string& selfCgroup, const std::string& mount)
{
    int tightest = 0;
    std::string path;

    if (cgroupPathOf (selfCgroup, {}, path))
        tightest = tighter (tightest, tightestQuota ({ mount, mount + "/unified" }, path, [] (const std::string& folder)
        {
            return cpusOfCpuMax (readSmallFile (folder + "/cpu.max"));
        }));

    if (cgroupPathOf (selfCgroup, "cpu", path))
        tightest = tighter (tightest, tightestQuota ({ mount + "/cpu", mount + "/cpu,cpuacct" }, path, [] (const std::string& folder)
        {
            return cpusOfCfsQuota (readSmallFile (folder + "/cpu.cfs_quota_us"), readSmallFile (folder + "/cpu.cfs_period_us"));
        }));

    return tightest;
}

int WorkerPool::cpusOfCpuMax (const std::string& text)
{
    const auto words = wordsOf (text);
    return words.size() == 2 ? cpusOfQuotaWords (words[0], words[1]) : 0;
}

int WorkerPool::cpusOfCfsQuota (const std::string& quotaText, const std::string& periodText)
{
    const auto quota = wordsOf (quotaText);
    const auto period = wordsOf (periodText);
    return quota.size() == 1 && period.size() == 1 ? cpusOfQuotaWords (quota[0], period[0]) : 0;
}

int WorkerPool::usableCpus()
{
    int cpus = 0;

   #if defined (__linux__)
    cpus = tighter (affinityCpus(), cpusOfCgroupQuotas (readSmallFile ("/proc/self/cgroup"), "/sys/fs/cgroup"));
   #endif

    if (cpus <= 0)
        cpus = (int) std::thread::hardware_concurrency();

    return std::max (1, cpus);
}

int WorkerPool::workersForCpus (int cpus)
{
    return std::clamp (cpus - 2, 0, numSlots - 1);
}

int WorkerPool::defaultMaxWorkers()
{
    return workersForCpus (usableCpus());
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
