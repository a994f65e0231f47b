#include "dvMessageQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Fills a pipe's buffer so that the next write to it blocks until it is read.
void FillPipe(int writeFd)
{
    const int flags = fcntl(writeFd, F_GETFL);
    fcntl(writeFd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(writeFd, block.data(), block.size()) > 0)
    {
    }
    fcntl(writeFd, F_SETFL, flags);
}

} // namespace

// Text written to a captured descriptor before a message must come before it,
// even when the capture's reader thread gets to it late: here its copy to the
// descriptor's old target blocks for 300 ms, as a reader waiting for a processor
// on a loaded machine would.
TEST(FdCapture, SyncWaitsForTheReaderHoweverLateItIs)
{
    int target[2];
    ASSERT_EQ(pipe(target), 0);
    FillPipe(target[1]);
    dvMessageQueue queue;
    std::thread drainer;
    {
        dvFdCapture capture(target[1], queue, true);
        ASSERT_TRUE(capture.IsActive());
        ASSERT_EQ(write(target[1], "first ", 6), 6);
        for (int i = 0; i < 20000 && queue.IsEmpty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(queue.IsEmpty());  // the reader now blocks on the full target
        ASSERT_EQ(write(target[1], "second ", 7), 7);

        drainer = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            char buffer[4096];
            while (read(target[0], buffer, sizeof buffer) > 0)
            {
            }
        });
        capture.Sync();
        queue.PushMessage("third");

        std::deque<dvMessageQueue::Entry> out;
        queue.Drain(out);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].kind, dvMessageQueue::kStreamText);
        EXPECT_EQ(out[0].text.ToStdString(), "first second ");
        EXPECT_EQ(out[1].text.ToStdString(), "third");
    }
    close(target[1]);
    drainer.join();
    close(target[0]);
}
