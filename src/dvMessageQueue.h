// dvMessageQueue: the one queue through which text from any thread reaches the
// main window's message view. Writers (standard output and error, the world's
// log, script output) push from whatever thread they run on; only the GUI thread
// drains it, in push order, and touches the text control. dvQueueStreamBuf is the
// stream buffer that standard output and error point at while the main window
// exists.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <atomic>
#include <mutex>
#include <thread>
#include <streambuf>
#include <string>

#include <wx/string.h>

class dvMessageQueue
{
public:
    enum Kind
    {
        // Raw stream text: appended as it is.
        kStreamText = 0,
        // A program message: appended, and copied into the toolkit log when it
        // begins with "Error" or "Warning".
        kMessage = 1
    };

    struct Entry
    {
        Kind kind;
        wxString text;
    };

    // Thread-safe. Consecutive stream writes are merged when drained.
    void PushStream(const char* bytes, std::size_t count);
    void PushMessage(const wxString& text);

    // Moves every queued entry, oldest first, into `out` (appended). Adjacent stream
    // chunks come out as one entry, decoded from UTF-8 (bytes that are not UTF-8
    // are taken as Latin-1). Returns the number of entries appended.
    std::size_t Drain(std::deque<Entry>& out);
    bool IsEmpty() const;

    // Called after every push, outside the lock (the main window wakes its idle
    // processing with it). Set and cleared on the GUI thread while no writer runs.
    void SetNotifier(std::function<void()> notifier);

private:
    struct Raw
    {
        Kind kind;
        std::string bytes;  // stream text as written
        wxString text;      // message text
    };

    void Notify();

    mutable std::mutex m_mutex;
    std::deque<Raw> m_entries;
    std::function<void()> m_notifier;
};

class dvFdCapture;

// An unbuffered stream buffer that pushes every write into a message queue, so a
// std::ostream pointed at it can be written from any thread. With a capture given,
// what was written to that descriptor before is queued first.
class dvQueueStreamBuf : public std::streambuf
{
public:
    explicit dvQueueStreamBuf(dvMessageQueue& queue, dvFdCapture* before = nullptr)
        : m_queue(queue), m_before(before)
    {
    }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    dvMessageQueue& m_queue;
    dvFdCapture* m_before;
};

// Captures a file descriptor (standard output) into a message queue: the descriptor
// is pointed at a pipe whose reader thread pushes every byte into the queue and,
// with `tee`, copies it to the descriptor's former target as well. C stdio and C++
// streams synced with it are both caught. The destructor puts the descriptor back.
class dvFdCapture
{
public:
    dvFdCapture(int fd, dvMessageQueue& queue, bool tee);
    ~dvFdCapture();
    dvFdCapture(const dvFdCapture&) = delete;
    dvFdCapture& operator=(const dvFdCapture&) = delete;

    bool IsActive() const { return m_readFd >= 0; }
    // Flushes stdio and waits (bounded) until the bytes written so far are in the
    // queue, so a message pushed next comes after them.
    void Sync();

private:
    void ReaderLoop();

    int m_fd;
    int m_savedFd = -1;
    int m_readFd = -1;
    bool m_tee;
    dvMessageQueue& m_queue;
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned long> m_inFlight{0};
    std::atomic<unsigned long> m_reads{0};  // reads the reader has finished
    std::atomic<unsigned long> m_stalledAt{~0ul};
    std::thread m_reader;
};

// Text decoding used by the queue: UTF-8 when valid, else Latin-1.
wxString DecodeStreamText(const std::string& bytes);
