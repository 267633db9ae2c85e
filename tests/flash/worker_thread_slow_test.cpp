// WorkerThread::Stop on a body that ignores the stop request: it waits its full time-outs.
#include "flash/worker_thread.h"

#include <gtest/gtest.h>

namespace {

// Ignores requests until the test lets it go; touches nothing of its own after that.
class DeafWorker : public WorkerThread {
  public:
    DeafWorker(qx::os::Semaphore* go, qx::os::Semaphore* done) : go_(go), done_(done) {}
    int Run() override {
        qx::os::Semaphore* done = done_;
        go_->Wait(60000);
        done->Release();
        return 0;
    }

  private:
    qx::os::Semaphore* go_;
    qx::os::Semaphore* done_;
};

TEST(WorkerThreadSlowTest, StopLeavesAThreadThatIgnoresItRunning) {
    qx::os::Semaphore go(0, 1);
    qx::os::Semaphore done(0, 1);
    {
        DeafWorker worker(&go, &done);
        ASSERT_TRUE(worker.Start());
        EXPECT_EQ(worker.Stop(), WORKER_LEFT_RUNNING);
        EXPECT_FALSE(worker.thread.IsValid());
        // The thread is still there: it ends once let go.
        EXPECT_EQ(done.Wait(0), qx::os::WaitResult::kTimedOut);
        go.Release();
        EXPECT_EQ(done.Wait(60000), qx::os::WaitResult::kSignalled);
    }
}

}  // namespace
