#include "dyna_system/t_state_trajectory.h"

#include "math/t_quaternion.h"
#include "objects/dvNodeIO.h"
#include "platform/xml_node.h"

namespace
{
// Row attributes in the order they are written.
const char* const kRowKeys[14] = {"TIME", "X",  "Y",  "Z", "VX", "VY", "VZ",
                                  "WX",   "WY", "WZ", "Q", "Qx", "Qy", "Qz"};
const char* const kFrameNode = "FRAME";
}

t_state_trajectory::t_state_trajectory() : frameCount(0), capacity(kDefaultCapacity) { Reset(); }

t_state_trajectory::~t_state_trajectory() { Clear(); }

std::vector<double>* t_state_trajectory::Column(int i)
{
    // Same order as kRowKeys.
    std::vector<double>* columns[14] = {&TIME, &X,  &Y,  &Z, &VX, &VY, &VZ,
                                        &WX,   &WY, &WZ, &Q, &Qx, &Qy, &Qz};
    return columns[i];
}

void t_state_trajectory::SetCapacity(int n)
{
    if (n > 0)
        capacity = n;
    Reset();
}

void t_state_trajectory::Clear()
{
    for (int i = 0; i < 14; ++i)
        Column(i)->clear();
    frameCount = 0;
}

void t_state_trajectory::Reset()
{
    Clear();
    // The reserve is taken on the first appended frame: a model of thousands of
    // objects would otherwise hold about a megabyte per object that never records.
}

void t_state_trajectory::Append(const double row[14])
{
    if (TIME.empty() && capacity > 0 && TIME.capacity() < static_cast<size_t>(capacity))
        for (int i = 0; i < 14; ++i)
            Column(i)->reserve(static_cast<size_t>(capacity));
    for (int i = 0; i < 14; ++i)
        Column(i)->push_back(row[i]);
    frameCount = static_cast<int>(TIME.size());
}

bool t_state_trajectory::SetFrame(const double* position, const t_quaternion* q,
                                  const double* velocity, const double* angularVelocity,
                                  double time, int n)
{
    if (!position || !q || !velocity || !angularVelocity || n < 0 || n >= frameCount)
        return false;
    const size_t i = static_cast<size_t>(n);
    TIME[i] = time;
    X[i] = position[0];
    Y[i] = position[1];
    Z[i] = position[2];
    Q[i] = q->GetW();
    Qx[i] = q->GetX();
    Qy[i] = q->GetY();
    Qz[i] = q->GetZ();
    VX[i] = velocity[0];
    VY[i] = velocity[1];
    VZ[i] = velocity[2];
    WX[i] = angularVelocity[0];
    WY[i] = angularVelocity[1];
    WZ[i] = angularVelocity[2];
    return true;
}

int t_state_trajectory::AddFrame(const double* position, const t_quaternion* q,
                                 const double* velocity, const double* angularVelocity,
                                 double time, int frameNumber)
{
    if (!position || !q || !velocity || !angularVelocity || frameNumber < 0)
        return frameCount;
    if (!TIME.empty() && TIME.back() >= time)
        return frameCount;
    const double row[14] = {time,
                            position[0],
                            position[1],
                            position[2],
                            velocity[0],
                            velocity[1],
                            velocity[2],
                            angularVelocity[0],
                            angularVelocity[1],
                            angularVelocity[2],
                            q->GetW(),
                            q->GetX(),
                            q->GetY(),
                            q->GetZ()};
    Append(row);
    return frameCount;
}

double t_state_trajectory::GetPose(double* position, t_quaternion* q, int n) const
{
    if (!position || !q || n < 0 || n >= frameCount)
        return -1.0;
    const size_t i = static_cast<size_t>(n);
    position[0] = X[i];
    position[1] = Y[i];
    position[2] = Z[i];
    q->FromComponents(Q[i], Qx[i], Qy[i], Qz[i]);
    return TIME[i];
}

double t_state_trajectory::GetVelocities(double* velocity, double* angularVelocity, int n) const
{
    if (!velocity || !angularVelocity || n < 0 || n >= frameCount)
        return -1.0;
    const size_t i = static_cast<size_t>(n);
    velocity[0] = VX[i];
    velocity[1] = VY[i];
    velocity[2] = VZ[i];
    angularVelocity[0] = WX[i];
    angularVelocity[1] = WY[i];
    angularVelocity[2] = WZ[i];
    return TIME[i];
}

int t_state_trajectory::GetFrameCount() const { return frameCount; }

bool t_state_trajectory::ToFile(XmlNode node) const
{
    if (!node)
        return false;
    if (frameCount <= 1)
        return true;
    auto* self = const_cast<t_state_trajectory*>(this);
    for (int n = 0; n < frameCount; ++n)
    {
        XmlNode row = node.AddChild(kFrameNode);
        for (int k = 0; k < 14; ++k)
            WriteDoubleAttr(row, kRowKeys[k], (*self->Column(k))[static_cast<size_t>(n)]);
    }
    return true;
}

void t_state_trajectory::FromFile(XmlNode node)
{
    if (!node)
        return;
    Reset();
    // The number of rows is the number of FRAME children actually present.
    const int rows = node.GetChildCount(kFrameNode);
    if (rows <= 1)
        return;
    // One pass over the children: looking each row up by position would be quadratic.
    for (XmlNode row : node.Children())
    {
        if (!XmlNamesEqual(row.GetName(), kFrameNode))
            continue;
        double values[14];
        for (int k = 0; k < 14; ++k)
            values[k] = ReadDoubleAttr(row, kRowKeys[k], 0.0);
        Append(values);
    }
    frameCount = static_cast<int>(TIME.size());
}

namespace
{
double At(const std::vector<double>& column, const std::vector<double>& time, int n)
{
    if (n < 0 || static_cast<size_t>(n) >= time.size())
        return 0.0;
    return column[static_cast<size_t>(n)];
}
}

double t_state_trajectory::GetX(int n) const { return At(X, TIME, n); }
double t_state_trajectory::GetY(int n) const { return At(Y, TIME, n); }
double t_state_trajectory::GetZ(int n) const { return At(Z, TIME, n); }
double t_state_trajectory::GetQw(int n) const { return At(Q, TIME, n); }
double t_state_trajectory::GetQx(int n) const { return At(Qx, TIME, n); }
double t_state_trajectory::GetQy(int n) const { return At(Qy, TIME, n); }
double t_state_trajectory::GetQz(int n) const { return At(Qz, TIME, n); }
double t_state_trajectory::GetTime(int n) const { return At(TIME, TIME, n); }
