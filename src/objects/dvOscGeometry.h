// TOscGeometry: a kinematic geometry (motion source 3) whose pose follows Open Sound
// Control input read from the process-wide kinematics client. The size of the client's
// value buffer, fixed by the first datagram it received, chooses the mode: a multiple
// of 7 is the all-sensors message, of which this geometry takes the block of seven
// numbers at its sensor index (x, y, z, qw, qx, qy, qz); any other size means one
// message per object, at `App/osc_client_data` followed by the geometry's OSC name
// (its alias name). Positions are divided by the position divider. Without input the
// geometry keeps its pose while its time advances, and nothing is recorded.
#pragma once

#include "objects/dvLiveGeometry.h"

class TOscGeometry : public TLiveGeometry
{
public:
    // Made empty, by the add commands (position, angles, size; each may be null), from
    // a GEO node or from a pasted record: the kind's start, then the form's own step.
    template <class... Form>
    explicit TOscGeometry(const Form&... form) : TLiveGeometry(form...)
    {
        InitOsc();
        FinishMaking(form...);
    }
    explicit TOscGeometry(const TOscGeometry* source);

    // --- overrides, in slot order ---
    bool FromFile(XmlNode node) override;
    bool ToFile(XmlNode node, bool snapshot) override;
    wxString GetTypeName() const override;

    // The pose the client holds for this geometry; identity at the origin and false
    // when the client is absent or stopped or holds nothing for it.
    bool GetSensorPose(double& x, double& y, double& z, double& qw, double& qx, double& qy,
                       double& qz) const;
    bool ReadNamedSensorPose(double& x, double& y, double& z, double& qw, double& qx,
                             double& qy, double& qz) const;

protected:
    bool ReadLivePose(double* position, double* wxyz) override;

private:
    void InitOsc();
};
