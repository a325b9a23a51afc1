// The threads that run the link's receive transactions: long-lived workers
// reused from one transaction to the next, instead of a thread created and
// joined for each (which cost more than the transfer itself).
//
// No job ever waits for another: a job that finds no idle worker gets a new
// one, so independent transactions run side by side exactly as they did on
// threads of their own, also while one sleeps through its delays or its
// finish event is held up by a slow receiver. Workers beyond the kept few
// end after a while without work. A worker that has just finished a job
// watches for the next one for a few microseconds before it sleeps: a caller
// that asks again at once (a script's reads, the console, a poll answered
// fast) then finds it awake, without the wake-up of a sleeping thread, which
// costs more than the transfer. Only that short: a worker spinning longer
// takes the processor a busy machine's caller needs.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

class ReceiveWorkers {
public:
    using Job = std::function<void()>;

    explicit ReceiveWorkers(int keptIdle = 2, std::chrono::milliseconds idleLifetime = std::chrono::seconds(2));
    static constexpr std::chrono::microseconds WATCH_BEFORE_SLEEP{50};
    // Waits for every job, then ends and joins the workers.
    ~ReceiveWorkers();

    ReceiveWorkers(const ReceiveWorkers&) = delete;
    ReceiveWorkers& operator=(const ReceiveWorkers&) = delete;

    // Runs the job on a worker; false (the job dropped unrun) only when no
    // worker exists and none can be started.
    bool submit(Job job);
    // Jobs submitted and not yet finished.
    int active() const;
    // Blocks until every job submitted so far has finished. Must not be
    // called from a job.
    void waitIdle();
    // Worker threads alive now.
    int threads() const;

private:
    void workerLoop();
    // Whether a job came within WATCH_BEFORE_SLEEP; called without the lock.
    bool watchForWork() const;
    void reapRetired(std::unique_lock<std::mutex>& lock);

    const int keptIdle;
    const std::chrono::milliseconds idleLifetime;

    mutable std::mutex mutex;
    std::condition_variable workAvailable;
    std::condition_variable allDone;
    std::deque<Job> queue;
    std::atomic<size_t> queued{0};       // queue.size(), for a worker watching without the lock
    int activeJobs = 0;
    int idleWorkers = 0;                 // sleeping, or between jobs, or started and not yet at work
    int sleepingWorkers = 0;
    bool stopping = false;
    std::list<std::thread> workers;
    std::vector<std::thread::id> retired;
};
