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

#include "utils/dvTextBounds.h"

class dvMessageQueue
{
public:
    // What may wait in the queue, for stream text and for messages each: text
    // pushed beyond it (a writer faster than the view) is dropped, and the next
    // drain says how much. Stream text and messages have bounds of their own, so
    // that a flood of the one never crowds out the other.
    static constexpr std::size_t kMaxPendingChars = 2u << 20;
    static constexpr std::size_t kMaxPendingEntries = 10000;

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

    // Thread-safe. Consecutive stream writes are merged into one entry, and so are
    // consecutive messages that are not logged (IsLoggedMessage).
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
        bool logged = false;
    };

    void Notify();

    mutable std::mutex m_mutex;
    std::deque<Raw> m_entries;
    dvTextBudget m_streamBudget{kMaxPendingEntries, kMaxPendingChars};
    dvTextBudget m_messageBudget{kMaxPendingEntries, kMaxPendingChars};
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
    // Flushes stdio only: its reader queues the bytes and wakes the queue's notifier.
    void Flush();

private:
    void ReaderLoop();

    int m_fd;
    int m_savedFd = -1;
    int m_readFd = -1;
    // Written once by the destructor: ends the reader's wait without a timeout.
    int m_wakeFds[2] = {-1, -1};
    bool m_tee;
    dvMessageQueue& m_queue;
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned long> m_inFlight{0};
    std::atomic<unsigned long> m_reads{0};  // reads the reader has finished
    std::atomic<unsigned long> m_stalledAt{~0ul};
    std::thread m_reader;
};

// The rule of the message view: a program message that begins with "Error" or
// "Warning" (as written) is also written to the toolkit's log, at that level.
bool IsLoggedMessage(const wxString& text);

// Text decoding used by the queue: UTF-8 when valid, else Latin-1.
wxString DecodeStreamText(const std::string& bytes);

// What the message view keeps: its newest lines, at most kMaxLines of them and
// kMaxChars characters, each line cut after kMaxLineChars characters. Past those
// limits the oldest lines give way to a first line saying how many went, and a
// cut line ends saying how many characters it lost. A text control slows down
// with its length and the length of its lines, and the toolkit fails past 2^31
// characters. The tail follows what the view shows; it is told when the view is
// changed otherwise (Reset).
class dvMessageTail
{
public:
    static constexpr std::size_t kMaxLines = 10000;
    static constexpr std::size_t kMaxChars = 1u << 20;
    static constexpr std::size_t kMaxLineChars = 10000;

    explicit dvMessageTail(std::size_t maxLines = kMaxLines, std::size_t maxChars = kMaxChars,
                           std::size_t maxLineChars = kMaxLineChars);

    // The part of the text to append to the view, its lines cut to the limit
    // (the view's last line, which the text continues, counted).
    wxString Append(const wxString& text);

    // Once the view holds more than its limits: the leading characters to replace
    // and the note to replace them with, so that three quarters of the limits are
    // left.
    struct Trim
    {
        std::size_t remove = 0;
        wxString note;
    };
    bool NeedsTrim() const;
    Trim TakeTrim();

    // The characters the view holds.
    std::size_t Chars() const { return m_chars; }
    // Follows a view changed otherwise (cleared, written to directly).
    void Reset(const wxString& shown);

    // A text of at most `maxChars` characters: its start, and how many it lost.
    static wxString Cut(const wxString& text, std::size_t maxChars);

private:
    void EndLine(wxString& out);

    std::size_t m_maxLines, m_maxChars, m_maxLineChars;
    std::deque<std::size_t> m_lines;  // characters of each whole line, its line end included
    std::size_t m_chars = 0;          // in the whole lines and the last one
    std::size_t m_last = 0;           // characters of the last line, not yet ended
    std::size_t m_lastDropped = 0;    // characters the last line lost so far
    std::size_t m_noteChars = 0;      // the first line is the note of this length (0: none)
    std::size_t m_droppedLines = 0;
};
