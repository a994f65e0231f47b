#include "utils/dvScript.h"

#include <mujs.h>

#include <csetjmp>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/textfile.h>
#include <wx/thread.h>

#include "dvAppGlobals.h"
#include "platform/file_limits.h"
#include "dyna_system/dyna_world.h"
#include "dyna_system/world_frame.h"
#include "utils/dvScriptEditor.h"
#include "utils/dvScriptFile.h"
#include "utils/dvScriptNesting.h"
#include "utils/dvScriptSim.h"
#include "utils/dvScriptSort.h"
#include "utils/dvTextBounds.h"

namespace
{
// The error text, run in every new state.
const char* const kErrorPrelude =
    "Error.prototype.toString = function() {\n"
    "  var s = this.name + ': ' + this.message;\n"
    "  if (this.stackTrace) s += this.stackTrace;\n"
    "  return s;\n"
    "};\n";

// What the log lines of one check or stage may hold.
constexpr size_t kLogChars = 4u << 20;

// A block of a script's heap, linked into its runner's arena.
struct ArenaBlock
{
    ArenaBlock* prev;
    ArenaBlock* next;
    size_t size;
};

// One interpreter state and the thread that runs it. MuJS has no interrupt, so a
// script runs on a thread of its own while the caller waits for it a bounded
// time: a script that does not return is abandoned (its thread keeps it, spinning,
// until the script returns or the process ends) and every native of ours then
// throws, so the world may go while the script still spins.
struct Runner
{
    Runner(const wxString& f, bool s, const wxString& k) : folder(f), strict(s), key(k) {}
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    const wxString folder;  // the script's folder: the only place it may read or write
    // The folder, opened once through no link, and the folder it lies in: every
    // file of the script is opened from here, whatever the names become.
    int folderFd = -1;
    int parentFd = -1;
    const bool strict;
    const wxString key;  // the script file, resolved: one abandoned runner per file

    // What the script sees. `access` is held by every native of ours while it runs,
    // and by the abandoning thread while it cuts the world off.
    std::mutex access;
    dynamic_world* world = nullptr;
    // Set as soon as the caller stops waiting: natives and their conversions throw.
    std::atomic<bool> abandoned{false};
    // An abandoned runner's thread has ended: the runner may be deleted.
    std::atomic<bool> finished{false};
    // The interpreter's heap, allocated and freed on the runner's thread only.
    // Every block is linked into the arena, so that a state whose heap reached its
    // limit is thrown away whole: MuJS cannot go on after a failed allocation (its
    // collector would walk the half-made objects), so the allocator never returns
    // one to it but jumps back to where our code entered the interpreter.
    ArenaBlock arena{&arena, &arena, 0};
    size_t heapBytes = 0;
    // Sim's value stores of this state, and what they hold: under the heap's limit too.
    SimValueStores* stores = NewSimValueStores();
    size_t storeBytes = 0;
    // What the state's files took (runner thread only).
    unsigned long long bytesWritten = 0;
    unsigned long long writeLimit = kScriptWriteBytes;
    bool writesRefused = false;
    int openFiles = 0;
    size_t heapLimit = kScriptHeapLimitBytes;
    // The heap ran out because the system refused memory, not at the limit.
    bool systemRefused = false;
    // The interpreter allocated below this address of the thread's stack: it
    // recursed deeper than kScriptStackUseBytes (set when the thread starts).
    uintptr_t stackFloor = 0;
    bool stackRefused = false;
    jmp_buf escape;
    bool escapeArmed = false;
    // Host objects that the script's values own (open files): a state thrown away
    // runs no finalizer, so they are released here.
    std::unordered_map<void*, void (*)(void*)> hostObjects;
    std::vector<std::pair<wxString, std::pair<int, wxString>>> marks;  // file, line, message
    // Logged by the caller once the job ended (the toolkit's log holds back other
    // threads' lines): at most a batch's records per check or stage.
    dvWaitingTexts logs{kMaxLogRecordsPerBatch, kLogChars, nullptr};
    std::atomic<int> stage{-1};
    std::atomic<bool> error{false};
    std::atomic<bool> stop{false};
    wxArrayString functionNames;
    // The first report of the state, kept to say why its stages fail.
    wxString firstError;
    // What the output functions sent and dropped in the check or stage running.
    size_t outputBytes = 0;
    size_t outputDropped = 0;

    js_State* J = nullptr;  // touched only by the runner thread

    // The job hand-over.
    std::mutex m;
    std::condition_variable cv;
    std::function<void()> job;
    bool busy = false;
    bool quit = false;
    // A thread of our own making: its stack size is ours, not the process default.
    pthread_t thread{};
    bool joinable = false;
    bool started = false;
    std::thread::id threadId;
    std::atomic<long> tid{0};
};

thread_local Runner* tRunner = nullptr;

[[noreturn]] void ThrowAbandoned(js_State* J)
{
    js_error(J, "the script was abandoned: it ran longer than the time limit");
}
// True while this thread's native holds its runner's access (a report from inside
// a native, gc's statistics, must not take it again).
thread_local bool tHoldsAccess = false;

std::atomic<int> g_timeLimitMs{kScriptTimeLimitMs};
// What one report of a script keeps: its first bytes, its first places.
constexpr size_t kReportBytes = 64u << 10;
constexpr size_t kReportPlaces = 100;
// What a failure's reason keeps of the report that caused it.
constexpr size_t kFailureChars = 200;
std::atomic<size_t> g_heapLimit{kScriptHeapLimitBytes};
std::atomic<size_t> g_heapPeak{0};
std::atomic<unsigned long long> g_writeLimit{kScriptWriteBytes};

// MuJS's allocator for one state: every block carries its size and its links in
// the runner's arena, so that the state's heap is counted, held under the
// runner's limit and can be freed whole.
constexpr size_t kAlign = alignof(std::max_align_t);
constexpr size_t kBlockHeader = (sizeof(ArenaBlock) + kAlign - 1) / kAlign * kAlign;

void Link(ArenaBlock& head, ArenaBlock* b)
{
    b->prev = &head;
    b->next = head.next;
    head.next->prev = b;
    head.next = b;
}

void Unlink(ArenaBlock* b)
{
    b->prev->next = b->next;
    b->next->prev = b->prev;
}

// The heap is full: back to where our code entered the interpreter (Contained),
// or a plain refusal where nothing of ours entered it.
void* Exhausted(Runner* r)
{
    if (!r->escapeArmed)
        return nullptr;
    r->escapeArmed = false;
    std::longjmp(r->escape, 1);
}

void* ScriptAlloc(void* context, void* ptr, int size)
{
    Runner* r = static_cast<Runner*>(context);
    ArenaBlock* block = ptr ? reinterpret_cast<ArenaBlock*>(static_cast<char*>(ptr) - kBlockHeader) : nullptr;
    const size_t old = block ? block->size : 0;
    if (size <= 0)
    {
        if (block)
        {
            Unlink(block);
            r->heapBytes -= old;
            std::free(block);
        }
        return nullptr;
    }
    const size_t want = static_cast<size_t>(size);
    if (want > old && r->heapBytes + r->storeBytes - old + want > r->heapLimit)
        return Exhausted(r);
    // The frame's own address: under the sanitizer a local may live off the stack.
    if (want > old && reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < r->stackFloor)
    {
        r->stackRefused = true;
        return Exhausted(r);
    }
    if (block)
        Unlink(block);
    ArenaBlock* grown = static_cast<ArenaBlock*>(std::realloc(block, want + kBlockHeader));
    if (!grown)
    {
        if (block)
            Link(r->arena, block);
        r->systemRefused = true;
        return Exhausted(r);
    }
    grown->size = want;
    Link(r->arena, grown);
    r->heapBytes = r->heapBytes - old + want;
    size_t peak = g_heapPeak.load();
    while (r->heapBytes > peak && !g_heapPeak.compare_exchange_weak(peak, r->heapBytes))
    {
    }
    return reinterpret_cast<char*>(grown) + kBlockHeader;
}

// Frees every block of the arena and the host objects the state's values held.
void FreeArena(Runner* r)
{
    for (auto& object : r->hostObjects)
        object.second(object.first);
    r->hostObjects.clear();
    for (ArenaBlock* b = r->arena.next; b != &r->arena;)
    {
        ArenaBlock* next = b->next;
        std::free(b);
        b = next;
    }
    r->arena.prev = r->arena.next = &r->arena;
    r->heapBytes = 0;
}

Runner::~Runner()
{
    FreeArena(this);
    DeleteSimValueStores(stores);
    if (folderFd >= 0)
        ::close(folderFd);
    if (parentFd >= 0)
        ::close(parentFd);
}

// Opens the script's folder below its parent, refusing a folder that is a link
// (one placed beforehand would carry every file of the script elsewhere). An
// empty text on success, else why not.
wxString OpenScriptFolder(const wxString& folder, int* parentFd, int* folderFd)
{
    wxFileName name = wxFileName::DirName(folder);
    const wxString base = name.GetDirs().empty() ? wxString() : name.GetDirs().Last();
    name.RemoveLastDir();
    const std::string parent(name.GetPath(wxPATH_GET_VOLUME).fn_str());
    const std::string last(base.fn_str());
    if (last.empty())
        return _("it is not a folder below another");
    *parentFd = ::open(parent.empty() ? "/" : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (*parentFd < 0)
        return wxString::FromUTF8(std::strerror(errno));
    *folderFd = ::openat(*parentFd, last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (*folderFd >= 0)
        return wxString();
    const int error = errno;
    struct stat st;
    if (fstatat(*parentFd, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return _("it is a symbolic link");
    return wxString::FromUTF8(std::strerror(error));
}

// Abandoned runners whose scripts still spin; those that ended are deleted at the
// next look.
std::vector<Runner*>& Graveyard()
{
    static auto* list = new std::vector<Runner*>;
    return *list;
}
std::mutex g_graveyardMutex;

// How many abandoned runners of the file (of any file when key is empty) still spin.
int CountSpinning(const wxString& key)
{
    std::lock_guard<std::mutex> lock(g_graveyardMutex);
    std::vector<Runner*>& list = Graveyard();
    int spinning = 0;
    for (auto it = list.begin(); it != list.end();)
    {
        if ((*it)->finished.load())
        {
            delete *it;
            it = list.erase(it);
            continue;
        }
        if (key.empty() || (*it)->key == key)
            ++spinning;
        ++it;
    }
    return spinning;
}

void ReleaseCallsOf(Runner* r);
void ReportText(Runner* r, const wxString& text);
void EndOutput(Runner* r);
wxString BoundedReport(const char* message);

// Runs interpreter work on the runner's thread. Should the heap reach its limit
// inside it, the allocator jumps back here instead of failing an allocation: the
// state is thrown away whole (no collector, no finalizer runs on it), whatever our
// natives held is given back, and the script's error is reported in words. The
// frames the jump skips are the interpreter's and our natives', which hold nothing
// with a destructor across a call into the interpreter. False when so stopped.
template <class Work>
bool Contained(Runner* r, Work&& work)
{
    if (r->escapeArmed)
    {
        work();
        return true;
    }
    if (setjmp(r->escape))
    {
        ReleaseCallsOf(r);
        r->J = nullptr;
        const size_t held = r->heapBytes;
        FreeArena(r);
        ReportText(r, r->stackRefused
                          ? wxString::Format(_("Error: a text given to eval nests too deeply: compiling it took "
                                               "more than %zu MB of the script's stack; the script was stopped"),
                                             kScriptStackUseBytes >> 20)
                      : r->systemRefused
                          ? wxString::Format(_("Error: out of memory: the system refused the script more memory "
                                               "while its heap held %zu MB (its limit is %zu MB); the script was "
                                               "stopped"),
                                             held >> 20, r->heapLimit >> 20)
                          : wxString::Format(_("Error: out of memory: the script reached its heap limit of %zu MB "
                                               "and was stopped"),
                                             r->heapLimit >> 20));
        r->systemRefused = false;
        r->stackRefused = false;
        return false;
    }
    r->escapeArmed = true;
    work();
    r->escapeArmed = false;
    return true;
}

// Frees the state by its own means, unless it was thrown away.
void CloseState(Runner* r)
{
    if (!r->J)
        return;
    Contained(r, [r] {
        js_gc(r->J, 0);
        js_freestate(r->J);
    });
    r->J = nullptr;
}

std::atomic<size_t> g_lastStackBytes{0};

// The lowest address the interpreter may allocate from, on this thread's stack.
uintptr_t StackFloor()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return 0;
    void* low = nullptr;
    size_t size = 0;
    const bool known = pthread_attr_getstack(&attr, &low, &size) == 0;
    pthread_attr_destroy(&attr);
    if (!known)
        return 0;
    g_lastStackBytes.store(size);
    const size_t spare = size > kScriptStackUseBytes ? size - kScriptStackUseBytes : size / 2;
    return reinterpret_cast<uintptr_t>(low) + spare;
}

void RunnerLoop(Runner* r)
{
    tRunner = r;
    r->tid.store(static_cast<long>(syscall(SYS_gettid)));
    r->stackFloor = StackFloor();
    std::unique_lock<std::mutex> lock(r->m);
    r->threadId = std::this_thread::get_id();
    r->started = true;
    r->cv.notify_all();
    for (;;)
    {
        r->cv.wait(lock, [r] { return r->quit || r->job; });
        if (r->quit && !r->job)
            return;
        std::function<void()> job = std::move(r->job);
        r->job = nullptr;
        lock.unlock();
        job();
        lock.lock();
        // Set under this lock by a caller that stopped waiting: the script returned
        // late, and nobody waits any more; free what it holds.
        if (r->abandoned.load())
        {
            lock.unlock();
            if (r->J)
                js_freestate(r->J);
            r->J = nullptr;
            r->finished.store(true);
            return;
        }
        r->busy = false;
        r->cv.notify_all();
    }
}

wxString ScriptKey(const wxString& path);
void LogErrorAs(const char* operation, const wxString& text);

void* RunnerEntry(void* runner)
{
    RunnerLoop(static_cast<Runner*>(runner));
    return nullptr;
}

// Null, saying why, when no thread can be made.
Runner* StartRunner(const wxString& folder, bool strict, dynamic_world* world, const wxString& path)
{
    Runner* r = new Runner(folder, strict, ScriptKey(path));
    r->heapLimit = g_heapLimit.load();
    r->writeLimit = g_writeLimit.load();
    r->world = world;
    const wxString unusable = OpenScriptFolder(folder, &r->parentFd, &r->folderFd);
    if (!unusable.empty())
    {
        const wxString text =
            wxString::Format(_("Script %s is not run: its folder %s cannot be used: %s"), path, folder, unusable);
        if (world)
            world->AddMessage(text, MSG_ERROR);
        LogErrorAs("ScriptRun", text);
        delete r;
        return nullptr;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kScriptStackBytes);
    const int failed = pthread_create(&r->thread, &attr, RunnerEntry, r);
    pthread_attr_destroy(&attr);
    if (failed)
    {
        const wxString text = wxString::Format(_("Script %s is not run: its thread cannot be started (%s)"), path,
                                               wxString::FromUTF8(std::strerror(failed)));
        if (world)
            world->AddMessage(text, MSG_ERROR);
        LogErrorAs("ScriptRun", text);
        delete r;
        return nullptr;
    }
    r->joinable = true;
    std::unique_lock<std::mutex> lock(r->m);
    r->cv.wait(lock, [r] { return r->started; });
    return r;
}

// Runs `job` on the runner's thread; false when it did not end within the limit.
// A caller holding the world's data lock (a stage inside a tick) lends it to the
// runner for the job: the natives' locks would otherwise wait for this wait.
// While the GUI thread waits for a script, its windows paint and its timers run
// (the clock goes on); input stays in the toolkit's queue until the wait ends. A
// host call made from inside that yield is refused: the host is busy.
constexpr int kPaintSliceMs = 20;
thread_local bool tYielding = false;

bool MayYield(const DataLoan& loan)
{
    // Under a loan the caller holds the world's data lock: painting now would
    // read what the script writes.
    return !tYielding && !loan.Lent() && wxThread::IsMain() && wxTheApp && wxTheApp->IsGUI();
}

void YieldForPaint()
{
    constexpr long kEvents = wxEVT_CATEGORY_UI | wxEVT_CATEGORY_TIMER;
    wxEventLoopBase* active = wxEventLoopBase::GetActive();
    if (active && active->IsYielding())
        return;
    tYielding = true;
    if (active)
        active->YieldFor(kEvents);
    else if (wxAppTraits* traits = wxTheApp->GetTraits())
    {
        std::unique_ptr<wxEventLoopBase> loop(traits->CreateEventLoop());
        if (loop)
            loop->YieldFor(kEvents);
    }
    tYielding = false;
}

bool RunOn(Runner* r, std::function<void()> job)
{
    DataLoan loan(r->world ? &r->world->GetDataMutex() : nullptr, r->threadId);
    std::unique_lock<std::mutex> lock(r->m);
    r->job = std::move(job);
    r->busy = true;
    r->cv.notify_all();
    const int limit = g_timeLimitMs.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    const auto returned = [r] { return !r->busy; };
    bool done = false;
    if (MayYield(loan))
        for (;;)
        {
            const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPaintSliceMs);
            done = r->cv.wait_until(lock, std::min(slice, deadline), returned);
            if (done || std::chrono::steady_clock::now() >= deadline)
                break;
            lock.unlock();
            YieldForPaint();
            lock.lock();
        }
    else
        done = r->cv.wait_until(lock, deadline, returned);
    if (!done)
    {
        // From here natives throw; one in progress ends under the loan before the
        // caller goes on (natives run no script code under the lock, and bound
        // their own work).
        r->abandoned.store(true);
        lock.unlock();
        std::lock_guard<std::mutex> access(r->access);
        loan.End();
    }
    return done;
}

// Ends a runner whose last job returned: the thread quits and is joined.
void StopRunner(Runner* r)
{
    {
        std::lock_guard<std::mutex> lock(r->m);
        r->quit = true;
        r->cv.notify_all();
    }
    if (r->joinable)
        pthread_join(r->thread, nullptr);
    delete r;
}

// A runner whose script does not return: cut it off from the world, lower its
// thread's priority (it spins for good) and keep it.
void AbandonRunner(Runner* r)
{
    {
        // A native in progress ends first: natives are short, and the world's data
        // lock, which the waiting caller may hold, was lent to them (RunOn).
        std::lock_guard<std::mutex> lock(r->access);
        r->abandoned.store(true);
        r->world = nullptr;
    }
    // The thread ends by itself should the script return (RunnerLoop).
    if (!r->finished.load())
        if (const long tid = r->tid.load())
            setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
    pthread_detach(r->thread);
    r->joinable = false;
    std::lock_guard<std::mutex> lock(g_graveyardMutex);
    Graveyard().push_back(r);
}

struct ScriptContext
{
    // The persistent state's runner, or null.
    Runner* persistent = nullptr;
    wxString path;
    wxString savedFolder;
    TEdit* editor = nullptr;
    // The flags of the last check or state, read after it ends.
    std::atomic<int> stage{-1};
    std::atomic<bool> error{false};
    std::atomic<bool> stop{false};

    wxArrayString functionNames;
    // Why the last stage failed, in words.
    wxString failure;
    // A state started from a text runs that text. The file is read again at every
    // stage; a text that differs from it runs only once the gate accepts it.
    bool gated = false;
    std::string source;
    ScriptTextGate gate;
    // Serialises the host's operations (a close never meets a running stage).
    std::mutex mutex;
};

ScriptContext& Ctx()
{
    static ScriptContext context;
    return context;
}

// A copy that shares no buffer with the original (it may cross threads).
wxString Detached(const wxString& s) { return wxString(s.wc_str()); }

void ForgetSource(ScriptContext& c)
{
    c.gated = false;
    c.source.clear();
    c.gate = nullptr;
}

void LogErrorAs(const char* operation, const wxString& text)
{
    wxLogger(wxLOG_Error, __FILE__, __LINE__, operation, wxLOG_COMPONENT).Log("%s", text);
}

// The editor is a window: touched on the GUI thread only. Marks that a script
// reported wait in its runner until the job ended; a caller off the GUI thread
// posts them to the pages that show the file then.
void ClearMarksOf(TEdit* editor)
{
    if (wxThread::IsMain() && editor && TEdit::IsLive(editor))
        editor->ClearErrorMarks();
}

void FlushMarks(Runner* r, TEdit* editor)
{
    std::vector<std::pair<wxString, std::pair<int, wxString>>> marks;
    wxArrayString logs;
    {
        std::lock_guard<std::mutex> lock(r->access);
        marks.swap(r->marks);
        r->logs.Take(logs);
    }
    for (const wxString& line : logs)
        LogErrorAs("my_Report", line);
    for (const auto& mark : marks)
    {
        const wxString& file = mark.first;
        const int line = mark.second.first;
        const wxString& message = mark.second.second;
        if (wxThread::IsMain())
        {
            // The page may have been closed since the state was made.
            if (editor && TEdit::IsLive(editor) && editor->GetFileName().IsSameAs(file, false))
                editor->MarkErrorLine(line - 1, message);
            continue;
        }
        if (!wxTheApp)
            continue;
        const wxString f = Detached(file);
        const wxString m = Detached(message);
        wxTheApp->CallAfter([f, m, line] {
            for (TEdit* e : TEdit::FindByFileName(f))
                e->MarkErrorLine(line - 1, m);
        });
    }
}

bool ReadDecimal(const wxString& text, int* value)
{
    wxString t = text;
    t.Trim(true).Trim(false);
    if (t.empty())
        return false;
    long v = 0;
    if (!t.ToLong(&v, 10) || v < INT_MIN || v > INT_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}

// In a plain buffer: the errors raised with it jump past every local.
struct NestingProblem
{
    explicit NestingProblem(const ScriptNestingScanner& nesting)
    {
        std::snprintf(text, sizeof text, "nesting too deep at column %d: more than %d levels of brackets, blocks "
                      "and functions", nesting.Column(), kScriptNestingLimit);
    }
    char text[160];
};

// Called by natives only, which hold their runner's access.
dvWorldFrame* OutputFrame()
{
    dynamic_world* world = tRunner ? tRunner->world : nullptr;
    return world ? world->GetMainFrame() : nullptr;
}

// Turns every argument into text in place first: a throwing conversion then
// leaves no local of ours alive to be skipped by the interpreter's long jump.
int ArgsToText(js_State* J)
{
    const int top = js_gettop(J);
    for (int i = 1; i < top; ++i)
        js_tostring(J, i);
    return top;
}


void Global_gc(js_State* J)
{
    js_gc(J, js_toboolean(J, 1));
    js_pushundefined(J);
}

// The part of a text that the output budget of the check or stage still takes
// (whole characters); the rest is counted as dropped.
wxString TakeOutput(const char* text)
{
    const size_t length = std::strlen(text);
    Runner* r = tRunner;
    if (!r)
        return wxString::FromUTF8(text, length);
    const size_t room = r->outputBytes < kScriptOutputBytes ? kScriptOutputBytes - r->outputBytes : 0;
    size_t take = std::min(room, length);
    while (take > 0 && take < length && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80)
        --take;
    r->outputBytes += take;
    r->outputDropped += length - take;
    return wxString::FromUTF8(text, take);
}

void Global_write(js_State* J)
{
    const int top = ArgsToText(J);
    if (dvWorldFrame* frame = OutputFrame())
        for (int i = 1; i < top; ++i)
            frame->SetMessage(TakeOutput(js_tostring(J, i)));
    js_pushundefined(J);
}

void Global_writeln(js_State* J)
{
    const int top = ArgsToText(J);
    if (dvWorldFrame* frame = OutputFrame())
        for (int i = 1; i < top; ++i)
            frame->SetMessage(TakeOutput(js_tostring(J, i)) + TakeOutput("\n"));
    js_pushundefined(J);
}

void Global_print(js_State* J)
{
    const int top = ArgsToText(J);
    if (dvWorldFrame* frame = OutputFrame())
    {
        wxString text;
        for (int i = 1; i < top; ++i)
            text += TakeOutput(js_tostring(J, i));
        frame->SetMessage(text + TakeOutput("\n"));
    }
    js_pushundefined(J);
}

// Says, once the check or stage ended, how much of its output was dropped.
void EndOutput(Runner* r)
{
    const size_t dropped = r->outputDropped;
    r->outputBytes = 0;
    r->outputDropped = 0;
    if (dropped == 0)
        return;
    std::lock_guard<std::mutex> lock(r->access);
    if (r->abandoned.load() || !r->world)
        return;
    if (dvWorldFrame* frame = r->world->GetMainFrame())
        frame->SetMessage(wxString::Format(_("\n[%zu bytes of the script's output dropped: at most %zu KB "
                                             "per check or stage]\n"),
                                           dropped, kScriptOutputBytes >> 10));
}

// The text of a library file for require: only from the script's folder or the
// "JavaScript Lib Files" folder. The text is the call's own until pushed, and
// the error is raised once our locals are gone.
void Global_load(js_State* J)
{
    const char* name = js_tostring(J, 1);
    std::string& bytes = ScriptCallScratch();
    // Under the script size limit, as the scripts themselves.
    const int got = ReadLibraryFile(wxString::FromUTF8(name), file_limits::kScriptBytes, bytes);
    if (got < 0)
        js_error(J, "cannot find library file '%s'", name);
    if (got == 0)
        js_error(J, "cannot read library file '%s'", name);
    js_pushstring(J, bytes.c_str());
}

// require(name), with its cache `require.cache` (no prototype): the text that the
// global `load` gives for name + ".js" runs once, as the body of a function of
// `exports`, compiled under the module's file name so that its errors name that
// file and line. Not guarded: the module's code runs inside it.
void Global_require(js_State* J)
{
    if (tRunner && tRunner->abandoned.load())
        ThrowAbandoned(J);
    js_pushstring(J, js_tostring(J, 1));
    js_replace(J, 1);
    js_currentfunction(J);
    js_getproperty(J, 2, "cache");  // 3
    if (js_hasproperty(J, 3, js_tostring(J, 1)))
        return;
    js_newobject(J);  // 4: the exports
    js_copy(J, 4);
    js_setproperty(J, 3, js_tostring(J, 1));
    {
        const wxString name = wxString::FromUTF8(js_tostring(J, 1)) + ".js";
        const wxString path = ResolveLibraryPath(name);
        js_pushstring(J, (path.empty() ? name : path).utf8_str());  // 5: the file name
    }
    js_pushliteral(J, "(function(exports){");
    js_getglobal(J, "load");
    js_pushundefined(J);
    js_copy(J, 1);
    js_pushliteral(J, ".js");
    js_concat(J);
    js_call(J, 1);
    js_concat(J);
    js_pushliteral(J, "\n})");
    js_concat(J);  // 6: the module's source
    ScriptNestingScanner nesting;
    if (!nesting.Feed(js_tostring(J, 6)))
        js_syntaxerror(J, "%s:%d: %s", js_tostring(J, 5), nesting.Line(), NestingProblem(nesting).text);
    js_loadstring(J, js_tostring(J, 5), js_tostring(J, 6));
    js_pushundefined(J);
    js_call(J, 0);
    js_pushundefined(J);
    js_copy(J, 4);
    js_call(J, 1);
    js_pop(J, 3);
}

// Function measures its text before the interpreter's own compiles it. (The
// interpreter has eval only as the direct call, which cannot be reached so: the
// stack floor of the allocator bounds it.) The error names the place in the
// text; its stack names the call.
const char* const kOwnFunction = "dravix:Function";

void RefuseDeepText(js_State* J, const char* who, const ScriptNestingScanner& nesting)
{
    js_rangeerror(J, "the text given to %s nests too deeply at its line %d: %s", who, nesting.Line(),
                  NestingProblem(nesting).text);
}

void Global_Function(js_State* J)
{
    const int top = ArgsToText(J);
    ScriptNestingScanner nesting;
    for (int i = 1; i < top && nesting.Feed(js_tostring(J, i)); ++i)
        nesting.Feed(",");
    if (nesting.TooDeep())
        RefuseDeepText(J, "Function", nesting);
    js_getregistry(J, kOwnFunction);
    js_pushundefined(J);
    for (int i = 1; i < top; ++i)
        js_copy(J, i);
    js_call(J, top - 1);
}

void MeasureCompiledText(js_State* J)
{
    js_getglobal(J, "Function");
    js_setregistry(J, kOwnFunction);
    js_getglobal(J, "Function");
    js_getproperty(J, -1, "prototype");
    // Over the same prototype, which takes it as its constructor.
    js_newcconstructor(J, Global_Function, Global_Function, "Function", 1);
    js_defglobal(J, "Function", JS_DONTENUM);
    js_pop(J, 1);
}

void DefineGlobal(js_State* J, js_CFunction fn, const char* name, int length, const char* args)
{
    ScriptNewGuardedFunction(J, fn, name, length, args);
    js_setglobal(J, name);
}

// A new state with every object and global of the host; null when the
// interpreter cannot make one.
// Runs on the runner's thread; the names go to the runner's list.
js_State* CreateState(Runner* r)
{
    js_State* J = js_newstate(ScriptAlloc, r, r->strict ? JS_STRICT : 0);
    if (!J)
        return nullptr;
    js_setcontext(J, r);
    MeasureCompiledText(J);
    RegisterScriptArraySort(J);
    RegisterFileObject(J);
    js_setreport(J, my_Report);
    r->functionNames.clear();
    RegisterSimObject(J, r->functionNames);
    DefineGlobal(J, Global_gc, "gc", 0, "");
    DefineGlobal(J, Global_write, "write", 0, "s*");
    DefineGlobal(J, Global_writeln, "writeln", 0, "s*");
    DefineGlobal(J, Global_print, "print", 0, "s*");
    DefineGlobal(J, Global_load, "load", 1, "s");
    js_newcfunction(J, Global_require, "require", 1);
    js_pushnull(J);
    js_newobjectx(J);
    js_setproperty(J, -2, "cache");
    js_setglobal(J, "require");
    js_dostring(J, kErrorPrelude);
    return J;
}

wxString FolderOf(const wxString& path)
{
    wxFileName name(path);
    name.MakeAbsolute();
    return name.GetPath(wxPATH_GET_VOLUME);
}

// Resolves links; a tail that does not exist yet is appended as it stands. Dots
// are never resolved by spelling (a link followed by ".." leads elsewhere): the
// system resolves them, and a missing "." or ".." makes the path unjudgeable.
wxString Canonical(const wxString& path)
{
    wxString full = path;
    if (!full.StartsWith("/"))
        full = wxGetCwd() + "/" + full;
    wxString tail;
    for (;;)
    {
        if (char* real = realpath(full.fn_str(), nullptr))
        {
            wxString result(real, wxConvFile);
            free(real);
            if (result.EndsWith("/") && tail.StartsWith("/"))
                result.RemoveLast();
            return result + tail;
        }
        const int cut = full.Find('/', true);
        if (cut == wxNOT_FOUND)
            return wxString();
        const wxString last = full.Mid(cut);
        if (last == "/.." || last == "/.")
            return wxString();
        if (last != "/")
            tail = last + tail;
        full = cut == 0 ? wxString("/") : full.Left(cut);
    }
}
wxString ScriptKey(const wxString& path)
{
    const wxString resolved = Canonical(path);
    return resolved.empty() ? path : resolved;
}
} // namespace

bool IsPathInsideFolder(const wxString& path, const wxString& folder)
{
    if (path.empty() || folder.empty())
        return false;
    const wxString target = Canonical(path);
    wxString base = Canonical(folder);
    if (target.empty() || base.empty())
        return false;
    if (!base.EndsWith("/"))
        base += "/";
    return target.StartsWith(base) && target.length() > base.length();
}

ScriptReportParts SplitScriptReport(const wxString& text)
{
    ScriptReportParts parts;
    if (text.Contains("SyntaxError"))
    {
        const int colon = text.Find(':');
        const wxString after = colon == wxNOT_FOUND ? wxString() : text.Mid(colon + 1);
        const int p = after.Find(".js:");
        if (p > 0)
        {
            wxString file = after.Left(p + 3);
            file.Trim(false);
            wxString rest = after.Mid(p + 4);
            const int c = rest.Find(':');
            wxString number = c == wxNOT_FOUND ? rest : rest.Left(c);
            number.Trim(false);
            wxString message = c == wxNOT_FOUND ? wxString() : rest.Mid(c + 1);
            message.Trim(false);
            parts.message = message;
            int line = 0;
            if (ReadDecimal(number, &line))
                parts.places.emplace_back(file, line);
            return parts;
        }
    }
    // One pass over the text: each frame line is looked at once.
    const size_t nl = text.find('\n');
    parts.message = nl == wxString::npos ? text : text.substr(0, nl);
    for (size_t from = nl; from != wxString::npos && from + 1 < text.length();)
    {
        const size_t begin = from + 1;
        from = text.find('\n', begin);
        wxString frame = text.substr(begin, from == wxString::npos ? wxString::npos : from - begin);
        frame.Trim(false);
        if (frame.StartsWith("at "))
            frame = frame.Mid(3);
        wxString file, number;
        const int open = frame.Find('(');
        const int close = frame.Find(')', true);
        if (open != wxNOT_FOUND && close != wxNOT_FOUND && close > open && frame.Contains(":"))
        {
            const wxString inside = frame.Mid(open + 1, close - open - 1);
            const int c = inside.Find(':', true);
            if (c == wxNOT_FOUND)
                continue;
            file = inside.Left(c);
            number = inside.Mid(c + 1);
        }
        else if (frame.Contains(":"))
        {
            const int c = frame.Find(':', true);
            file = frame.Left(c);
            number = frame.Mid(c + 1);
        }
        else
            continue;
        int line = 0;
        if (ReadDecimal(number, &line))
            parts.places.emplace_back(file, line);
    }
    return parts;
}

extern "C" void my_Report(js_State* J, const char* message)
{
    Runner* r = J ? static_cast<Runner*>(js_getcontext(J)) : nullptr;
    if (r)
        ReportText(r, BoundedReport(message ? message : ""));
}

namespace
{
// A report keeps its first bytes (whole characters), saying how many more it had.
wxString BoundedReport(const char* message)
{
    const size_t length = std::strlen(message);
    if (length <= kReportBytes)
        return wxString::FromUTF8(message, length);
    size_t cut = kReportBytes;
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80)
        --cut;
    return wxString::FromUTF8(message, cut) +
           wxString::Format(_("\n[%zu more bytes of this report dropped]"), length - cut);
}

// Every report of a runner (bounded by its maker): split before the runner's access is taken,
// so that a caller abandoning the script never waits for a long report.
void ReportText(Runner* r, const wxString& text)
{
    ScriptReportParts parts = SplitScriptReport(text);
    const size_t unlisted = parts.places.size() > kReportPlaces ? parts.places.size() - kReportPlaces : 0;
    parts.places.resize(parts.places.size() - unlisted);
    std::unique_lock<std::mutex> lock(r->access, std::defer_lock);
    if (!tHoldsAccess)
        lock.lock();
    if (r->abandoned || !r->world)
        return;
    r->error.store(true);
    if (r->firstError.empty())
        r->firstError = Detached(parts.message.Left(kFailureChars));
    if (parts.places.empty())
    {
        r->world->AddMessage(text, MSG_ERROR);
        r->logs.Add(Detached(text));
        return;
    }
    for (const auto& place : parts.places)
        if (r->logs.Add(Detached(wxString::Format("%s : %s %d", parts.message, place.first, place.second))))
            r->marks.emplace_back(place.first, std::make_pair(place.second, parts.message));
    if (unlisted > 0)
        r->logs.Add(wxString::Format(_("%s : %zu more places of this report are not listed"), parts.message,
                                     unlisted));
}
} // namespace

namespace
{
struct GuardedNative
{
    js_CFunction body;
    std::string args;
};

// One record per native and argument list, for the whole process: a state thrown
// away at its heap limit runs no finalizer that could free a record of its own.
const GuardedNative* InternGuardedNative(js_CFunction body, const char* args)
{
    static std::mutex mutex;
    static auto* records = new std::map<std::pair<js_CFunction, std::string>, GuardedNative>;
    std::lock_guard<std::mutex> lock(mutex);
    const std::string list = args ? args : "";
    auto it = records->find({body, list});
    if (it == records->end())
        it = records->emplace(std::make_pair(body, list), GuardedNative{body, list}).first;
    return &it->second;
}

void ScriptGuardedCall(js_State* J)
{
    const GuardedNative* native = static_cast<const GuardedNative*>(js_currentfunctiondata(J));
    ScriptGuarded(J, native->body, native->args.c_str());
}

// The converted arguments of one native call; a native whose conversion calls
// another native stacks them.
struct PreparedArguments
{
    std::vector<ScriptArray> arrays;  // by argument index; length -1: not an array
    size_t textBytes = 0;
    // What the native's body keeps across its calls into the interpreter: freed
    // with the call, however it ends.
    std::string scratch;
    PreparedArguments* outer = nullptr;
};
// The innermost native call in progress on this thread (the calls a native's
// argument conversions make stack above it).
thread_local PreparedArguments* tPrepared = nullptr;

void CountText(js_State* J, PreparedArguments& p, const char* text)
{
    p.textBytes += std::strlen(text);
    if (p.textBytes > kScriptTextLimit)
        js_rangeerror(J, "text arguments too long (more than %zu bytes)", kScriptTextLimit);
}

// Reads the array at idx into p.arrays[idx]; everything it calls back into the
// script (getters, valueOf, toString) runs here, without the runner's lock. Only
// plain locals live across the calls that may throw.
void PrepareArray(js_State* J, Runner* r, int idx, PreparedArguments& p)
{
    ScriptArray& array = p.arrays[static_cast<size_t>(idx)];
    const int length = js_getlength(J, idx);
    if (length > kScriptArrayLimit)
        js_rangeerror(J, "array too long: %d elements (at most %d)", length, kScriptArrayLimit);
    array.length = length < 0 ? 0 : length;
    for (int i = 0; i < array.length; ++i)
    {
        if (r && r->abandoned.load())
            ThrowAbandoned(J);
        if (!js_hasindex(J, idx, i))
            continue;
        array.elements.emplace_back();
        ScriptArrayElement& e = array.elements.back();
        e.index = i;
        if (js_isboolean(J, -1))
        {
            e.kind = ScriptArrayElement::kBoolean;
            e.boolean = js_toboolean(J, -1) != 0;
        }
        else if (js_isnumber(J, -1))
            e.number = js_tonumber(J, -1);
        else
        {
            e.kind = ScriptArrayElement::kText;
            e.fromObject = !js_isprimitive(J, -1);
            const char* text = js_tostring(J, -1);
            CountText(J, p, text);
            array.elements.back().text = text;
        }
        js_pop(J, 1);
    }
}

void PrepareArguments(js_State* J, Runner* r, const char* args, PreparedArguments& p)
{
    const int top = js_gettop(J);
    p.arrays.resize(static_cast<size_t>(top > 0 ? top : 0));
    for (ScriptArray& a : p.arrays)
        a.length = -1;
    char kind = 0;
    for (int i = 1; i < top; ++i)
    {
        // A '*' leaves the letter before it for every argument after.
        if (*args && *args != '*')
            kind = *args++;
        else if (!*args)
            break;
        if (kind == 'a')
        {
            if (js_isarray(J, i))
                PrepareArray(J, r, i, p);
            continue;
        }
        if (kind == 'n' && !js_isprimitive(J, i))
        {
            js_pushnumber(J, js_tonumber(J, i));
            js_replace(J, i);
        }
        else if (kind == 'v' && !js_isprimitive(J, i))
        {
            js_pushundefined(J);
            js_replace(J, i);
        }
        else if (kind == 's')
        {
            if (!js_isprimitive(J, i))
            {
                js_pushstring(J, js_tostring(J, i));
                js_replace(J, i);
            }
            if (js_isstring(J, i))
                CountText(J, p, js_tostring(J, i));
        }
    }
}
} // namespace

int ScriptInt32Argument(js_State* J, int idx)
{
    const double v = js_tonumber(J, idx);
    if (!std::isfinite(v))
        return INT_MIN;
    const double t = std::trunc(v);
    if (t < static_cast<double>(INT_MIN) || t > static_cast<double>(INT_MAX))
        return INT_MIN;
    return static_cast<int>(t);
}

void ScriptThrowIfAbandoned(js_State* J)
{
    if (tRunner && tRunner->abandoned.load())
        ThrowAbandoned(J);
}

std::string& ScriptCallScratch()
{
    static thread_local std::string none;
    if (!tPrepared)
    {
        none.clear();
        return none;
    }
    return tPrepared->scratch;
}

void ScriptLogError(const wxString& text)
{
    Runner* r = tRunner;
    if (!r)
    {
        wxLogError("%s", text);
        return;
    }
    std::unique_lock<std::mutex> lock(r->access, std::defer_lock);
    if (!tHoldsAccess)
        lock.lock();
    r->logs.Add(Detached(text));
}

void* ScriptHeapAllocate(size_t bytes)
{
    if (!tRunner)
        return std::malloc(bytes);
    if (bytes == 0 || bytes > static_cast<size_t>(INT_MAX))
        return nullptr;
    return ScriptAlloc(tRunner, nullptr, static_cast<int>(bytes));
}

void ScriptHeapFree(void* block)
{
    if (!tRunner)
        std::free(block);
    else if (block)
        ScriptAlloc(tRunner, block, 0);
}

SimValueStores* ScriptGetValueStores() { return tRunner ? tRunner->stores : nullptr; }

bool ScriptTakeWriteBytes(size_t bytes)
{
    Runner* r = tRunner;
    if (!r)
        return true;
    if (r->bytesWritten + bytes <= r->writeLimit)
    {
        r->bytesWritten += bytes;
        return true;
    }
    if (!r->writesRefused)
        ScriptLogError("File: " + wxString::Format(_("write refused: the script wrote %llu KB into its model "
                                                     "folder, as much as one check or run may"),
                                                   r->writeLimit >> 10));
    r->writesRefused = true;
    return false;
}

bool ScriptTakeFileSlot()
{
    Runner* r = tRunner;
    if (!r)
        return true;
    if (r->openFiles >= kScriptOpenFiles)
        return false;
    ++r->openFiles;
    return true;
}

void ScriptGiveFileSlot()
{
    if (tRunner && tRunner->openFiles > 0)
        --tRunner->openFiles;
}

bool ScriptChargeStoreBytes(size_t oldBytes, size_t newBytes)
{
    Runner* r = tRunner;
    if (!r)
        return newBytes <= oldBytes || newBytes - oldBytes <= kScriptHeapLimitBytes;
    const size_t kept = r->storeBytes - std::min(r->storeBytes, oldBytes);
    if (newBytes > oldBytes && r->heapBytes + kept + newBytes > r->heapLimit)
        return false;
    r->storeBytes = kept + newBytes;
    return true;
}

void ScriptHoldHostObject(void* object, void (*release)(void*))
{
    if (tRunner && object)
        tRunner->hostObjects[object] = release;
}

void ScriptDropHostObject(void* object)
{
    if (tRunner)
        tRunner->hostObjects.erase(object);
}

namespace
{
void ReleaseCallsOf(Runner* r)
{
    if (tHoldsAccess)
    {
        tHoldsAccess = false;
        r->access.unlock();
    }
    while (PreparedArguments* p = tPrepared)
    {
        tPrepared = p->outer;
        delete p;
    }
}
} // namespace

const ScriptArray* ScriptArrayArgument(int index)
{
    const PreparedArguments* p = tPrepared;
    if (!p || index < 0 || static_cast<size_t>(index) >= p->arrays.size())
        return nullptr;
    const ScriptArray& a = p->arrays[static_cast<size_t>(index)];
    return a.length < 0 ? nullptr : &a;
}

void ScriptNewGuardedFunction(js_State* J, js_CFunction fn, const char* name, int length, const char* args)
{
    js_newcfunctionx(J, ScriptGuardedCall, name, length, const_cast<GuardedNative*>(InternGuardedNative(fn, args)),
                     nullptr);
}

// Every native of ours runs here: its arguments converted first, then the body
// under its runner's access, and not at all once the runner was abandoned (the
// world may be gone). A throw passes through after the access is given back.
void ScriptGuarded(js_State* J, js_CFunction body, const char* args)
{
    Runner* r = tRunner;
    PreparedArguments* p = new PreparedArguments;
    p->outer = tPrepared;
    tPrepared = p;
    if (setjmp(*static_cast<jmp_buf*>(js_savetry(J))))
    {
        if (tHoldsAccess && r)
        {
            tHoldsAccess = false;
            r->access.unlock();
        }
        tPrepared = p->outer;
        delete p;
        js_throw(J);
    }
    if (r && r->abandoned.load())
        ThrowAbandoned(J);
    PrepareArguments(J, r, args, *p);
    if (r)
    {
        r->access.lock();
        tHoldsAccess = true;
        if (r->abandoned.load())
            ThrowAbandoned(J);
    }
    body(J);
    tPrepared = p->outer;
    if (r)
    {
        tHoldsAccess = false;
        r->access.unlock();
    }
    delete p;
    js_endtry(J);
}

namespace
{
// Runs a file as the interpreter's run-a-file operation does, reading it under the
// script size limit. On the runner's thread.
void RunSourceIn(js_State* J, const char* name, const char* source)
{
    ScriptNestingScanner nesting;
    if (!nesting.Feed(source))
    {
        // As the interpreter words a syntax error, so that the line is marked.
        const std::string text = std::string("SyntaxError: ") + name + ":" + std::to_string(nesting.Line()) +
                                 ": " + NestingProblem(nesting).text;
        js_report(J, text.c_str());
        return;
    }
    if (setjmp(*static_cast<jmp_buf*>(js_savetry(J))))
    {
        js_report(J, js_trystring(J, -1, "Error"));
        js_pop(J, 1);
        return;
    }
    js_loadstring(J, name, source);
    js_pushundefined(J);
    js_call(J, 0);
    js_pop(J, 1);
    js_endtry(J);
}

// Nothing runs in a state thrown away at its heap limit: the stage fails.
void RunSource(Runner* r, const char* name, const char* source)
{
    js_State* J = r->J;
    if (!J)
    {
        r->error.store(true);
        return;
    }
    r->outputBytes = 0;
    r->outputDropped = 0;
    Contained(r, [J, name, source] { RunSourceIn(J, name, source); });
    EndOutput(r);
}

void RunFile(Runner* r, const wxString& path)
{
    std::string bytes, error;
    const std::string name(path.utf8_str());
    if (!file_limits::ReadFileLimited(std::string(path.fn_str()), file_limits::kScriptBytes, bytes, error))
    {
        ReportText(r, wxString::FromUTF8(("Error: " + error).c_str()));
        return;
    }
    RunSource(r, name.c_str(), bytes.c_str());
}

void ReportHung(dynamic_world* world, const wxString& path, int limitMs)
{
    const wxString text = wxString::Format(
        _("Script %s does not return: it ran longer than %d ms and was abandoned"), path, limitMs);
    if (world)
        world->AddMessage(text, MSG_ERROR);
    LogErrorAs("ScriptRun", text);
}

// An abandoned run of the file still spins: one per file at most.
bool RefusedWhileSpinning(dynamic_world* world, const wxString& path)
{
    if (CountSpinning(ScriptKey(path)) == 0)
        return false;
    const wxString text = wxString::Format(
        _("Script %s is not run: an earlier run of it did not return and still runs (until the program ends)"),
        path);
    if (world)
        world->AddMessage(text, MSG_ERROR);
    LogErrorAs("ScriptRun", text);
    return true;
}

void ClosePersistent(ScriptContext& c)
{
    // The gate may reach a world that is going: it goes first, state or not.
    ForgetSource(c);
    Runner* r = c.persistent;
    if (!r)
        return;
    c.persistent = nullptr;
    // Freeing runs no script code: it returns.
    RunOn(r, [r] { CloseState(r); });
    StopRunner(r);
    wxSetWorkingDirectory(c.savedFolder);
    c.path.clear();
    c.editor = nullptr;
}

// The text a stage of a state started from a text runs: the file as it is now
// when it is still that text or the gate accepts it. False (with `error`) when the
// file cannot be read, or its new text was not agreed to.
bool StageSource(ScriptContext& c, std::string& source, wxString& error)
{
    std::string now, why;
    if (!file_limits::ReadFileLimited(std::string(c.path.fn_str()), file_limits::kScriptBytes, now, why))
    {
        error = wxString::FromUTF8(why.c_str());
        return false;
    }
    if (now != c.source)
    {
        if (!c.gate || !c.gate(now))
        {
            error = _("The model's script does not run: it changed since it was allowed for this model file");
            return false;
        }
        c.source = std::move(now);
    }
    source = c.source;
    return true;
}
} // namespace

namespace
{
bool CheckSource(const wxString& path, const std::string* text, dynamic_world* world, TEdit* editor, bool strict);
bool InitState(const wxString& path, const std::string* text, ScriptTextGate gate, dynamic_world* world,
               TEdit* editor, bool strict);
} // namespace

bool ScriptCheck(const wxString& path, dynamic_world* world, TEdit* editor, bool strict)
{
    return CheckSource(path, nullptr, world, editor, strict);
}

bool ScriptCheckText(const wxString& path, const std::string& text, dynamic_world* world, TEdit* editor,
                     bool strict)
{
    return CheckSource(path, &text, world, editor, strict);
}

bool ScriptInit(const wxString& path, dynamic_world* world, TEdit* editor, bool strict)
{
    return InitState(path, nullptr, nullptr, world, editor, strict);
}

bool ScriptInitText(const wxString& path, const std::string& text, ScriptTextGate gate, dynamic_world* world,
                    TEdit* editor, bool strict)
{
    return InitState(path, &text, std::move(gate), world, editor, strict);
}

namespace
{
bool CheckSource(const wxString& path, const std::string* text, dynamic_world* world, TEdit* editor, bool strict)
{
    if (tYielding)
        return false;
    ScriptContext& c = Ctx();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.error.store(false);
    c.stop.store(false);
    if (!world || path.empty() || !wxFileName::FileExists(path))
        return false;
    if (RefusedWhileSpinning(world, path))
    {
        c.error.store(true);
        return false;
    }
    c.functionNames.clear();
    c.stage.store(SCRIPT_STAGE_RESET);
    ClearMarksOf(editor);
    const wxString saved = wxGetCwd();
    const wxString folder = FolderOf(path);
    wxSetWorkingDirectory(folder);
    Runner* r = StartRunner(folder, strict, world, path);
    if (!r)
    {
        wxSetWorkingDirectory(saved);
        c.error.store(true);
        return false;
    }
    const wxString file = Detached(path);
    const bool given = text != nullptr;
    const std::string source = given ? *text : std::string();
    const bool returned = RunOn(r, [r, file, given, source] {
        Contained(r, [r] { r->J = CreateState(r); });
        if (!r->J)
        {
            r->error.store(true);
            return;
        }
        r->stage.store(SCRIPT_STAGE_RESET);
        if (given)
            RunSource(r, file.utf8_str(), source.c_str());
        else
            RunFile(r, file);
        CloseState(r);
    });
    wxSetWorkingDirectory(saved);
    if (!returned)
    {
        AbandonRunner(r);
        ReportHung(world, path, g_timeLimitMs.load());
        c.error.store(true);
        return false;
    }
    c.functionNames = r->functionNames;
    if (editor && wxThread::IsMain() && TEdit::IsLive(editor))
        editor->SetScriptFunctions(c.functionNames);
    FlushMarks(r, editor);
    c.error.store(r->error.load());
    c.stop.store(r->stop.load());
    StopRunner(r);
    return !c.error.load();
}

bool InitState(const wxString& path, const std::string* text, ScriptTextGate gate, dynamic_world* world,
               TEdit* editor, bool strict)
{
    if (tYielding)
        return false;
    ScriptContext& c = Ctx();
    std::lock_guard<std::mutex> lock(c.mutex);
    ClearSimValueStores();
    if (!world || path.empty() || !wxFileName::FileExists(path))
        return false;
    // A second init replaces the state, as a close and an init would.
    ClosePersistent(c);
    c.error.store(false);
    c.stop.store(false);
    if (RefusedWhileSpinning(world, path))
    {
        c.error.store(true);
        return false;
    }
    c.editor = editor;
    c.savedFolder = wxGetCwd();
    const wxString folder = FolderOf(path);
    wxSetWorkingDirectory(folder);
    ClearMarksOf(editor);
    Runner* r = StartRunner(folder, strict, world, path);
    if (!r)
    {
        c.error.store(true);
        wxSetWorkingDirectory(c.savedFolder);
        return false;
    }
    if (!RunOn(r, [r] { Contained(r, [r] { r->J = CreateState(r); }); }))
    {
        AbandonRunner(r);
        ReportHung(world, path, g_timeLimitMs.load());
        c.error.store(true);
        wxSetWorkingDirectory(c.savedFolder);
        return false;
    }
    if (!r->J)
    {
        StopRunner(r);
        c.error.store(true);
        wxSetWorkingDirectory(c.savedFolder);
        return false;
    }
    c.functionNames = r->functionNames;
    c.persistent = r;
    c.path = Detached(path);
    if (text)
    {
        c.gated = true;
        c.source = *text;
        c.gate = std::move(gate);
    }
    return true;
}
} // namespace

bool ScriptRun(int stage)
{
    if (tYielding)
        return false;
    ScriptContext& c = Ctx();
    std::lock_guard<std::mutex> lock(c.mutex);
    Runner* r = c.persistent;
    c.failure.clear();
    if (!r || !r->world)
    {
        c.failure = _("no script state runs (the script was closed or checked since the run started)");
        return false;
    }
    r->stage.store(stage);
    c.stage.store(stage);
    const wxString file = c.path;
    std::function<void()> job = [r, file] { RunFile(r, file); };
    if (c.gated)
    {
        std::string source;
        wxString refused;
        if (!StageSource(c, source, refused))
        {
            // Nothing of the file runs; the state stays, failing as after an error.
            r->error.store(true);
            r->world->AddMessage(refused, MSG_ERROR);
            LogErrorAs("ScriptRun", refused);
            c.failure = refused;
            return false;
        }
        job = [r, file, source] { RunSource(r, file.utf8_str(), source.c_str()); };
    }
    if (!RunOn(r, std::move(job)))
    {
        dynamic_world* world = r->world;
        c.persistent = nullptr;
        ForgetSource(c);
        AbandonRunner(r);
        ReportHung(world, file, g_timeLimitMs.load());
        wxSetWorkingDirectory(c.savedFolder);
        c.path.clear();
        c.editor = nullptr;
        c.error.store(true);
        c.failure = wxString::Format(_("it ran longer than %d ms and was abandoned"), g_timeLimitMs.load());
        return false;
    }
    FlushMarks(r, c.editor);
    if (!r->error.load())
        return true;
    std::lock_guard<std::mutex> access(r->access);
    c.failure = r->firstError.empty() ? wxString(_("an error was reported")) : Detached(r->firstError);
    return false;
}

wxString ScriptGetFailure()
{
    ScriptContext& c = Ctx();
    std::lock_guard<std::mutex> lock(c.mutex);
    return Detached(c.failure);
}

void ScriptClose()
{
    if (tYielding)
        return;
    ScriptContext& c = Ctx();
    std::lock_guard<std::mutex> lock(c.mutex);
    ClosePersistent(c);
    ClearSimValueStores();
}

bool ScriptHasError()
{
    ScriptContext& c = Ctx();
    Runner* r = c.persistent;
    return (r && r->error.load()) || c.error.load();
}

bool ScriptStopRequested()
{
    ScriptContext& c = Ctx();
    Runner* r = c.persistent;
    return (r && r->stop.load()) || c.stop.load();
}

void ScriptRequestStop()
{
    if (tRunner)
        tRunner->stop.store(true);
    else
        Ctx().stop.store(true);
}

int ScriptGetStage() { return tRunner ? tRunner->stage.load() : Ctx().stage.load(); }
dynamic_world* ScriptGetWorld() { return tRunner ? tRunner->world : nullptr; }
wxString ScriptGetFolder() { return tRunner ? tRunner->folder : wxString(); }
int ScriptGetFolderDescriptor() { return tRunner ? tRunner->folderFd : -1; }
const wxArrayString& ScriptGetFunctionNames() { return Ctx().functionNames; }
void ScriptSetHeapLimit(size_t bytes)
{
    g_heapLimit.store(bytes > 0 ? bytes : kScriptHeapLimitBytes);
    g_heapPeak.store(0);
}
size_t ScriptGetHeapPeak() { return g_heapPeak.load(); }
size_t ScriptGetHeapLimit() { return tRunner ? tRunner->heapLimit : g_heapLimit.load(); }
int ScriptCountAbandoned() { return CountSpinning(wxString()); }
size_t ScriptGetThreadStackBytes() { return g_lastStackBytes.load(); }
void ScriptSetWriteLimit(unsigned long long bytes) { g_writeLimit.store(bytes > 0 ? bytes : kScriptWriteBytes); }
void ScriptSetTimeLimit(int milliseconds) { g_timeLimitMs.store(milliseconds > 0 ? milliseconds : kScriptTimeLimitMs); }
int ScriptGetTimeLimit() { return g_timeLimitMs.load(); }

// --- library scan ------------------------------------------------------------------

wxString ResolveLibraryPath(const wxString& name)
{
    if (name.empty())
        return wxString();
    // Inside the script's folder (relative names are taken from the working
    // folder, which is the script's while a script runs).
    const wxString own = ScriptGetFolder().empty() ? wxGetCwd() : ScriptGetFolder();
    wxFileName local(name);
    local.MakeAbsolute(own);
    if (local.FileExists() && IsPathInsideFolder(local.GetFullPath(), own))
        return local.GetFullPath();
    const wxString lib = GetScriptLibFolder();
    if (!lib.empty())
    {
        const wxString candidate = lib + wxFileName::GetPathSeparator() + wxFileName(name).GetFullName();
        if (wxFileName::FileExists(candidate) && IsPathInsideFolder(candidate, lib))
            return candidate;
    }
    return wxString();
}

void ScanRequires(const wxString& path, wxArrayString& list)
{
    if (path.empty() || !wxFileName::FileExists(path))
        return;
    wxTextFile file;
    {
        wxLogNull quiet;
        if (!file.Open(path, wxConvUTF8))
            return;
    }
    for (size_t i = 0; i < file.GetLineCount(); ++i)
    {
        wxString line = file[i];
        if (!line.Contains("require(") || line.length() <= 12)
            continue;
        const int at = line.Find("require");
        if (at > 0)
            line = line.Mid(at);
        const int close = line.Find(')');
        if (close != wxNOT_FOUND)
            line = line.Left(close);
        line += ")";
        // After `require(` and the quote; before the closing quote and ')'.
        if (line.length() < 11)
            continue;
        const wxString name = line.Mid(9, line.length() - 11);
        const wxString resolved = ResolveLibraryPath(name + ".js");
        if (resolved.empty() || list.Index(resolved, true) != wxNOT_FOUND)
            continue;
        list.Add(resolved);
        ScanRequires(resolved, list);
    }
}

int LoadScriptFiles(js_State* J, const wxString& mainPath, const wxArrayString& list, int count)
{
    if (setjmp(*static_cast<jmp_buf*>(js_savetry(J))))
    {
        js_report(J, js_trystring(J, -1, "Error"));
        js_pop(J, 1);
        return 1;
    }
    for (int i = 0; i < count && i < static_cast<int>(list.size()); ++i)
    {
        if (!list[i].empty())
            js_loadfile(J, list[i].utf8_str());
    }
    js_loadfile(J, mainPath.utf8_str());
    js_endtry(J);
    return 0;
}

int LoadWithLibraries(js_State* J, const wxString& mainPath)
{
    wxArrayString list;
    ScanRequires(mainPath, list);
    if (list.empty())
        return js_ploadfile(J, mainPath.utf8_str()) ? 1 : 0;
    return LoadScriptFiles(J, mainPath, list, static_cast<int>(list.size()));
}
