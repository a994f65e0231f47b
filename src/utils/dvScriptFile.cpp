#include "utils/dvScriptFile.h"

#include <mujs.h>

#include <csetjmp>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <wx/ffile.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "dvAppGlobals.h"
#include "utils/dvScript.h"

namespace
{
const char* const kTag = "File";
// A line is read in pieces of at most this many bytes, whatever length is asked,
// so that a script cannot make the host allocate without bound.
constexpr int kMaxLineBuffer = 1 << 20;
constexpr int kDefaultLineBuffer = 2048;

// The file of the File object at `this`; null for File.prototype itself. Throws
// the interpreter's type error when `this` is not a File.
wxFFile* Self(js_State* J) { return static_cast<wxFFile*>(js_touserdata(J, 0, kTag)); }

FILE* OpenStream(js_State* J)
{
    wxFFile* f = Self(J);
    return f && f->IsOpened() ? f->fp() : nullptr;
}

int32_t Int32Arg(js_State* J, int idx) { return ScriptInt32Argument(J, idx); }

// Little-endian, whatever the machine.
void Encode(uint64_t bits, int width, unsigned char* out)
{
    for (int i = 0; i < width; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

uint64_t Decode(const unsigned char* in, int width)
{
    uint64_t bits = 0;
    for (int i = 0; i < width; ++i)
        bits |= static_cast<uint64_t>(in[i]) << (8 * i);
    return bits;
}

// Reads one value of `width` bytes; bytes past the end of the file read as 0.
bool ReadBits(js_State* J, int width, uint64_t* bits)
{
    FILE* fp = OpenStream(J);
    if (!fp)
        return false;
    unsigned char buffer[8] = {0};
    (void)fread(buffer, static_cast<size_t>(width), 1, fp);
    *bits = Decode(buffer, width);
    return true;
}

void WriteBits(js_State* J, uint64_t bits, int width)
{
    FILE* fp = OpenStream(J);
    if (!fp)
    {
        js_pushundefined(J);
        return;
    }
    unsigned char buffer[8];
    Encode(bits, width, buffer);
    if (!ScriptTakeWriteBytes(static_cast<size_t>(width)))
    {
        js_pushnumber(J, 0);
        return;
    }
    js_pushnumber(J, static_cast<double>(fwrite(buffer, static_cast<size_t>(width), 1, fp)));
}

// --- constructor ---------------------------------------------------------------------

// The C-library modes the script interface knows: "r", "w", "a", each with "+"
// and "b" in either order. Anything else never reaches the library.
bool IsKnownMode(const std::string& mode)
{
    static const char* const kModes[] = {"r",  "w",   "a",   "r+",  "w+",  "a+",  "rb",  "wb",
                                         "ab", "r+b", "rb+", "w+b", "wb+", "a+b", "ab+"};
    for (const char* m : kModes)
        if (mode == m)
            return true;
    return false;
}

bool IsWriteMode(const std::string& mode) { return mode[0] != 'r' || mode.find('+') != std::string::npos; }

// The part of `name` below `root`, or false when the name does not lie there by
// its spelling. A relative name is taken from the script's folder; an absolute one
// must begin with the root as given or with its resolved form. No link is resolved
// here: the walk below follows none.
bool PartBelow(const std::string& name, const std::string& root, bool relativeHere, std::string* rest)
{
    if (name.empty() || root.empty())
        return false;
    if (name[0] != '/')
    {
        *rest = name;
        return relativeHere;
    }
    std::string forms[2] = {root, std::string()};
    if (char* real = realpath(root.c_str(), nullptr))
    {
        forms[1] = real;
        free(real);
    }
    for (std::string base : forms)
    {
        if (base.empty())
            continue;
        while (base.length() > 1 && base.back() == '/')
            base.pop_back();
        if (base != "/")
            base += '/';
        if (name.compare(0, base.length(), base) == 0)
        {
            *rest = name.substr(base.length());
            return true;
        }
    }
    return false;
}

enum class Walk
{
    Opened,
    Outside,    // ".." would leave the root
    ThroughLink, // a folder on the way is a link
    Failed      // errno says why
};

// Opens `rest` below the folder open at `root` one name at a time, each from the
// descriptor of the folder before it: folders with O_DIRECTORY | O_NOFOLLOW, the
// last name with O_NOFOLLOW, ".." back to the folder before and never above the
// root. A link or a folder swapped for one at any moment cannot carry the open
// elsewhere, since no name is looked up again after it was checked.
Walk OpenBelow(int root, const std::string& rest, int flags, int* fd)
{
    std::vector<std::string> names;
    size_t from = 0;
    while (from <= rest.length())
    {
        const size_t slash = std::min(rest.find('/', from), rest.length());
        names.push_back(rest.substr(from, slash - from));
        from = slash + 1;
    }
    const std::string last = names.back();
    names.pop_back();
    if (root < 0)
    {
        errno = ENOENT;
        return Walk::Failed;
    }
    // The folders opened below the root (the root itself is the caller's).
    std::vector<int> folders;
    const auto closeAll = [&folders] {
        for (int f : folders)
            ::close(f);
        folders.clear();
    };
    const auto here = [&folders, root] { return folders.empty() ? root : folders.back(); };
    for (const std::string& n : names)
    {
        if (n.empty() || n == ".")
            continue;
        if (n == "..")
        {
            if (folders.empty())
                return Walk::Outside;
            ::close(folders.back());
            folders.pop_back();
            continue;
        }
        const int next = ::openat(here(), n.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
        {
            const int error = errno;
            struct stat st;
            const bool link = fstatat(here(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            closeAll();
            errno = error;
            return link ? Walk::ThroughLink : Walk::Failed;
        }
        folders.push_back(next);
    }
    if (last == ".." && folders.empty())
        return Walk::Outside;
    if (last.empty() || last == "." || last == "..")
    {
        closeAll();
        errno = EISDIR;
        return Walk::Failed;
    }
    *fd = ::openat(here(), last.c_str(), flags | O_NOFOLLOW, 0644);
    const int error = errno;
    closeAll();
    errno = error;
    return *fd < 0 ? Walk::Failed : Walk::Opened;
}

// Opens the file below `root` and, for writing, refuses a file with more than one
// name (a hard link inside the model folder would reach a file outside it). The
// file is truncated only after those checks. Null with the reason on failure;
// `outside` tells a name that leaves the folder.
FILE* OpenChecked(int root, const std::string& rest, const std::string& mode, bool* outside, wxString* reason)
{
    const bool plus = mode.find('+') != std::string::npos;
    int flags = O_CLOEXEC | O_NONBLOCK;
    switch (mode[0])
    {
    case 'r':
        flags |= plus ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT;
        break;
    default:
        flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    }
    int fd = -1;
    const Walk walk = OpenBelow(root, rest, flags, &fd);
    if (walk != Walk::Opened)
    {
        *outside = walk == Walk::Outside;
        *reason = walk == Walk::ThroughLink ? wxString(_("a folder on the way is a link"))
                                            : wxString::FromUTF8(std::strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        *reason = _("not a regular file");
        return nullptr;
    }
    if (IsWriteMode(mode) && st.st_nlink > 1)
    {
        ::close(fd);
        *reason = _("the file has more than one link");
        return nullptr;
    }
    // Non-blocking only for the open itself (a FIFO would wait for a writer).
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (mode[0] == 'w' && ftruncate(fd, 0) != 0)
    {
        ::close(fd);
        *reason = wxString::FromUTF8(std::strerror(errno));
        return nullptr;
    }
    FILE* fp = fdopen(fd, mode.c_str());
    if (!fp)
    {
        ::close(fd);
        *reason = wxString::FromUTF8(std::strerror(errno));
    }
    return fp;
}

// The folder a file is opened from: the script's, held open by its runner, or
// another opened by its name for the call.
class Root
{
public:
    Root() = default;
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;
    ~Root() { Set(-1, false); }
    void Set(int fd, bool owned)
    {
        if (m_owned && m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
        m_owned = owned;
    }
    void Open(const std::string& path) { Set(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), true); }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_owned = false;
};

// The script's folder as the runner holds it; off a script's thread, `path`
// opened by its name.
void ModelFolder(Root& root, const std::string& path)
{
    if (ScriptGetFolderDescriptor() >= 0)
        root.Set(ScriptGetFolderDescriptor(), false);
    else
        root.Open(path);
}

// The folder a script's file lies below, and the part below it: the script's
// folder, and for reading also the library folder.
bool FolderBelow(const wxString& name, bool write, Root& root, std::string* rest)
{
    const std::string path(name.fn_str());
    const std::string own(ScriptGetFolder().fn_str());
    if (PartBelow(path, own, true, rest))
    {
        ModelFolder(root, own);
        return true;
    }
    if (write)
        return false;
    const std::string library(GetScriptLibFolder().fn_str());
    if (!PartBelow(path, library, false, rest))
        return false;
    root.Open(library);
    return true;
}

void RefuseOutside(const wxString& name, const std::string& mode, const wxString& folder)
{
    if (IsWriteMode(mode))
        ScriptLogError("File: " +
                       wxString::Format(_("refused to open '%s' for writing outside the model folder '%s'"), name, folder));
    else
        ScriptLogError("File: " + wxString::Format(_("refused to open '%s' for reading outside the model folder '%s' "
                                                  "and the script library folder"),
                                                name, folder));
}

// Opens `file` as the constructor asks, or leaves it closed and logs why. Writes
// go only below the script's folder; reads also below the library folder.
void OpenForScript(wxFFile* file, const wxString& name, const std::string& mode)
{
    const wxString folder = ScriptGetFolder();
    if (!IsKnownMode(mode))
    {
        ScriptLogError("File: " + wxString::Format(_("refused to open '%s': unknown mode '%s'"), name,
                                                wxString::FromUTF8(mode.c_str())));
        return;
    }
    Root root;
    std::string rest;
    if (!FolderBelow(name, IsWriteMode(mode), root, &rest))
    {
        RefuseOutside(name, mode, folder);
        return;
    }
    if (!ScriptTakeFileSlot())
    {
        ScriptLogError("File: " + wxString::Format(_("refused to open '%s': the script holds %d files open, as "
                                                      "many as it may"),
                                                    name, kScriptOpenFiles));
        return;
    }
    bool outside = false;
    wxString reason;
    if (FILE* fp = OpenChecked(root.fd(), rest, mode, &outside, &reason))
    {
        file->Attach(fp, name);
        return;
    }
    ScriptGiveFileSlot();
    if (outside)
        RefuseOutside(name, mode, folder);
    else
        ScriptLogError("File: " + wxString::Format(_("can't open file '%s': %s"), name, reason));
}

} // namespace

bool ScriptFileVisible(const wxString& name)
{
    Root root;
    std::string rest;
    int fd = -1;
    if (!FolderBelow(name, false, root, &rest) || OpenBelow(root.fd(), rest, O_PATH | O_CLOEXEC, &fd) != Walk::Opened)
        return false;
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

int ReadLibraryFile(const wxString& name, uint64_t limit, std::string& bytes)
{
    const wxString own = ScriptGetFolder().empty() ? wxGetCwd() : ScriptGetFolder();
    const std::string candidates[2][2] = {
        {std::string(own.fn_str()), std::string(name.fn_str())},
        {std::string(GetScriptLibFolder().fn_str()), std::string(wxFileName(name).GetFullName().fn_str())}};
    for (const auto& c : candidates)
    {
        std::string rest;
        bool outside = false;
        wxString reason;
        Root root;
        if (!PartBelow(c[1], c[0], true, &rest))
            continue;
        if (&c == &candidates[0])
            ModelFolder(root, c[0]);
        else
            root.Open(c[0]);
        FILE* fp = OpenChecked(root.fd(), rest, "r", &outside, &reason);
        if (!fp)
            continue;
        struct stat st;
        const bool fits = fstat(fileno(fp), &st) == 0 && static_cast<uint64_t>(st.st_size) <= limit;
        bytes.assign(fits ? static_cast<size_t>(st.st_size) : 0, '\0');
        const bool read = fits && fread(&bytes[0], 1, bytes.size(), fp) == bytes.size();
        fclose(fp);
        return read ? 1 : 0;
    }
    return -1;
}

namespace
{
void Release(void* data) { delete static_cast<wxFFile*>(data); }

void Finalize(js_State* J, void* data)
{
    (void)J;
    ScriptDropHostObject(data);
    if (static_cast<wxFFile*>(data)->IsOpened())
        ScriptGiveFileSlot();
    Release(data);
}

void File_new(js_State* J)
{
    if (js_isundefined(J, 1))
        js_error(J, "cannot open empty file");
    const char* path = js_tostring(J, 1);
    const char* mode = js_isundefined(J, 2) ? "r+" : js_tostring(J, 2);
    wxFFile* file = new (std::nothrow) wxFFile();
    if (!file)
        js_error(J, "cannot open file: '%s'", path);
    // Owned by the host until the finalizer takes it: should the object not fit in
    // the heap, the state is thrown away with the file still held.
    ScriptHoldHostObject(file, Release);
    OpenForScript(file, wxString::FromUTF8(path), std::string(mode));
    js_currentfunction(J);
    js_getproperty(J, -1, "prototype");
    js_newuserdata(J, kTag, file, Finalize);
}

// --- methods ---------------------------------------------------------------------------

void File_isOpen(js_State* J)
{
    wxFFile* f = Self(J);
    js_pushboolean(J, f && f->IsOpened());
}

void PushMove(js_State* J, bool ok) { js_pushnumber(J, ok ? 1 : 0); }

void File_seek(js_State* J)
{
    wxFFile* f = Self(J);
    if (!f)
    {
        js_pushundefined(J);
        return;
    }
    if (!f->IsOpened())
    {
        js_pushnumber(J, -1);
        return;
    }
    const double offset = js_tonumber(J, 1);
    const int mode = js_isundefined(J, 2) ? 0 : Int32Arg(J, 2);
    const wxSeekMode from = mode == 1 ? wxFromCurrent : mode == 2 ? wxFromEnd : wxFromStart;
    // No seek carries a file past its end beyond what a script's file may reach
    // (a write there would make it as large, sparse or not).
    const double length = static_cast<double>(f->Length());
    const double base = from == wxFromCurrent ? static_cast<double>(f->Tell()) : from == wxFromEnd ? length : 0.0;
    const bool finite = std::isfinite(offset) && std::fabs(offset) < 9.0e18;
    if (finite && base + std::trunc(offset) > std::max(length, static_cast<double>(kScriptSeekBytes)))
    {
        ScriptLogError("File: " + wxString::Format(_("seek refused: a script's file may reach at most %lld MB"),
                                                    kScriptSeekBytes >> 20));
        PushMove(J, false);
        return;
    }
    PushMove(J, finite && f->Seek(static_cast<wxFileOffset>(std::trunc(offset)), from));
}

// The answer of a method that reports on the file: undefined for File.prototype
// itself, -1 for a closed file, else what `answer` gives of the open one.
template <class Answer>
void PushOfOpenFile(js_State* J, Answer answer)
{
    wxFFile* f = Self(J);
    if (!f)
        js_pushundefined(J);
    else if (!f->IsOpened())
        js_pushnumber(J, -1);
    else
        js_pushnumber(J, answer(*f));
}

void File_flush(js_State* J)
{
    PushOfOpenFile(J, [](wxFFile& f) { return f.Flush() ? 1.0 : 0.0; });
}

void File_tell(js_State* J)
{
    PushOfOpenFile(J, [](wxFFile& f) { return static_cast<double>(f.Tell()); });
}

void File_rewind(js_State* J)
{
    PushOfOpenFile(J, [](wxFFile& f) { return f.Seek(0, wxFromStart) ? 1.0 : 0.0; });
}

void File_eof(js_State* J)
{
    FILE* fp = OpenStream(J);
    if (!Self(J))
        js_pushundefined(J);
    else
        js_pushboolean(J, fp && feof(fp));
}

void File_size(js_State* J)
{
    PushOfOpenFile(J, [](wxFFile& f) { return static_cast<double>(f.Length()); });
}

void File_readByte(js_State* J)
{
    FILE* fp = OpenStream(J);
    if (fp)
        js_pushnumber(J, fgetc(fp));
    else
        js_pushundefined(J);
}

template <int Width>
void PushRead(js_State* J, double (*convert)(uint64_t))
{
    uint64_t bits = 0;
    if (ReadBits(J, Width, &bits))
        js_pushnumber(J, convert(bits));
    else
        js_pushundefined(J);
}

double AsUInt8(uint64_t b) { return static_cast<uint8_t>(b); }
double AsInt8(uint64_t b) { return static_cast<int8_t>(static_cast<uint8_t>(b)); }
double AsInt16(uint64_t b) { return static_cast<int16_t>(static_cast<uint16_t>(b)); }
double AsInt32(uint64_t b) { return static_cast<int32_t>(static_cast<uint32_t>(b)); }
double AsFloat(uint64_t b)
{
    const uint32_t u = static_cast<uint32_t>(b);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}
double AsDouble(uint64_t b)
{
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

void File_readChar(js_State* J) { PushRead<1>(J, AsUInt8); }
void File_readInt8(js_State* J) { PushRead<1>(J, AsInt8); }
void File_readInt16(js_State* J) { PushRead<2>(J, AsInt16); }
void File_readInt32(js_State* J) { PushRead<4>(J, AsInt32); }
void File_readFloat(js_State* J) { PushRead<4>(J, AsFloat); }
void File_readDouble(js_State* J) { PushRead<8>(J, AsDouble); }

void File_readLine(js_State* J)
{
    FILE* fp = OpenStream(J);
    if (!fp)
    {
        js_pushnull(J);
        return;
    }
    int length = js_isundefined(J, 1) ? 0 : Int32Arg(J, 1);
    if (length < 1)
        length = kDefaultLineBuffer;
    if (length > kMaxLineBuffer)
        length = kMaxLineBuffer;
    // The call's own memory: freed with the call however it ends, a heap that
    // runs out while the text is pushed included.
    std::string& buffer = ScriptCallScratch();
    buffer.assign(static_cast<size_t>(length), '\0');
    if (!fgets(&buffer[0], length, fp))
    {
        js_pushnull(J);
        return;
    }
    size_t n = std::strlen(buffer.c_str());
    if (n > 0 && buffer[n - 1] == '\n')
        buffer[--n] = '\0';
    js_pushstring(J, buffer.c_str());
}

void File_writeByte(js_State* J)
{
    const int32_t v = Int32Arg(J, 1);
    WriteBits(J, static_cast<uint32_t>(v), 1);
}

void File_writeInt16(js_State* J)
{
    const int32_t v = Int32Arg(J, 1);
    WriteBits(J, static_cast<uint32_t>(v), 2);
}

void File_writeInt32(js_State* J)
{
    const int32_t v = Int32Arg(J, 1);
    WriteBits(J, static_cast<uint32_t>(v), 4);
}

void File_writeFloat(js_State* J)
{
    const float f = static_cast<float>(js_tonumber(J, 1));
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    WriteBits(J, u, 4);
}

void File_writeDouble(js_State* J)
{
    const double d = js_tonumber(J, 1);
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    WriteBits(J, u, 8);
}

void File_writeLine(js_State* J)
{
    const char* text = js_tostring(J, 1);  // script strings are UTF-8 already
    FILE* fp = OpenStream(J);
    if (!fp)
    {
        js_pushnumber(J, 0);
        return;
    }
    const size_t n = std::strlen(text);
    const bool ok = ScriptTakeWriteBytes(n + 1) && fwrite(text, 1, n, fp) == n && fputc('\n', fp) != EOF;
    js_pushnumber(J, ok ? 1 : 0);
}

void File_close(js_State* J)
{
    wxFFile* f = Self(J);
    if (!f)
        js_pushundefined(J);
    else if (!f->IsOpened())
        js_pushnumber(J, 1);
    else
    {
        ScriptGiveFileSlot();
        js_pushnumber(J, f->Close() ? 1 : 0);
    }
}

struct FileMethod
{
    const char* name;
    const char* fullName;
    js_CFunction function;
    int length;
};

#define FILE_METHOD(name, length) {#name, "File.prototype." #name, File_##name, length}
// In registration order.
const FileMethod kMethods[] = {
    FILE_METHOD(isOpen, 0),     FILE_METHOD(seek, 2),        FILE_METHOD(flush, 0),
    FILE_METHOD(tell, 0),       FILE_METHOD(rewind, 0),      FILE_METHOD(eof, 0),
    FILE_METHOD(size, 0),       FILE_METHOD(readByte, 0),    FILE_METHOD(readChar, 0),
    FILE_METHOD(readInt8, 0),   FILE_METHOD(readInt16, 0),   FILE_METHOD(readInt32, 0),
    FILE_METHOD(readFloat, 0),  FILE_METHOD(readDouble, 0),  FILE_METHOD(readLine, 1),
    {"writeByte", "File.prototype.writeByte", File_writeByte, 1},
    {"writeChar", "File.prototype.writeChar", File_writeByte, 1},
    {"writeInt8", "File.prototype.writeInt8", File_writeByte, 1},
    FILE_METHOD(writeInt16, 1), FILE_METHOD(writeInt32, 1),  FILE_METHOD(writeFloat, 1),
    FILE_METHOD(writeDouble, 1), FILE_METHOD(writeLine, 1),  FILE_METHOD(close, 0),
};
#undef FILE_METHOD
static_assert(sizeof(kMethods) / sizeof(kMethods[0]) == 24, "File has 24 methods");

// Guarded as Sim's functions: nothing of a file once the script was abandoned.
void File_guardedNew(js_State* J) { ScriptGuarded(J, File_new, "ss"); }
} // namespace

void RegisterFileObject(js_State* J)
{
    js_getglobal(J, "Object");
    js_getproperty(J, -1, "prototype");
    js_newuserdata(J, kTag, nullptr, nullptr);
    for (const FileMethod& m : kMethods)
    {
        ScriptNewGuardedFunction(J, m.function, m.fullName, m.length, m.function == File_writeLine ? "s" : "nn");
        js_defproperty(J, -2, m.name, JS_DONTENUM);
    }
    js_newcconstructor(J, File_guardedNew, File_guardedNew, "File", 1);
    js_defglobal(J, "File", JS_DONTENUM);
    js_pop(J, 1);
}
