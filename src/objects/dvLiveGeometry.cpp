#include "objects/dvLiveGeometry.h"

#include "objects/dvValueBounds.h"

void TLiveGeometry::Reset()
{
    ClearInput();
    ClearMotion();
    GoToFrame(0.0, 0);
    if (m_saveTrajectory)
        ResetTrajectory();
}

bool TLiveGeometry::GoToFrame(double time, int frame)
{
    if (HasRecordedFrame(frame))
    {
        double p[3];
        t_quaternion q;
        const double recorded = m_trajectory.GetPose(p, &q, frame);
        if (recorded < 0.0)
        {
            m_time = time;
            m_frame = frame;
            return false;
        }
        PutRecordedFrame(frame);
        m_time = recorded;
        m_frame = frame;
        return true;
    }
    double p[3], q[4];
    if (!ReadLivePose(p, q))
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
    if (value_bounds::Accepts(*value_bounds::Find("POS_DIVIDER"), divider))
        m_posDivider = divider;
}

double TLiveGeometry::GetPosDivider() const { return m_posDivider; }

int TLiveGeometry::GetSensorId() const { return m_sensor; }

void TLiveGeometry::SetSensorId(int sensor) { m_sensor = sensor; }

void TLiveGeometry::TakeGivenPose(const double* position, const double* angles, const double* size)
{
    if (position)
        SetPositionArray(position);
    if (angles)
        SetRotation(angles[0], angles[1], angles[2]);
    if (size)
        for (int i = 0; i < 3; ++i)
            m_size[i] = size[i];
    const double p[3] = {m_geo.position.x, m_geo.position.y, m_geo.position.z};
    const t_quaternion q = m_geo.orientation;
    SetInitialState(p, &q, nullptr, nullptr);
}

void TLiveGeometry::TakeRecordPose(const t_shape_copy& record)
{
    TakeRecord(record);
    const double p[3] = {m_geo.position.x, m_geo.position.y, m_geo.position.z};
    const t_quaternion q = m_geo.orientation;
    SetInitialState(p, &q, nullptr, nullptr);
}
