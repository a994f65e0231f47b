// fuzz-sources: objects/data_rows.cpp
// libFuzzer target for the rows of a motion data file (the data-driven geometry):
// the first input byte picks the separator (TAB, ';' or blank) and where the file is
// split in two pieces, the rest is the file. Rows come out with strictly increasing,
// finite-or-checked times, every skipped line is reported inside the file's lines, and
// the file read in two pieces gives the same rows and reports.
#include "objects/data_rows.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "data rows: %s\n", what);
    std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char separators[] = {'\t', ';', ' '};
    const char separator = separators[data[0] % 3];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t lines = SplitDataText(text).size();
    size_t reported = 0;
    const std::vector<DataRow> rows = ParseDataRows(text, separator, [&](size_t line, const std::string& what) {
        if (line >= lines || what.empty())
            Fail("a report outside the lines or without a reason");
        ++reported;
    });
    if (rows.size() + reported > lines)
        Fail("more rows and reports than lines");
    for (size_t i = 1; i < rows.size(); ++i)
        if (!(rows[i][0] > rows[i - 1][0]))
            Fail("times not increasing");
    // Read in two pieces, split where the first byte says: the same rows and reports.
    const size_t cut = data[0] % (text.size() + 1);
    std::vector<DataRow> pieces;
    size_t piecesReported = 0;
    DataRowReader reader(separator, [&](const DataRow& v) { pieces.push_back(v); },
                         [&](size_t, const std::string&) { ++piecesReported; });
    reader.Feed(text.substr(0, cut));
    reader.Feed(text.substr(cut));
    reader.Finish();
    if (pieces.size() != rows.size() || piecesReported != reported)
        Fail("rows read in pieces differ from the rows read whole");
    for (size_t i = 0; i < rows.size(); ++i)
        if (std::memcmp(pieces[i].data(), rows[i].data(), sizeof(DataRow)) != 0)
            Fail("a row read in pieces differs from the row read whole");
    size_t first = 0, bad = 0;
    if (CheckDataRows(text, separator, &first, &bad) && first != kDataRowFields)
        Fail("accepted a file whose first line is not a row");
    return 0;
}
