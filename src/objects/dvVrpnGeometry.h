// TVrpnGeometry: a kinematic geometry (motion source 4) that follows one sensor of the
// VRPN kinematics tracker. The geometry list hands it every tracker report; it keeps
// the last accepted report of its own sensor (position already divided by the
// position divider) and takes its pose from it at each step, with the velocities
// derived from the change of pose. Between reports the pose stays, so the next step
// gives zero velocities. The newest report a step finds applies, whatever its stamp:
// a stamp orders the reports that arrive between two steps and never holds one back
// (a tracker clock that jumps, or a report late for its step, must not freeze the
// geometry). Until a report arrives after a reset the geometry stands at the pose
// the model holds.
#pragma once

#include "objects/dvLiveGeometry.h"

class TVrpnGeometry : public TLiveGeometry
{
public:
    // Made empty, by the add commands (position, angles, size; each may be null), from
    // a GEO node or from a pasted record: the kind's start, then the form's own step.
    template <class... Form>
    explicit TVrpnGeometry(const Form&... form) : TLiveGeometry(form...)
    {
        InitVrpn();
        FinishMaking(form...);
    }
    explicit TVrpnGeometry(const TVrpnGeometry* source);

    // --- overrides, in slot order ---
    bool FromFile(XmlNode node) override;
    bool ToFile(XmlNode node, bool snapshot) override;
    wxString GetTypeName() const override;

    // --- new operations, in slot order ---
    // A report of the tracker: quaternion in the tracker's x, y, z, w order, time in
    // seconds since the first report the program received.
    virtual void OnTrackerReport(int sensor, const double* position, const double* xyzw,
                                 double time);

    // Copies out the stored report (position, orientation w, x, y, z) and clears the
    // new-report flag; always true.
    bool TakeReport(double* position, double* wxyz);
    bool HasNewReport() const { return m_newReport; }

protected:
    // The stored report; between reports the pose stays.
    bool ReadLivePose(double* position, double* wxyz) override;
    void ClearInput() override;

private:
    void InitVrpn();
    void ClearReport();

    double m_position[3];
    double m_orientation[4]; // w, x, y, z
    double m_reportTime;
    bool m_newReport;
};
