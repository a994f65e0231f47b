/*
 * Gives live-input geometries one path for resets and steps: both go through GoToFrame, which
 * prefers a recorded frame and otherwise asks the subclass for its latest pose. When neither
 * yields a pose, only time and frame advance.
 */
#include "objects/dvLiveGeometry.h"

#include "objects/dvValueBounds.h"

void TLiveGeometry::Reset()
{
    ClearInput();
    ClearMotion();
    // Runs before the trajectory is reset, so a recorded frame 0 can still supply the pose.
    GoToFrame(0.0, 0);
    if (m_saveTrajectory)
        ResetTrajectory();
}

void TLiveGeometry::InitLive(int geoType, double posDivider)
{
    m_trajectory.Clear();
    m_geoType = geoType;
    m_sensor = 0;
    m_shapeType = SHAPE_CUBE;
    m_mass = 0.0;
    TGeometry::SetInertia(0.0, 0.0, 0.0, m_inertia[3], m_inertia[4], m_inertia[5]);
    m_posDivider = posDivider;
    for (wxString& f : m_formula)
        f.clear();
    ApplySaveTrajectorySetting();
}

void TLiveGeometry::TakeLiveSource(const TLiveGeometry& source)
{
    m_sensor = source.m_sensor;
    TakeShapeOf(&source);
    m_posDivider = source.m_posDivider;
}

bool TLiveGeometry::GoToFrame(double time, int frame)
{
    double p[3], q[4];
    const bool recorded = HasRecordedFrame(frame);
    if (recorded && TakeRecordedFrame(frame))
        return true;
    // A recorded frame that could not be taken does not fall back to the live input. p and q are
    // used only after ReadLivePose returned true.
    if (recorded || !ReadLivePose(p, q))
    {
        m_time = time;
        m_frame = frame;
        return false;
    }
    return TakeSourcePose(time, frame, p, q);
}

int TLiveGeometry::Step(double time, int frame) { return GoToFrame(time, frame) ? 1 : 0; }

bool TLiveGeometry::PoseAhead(double, int, double*, double*) const { return false; }

void TLiveGeometry::SetPosDivider(double divider)
{
    // A refused divider leaves the previous one in force.
    if (value_bounds::Accepts(*value_bounds::Find("POS_DIVIDER"), divider))
        m_posDivider = divider;
}

double TLiveGeometry::GetPosDivider() const { return m_posDivider; }

int TLiveGeometry::GetSensorId() const { return m_sensor; }

void TLiveGeometry::SetSensorId(int sensor) { m_sensor = sensor; }
