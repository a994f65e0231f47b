/*
 * Gives solid kinds and durations their display text, and reads numbers and narrow text according
 * to the locale. The number readers share one stored decimal separator: it is read from the
 * environment's locale once, on request at start-up or on first use, and kept in a static object
 * guarded by a mutex and an atomic flag. They first rewrite the decimal mark in a copy of the
 * text, then leave the parsing to the C library, which follows the current locale instead.
 */
#include "math/value_helpers.h"

#include <wx/intl.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <locale.h>
#include <atomic>
#include <mutex>
#include <new>

namespace {

// Counts kind 0 too, which has no case in GetSolidTypeName and shows as "Unknown"; a new kind
// needs both a case there and a higher count here.
constexpr int kSolidTypeCount = 10;
constexpr size_t kSeparatorSize = 10;

// The system decimal separator; written by InitDecimalSeparator (at start-up,
// before other threads run) and read afterwards.
struct DecimalSeparator
{
    std::mutex lock;
    char text[kSeparatorSize] = ".";
    std::atomic<bool> read{false}; // set after text; readers that see it skip the lock
};

// The local static is built on first use, so the separator can be asked for even during the
// start-up of other static objects.
DecimalSeparator& Separator()
{
    static DecimalSeparator separator;
    return separator;
}

// The first character of the environment locale's decimal mark, as multibyte text.
// The environment (LC_ALL, LC_NUMERIC, LANG) is what this system calls the
// default locale; the process locale may still be "C" at this point.
void ReadSystemSeparator(char* out)
{
    // This default stays in place if the locale cannot be opened, has no mark, or has one too long
    // for the buffer.
    std::strcpy(out, ".");
    // LC_CTYPE is needed besides LC_NUMERIC because mbrlen below decodes the mark in that locale's
    // encoding.
    locale_t system = newlocale(LC_NUMERIC_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (system == static_cast<locale_t>(0))
        return;
    const char* mark = nl_langinfo_l(RADIXCHAR, system);
    if (mark && *mark)
    {
        // Keep one whole character of the locale's own encoding.
        const locale_t previous = uselocale(system);
        std::mbstate_t state{};
        size_t n = std::mbrlen(mark, std::strlen(mark), &state);
        // uselocale changes the calling thread only, and the earlier locale must be back before
        // system is freed.
        uselocale(previous);
        // A mark that cannot be decoded is cut to its first byte.
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0)
            n = 1;
        if (n < kSeparatorSize)
        {
            std::memcpy(out, mark, n);
            out[n] = '\0';
        }
    }
    // mark points into the locale's own data, so it is copied out before this call.
    freelocale(system);
}

char SeparatorChar()
{
    return GetDecimalSeparator()[0];
}

} // namespace

wxString GetSolidTypeName(int kind)
{
    switch (kind)
    {
    case 1: return _("Cube");
    case 2: return _("Box");
    case 3: return _("Cylinder");
    case 4: return _("Sphere");
    case 5: return _("Ellipsoid");
    case 6: return _("Capsule");
    case 7: return _("Mesh File");
    case 8: return _("Convex Shape");
    case 9: return _("Compound Shape");
    default: return _("Unknown");
    }
}

int GetSolidTypeCount()
{
    return kSolidTypeCount;
}

wxString FormatDuration(double seconds)
{
    // x holds what is left after each unit is taken out: 3725.5 gives h = 1, then 125.5 gives m =
    // 2, then 5.5 gives s = 5. Fractions are cut, not rounded; 75.25 reads "1 mn 15 s 25".
    double x = seconds;
    int h = 0;
    if (x / 3600.0 >= 1.0)
    {
        h = static_cast<int>(x / 3600.0);
        x -= 3600.0 * h;
    }
    int m = 0;
    if (x / 60.0 >= 1.0)
    {
        m = static_cast<int>(x / 60.0);
        x -= 60.0 * m;
    }
    const int s = static_cast<int>(x);
    const int c = static_cast<int>((x - s) * 100.0);
    if (h != 0)
        return wxString::Format(_("%d h %d m %d s"), h, m, s);
    if (m != 0)
        return wxString::Format(_("%d mn %d s %d"), m, s, c);
    return wxString::Format("%.3f s", x);
}

// Rewrites the text even if it was read before. Readers that see the flag set skip the lock, so
// this must not run while other threads use the separator.
void InitDecimalSeparator()
{
    DecimalSeparator& separator = Separator();
    std::lock_guard<std::mutex> guard(separator.lock);
    ReadSystemSeparator(separator.text);
    separator.read.store(true, std::memory_order_release);
}

const char* GetDecimalSeparator()
{
    DecimalSeparator& separator = Separator();
    if (separator.read.load(std::memory_order_acquire))
        return separator.text;
    std::lock_guard<std::mutex> guard(separator.lock);
    // Another thread may have filled the text while this one waited for the lock. The relaxed load
    // is enough here because the mutex already orders it.
    if (!separator.read.load(std::memory_order_relaxed))
    {
        ReadSystemSeparator(separator.text);
        separator.read.store(true, std::memory_order_release);
    }
    return separator.text;
}

double LocaleStringToDouble(const wxString& text, double defaultValue)
{
    const char mark = SeparatorChar();
    wxString local = text;
    if (mark == ',')
        local.Replace(wxS("."), wxS(","));
    else if (mark == '.')
        local.Replace(wxS(","), wxS("."));
    const wxScopedCharBuffer narrow = local.mb_str();
    const char* begin = narrow.data();
    if (!begin || !*begin)
        return defaultValue;
    char* end = nullptr;
    // strtod sets errno only on an error, so an old ERANGE would otherwise reject a good number.
    errno = 0;
    const double value = std::strtod(begin, &end);
    // With ',' as separator "1.5" becomes "1,5"; if the current locale expects '.', strtod stops
    // at the comma and the default is returned.
    if (end == begin || *end != '\0' || errno == ERANGE)
        return defaultValue;
    return value;
}

float LocaleAtof(const char* text)
{
    if (!text)
        return 0.0f;
    const char mark = SeparatorChar();
    std::string local(text);
    for (char& c : local)
        if (c == '.')
            c = mark;
    return static_cast<float>(std::atof(local.c_str()));
}

std::wstring NarrowToWide(const char* text)
{
    if (!text)
        return std::wstring();
    std::mbstate_t state{};
    const char* probe = text;
    // With a null target this pass only counts the wide characters, without the terminator, and
    // finds invalid input before memory is taken.
    const size_t length = std::mbsrtowcs(nullptr, &probe, 0, &state);
    if (length == static_cast<size_t>(-1))
    {
        std::printf("Couldn't convert string\n");
        return std::wstring();
    }
    std::wstring wide;
    try
    {
        wide.resize(length + 1);
    }
    catch (const std::bad_alloc&)
    {
        std::printf("Memory allocation failure.\n");
        return std::wstring();
    }
    state = std::mbstate_t{};
    const char* source = text;
    // The extra place lets the terminator be written too; the returned count leaves it out, so the
    // resize below drops it.
    const size_t converted = std::mbsrtowcs(&wide[0], &source, length + 1, &state);
    if (converted == static_cast<size_t>(-1))
    {
        std::printf("Couldn't convert string\n");
        return std::wstring();
    }
    wide.resize(converted);
    return wide;
}

std::wstring NarrowToWide(const std::string& text)
{
    return NarrowToWide(text.c_str());
}
