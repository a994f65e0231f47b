/*
 * Plays back a recorded motion as a kinematic geometry and moves its rows between text files,
 * memory and model nodes. A load streams the file through a row reader into separate columns and
 * swaps them in only after the read succeeded; a GEO node fills the same columns row by row. For a
 * step, GoToFrame replays a recorded frame if there is one, and otherwise searches the time column
 * and interpolates between the two rows found. The eight column vectors run in parallel and
 * m_ordered tells the search whether it may bisect, so code that changes the rows has to keep both
 * right.
 */
#include "objects/dvDataGeometry.h"

#include <algorithm>
#include <clocale>
#include <functional>
#include <cmath>
#include <iostream>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "objects/data_rows.h"
#include "objects/dvFileUtil.h"
#include "objects/dvNodeIO.h"
#include "objects/dvObjectLog.h"
#include "objects/dvValueLimits.h"
#include "platform/file_limits.h"

namespace
{
// A file full of bad lines reports this many, then a count of the rest.
constexpr int kMaxReportedLines = 10;
const char* const kLoadOperation = "TDataGeometry::LoadData";

// The file within the data-file size limit, handed to `take` block by block; false for
// a missing, empty or unreadable file, with a message naming a file that is too large.
bool ReadDataFile(const wxString& path, const std::function<void(const char*, size_t)>& take)
{
    if (path.empty() || !wxFileName::FileExists(path))
        return false;
    std::string error;
    const std::string native(path.fn_str());
    uint64_t size = 0;
    // Looks at the size ahead of the read only to word the message. A file whose size cannot be
    // taken here goes on to ReadFileInBlocks, which gets the same limit and whose failure is
    // returned without a message.
    if (file_limits::RegularFileSize(native, size) && size > file_limits::kDataFileBytes)
    {
        wxLogError("%s", wxString::FromUTF8(file_limits::CheckFileSize(native, file_limits::kDataFileBytes)));
        return false;
    }
    // Bytes are counted on their way to `take`, because a read that succeeds without delivering
    // anything, as for an empty file, must still give false.
    uint64_t read = 0;
    const auto count = [&](const char* bytes, size_t n) {
        read += n;
        take(bytes, n);
    };
    return file_limits::ReadFileInBlocks(native, file_limits::kDataFileBytes, count, error) && read > 0;
}

bool ReadDataFile(const wxString& path, std::string& text)
{
    // Emptied first, so that a failed read leaves at most its own first blocks here and nothing of
    // an earlier file.
    text.clear();
    return ReadDataFile(path, [&](const char* bytes, size_t n) { text.append(bytes, n); });
}

// Collects the reports of one load and warns of at most kMaxReportedLines of them,
// in the message view as the model reader warns of a refused DATA_FRAME value, once
// the file is read: a file that fails on the way is not reported line by line.
class LineReporter
{
public:
    explicit LineReporter(const wxString& path) : m_path(path) {}
    void Report(size_t line, const wxString& what)
    {
        // The count goes on past the limit while the texts stop at ten: 25 bad lines leave ten
        // stored texts and "15 more lines" from Warn. `line` counts from 0 and is shown from 1.
        if (++m_count <= kMaxReportedLines)
            m_lines.push_back(wxString::Format(_("Invalid data in %s at line %zu: %s; the row is skipped"), m_path,
                                               line + 1, what));
    }
    void Warn() const
    {
        for (const wxString& text : m_lines)
            DV_LOG_WARNING(kLoadOperation, text);
        if (m_count > kMaxReportedLines)
            DV_LOG_WARNING(kLoadOperation, wxString::Format(_("%d more lines skipped in data file %s"),
                                                            m_count - kMaxReportedLines, m_path));
    }

private:
    wxString m_path;
    std::vector<wxString> m_lines;
    int m_count = 0;
};

// Room for the rows of a file, guessed from its first block: as many again per block as
// it holds lines, at most one per 16 bytes (the shortest row). A guess short of it is
// grown like any vector; one far beyond it is given back when the file is read.
size_t GuessRows(const char* bytes, size_t n, uint64_t fileBytes)
{
    // n is a divisor below.
    if (n == 0)
        return 0;
    const double lines = static_cast<double>(std::count(bytes, bytes + n, '\n'));
    // Scales the line count of the block to the whole file, with 2 % and 16 rows to spare. A block
    // of 65536 bytes with 1000 line ends in a file of 655360 bytes gives 1000 * 10 * 1.02 + 16 =
    // 10216 rows, below the cap of 655360 / 16 + 1 = 40961. A file size of 0 is capped at 1 row.
    const double guess = lines * static_cast<double>(fileBytes) / static_cast<double>(n) * 1.02 + 16.0;
    return static_cast<size_t>(std::min(guess, static_cast<double>(fileBytes / 16 + 1)));
}
} // namespace

// ---------------------------------------------------------------------------
// The data-file format

wxChar GetDataFileSeparator(const wxString& path)
{
    // GetExt leaves out the dot, hence the bare names below. "run.CSV" matches neither of them and
    // is read with a TAB.
    const wxString ext = wxFileName(path).GetExt();
    if (ext == "csv")
        return ';';
    if (ext == "prn")
        return ' ';
    return '\t';
}

std::vector<wxString> SplitDataLine(const wxString& line, wxChar separator)
{
    // The fields come back as views, so this UTF-8 copy has to live until the loop has made
    // strings of them.
    const std::string narrow(line.utf8_str());
    std::vector<wxString> fields;
    for (std::string_view f : SplitDataFields(narrow, static_cast<char>(separator)))
        fields.push_back(wxString::FromUTF8(f.data(), f.size()));
    return fields;
}

bool ParseDataNumber(const wxString& field, double* value)
{
    const std::string narrow(field.utf8_str());
    return ParseDataField(narrow, value);
}

// Holds the whole text in memory, where LoadData goes block by block, and changes no geometry. A
// missing, empty or unreadable file gives false before anything is printed here.
bool CheckDataFile(const wxString& path)
{
    std::string text;
    if (!ReadDataFile(path, text))
        return false;
    // n receives the field count of the first line, bad the index of the offending line counted
    // from 0. The console shows that index as it is and the warning adds 1, so one line is 4 in
    // the first and 5 in the second.
    size_t n = 0, bad = 0;
    const bool ok = CheckDataRows(text, static_cast<char>(GetDataFileSeparator(path)), &n, &bad);
    std::cout << "scanning data #" << n << "  " << path << std::endl;
    if (n != kDataRowFields)
    {
        std::cout << "Invalid data format" << std::endl;
        DV_LOG_WARNING("CheckDataFile", wxString::Format(_("Invalid data file %s: line 1 holds %zu fields "
                                                           "instead of 8"),
                                                         path, n));
        return false;
    }
    if (!ok)
    {
        std::cout << "Invalid data @line " << bad << std::endl;
        DV_LOG_WARNING("CheckDataFile", wxString::Format(_("Invalid data file %s: line %zu does not hold 8 "
                                                           "fields"),
                                                         path, bad + 1));
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Construction

TDataGeometry::TDataGeometry() : TUserGeometry(), m_ordered(true)
{
    InitData();
    Reset();
}

TDataGeometry::TDataGeometry(const TDataGeometry* source) : TUserGeometry(source), m_ordered(true)
{
    InitData();
    if (source)
    {
        // InitData sets a cube of zero mass, so the source's shape has to be taken after it.
        TakeShapeOf(source);
        TIME = source->TIME;
        X = source->X;
        Y = source->Y;
        Z = source->Z;
        QW = source->QW;
        QX = source->QX;
        QY = source->QY;
        QZ = source->QZ;
        m_ordered = source->m_ordered;
        m_aliasName = source->m_aliasName;
    }
    // Places the copy by its rows, which were still empty when InitData ran its own Reset.
    Reset();
}

TDataGeometry::TDataGeometry(const double* position, const double* angles, const double* size)
    : TUserGeometry(position, angles, size), m_ordered(true)
{
    InitData();
    Reset();
}

TDataGeometry::TDataGeometry(XmlNode node) : TUserGeometry(), m_ordered(true)
{
    InitData();
    Reset();
    // The result is not passed on: a geometry whose data file cannot be read still exists, with
    // its reference and without rows.
    FromFile(node);
}

TDataGeometry::TDataGeometry(const t_shape_copy& record) : TUserGeometry(), m_ordered(true)
{
    InitData();
    TakeRecordPose(record);
}

TDataGeometry::~TDataGeometry() { ClearData(); }

void TDataGeometry::InitData()
{
    SetPosition(0.0, 0.0, 0.0);
    SetRotation(0.0, 0.0, 0.0);
    m_trajectory.Clear();
    m_geoType = GEO_TYPE_DATA;
    m_shapeType = SHAPE_CUBE;
    m_mass = 0.0;
    // Only the three principal moments become 0; the products of inertia are handed back as they
    // stand.
    TGeometry::SetInertia(0.0, 0.0, 0.0, m_inertia[3], m_inertia[4], m_inertia[5]);
    for (wxString& f : m_formula)
        f.clear();
    ApplySaveTrajectorySetting();
    Reset();
}

void TDataGeometry::ClearData()
{
    for (std::vector<double>* c : {&TIME, &X, &Y, &Z, &QW, &QX, &QY, &QZ})
        c->clear();
    // No rows count as ordered. AddRow only ever turns the flag off.
    m_ordered = true;
}

void TDataGeometry::AddRow(double time, double x, double y, double z, double qw, double qx,
                           double qy, double qz)
{
    // Compared before the push. Equal times keep the order, since bisecting needs only times that
    // never decrease. Times 0, 2, 1 turn the flag off at the third row, and a later 3 does not
    // turn it on again.
    if (!TIME.empty() && time < TIME.back())
        m_ordered = false;
    TIME.push_back(time);
    X.push_back(x);
    Y.push_back(y);
    Z.push_back(z);
    QW.push_back(qw);
    QX.push_back(qx);
    QY.push_back(qy);
    QZ.push_back(qz);
}

void TDataGeometry::UpdateOrdered()
{
    m_ordered = std::is_sorted(TIME.begin(), TIME.end());
}

size_t TDataGeometry::GetFrameCount() const { return TIME.size(); }

// A row out of range gives 0.0, which is also a valid time; compare with GetFrameCount to tell
// them apart.
double TDataGeometry::GetRowTime(size_t row) const { return row < TIME.size() ? TIME[row] : 0.0; }

// ---------------------------------------------------------------------------
// Loading

bool TDataGeometry::SetDataFile(const wxString& path)
{
    if (path.empty() || !wxFileName::FileExists(path))
        return false;
    return LoadData(path);
}

bool TDataGeometry::LoadData(const wxString& path)
{
    const char separator = static_cast<char>(GetDataFileSeparator(path));
    LineReporter report(path);
    // Read block by block into columns of their own, rows of strictly increasing time:
    // the file is never held whole, and one that cannot be read leaves the rows as they were.
    std::vector<double> columns[kDataRowFields];
    DataRowReader reader(
        separator,
        [&](const DataRow& v) {
            // The columns follow the field order of DataRow, and the array `mine` below has to
            // list the members in the same order, or values land in the wrong one.
            for (size_t f = 0; f < kDataRowFields; ++f)
                columns[f].push_back(v[f]);
        },
        [&](size_t line, const std::string& what) { report.Report(line, wxString::FromUTF8(what)); });
    uint64_t fileBytes = 0;
    // Not checked, because the size only steers the reservation.
    file_limits::RegularFileSize(std::string(path.fn_str()), fileBytes);
    bool first = true;
    const bool read = ReadDataFile(path, [&](const char* bytes, size_t n) {
        // Reserving waits for the first block, since GuessRows needs a sample of the line length.
        if (first)
        {
            first = false;
            const size_t rows = GuessRows(bytes, n, fileBytes);
            for (std::vector<double>& c : columns)
                c.reserve(rows);
        }
        reader.Feed(std::string_view(bytes, n));
    });
    // Nothing of the object has changed yet, so this return keeps rows, order flag and source
    // name. The collected line reports are dropped.
    if (!read)
        return false;
    // Ends the input before the columns are taken, since a row may still arrive through the
    // callback here.
    reader.Finish();
    ClearData();
    m_aliasName = path;
    std::vector<double>* const mine[kDataRowFields] = {&TIME, &X, &Y, &Z, &QW, &QX, &QY, &QZ};
    for (size_t f = 0; f < kDataRowFields; ++f)
    {
        // Gives back a reservation that was far too high: in room for 40961 rows, 1000 rows are
        // asked to shrink and 30000 stay as they are.
        if (columns[f].size() < columns[f].capacity() / 2)
            columns[f].shrink_to_fit();
        mine[f]->swap(columns[f]);
    }
    report.Warn();
    std::cout << "Data loaded : " << TIME.size() << " frames" << std::endl;
    // Starts over at the new rows' pose for time 0. The true below says that the file was read,
    // not that it held rows: GetFrameCount may be 0.
    Reset();
    return true;
}

// ---------------------------------------------------------------------------
// Playback

bool TDataGeometry::FindFrames(double time, size_t* first, size_t* second) const
{
    const size_t n = TIME.size();
    if (n == 0 || !first || !second)
        return false;
    // A step time that misses its row by rounding still counts as being on it and takes that row's
    // pose without interpolation.
    const auto equal = [](double a, double b) { return std::fabs(a - b) < kSameTime; };
    const double t0 = TIME.front(), tn = TIME.back();
    if (time < t0 || equal(time, t0))
    {
        *first = *second = 0;
        return true;
    }
    if (time > tn || equal(time, tn))
    {
        *first = *second = n - 1;
        return true;
    }
    // Row 0 is settled above, so the search starts at 1 and k - 1 is a valid index.
    size_t k = 1;
    // With times 0, 1, 2, a time of 1.5 finds the first entry above 1.499999, row 2, and gives (1,
    // 2). A time of 1.0 finds row 1, since 1.0 exceeds 0.999999, and gives (1, 1).
    if (m_ordered)
    {
        // The first row from 1 on that equals the time or exceeds it is the first whose
        // time exceeds time - kSameTime.
        k = static_cast<size_t>(
            std::upper_bound(TIME.begin() + 1, TIME.end(), time - kSameTime) - TIME.begin());
    }
    else
        while (k < n && !equal(TIME[k], time) && !(TIME[k] > time))
            ++k;
    // A NaN time fails every comparison above and leaves both searches at k = n, which would index
    // past the end; it rests at the last row.
    if (k >= n)
    {
        *first = *second = n - 1;
        return true;
    }
    if (equal(TIME[k], time))
        *first = *second = k;
    else
    {
        *first = k - 1;
        *second = k;
    }
    return true;
}

bool TDataGeometry::GetPoseAtTime(double time, double& x, double& y, double& z, double& qw,
                                  double& qx, double& qy, double& qz) const
{
    size_t i = 0, j = 0;
    if (!FindFrames(time, &i, &j))
        return false;
    // A single row is handed out as stored, its quaternion not normalised.
    if (i >= j)
    {
        x = X[i];
        y = Y[i];
        z = Z[i];
        qw = QW[i];
        qx = QX[i];
        qy = QY[i];
        qz = QZ[i];
        return true;
    }
    // Rows at 2.0 and 4.0 asked at 2.5 give f = 0.25. For finite times FindFrames returns two
    // different rows only when TIME[i] < time < TIME[j], so the divisor is positive and f lies
    // between 0 and 1.
    const double f = (time - TIME[i]) / (TIME[j] - TIME[i]);
    x = X[i] + (X[j] - X[i]) * f;
    y = Y[i] + (Y[j] - Y[i]) * f;
    z = Z[i] + (Z[j] - Z[i]) * f;
    t_quaternion a(QW[i], QX[i], QY[i], QZ[i]); // normalised
    const t_quaternion b(QW[j], QX[j], QY[j], QZ[j]);
    a.Slerp(b, f);
    qw = a.GetW();
    qx = a.GetX();
    qy = a.GetY();
    qz = a.GetZ();
    return true;
}

bool TDataGeometry::GoToFrame(double time, int frame)
{
    if (HasRecordedFrame(frame))
        return TakeRecordedFrame(frame);
    double p[3], q[4];
    if (!GetPoseAtTime(time, p[0], p[1], p[2], q[0], q[1], q[2], q[3]))
        return false;
    return TakeSourcePose(time, frame, p, q);
}

int TDataGeometry::Step(double time, int frame) { return GoToFrame(time, frame) ? 1 : 0; }

bool TDataGeometry::PoseAhead(double time, int frame, double* position, double* wxyz) const
{
    // GoToFrame would replay this frame instead of using the rows, so no pose is foretold from
    // them.
    if (HasRecordedFrame(frame))
        return false;
    double q[4];
    // `position` may already be overwritten when this returns false, while wxyz is written only on
    // success; the result has to be looked at first.
    if (!GetPoseAtTime(time, position[0], position[1], position[2], q[0], q[1], q[2], q[3]) ||
        !value_limits::AllWithin(position, 3, value_limits::kMaxPosition) ||
        !value_limits::AllWithin(q, 4, value_limits::kMaxQuaternion))
        return false;
    t_quaternion(q).GetArray(wxyz); // normalised, as the pose the step takes
    return true;
}

void TDataGeometry::Reset()
{
    ClearMotion();
    // Without rows this fails and the pose stays as ClearMotion left it.
    GoToFrame(0.0, 0);
    if (m_saveTrajectory)
        ResetTrajectory();
}

// ---------------------------------------------------------------------------
// The GEO node

bool TDataGeometry::FromFile(XmlNode node)
{
    if (!TUserGeometry::FromFile(node))
        return false;
    if (ReadIntAttr(node, "GEO_TYPE", 0) != GEO_TYPE_DATA)
        return false;
    m_aliasName = ReadTextAttr(node, "DATA_NAME");
    // Rows in the node win over the file named by DATA_NAME, which is then not opened; later
    // changes of that file go unseen.
    if (node.GetChildCount("DATA_FRAME") > 0)
    {
        ClearData();
        for (XmlNode row : node.Children())
        {
            if (!XmlNamesEqual(row.GetName(), "DATA_FRAME"))
                continue;
            // A row without quaternion keys gets (1, 0, 0, 0), no rotation. Unlike rows from a
            // file, these are neither dropped nor sorted when their times run backwards.
            AddRow(ReadDoubleAttr(row, "TIME", 0.0), ReadDoubleAttr(row, "X", 0.0),
                   ReadDoubleAttr(row, "Y", 0.0), ReadDoubleAttr(row, "Z", 0.0),
                   ReadDoubleAttr(row, "QW", 1.0), ReadDoubleAttr(row, "QX", 0.0),
                   ReadDoubleAttr(row, "QY", 0.0), ReadDoubleAttr(row, "QZ", 0.0));
        }
        UpdateOrdered();
        Reset();
        return true;
    }
    // An empty name gives false without a warning, as there is no reference to report.
    if (SetDataFile(m_aliasName) || m_aliasName.empty())
        return !m_aliasName.empty();
    // As a missing mesh is: the geometry keeps its reference for the next save.
    wxString why = DescribeUnreadableFile(m_aliasName);
    if (why.empty())
        why = _("it holds no data rows");
    DV_LOG_WARNING(kLoadOperation, wxString::Format(_("Data geometry \"%s\" at line %d: data file \"%s\": %s. It "
                                                      "keeps its reference and does not move"),
                                                    GetName(), node.GetLine(), m_aliasName, why));
    return false;
}

bool TDataGeometry::ToFile(XmlNode node, bool snapshot)
{
    if (!TUserGeometry::ToFile(node, snapshot))
        return false;
    WriteTextAttr(node, "DATA_NAME", m_aliasName);
    // With fewer than two rows only the name is stored, and FromFile then goes to the file.
    if (TIME.size() >= 2)
        for (size_t i = 0; i < TIME.size(); ++i)
        {
            XmlNode row = node.AddChild("DATA_FRAME");
            WriteDoubleAttr(row, "TIME", TIME[i]);
            WriteDoubleAttr(row, "X", X[i]);
            WriteDoubleAttr(row, "Y", Y[i]);
            WriteDoubleAttr(row, "Z", Z[i]);
            WriteDoubleAttr(row, "QW", QW[i]);
            WriteDoubleAttr(row, "Qx", QX[i]);
            WriteDoubleAttr(row, "Qy", QY[i]);
            WriteDoubleAttr(row, "Qz", QZ[i]);
        }
    return true;
}

wxString TDataGeometry::GetTypeName() const { return "Data Geo"; }
