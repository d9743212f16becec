// The process-wide worker pools start no thread before their first task.
#include <gtest/gtest.h>
#include <dirent.h>
#include "Core/SharedPools.h"

namespace {
// Counts the entries of /proc/self/task, which holds one per live thread of this process,
// independently of the pools' own counters. Returns -1 if the directory can't be opened.
int threadCount() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        // Skips "." and "..", which are not threads.
        if (e->d_name[0] != '.') n++;
    }
    closedir(d);
    return n;
}
} // namespace

TEST(SharedPoolsTest, NoThreadsBeforeFirstUse) {
    EXPECT_EQ(Oryol::SharedThreadPool().workerCount(), 10u);
    EXPECT_EQ(Oryol::ProjectionThreadPool().workerCount(), 10u);
    EXPECT_EQ(Oryol::SharedThreadPool().startedWorkers(), 0u);
    EXPECT_EQ(Oryol::ProjectionThreadPool().startedWorkers(), 0u);
    // Read before the enqueue, so the difference below is just the workers that one task starts.
    const int before = threadCount();
    auto f = Oryol::ProjectionThreadPool().enqueue([] { return 41 + 1; });
    EXPECT_EQ(f.get(), 42);
    // A single task starts all ten workers, not one.
    EXPECT_EQ(Oryol::ProjectionThreadPool().startedWorkers(), 10u);
    EXPECT_EQ(threadCount(), before + 10);
    EXPECT_EQ(Oryol::SharedThreadPool().startedWorkers(), 0u);
}
