#include "objects/dvOscGeometry.h"

#include "objects/dvNodeIO.h"
#include "objects/dvOscClient.h"

namespace
{
constexpr size_t kBlockSize = 7; // x, y, z, qw, qx, qy, qz

void SetIdentityPose(double& x, double& y, double& z, double& qw, double& qx, double& qy,
                     double& qz)
{
    x = y = z = 0.0;
    qw = 1.0;
    qx = qy = qz = 0.0;
}
} // namespace

TOscGeometry::TOscGeometry() : TUserGeometry()
{
    InitOsc();
    Reset();
}

TOscGeometry::TOscGeometry(const TOscGeometry* source) : TUserGeometry(source)
{
    InitOsc();
    if (source)
    {
        m_sensor = source->m_sensor;
        TakeShapeOf(source);
        m_posDivider = source->m_posDivider;
        m_aliasName = source->m_aliasName;
    }
    Reset();
}

TOscGeometry::TOscGeometry(const double* position, const double* angles, const double* size)
    : TUserGeometry(position, angles, size)
{
    InitOsc();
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

TOscGeometry::TOscGeometry(XmlNode node) : TUserGeometry()
{
    InitOsc();
    FromFile(node);
}

TOscGeometry::TOscGeometry(const t_shape_copy& record) : TUserGeometry()
{
    InitOsc();
    TakeRecord(record);
    const double p[3] = {m_geo.position.x, m_geo.position.y, m_geo.position.z};
    const t_quaternion q = m_geo.orientation;
    SetInitialState(p, &q, nullptr, nullptr);
}

TOscGeometry::~TOscGeometry() = default;

void TOscGeometry::InitOsc()
{
    m_trajectory.Clear();
    PollKinematicsOsc();
    m_geoType = GEO_TYPE_OSC;
    m_shapeType = SHAPE_CUBE;
    m_mass = 0.0;
    m_sensor = 0;
    m_posDivider = 1.0;
    TGeometry::SetInertia(0.0, 0.0, 0.0, m_inertia[3], m_inertia[4], m_inertia[5]);
    for (wxString& f : m_formula)
        f.clear();
    ApplySaveTrajectorySetting();
    Reset();
}

void TOscGeometry::Reset()
{
    ClearMotion();
    GoToFrame(0.0, 0);
    if (m_saveTrajectory)
        ResetTrajectory();
}

bool TOscGeometry::GetSensorPose(double& x, double& y, double& z, double& qw, double& qx,
                                 double& qy, double& qz) const
{
    SetIdentityPose(x, y, z, qw, qx, qy, qz);
    size_t n = 0;
    {
        // The client may be closed from the GUI thread: hold the lock while reading it.
        auto lock = LockOscClients();
        COscKIneClient* client = GetKinematicsOscClient();
        if (!client || !client->IsStarted())
            return false;
        n = client->GetValueCount();
        const double* values = client->GetValues();
        if (!(n > 0 && n % kBlockSize != 0))
        {
            if (m_sensor < 0 || !values || n < kBlockSize * (static_cast<size_t>(m_sensor) + 1))
                return false;
            const double* v = values + kBlockSize * static_cast<size_t>(m_sensor);
            x = v[0] / m_posDivider;
            y = v[1] / m_posDivider;
            z = v[2] / m_posDivider;
            qw = v[3];
            qx = v[4];
            qy = v[5];
            qz = v[6];
            return true;
        }
    }
    return ReadNamedSensorPose(x, y, z, qw, qx, qy, qz);
}

bool TOscGeometry::ReadNamedSensorPose(double& x, double& y, double& z, double& qw, double& qx,
                                       double& qy, double& qz) const
{
    SetIdentityPose(x, y, z, qw, qx, qy, qz);
    const std::string address =
        GetOscSettings().ObjectAddress(std::string(m_aliasName.utf8_str()));
    double v[7];
    if (!ReadKinematicsOscData(address, v))
        return false;
    x = v[0] / m_posDivider;
    y = v[1] / m_posDivider;
    z = v[2] / m_posDivider;
    qw = v[3];
    qx = v[4];
    qy = v[5];
    qz = v[6];
    return true;
}

bool TOscGeometry::GoToFrame(double time, int frame)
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
    if (!GetSensorPose(p[0], p[1], p[2], q[0], q[1], q[2], q[3]))
    {
        m_time = time;
        m_frame = frame;
        return false;
    }
    return TakeSourcePose(time, frame, p, q);
}

int TOscGeometry::Step(double time, int frame) { return GoToFrame(time, frame) ? 1 : 0; }

bool TOscGeometry::FromFile(XmlNode node)
{
    if (!TUserGeometry::FromFile(node))
        return false;
    if (ReadIntAttr(node, "GEO_TYPE", 0) == GEO_TYPE_OSC)
    {
        m_sensor = ReadIntAttr(node, "SENSOR_ID", 0);
        m_aliasName = ReadTextAttr(node, "OSC_NAME");
        m_posDivider = ReadTableAttr(node, "POS_DIVIDER", 1.0);
    }
    Reset();
    return true;
}

bool TOscGeometry::ToFile(XmlNode node, bool snapshot)
{
    if (!TUserGeometry::ToFile(node, snapshot))
        return false;
    WriteDoubleAttr(node, "POS_DIVIDER", m_posDivider);
    WriteTextAttr(node, "OSC_NAME", m_aliasName);
    WriteIntAttr(node, "SENSOR_ID", m_sensor);
    return true;
}

wxString TOscGeometry::GetTypeName() const { return "osc Geo"; }

void TOscGeometry::SetPosDivider(double divider)
{
    if (value_bounds::Accepts(*value_bounds::Find("POS_DIVIDER"), divider))
        m_posDivider = divider;
}

double TOscGeometry::GetPosDivider() const { return m_posDivider; }

int TOscGeometry::GetSensorId() const { return m_sensor; }

void TOscGeometry::SetSensorId(int sensor) { m_sensor = sensor; }
