// WorkerThread: start, requests and acknowledgements, stop, and a body that ends its own worker.
#include "flash/worker_thread.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <atomic>

#include "platform/os/time.h"

namespace {

constexpr uint32_t kWaitMs = 10000;

// Serves requests until it gets the stop request (1, ...), acknowledging each one.
class ServingWorker : public WorkerThread {
  public:
    using WorkerThread::WorkerThread;
    int Run() override {
        for (;;) {
            if (requestSemaphore.Wait(kWaitMs) != qx::os::WaitResult::kSignalled) {
                return -7;
            }
            seen[0] = request[0];
            seen[1] = request[1];
            seen[2] = request[2];
            replySemaphore.Release();
            if (seen[0] == 1) {
                return 5;
            }
        }
    }
    int32_t seen[3] = {0, 0, 0};
};

TEST(WorkerThreadTest, PostHandsOverThreeWordsAndWaitsForTheReply) {
    ServingWorker worker;
    ASSERT_TRUE(worker.Start());
    EXPECT_EQ(worker.Post(7, -8, 9, kWaitMs), 0);
    // The reply came, so the worker has copied the words.
    EXPECT_EQ(worker.seen[0], 7);
    EXPECT_EQ(worker.seen[1], -8);
    EXPECT_EQ(worker.seen[2], 9);
    EXPECT_EQ(worker.Stop(), WORKER_STOPPED);
    EXPECT_EQ(worker.seen[0], 1);
    EXPECT_FALSE(worker.thread.IsValid());
}

TEST(WorkerThreadTest, StopWithoutThreadReturnsZero) {
    ServingWorker worker;
    EXPECT_EQ(worker.Stop(), 0);
}

TEST(WorkerThreadTest, SecondStartMakesNoSecondThread) {
    ServingWorker worker;
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start());
    EXPECT_EQ(worker.Stop(), WORKER_STOPPED);
}

TEST(WorkerThreadTest, RequestSemaphoreTakesTheWorkersName) {
    ServingWorker named("qx-flash-worker");
    ServingWorker unnamed;
    ASSERT_TRUE(named.name.has_value());
    EXPECT_EQ(*named.name, "qx-flash-worker");
    EXPECT_EQ(named.requestSemaphore.Name(), "qx-flash-worker");
    EXPECT_EQ(named.replySemaphore.Name(), "");
    EXPECT_FALSE(unnamed.name.has_value());
    EXPECT_EQ(unnamed.requestSemaphore.Name(), "");
}

// Records the stack size of the thread it runs on.
class StackProbe : public WorkerThread {
  public:
    int Run() override {
#ifdef _WIN32
        ULONG_PTR low = 0, high = 0;
        GetCurrentThreadStackLimits(&low, &high);
        stackBytes = high - low;
#else
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &stackBytes);
            pthread_attr_destroy(&attr);
        }
#endif
        return 3;
    }
    size_t stackBytes = 0;
};

TEST(WorkerThreadTest, RunsOnA64KbStackAndReturnsRunsResult) {
    StackProbe probe;
    ASSERT_TRUE(probe.Start());
    int code = 0;
    ASSERT_EQ(probe.thread.Wait(kWaitMs, &code), qx::os::WaitResult::kSignalled);
    EXPECT_EQ(code, 3);
    EXPECT_GE(probe.stackBytes, WORKER_STACK_SIZE);
#ifndef _WIN32
    // Far below the usual 8 MB default; sanitizer builds add some room of their own. (On
    // Windows the size asked is what the stack starts with; its reserve is the program's.)
    EXPECT_LT(probe.stackBytes, 2u * 1024 * 1024);
#endif
}

// Destroys itself as soon as it runs, as a flash job does at its end.
class SelfDestroyingWorker : public WorkerThread {
  public:
    explicit SelfDestroyingWorker(std::atomic<int>* ended) : ended_(ended) {}
    int Run() override {
        std::atomic<int>* ended = ended_;
        delete this;
        ended->fetch_add(1);
        return 0;
    }

  private:
    std::atomic<int>* ended_;
};

TEST(WorkerThreadTest, BodyThatDestroysItsWorkerAtOnceIsSafe) {
    // Start must not touch the worker after the body may run; sanitizer builds catch a slip.
    std::atomic<int> ended{0};
    constexpr int kWorkers = 100;
    for (int i = 0; i < kWorkers; ++i) {
        ASSERT_TRUE((new SelfDestroyingWorker(&ended))->Start());
    }
    for (int waited = 0; ended.load() < kWorkers && waited < 1000; ++waited) {
        qx::os::SleepMs(10);
    }
    EXPECT_EQ(ended.load(), kWorkers);
}

}  // namespace
