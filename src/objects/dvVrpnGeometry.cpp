/*
 * Holds the latest pose reported for one tracker sensor and gives it to the geometry when a live
 * pose is read. Reports land in a single slot, scaled and reordered on arrival. Taking the pose
 * clears the new-report flag but keeps the slot, so the same pose is given again until another
 * report comes.
 */
#include "objects/dvVrpnGeometry.h"

#include "dvAppSettings.h"
#include "objects/dvNodeIO.h"
#include "objects/dvVrpnTracker.h"

TVrpnGeometry::TVrpnGeometry(const TVrpnGeometry* source) : TLiveGeometry(source)
{
    InitVrpn();
    if (source)
    {
        TakeLiveSource(*source);
    }
    // Repeats the reset of InitVrpn, which ran before the source's values were taken.
    Reset();
}

void TVrpnGeometry::InitVrpn()
{
    m_newReport = false;
    ClearReport();
    RunKinematicsTracker();
    InitLive(GEO_TYPE_VRPN, GetAppSettings().vrpnDivider);
    Reset();
}

void TVrpnGeometry::ClearReport()
{
    m_position[0] = m_initialGeo.position.x;
    m_position[1] = m_initialGeo.position.y;
    m_position[2] = m_initialGeo.position.z;
    m_initialGeo.orientation.GetArray(m_orientation);
    m_reportTime = 0.0;
}

void TVrpnGeometry::ClearInput()
{
    ClearReport();
    m_newReport = false;
}

void TVrpnGeometry::OnTrackerReport(int sensor, const double* position, const double* xyzw,
                                    double time)
{
    if (sensor != m_sensor || !position || !xyzw)
        return;
    // Of the reports that arrive before the geometry takes one, the latest stamp wins.
    if (m_newReport && time < m_reportTime)
        return;
    // An equal stamp replaces the waiting report; once that is taken, even an older stamp gets in.
    m_newReport = true;
    m_reportTime = time;
    // Scaled on arrival: 250 with a divider of 1000 is held as 0.25, and a later divider leaves it
    // unchanged.
    for (int i = 0; i < 3; ++i)
        m_position[i] = position[i] / m_posDivider;
    // From x, y, z, w to w, x, y, z: no rotation, (0, 0, 0, 1), becomes (1, 0, 0, 0).
    m_orientation[0] = xyzw[3];
    m_orientation[1] = xyzw[0];
    m_orientation[2] = xyzw[1];
    m_orientation[3] = xyzw[2];
}

// Succeeds even without a new report; after ClearReport that gives the initial pose.
bool TVrpnGeometry::TakeReport(double* position, double* wxyz)
{
    m_newReport = false;
    for (int i = 0; i < 3; ++i)
        if (position)
            position[i] = m_position[i];
    for (int i = 0; i < 4; ++i)
        if (wxyz)
            wxyz[i] = m_orientation[i];
    return true;
}

bool TVrpnGeometry::ReadLivePose(double* position, double* wxyz) { return TakeReport(position, wxyz); }

bool TVrpnGeometry::FromFile(XmlNode node)
{
    if (!TUserGeometry::FromFile(node))
        return false;
    // A node of another geometry type leaves the divider and sensor as they were.
    if (ReadIntAttr(node, "GEO_TYPE", 0) == GEO_TYPE_VRPN)
    {
        m_posDivider = ReadTableAttr(node, "POS_DIVIDER", 1.0);
        m_sensor = static_cast<int>(ReadDoubleAttr(node, "SENSOR_ID", 0.0));
    }
    Reset();
    return true;
}

bool TVrpnGeometry::ToFile(XmlNode node, bool snapshot)
{
    if (!TUserGeometry::ToFile(node, snapshot))
        return false;
    WriteDoubleAttr(node, "POS_DIVIDER", m_posDivider);
    WriteIntAttr(node, "SENSOR_ID", m_sensor);
    return true;
}

wxString TVrpnGeometry::GetTypeName() const { return "vrpn Geo"; }
