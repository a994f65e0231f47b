// TDataGeometry: a kinematic geometry (motion source 5) that plays back a recorded
// motion: rows of (time, x, y, z, qw, qx, qy, qz) read from a text data file or from
// the DATA_FRAME children of its GEO node. The pose at a simulation time interpolates
// the two rows around it (positions linearly, orientations by slerp); before the first
// row and after the last the geometry rests at that row's pose.
//
// Data files: one row per line, eight fields; the separator follows the extension,
// compared with case ("csv" a ';', "prn" a blank, any other a TAB). Rows loaded from a
// file have strictly increasing times: a row not later than the last one taken is
// skipped. Numbers take '.' as decimal separator in any locale, and also ',' while the
// current locale's decimal separator is ','. Lines that are not rows are reported with
// the file and line (a first line that is a header is taken silently).
#pragma once

#include <vector>

#include "objects/dvUserGeometry.h"

// The check before a data file is accepted: every line, the first included, must split
// into exactly eight fields. Reports on standard output ("scanning data #",
// "Invalid data format", "Invalid data @line ").
bool CheckDataFile(const wxString& path);

// The field separator of a data file, by its extension.
wxChar GetDataFileSeparator(const wxString& path);
// One line split into fields by the data-file rules of that separator.
std::vector<wxString> SplitDataLine(const wxString& line, wxChar separator);
// One field read whole as a number; false when it is not one.
bool ParseDataNumber(const wxString& field, double* value);

class TDataGeometry : public TUserGeometry
{
public:
    static constexpr double kSameTime = 1e-6;

    TDataGeometry();
    explicit TDataGeometry(const TDataGeometry* source);
    TDataGeometry(const double* position, const double* angles, const double* size);
    explicit TDataGeometry(XmlNode node);
    explicit TDataGeometry(const t_shape_copy& record);

    // --- overrides, in slot order ---
    ~TDataGeometry() override;
    void Reset() override;
    bool GoToFrame(double time, int frame) override;
    int Step(double time, int frame) override;
    bool FromFile(XmlNode node) override;
    bool ToFile(XmlNode node, bool snapshot) override;
    wxString GetTypeName() const override;
    // The rows' pose at that time, unless the frame is replayed from the recording.
    bool PoseAhead(double time, int frame, double* position, double* wxyz) const override;

    // --- new operations, in slot order ---
    // LoadData when the file exists; false otherwise.
    virtual bool SetDataFile(const wxString& path);
    virtual size_t GetFrameCount() const;

    // Replaces the rows by those of the file; false (rows kept) when it cannot be
    // opened or has no line. The source name becomes the path.
    bool LoadData(const wxString& path);
    void ClearData();
    // The rows around the time: (0, 0) at or before the first, (last, last) at or
    // after the last, (k, k) on a row, else (k - 1, k). False without rows.
    bool FindFrames(double time, size_t* first, size_t* second) const;
    bool GetPoseAtTime(double time, double& x, double& y, double& z, double& qw, double& qx,
                       double& qy, double& qz) const;
    // Appends one row as it stands (model-file rows and tests).
    void AddRow(double time, double x, double y, double z, double qw, double qx, double qy,
                double qz);
    double GetRowTime(size_t row) const;

private:
    void InitData();
    void UpdateOrdered();

    // One entry per row in each, always the same count.
    std::vector<double> TIME;
    std::vector<double> X, Y, Z;
    std::vector<double> QW, QX, QY, QZ;
    // Times never decrease: the row search may bisect.
    bool m_ordered;
};
