#include "link/ReceiveWorkers.h"

#include <algorithm>
#include <system_error>

ReceiveWorkers::ReceiveWorkers(int keptIdle, std::chrono::milliseconds idleLifetime)
    : keptIdle(keptIdle), idleLifetime(idleLifetime) {}

ReceiveWorkers::~ReceiveWorkers() {
    std::list<std::thread> all;
    {
        std::unique_lock lock(mutex);
        allDone.wait(lock, [this] { return activeJobs == 0; });
        stopping = true;
        workAvailable.notify_all();
        all.swap(workers);
        retired.clear();
    }
    for (std::thread& worker : all) worker.join();
}

bool ReceiveWorkers::submit(Job job) {
    std::unique_lock lock(mutex);
    reapRetired(lock);
    queue.push_back(std::move(job));
    queued.store(queue.size(), std::memory_order_release);
    ++activeJobs;
    // One worker per waiting job: a job never queues behind another.
    if (queue.size() > static_cast<size_t>(idleWorkers)) {
        try {
            workers.emplace_back(&ReceiveWorkers::workerLoop, this);
            ++idleWorkers;
        } catch (const std::system_error&) {
            // Out of threads: a busy worker takes the job when it is free; with
            // no worker at all the job is refused.
            if (workers.empty()) {
                queue.pop_back();
                queued.store(queue.size(), std::memory_order_release);
                --activeJobs;
                return false;
            }
        }
    }
    // No wake-up call when no worker sleeps: a new or busy one finds the job itself.
    if (sleepingWorkers > 0) workAvailable.notify_one();
    return true;
}

int ReceiveWorkers::active() const {
    std::lock_guard lock(mutex);
    return activeJobs;
}

void ReceiveWorkers::waitIdle() {
    std::unique_lock lock(mutex);
    allDone.wait(lock, [this] { return activeJobs == 0; });
    reapRetired(lock);
}

int ReceiveWorkers::threads() const {
    std::lock_guard lock(mutex);
    return static_cast<int>(workers.size() - retired.size());
}

void ReceiveWorkers::workerLoop() {
    std::unique_lock lock(mutex);
    for (;;) {
        if (!queue.empty()) {
            Job job = std::move(queue.front());
            queue.pop_front();
            queued.store(queue.size(), std::memory_order_release);
            --idleWorkers;
            lock.unlock();
            job();
            // The job's captures (the transaction and its buffer) go before it counts as finished.
            job = nullptr;
            lock.lock();
            ++idleWorkers;
            if (--activeJobs == 0) allDone.notify_all();
            if (queue.empty() && !stopping) {
                lock.unlock();
                watchForWork();
                lock.lock();
            }
            continue;
        }
        if (stopping) return;

        ++sleepingWorkers;
        const bool woken = workAvailable.wait_for(lock, idleLifetime, [this] { return !queue.empty() || stopping; });
        --sleepingWorkers;
        if (!woken && idleWorkers > keptIdle) {
            // Spare and unused for a while: end, and let the next submit or wait join it.
            --idleWorkers;
            retired.push_back(std::this_thread::get_id());
            return;
        }
    }
}

bool ReceiveWorkers::watchForWork() const {
    const auto until = std::chrono::steady_clock::now() + WATCH_BEFORE_SLEEP;
    for (int turn = 1;; ++turn) {
        if (queued.load(std::memory_order_acquire) > 0) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (turn % 32 == 0) {
            if (std::chrono::steady_clock::now() >= until) return false;
            // Another thread wanting this processor gets it.
            std::this_thread::yield();
        }
    }
}

void ReceiveWorkers::reapRetired(std::unique_lock<std::mutex>& lock) {
    if (retired.empty()) return;
    std::list<std::thread> finished;
    for (const std::thread::id id : retired) {
        const auto worker = std::find_if(workers.begin(), workers.end(),
                                         [id](const std::thread& thread) { return thread.get_id() == id; });
        if (worker != workers.end()) finished.splice(finished.end(), workers, worker);
    }
    retired.clear();
    // Each has done its last work under the lock; joining is quick.
    lock.unlock();
    for (std::thread& thread : finished) thread.join();
    lock.lock();
}
