/*
 * Builds local time stamps and appends stamped messages to a dated text file, whose path is put
 * together from the stored folder at each write.
 */
#include "utils/dvActivityLog.h"

#include <cstdio>
#include <ctime>

namespace
{
std::string& Folder()
{
    // A local static is built at first use, so callers during program start-up find a constructed
    // string.
    static std::string folder;
    return folder;
}
} // namespace

void SetActivityLogFolder(const std::string& folder) { Folder() = folder; }

std::string GetDateTimeText(const std::string& selector)
{
    const char* format = selector == "now" ? "%Y-%m-%d %X" : selector == "date" ? "%Y-%m-%d" : nullptr;
    if (!format)
        return std::string();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        return std::string();
    char buffer[80];
    // strftime returns 0 when the text does not fit, which gives an empty result.
    const size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

void WriteActivityLog(const std::string& message)
{
    const std::string path = Folder() + "/at_log" + GetDateTimeText("date") + ".txt";
    const std::string stamp = GetDateTimeText("now");
    if (std::FILE* f = std::fopen(path.c_str(), "a"))
    {
        std::fprintf(f, "%s\t%s\n", stamp.c_str(), message.c_str());
        std::fclose(f);
    }
}
