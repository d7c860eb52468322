/*
 * Exercises CoalescingWriter, which takes saves as a key, a payload and an optional callback and
 * hands them in batches to a write function. A fake disk holds back the first write, so later
 * posts have to queue and the batches become predictable without sleeps. Three promises are
 * checked: queued saves of one key collapse into one item, a callback given to after() waits for a
 * save of its key in flight, and destroying the writer still writes what is queued.
 */
#include "engine/session/resume_writer.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace skelvan::engine {
namespace {

using namespace std::chrono_literals;
using Writer = CoalescingWriter<int, std::string>;

// Records every batch; the first write blocks until released, so that saves
// pile up behind it the way they do behind a slow disk.
struct Disk {
    std::mutex mutex;
    std::condition_variable cv;
    // Cleared by release() and not set again, so only writes that start before the release have to
    // wait.
    bool blocked = true;
    bool writing = false;
    std::vector<std::vector<std::pair<int, std::string>>> batches;

    void write(std::vector<Writer::Item>& batch) {
        std::unique_lock lock(mutex);
        writing = true;
        cv.notify_all();
        // Waiting gives up the mutex, which lets release() take it. The batch is recorded only
        // afterwards, so an entry in batches means a write that got through.
        cv.wait(lock, [&] { return !blocked; });
        auto& out = batches.emplace_back();
        for (const auto& item : batch) out.emplace_back(item.key, item.payload);
    }
    void wait_writing() {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return writing; }));
    }
    void release() {
        std::lock_guard lock(mutex);
        blocked = false;
        cv.notify_all();
    }
};

TEST(CoalescingWriter, SavesQueuedBehindASlowWriteAreMergedPerTorrentInOrder) {
    Disk disk;
    std::vector<std::string> done;
    std::mutex done_mutex;
    auto note = [&](std::string what) {
        // The label is copied because the callback runs after note() has returned; done is shared
        // and needs done_mutex.
        return [&, what] {
            std::lock_guard lock(done_mutex);
            done.push_back(what);
        };
    };
    {
        Writer writer([&](std::vector<Writer::Item>& batch) { disk.write(batch); });
        writer.post(1, "1a", note("1a"));
        disk.wait_writing();
        // While 1a is on its way: three saves of 2, two of 1, one of 3.
        writer.post(2, "2a", note("2a"));
        writer.post(1, "1b", note("1b"));
        writer.post(2, "2b");
        writer.post(3, "3a", note("3a"));
        writer.post(2, "2c", note("2c"));
        writer.post(1, "1c");
        // Six posts count as three, one for each of the keys 2, 1 and 3. Save 1a has already left
        // the queue for the write in progress.
        EXPECT_EQ(writer.waiting(), 3u);
        disk.release();
        ASSERT_TRUE(writer.flush_until(std::chrono::steady_clock::now() + 60s));
        EXPECT_EQ(writer.waiting(), 0u);
    }
    // The writer is gone by now, so batches and done are read without their mutexes. Merging drops
    // payloads but not callbacks: 2a is never written, yet its callback runs together with that of
    // 2c.
    ASSERT_EQ(disk.batches.size(), 2u);
    using Batch = std::vector<std::pair<int, std::string>>;
    EXPECT_EQ(disk.batches[0], (Batch{{1, "1a"}}));
    // Each torrent once, with its newest data, in the order first queued.
    EXPECT_EQ(disk.batches[1], (Batch{{2, "2c"}, {1, "1c"}, {3, "3a"}}));
    // Every caller heard back, none before its data was written.
    EXPECT_EQ(done, (std::vector<std::string>{"1a", "2a", "2c", "1b", "3a"}));
}

TEST(CoalescingWriter, AfterWaitsForTheSaveInFlightAndRunsAtOnceWithoutOne) {
    Disk disk;
    bool late = false;
    bool idle = false;
    Writer writer([&](std::vector<Writer::Item>& batch) { disk.write(batch); });
    // No save of 7 is queued or being written, so the callback has to run inside after() itself
    // for the next line to hold.
    writer.after(7, [&] { idle = true; });
    EXPECT_TRUE(idle);

    std::mutex m;
    std::condition_variable cv;
    writer.post(7, "7a");
    disk.wait_writing();
    writer.after(7, [&] {
        std::lock_guard lock(m);
        late = true;
        cv.notify_all();
    });
    {
        std::lock_guard lock(m);
        EXPECT_FALSE(late);  // 7a is still being written
    }
    disk.release();
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, 60s, [&] { return late; }));
    std::lock_guard d(disk.mutex);
    EXPECT_EQ(disk.batches.size(), 1u);
}

TEST(CoalescingWriter, StoppingWritesWhatIsQueued) {
    std::vector<int> written;
    {
        Writer writer(
            [&](std::vector<Writer::Item>& batch) {
                for (const auto& item : batch) written.push_back(item.key);
            },
            2);
        for (int i = 0; i < 5; ++i) writer.post(i, "x");
    }
    // Keys are flattened across batches, so this checks order and completeness, not how the five
    // posts were split up.
    EXPECT_EQ(written, (std::vector<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace skelvan::engine
