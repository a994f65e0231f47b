#include "dvMessageQueue.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <wx/intl.h>

void dvMessageQueue::PushStream(const char* bytes, std::size_t count)
{
    if (!bytes || count == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool joins = !m_entries.empty() && m_entries.back().kind == kStreamText;
        // A cut may split a character: the decoder then takes the chunk as Latin-1.
        count = m_streamBudget.Admit(count, !joins);
        if (count == 0)
            return;
        if (joins)
            m_entries.back().bytes.append(bytes, count);
        else
            m_entries.push_back(Raw{kStreamText, std::string(bytes, count), wxString()});
    }
    Notify();
}

void dvMessageQueue::PushMessage(const wxString& text)
{
    if (text.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool logged = IsLoggedMessage(text);
        // A message that is not logged shows as the one before it does.
        const bool joins = !logged && !m_entries.empty() && m_entries.back().kind == kMessage &&
                           !m_entries.back().logged;
        const std::size_t taken = m_messageBudget.Admit(text.length(), !joins);
        if (taken == 0)
            return;
        // A deep copy: wxString must not share a buffer across threads.
        const wxString copy(taken == text.length() ? text.wc_str() : text.substr(0, taken).wc_str());
        if (joins)
            m_entries.back().text += copy;
        else
            m_entries.push_back(Raw{kMessage, std::string(), copy, logged});
    }
    Notify();
}

std::size_t dvMessageQueue::Drain(std::deque<Entry>& out)
{
    std::deque<Raw> taken;
    dvTextBudget::Dropped stream, messages;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        taken.swap(m_entries);
        stream = m_streamBudget.Reset();
        messages = m_messageBudget.Reset();
    }
    for (Raw& raw : taken)
    {
        if (raw.kind == kStreamText)
            out.push_back(Entry{kStreamText, DecodeStreamText(raw.bytes)});
        else
            out.push_back(Entry{kMessage, raw.text});
    }
    std::size_t appended = taken.size();
    const std::size_t droppedChars = stream.chars + messages.chars;
    if (droppedChars > 0)
    {
        wxString note = wxString::Format(_("\n[%zu characters of output dropped: written faster than the message "
                                           "view could show them]\n"),
                                         droppedChars);
        if (messages.entries > 0)
            note += wxString::Format(_("[%zu messages dropped: more than %zu waited for the message view]\n"),
                                     messages.entries, kMaxPendingEntries);
        out.push_back(Entry{kStreamText, note});
        ++appended;
    }
    return appended;
}

bool dvMessageQueue::IsEmpty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.empty();
}

void dvMessageQueue::SetNotifier(std::function<void()> notifier)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notifier = std::move(notifier);
}

void dvMessageQueue::Notify()
{
    std::function<void()> notifier;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        notifier = m_notifier;
    }
    if (notifier)
        notifier();
}

dvQueueStreamBuf::int_type dvQueueStreamBuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    if (m_before)
        m_before->Sync();
    m_queue.PushStream(&ch, 1);
    return c;
}

std::streamsize dvQueueStreamBuf::xsputn(const char* s, std::streamsize n)
{
    if (n > 0)
    {
        if (m_before)
            m_before->Sync();
        m_queue.PushStream(s, static_cast<std::size_t>(n));
    }
    return n;
}

bool IsLoggedMessage(const wxString& text) { return text.StartsWith("Error") || text.StartsWith("Warning"); }

wxString DecodeStreamText(const std::string& bytes)
{
    if (bytes.empty())
        return wxString();
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty())
        text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    return text;
}

namespace {

// The reader's wait when it has no wake pipe: it looks for the stop request this often.
constexpr int kPollMs = 50;
// Sync's bound is time, not a count of rounds: on a loaded machine the reader
// thread can wait milliseconds for a processor, far longer than any fixed number
// of yields, and text written before would then come after the next message.
constexpr auto kSyncLimit = std::chrono::seconds(2);
constexpr auto kSyncSpin = std::chrono::microseconds(200);

void SetCloseOnExec(int fd)
{
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0)
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

} // namespace

dvFdCapture::dvFdCapture(int fd, dvMessageQueue& queue, bool tee)
    : m_fd(fd), m_tee(tee), m_queue(queue)
{
    std::fflush(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return;
    m_savedFd = dup(fd);
    if (m_savedFd < 0 || dup2(pipeFds[1], fd) < 0)
    {
        if (m_savedFd >= 0)
            close(m_savedFd);
        m_savedFd = -1;
        close(pipeFds[0]);
        close(pipeFds[1]);
        return;
    }
    close(pipeFds[1]);
    m_readFd = pipeFds[0];
    SetCloseOnExec(m_readFd);
    SetCloseOnExec(m_savedFd);
    if (pipe(m_wakeFds) == 0)
    {
        SetCloseOnExec(m_wakeFds[0]);
        SetCloseOnExec(m_wakeFds[1]);
    }
    else
        m_wakeFds[0] = m_wakeFds[1] = -1;
    // A pipe would make stdio buffer whole blocks: lines must show as they come.
    if (fd == STDOUT_FILENO)
        setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    m_reader = std::thread([this] { ReaderLoop(); });
}

dvFdCapture::~dvFdCapture()
{
    if (!IsActive())
        return;
    std::fflush(nullptr);
    dup2(m_savedFd, m_fd);  // closes the pipe's writing end held by the descriptor
    m_stop = true;
    if (m_wakeFds[1] >= 0)
    {
        const char wake = 1;
        while (write(m_wakeFds[1], &wake, 1) < 0 && errno == EINTR)
        {
        }
    }
    if (m_reader.joinable())
        m_reader.join();
    close(m_readFd);
    close(m_savedFd);
    for (int fd : m_wakeFds)
        if (fd >= 0)
            close(fd);
}

void dvFdCapture::ReaderLoop()
{
    char buffer[4096];
    // Waits without a timeout (an idle program must not wake for nothing); the
    // destructor's byte on the wake pipe ends the wait.
    const bool woken = m_wakeFds[0] >= 0;
    for (;;)
    {
        pollfd p[2] = {{m_readFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
        const int ready = poll(p, woken ? 2 : 1, m_stop ? 0 : (woken ? -1 : kPollMs));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || p[0].revents == 0)
        {
            // Children that inherited the descriptor may keep the pipe open: stop
            // when asked once nothing is left to read.
            if (m_stop)
                return;
            continue;
        }
        ++m_inFlight;
        const ssize_t n = read(m_readFd, buffer, sizeof buffer);
        if (n > 0)
            m_queue.PushStream(buffer, static_cast<std::size_t>(n));
        ++m_reads;
        // Once queued, the bytes are in order: Sync need not wait for the copy to
        // the old target, which may be a pipe its reader drains late.
        --m_inFlight;
        if (n > 0 && m_tee)
        {
            ssize_t done = 0;
            while (done < n)
            {
                const ssize_t w = write(m_savedFd, buffer + done, n - done);
                if (w <= 0)
                    break;
                done += w;
            }
        }
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return;
    }
}

void dvFdCapture::Flush()
{
    if (IsActive())
        std::fflush(stdout);
}

void dvFdCapture::Sync()
{
    if (!IsActive())
        return;
    std::fflush(stdout);
    // A reader that timed out a wait before and has not moved since is stuck:
    // waiting again would stall every writer for the whole limit.
    if (m_stalledAt.load() == m_reads.load())
        return;
    const auto start = std::chrono::steady_clock::now();
    for (;;)
    {
        int pending = 0;
        if (ioctl(m_readFd, FIONREAD, &pending) != 0)
            return;
        if (pending == 0 && m_inFlight.load() == 0)
            return;
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited >= kSyncLimit)
        {
            m_stalledAt = m_reads.load();  // its tee target does not drain
            return;
        }
        if (waited < kSyncSpin)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

dvMessageTail::dvMessageTail(std::size_t maxLines, std::size_t maxChars, std::size_t maxLineChars)
    : m_maxLines(maxLines), m_maxChars(maxChars), m_maxLineChars(maxLineChars)
{
}

void dvMessageTail::EndLine(wxString& out)
{
    if (m_lastDropped > 0)
    {
        const wxString note = wxString::Format(_(" [... %zu characters dropped]"), m_lastDropped);
        out += note;
        m_last += note.length();
        m_chars += note.length();
    }
    m_lines.push_back(m_last + 1);
    m_last = 0;
    m_lastDropped = 0;
}

wxString dvMessageTail::Append(const wxString& text)
{
    wxString out;
    out.reserve(std::min(text.length(), m_maxChars + 64));
    for (const wxUniChar c : text)
    {
        if (c == '\n')
        {
            EndLine(out);
            out += c;
            ++m_chars;
        }
        else if (m_last < m_maxLineChars)
        {
            out += c;
            ++m_last;
            ++m_chars;
        }
        else
            ++m_lastDropped;
    }
    return out;
}

bool dvMessageTail::NeedsTrim() const { return m_lines.size() > m_maxLines || m_chars > m_maxChars; }

dvMessageTail::Trim dvMessageTail::TakeTrim()
{
    Trim trim;
    if (!NeedsTrim())
        return trim;
    const std::size_t lines = m_maxLines / 4 * 3;
    const std::size_t chars = m_maxChars / 4 * 3;
    if (m_noteChars > 0 && !m_lines.empty())
    {
        trim.remove += m_lines.front();
        m_chars -= m_lines.front();
        m_lines.pop_front();
        m_noteChars = 0;
    }
    while (!m_lines.empty() && (m_lines.size() > lines || m_chars > chars))
    {
        trim.remove += m_lines.front();
        m_chars -= m_lines.front();
        m_lines.pop_front();
        ++m_droppedLines;
    }
    trim.note = wxString::Format(_("[... %zu earlier lines dropped]\n"), m_droppedLines);
    m_noteChars = trim.note.length();
    m_lines.push_front(m_noteChars);
    m_chars += m_noteChars;
    return trim;
}

void dvMessageTail::Reset(const wxString& shown)
{
    m_lines.clear();
    m_chars = 0;
    m_last = 0;
    m_lastDropped = 0;
    m_noteChars = 0;
    m_droppedLines = 0;
    // Counted as shown, cut or not.
    for (const wxUniChar c : shown)
    {
        ++m_last;
        if (c == '\n')
        {
            m_lines.push_back(m_last);
            m_last = 0;
        }
    }
    m_chars = shown.length();
}

wxString dvMessageTail::Cut(const wxString& text, std::size_t maxChars)
{
    if (text.length() <= maxChars)
        return text;
    return text.substr(0, maxChars) +
           wxString::Format(_(" [... %zu characters dropped]"), text.length() - maxChars);
}
