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

// A writer faster than the view loses what does not fit in the queue, and the
// next drain says how much: stream text and messages each have their bound, so a
// flood of the one does not take the room of the other.
TEST(MessageQueue, TextBeyondTheBoundIsDroppedAndCounted)
{
    dvMessageQueue queue;
    const std::string block(100000, 's');
    const wxString message(100000, 'm');
    std::size_t pushed = 0;
    for (int i = 0; pushed < 6 * dvMessageQueue::kMaxPendingChars; ++i, pushed += block.size())
    {
        if (i % 2)
            queue.PushStream(block.data(), block.size());
        else
            queue.PushMessage(message);
    }
    std::deque<dvMessageQueue::Entry> out;
    queue.Drain(out);
    std::size_t stream = 0, messages = 0;
    for (std::size_t i = 0; i + 1 < out.size(); ++i)
        (out[i].kind == dvMessageQueue::kStreamText ? stream : messages) += out[i].text.length();
    EXPECT_EQ(stream, dvMessageQueue::kMaxPendingChars);
    EXPECT_EQ(messages, dvMessageQueue::kMaxPendingChars);
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(out.back().text.Contains(
        wxString::Format("%zu characters of output dropped", pushed - stream - messages)))
        << out.back().text;

    // Drained, the queue takes text again, and says nothing of the earlier loss.
    out.clear();
    queue.PushMessage("after\n");
    queue.Drain(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "after\n");

    // An error after stream output filled the queue is kept.
    out.clear();
    for (std::size_t n = 0; n < 2 * dvMessageQueue::kMaxPendingChars; n += block.size())
        queue.PushStream(block.data(), block.size());
    queue.PushMessage("Error: after the flood\n");
    queue.Drain(out);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[1].text, "Error: after the flood\n");
}

// The queue is bounded in entries too: messages that are not logged join the one
// before, logged ones past the bound are dropped and counted once.
TEST(MessageQueue, EntriesAreBoundedAndCountedOnce)
{
    dvMessageQueue queue;
    wxString tiny;
    for (int i = 0; i < 100000; ++i)
    {
        queue.PushMessage("x\n");
        tiny += "x\n";
    }
    std::deque<dvMessageQueue::Entry> out;
    EXPECT_EQ(queue.Drain(out), 1u);
    EXPECT_EQ(out[0].text, tiny);

    out.clear();
    const std::size_t flood = 3 * dvMessageQueue::kMaxPendingEntries;
    for (std::size_t i = 0; i < flood; ++i)
        queue.PushMessage(wxString::Format("Error %zu\n", i));
    queue.Drain(out);
    ASSERT_EQ(out.size(), dvMessageQueue::kMaxPendingEntries + 1);
    EXPECT_EQ(out[0].text, "Error 0\n");
    EXPECT_TRUE(out.back().text.Contains(wxString::Format(
        "%zu messages dropped", flood - dvMessageQueue::kMaxPendingEntries)))
        << out.back().text;
}

namespace
{
// Appends as the main window does, keeping the shown text.
struct TailView
{
    explicit TailView(size_t chars = 100) : tail(10, chars, 20) {}
    dvMessageTail tail;
    wxString shown;
    void Append(const wxString& text)
    {
        shown += tail.Append(text);
        if (tail.NeedsTrim())
        {
            const dvMessageTail::Trim trim = tail.TakeTrim();
            shown = trim.note + shown.Mid(trim.remove);
        }
        ASSERT_EQ(tail.Chars(), shown.length());
    }
    size_t Lines() const { return shown.Freq('\n'); }
};
} // namespace

// The view keeps its newest lines within its limits of lines, characters and
// line length, and says what it dropped.
TEST(MessageTail, KeepsTheNewestLinesWithinItsLimits)
{
    {
        TailView view;  // many short lines
        for (int i = 0; i < 100; ++i)
            view.Append(wxString::Format("line %d\n", i));
        EXPECT_LE(view.Lines(), 10u);
        EXPECT_TRUE(view.shown.StartsWith("[... ")) << view.shown;
        EXPECT_TRUE(view.shown.EndsWith("line 99\n")) << view.shown;
        // Every line is either shown or counted.
        long dropped = 0;
        ASSERT_TRUE(view.shown.AfterFirst(' ').BeforeFirst(' ').ToLong(&dropped)) << view.shown;
        EXPECT_EQ(static_cast<size_t>(dropped) + view.Lines() - 1, 100u) << view.shown;
    }
    {
        TailView view(1000);  // long lines, in one text and written piece by piece
        view.Append(wxString(50, 'a') + "\n");
        for (int i = 0; i < 30; ++i)
            view.Append("bb");
        view.Append("\nshort\n");
        EXPECT_EQ(view.shown, wxString(20, 'a') + " [... 30 characters dropped]\n" + wxString(20, 'b') +
                                  " [... 40 characters dropped]\nshort\n");
    }
    {
        TailView view;  // a text far past every limit at once
        view.Append(wxString(1000, 'c') + "\n" + wxString(1000, 'd'));
        EXPECT_LE(view.shown.length(), 100u + 40u) << view.shown;
    }
    {
        TailView view;  // the view cleared behind the tail's back
        view.Append("old\n");
        view.shown.clear();
        view.tail.Reset(view.shown);
        view.Append("new\n");
        EXPECT_EQ(view.shown, "new\n");
    }
}
