// TLiveGeometry: the base of the kinematic geometries that follow a live input (OSC,
// motion source 3; VRPN, motion source 4). It holds what they share: the sensor index,
// the position divider and the one pose path of a step: a recorded frame when the
// recording holds it, else the input's latest pose taken as a source pose (velocities
// from the change since the last one, recorded when on). The input itself, how it is
// read and what its reset clears, is the subclass's.
#pragma once

#include "objects/dvUserGeometry.h"

class TLiveGeometry : public TUserGeometry
{
public:
    using TUserGeometry::TUserGeometry;
    TLiveGeometry() = default;
    // A node is read and a record taken by the kind once it has started (FinishMaking),
    // not by the base.
    explicit TLiveGeometry(XmlNode) {}
    explicit TLiveGeometry(const t_shape_copy&) {}

    // --- overrides, in slot order ---
    // The input cleared, the motion cleared, then the pose at frame 0.
    void Reset() override;
    bool GoToFrame(double time, int frame) override;
    int Step(double time, int frame) override;
    // A live input is known only up to now.
    bool PoseAhead(double time, int frame, double* position, double* wxyz) const override;

    // --- new operations, in slot order ---
    // Ignored for a value the POS_DIVIDER bound refuses (0 among them).
    virtual void SetPosDivider(double divider);
    virtual double GetPosDivider() const;
    virtual int GetSensorId() const;
    virtual void SetSensorId(int sensor);

protected:
    // The input's latest pose (position divided, orientation w, x, y, z); false when
    // it holds none, and the geometry then keeps its pose.
    virtual bool ReadLivePose(double* position, double* wxyz) = 0;
    // What a reset clears of the input before the motion is cleared.
    virtual void ClearInput() {}
    // The construction every live geometry shares: a massless cube of the given
    // kind and divider, no formulas, the trajectory setting applied.
    void InitLive(int geoType, double posDivider);
    // The step each way of making a live kind takes once the kind has started (its start
    // ends in a reset): a reset when made empty, the pose, angles and size the add
    // commands give, the GEO node read (by the kind's own FromFile) or the pasted pose.
    void FinishMaking() { Reset(); }
    void FinishMaking(const double* position, const double* angles, const double* size)
    {
        TakeGivenPose(position, angles, size);
    }
    void FinishMaking(XmlNode node) { FromFile(node); }
    void FinishMaking(const t_shape_copy& record) { TakeRecordPose(record); }
    // What a duplicate takes of its source: sensor, shape and divider.
    void TakeLiveSource(const TLiveGeometry& source);
    double m_posDivider = 1.0;
    int m_sensor = 0;
};
