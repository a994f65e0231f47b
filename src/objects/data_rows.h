// The rows of a motion data file (time, x, y, z, qw, qx, qy, qz per line) read from
// the file's bytes, free of toolkit types so that they also build alone for
// fuzzing. TDataGeometry (objects/dvDataGeometry.h) reads files through these.
// Lines end at LF, CR LF or CR; a UTF-8 byte-order mark is skipped.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kDataRowFields = 8;
using DataRow = std::array<double, kDataRowFields>;

// The lines of a text, without their line ends (no empty line after a last line end).
std::vector<std::string_view> SplitDataText(std::string_view text);
// One line split into fields: ';' keeps empty fields (trailing separators dropped);
// any other separator splits at runs of it.
std::vector<std::string_view> SplitDataFields(std::string_view line, char separator);
// One field, trimmed, read whole as a finite number ('.' always; ',' too while the
// current locale's decimal separator is ','); false when it is not one ("nan" and
// "inf" included: a pose row must never carry them into the model).
bool ParseDataField(std::string_view field, double* value);

// The rows of a data file: blank lines are passed over, a first line whose time is
// not a number is a header, and every other line that is not a row of strictly
// increasing time is skipped and reported (0-based line, reason).
using DataLineReport = std::function<void(size_t line, const std::string& what)>;
std::vector<DataRow> ParseDataRows(std::string_view text, char separator, const DataLineReport& report);
// The same rows read from a text that comes in pieces (a file read block by block),
// each handed to `take` as it is read: Feed the pieces, split anywhere, then Finish.
using DataRowSink = std::function<void(const DataRow& row)>;
class DataRowReader
{
public:
    DataRowReader(char separator, DataRowSink take, DataLineReport report);
    void Feed(std::string_view piece);
    // Reads the last line, which needs no line end.
    void Finish();

private:
    void Run(bool atEnd);
    void Line(std::string_view line);
    void Accept(const DataRow& row);

    char m_separator;
    bool m_quick;
    DataRowSink m_take;
    DataLineReport m_report;
    std::string m_held;     // the text of the lines not read yet
    size_t m_unended = 0;   // how much of the first of them is known to hold no line end
    size_t m_line = 0;
    double m_last = -1.0;
    bool m_first = true;
};

// The check before a data file is accepted: at least one line, and every line
// splits into exactly eight fields. `firstFields` gets the first line's count,
// `badLine` the first line that does not split so (when the first one does).
bool CheckDataRows(std::string_view text, char separator, size_t* firstFields, size_t* badLine);
