#include "objects/dvDataGeometry.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <iostream>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/textfile.h>
#include <wx/tokenzr.h>

#include "math/num_text.h"
#include "objects/dvNodeIO.h"

namespace
{
constexpr size_t kRowFields = 8;
// A file full of bad lines reports this many, then a count of the rest.
constexpr int kMaxReportedLines = 10;
// The value the loader gives a field that is not a number. Such a row is refused by
// the field's own check: -1 is also a valid value (qw = -1 is the identity rotation).
constexpr double kNotANumber = -1.0;

bool OpenDataFile(const wxString& path, wxTextFile& file)
{
    if (path.empty() || !wxFileName::FileExists(path))
        return false;
    wxLogNull quiet; // an unreadable file is an answer, not a message box
    return file.Open(path) && file.GetLineCount() > 0;
}

// Collects the reports of one load and prints at most kMaxReportedLines of them.
class LineReporter
{
public:
    explicit LineReporter(const wxString& path) : m_path(path) {}
    ~LineReporter()
    {
        if (m_count > kMaxReportedLines)
            std::cout << (m_count - kMaxReportedLines) << " more lines skipped in " << m_path
                      << std::endl;
    }
    void Report(size_t line, const wxString& what)
    {
        if (++m_count <= kMaxReportedLines)
            std::cout << "Invalid data in " << m_path << " at line " << (line + 1) << ": "
                      << what << std::endl;
    }

private:
    wxString m_path;
    int m_count = 0;
};
} // namespace

// ---------------------------------------------------------------------------
// The data-file format

wxChar GetDataFileSeparator(const wxString& path)
{
    const wxString ext = wxFileName(path).GetExt();
    if (ext == "csv")
        return ';';
    if (ext == "prn")
        return ' ';
    return '\t';
}

std::vector<wxString> SplitDataLine(const wxString& line, wxChar separator)
{
    std::vector<wxString> fields;
    if (separator == ';')
    {
        wxString text = line;
        while (!text.empty() && text.Last() == ';')
            text.RemoveLast();
        if (text.empty())
            return fields;
        size_t start = 0;
        for (;;)
        {
            const size_t at = text.find(';', start);
            fields.push_back(text.substr(start, at == wxString::npos ? wxString::npos : at - start));
            if (at == wxString::npos)
                break;
            start = at + 1;
        }
        return fields;
    }
    wxStringTokenizer tokens(line, wxString(separator), wxTOKEN_STRTOK);
    while (tokens.HasMoreTokens())
        fields.push_back(tokens.GetNextToken());
    return fields;
}

bool ParseDataNumber(const wxString& field, double* value)
{
    wxString text = field;
    text.Trim(true).Trim(false);
    if (text.empty())
        return false;
    const std::string narrow(text.utf8_str());
    if (ReadDoubleCString(narrow.c_str(), value))
        return true;
    // The current locale's decimal comma is accepted too, explicitly.
    const lconv* conv = std::localeconv();
    if (conv && conv->decimal_point && std::string(conv->decimal_point) == "," &&
        narrow.find(',') != std::string::npos && narrow.find('.') == std::string::npos)
    {
        std::string dotted = narrow;
        std::replace(dotted.begin(), dotted.end(), ',', '.');
        return ReadDoubleCString(dotted.c_str(), value);
    }
    return false;
}

bool CheckDataFile(const wxString& path)
{
    wxTextFile file;
    if (!OpenDataFile(path, file))
        return false;
    const wxChar separator = GetDataFileSeparator(path);
    const size_t n = SplitDataLine(file.GetLine(0), separator).size();
    std::cout << "scanning data #" << n << "  " << path << std::endl;
    if (n != kRowFields)
    {
        std::cout << "Invalid data format" << std::endl;
        return false;
    }
    for (size_t i = 0; i < file.GetLineCount(); ++i)
        if (SplitDataLine(file.GetLine(i), separator).size() != kRowFields)
        {
            std::cout << "Invalid data @line " << i << std::endl;
            return false;
        }
    return true;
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
    Reset();
    const double p[3] = {m_geo.position.x, m_geo.position.y, m_geo.position.z};
    const t_quaternion q = m_geo.orientation;
    SetInitialState(p, &q, nullptr, nullptr);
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
    FromFile(node);
    const double p[3] = {m_geo.position.x, m_geo.position.y, m_geo.position.z};
    const t_quaternion q = m_geo.orientation;
    SetInitialState(p, &q, nullptr, nullptr);
}

TDataGeometry::TDataGeometry(const t_shape_copy& record) : TUserGeometry(), m_ordered(true)
{
    InitData();
    Reset();
    TakeRecord(record);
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
    m_ordered = true;
}

void TDataGeometry::AddRow(double time, double x, double y, double z, double qw, double qx,
                           double qy, double qz)
{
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
    wxTextFile file;
    if (!OpenDataFile(path, file))
        return false;
    const wxChar separator = GetDataFileSeparator(path);
    ClearData();
    m_aliasName = path;
    double last = -1.0;
    LineReporter report(path);
    for (size_t i = 0; i < file.GetLineCount(); ++i)
    {
        const wxString& line = file.GetLine(i);
        if (line.Strip(wxString::both).empty())
            continue;
        const std::vector<wxString> fields = SplitDataLine(line, separator);
        if (fields.size() != kRowFields)
        {
            report.Report(i, wxString::Format("%d fields instead of 8", int(fields.size())));
            continue;
        }
        double v[kRowFields];
        int bad = -1;
        for (size_t f = 0; f < kRowFields; ++f)
            if (!ParseDataNumber(fields[f], &v[f]))
            {
                v[f] = kNotANumber;
                if (bad < 0)
                    bad = static_cast<int>(f);
            }
        // A first line whose time is not a number is a header.
        if (bad == 0 && i == 0)
            continue;
        if (bad >= 0)
        {
            report.Report(i, wxString::Format("field %d is not a number", bad + 1));
            continue;
        }
        if (!(v[0] > last))
        {
            report.Report(i, "time not later than the previous row");
            continue;
        }
        AddRow(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        last = v[0];
    }
    std::cout << "Data loaded : " << TIME.size() << " frames" << std::endl;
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
    size_t k = 1;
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
    {
        double p[3];
        t_quaternion q;
        const double recorded = m_trajectory.GetPose(p, &q, frame);
        if (recorded < 0.0)
            return false;
        PutRecordedFrame(frame);
        m_time = recorded;
        m_frame = frame;
        return true;
    }
    double p[3], q[4];
    if (!GetPoseAtTime(time, p[0], p[1], p[2], q[0], q[1], q[2], q[3]))
        return false;
    TakeSourcePose(time, frame, p, q);
    return true;
}

int TDataGeometry::Step(double time, int frame) { return GoToFrame(time, frame) ? 1 : 0; }

void TDataGeometry::Reset()
{
    ClearMotion();
    GoToFrame(0.0, 0);
    if (m_saveTrajectory)
        ResetTrajectory();
    m_initialGeo.position = m_geo.position;
    m_initialGeo.orientation = m_geo.orientation;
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
    if (node.GetChildCount("DATA_FRAME") > 0)
    {
        ClearData();
        for (XmlNode row : node.Children())
        {
            if (!XmlNamesEqual(row.GetName(), "DATA_FRAME"))
                continue;
            AddRow(ReadDoubleAttr(row, "TIME", 0.0), ReadDoubleAttr(row, "X", 0.0),
                   ReadDoubleAttr(row, "Y", 0.0), ReadDoubleAttr(row, "Z", 0.0),
                   ReadDoubleAttr(row, "QW", 1.0), ReadDoubleAttr(row, "QX", 0.0),
                   ReadDoubleAttr(row, "QY", 0.0), ReadDoubleAttr(row, "QZ", 0.0));
        }
        UpdateOrdered();
        Reset();
        return true;
    }
    return SetDataFile(m_aliasName);
}

bool TDataGeometry::ToFile(XmlNode node, bool snapshot)
{
    if (!TUserGeometry::ToFile(node, snapshot))
        return false;
    WriteTextAttr(node, "DATA_NAME", m_aliasName);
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
