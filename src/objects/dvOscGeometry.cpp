/*
 * Turns the numbers held by the kinematics client into one geometry's position and quaternion, and
 * loads and saves the settings that select them. ReadLivePose asks GetSensorPose, which cuts a
 * block from the shared buffer or falls through to ReadNamedSensorPose. Both paths start from the
 * identity pose and scale through TakeBlockPose.
 */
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

// A block as the address sends it: the position divided by `divider`, then the orientation.
bool TakeBlockPose(const double* v, double divider, double& x, double& y, double& z, double& qw, double& qx,
                   double& qy, double& qz)
{
    // Only the position is scaled: with a divider of 1000, an incoming 250 becomes 0.25. The
    // quaternion passes through without being normalised.
    x = v[0] / divider;
    y = v[1] / divider;
    z = v[2] / divider;
    qw = v[3];
    qx = v[4];
    qy = v[5];
    qz = v[6];
    return true;
}
} // namespace

TOscGeometry::TOscGeometry(const TOscGeometry* source) : TLiveGeometry(source)
{
    InitOsc();
    if (source)
    {
        TakeLiveSource(*source);
        m_aliasName = source->m_aliasName;
    }
    Reset();
}

void TOscGeometry::InitOsc()
{
    // While the client has no buffer, a poll waits for the first datagram, so making a geometry
    // can pause here.
    PollKinematicsOsc();
    InitLive(GEO_TYPE_OSC, 1.0);
    Reset();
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
        // With n = 14, sensor 1 reads from values[7]; n = 8 goes to the named message below. An
        // empty buffer also enters here and fails the size check.
        if (!(n > 0 && n % kBlockSize != 0))
        {
            // The sign test must precede the cast: -1 would become the largest size_t, the + 1
            // would wrap to 0 and the size check would pass.
            if (m_sensor < 0 || !values || n < kBlockSize * (static_cast<size_t>(m_sensor) + 1))
                return false;
            const double* v = values + kBlockSize * static_cast<size_t>(m_sensor);
            return TakeBlockPose(v, m_posDivider, x, y, z, qw, qx, qy, qz);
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
    // Left unset because the && reads it only after a successful read.
    double v[7];
    return ReadKinematicsOscData(address, v) && TakeBlockPose(v, m_posDivider, x, y, z, qw, qx, qy, qz);
}

bool TOscGeometry::ReadLivePose(double* position, double* wxyz)
{
    return GetSensorPose(position[0], position[1], position[2], wxyz[0], wxyz[1], wxyz[2], wxyz[3]);
}

bool TOscGeometry::FromFile(XmlNode node)
{
    if (!TUserGeometry::FromFile(node))
        return false;
    // A node of another type still loads, leaving these three settings as they were.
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
