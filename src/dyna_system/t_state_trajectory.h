// t_state_trajectory: the recorded states of one physical object, one frame per
// recorded step, kept in fourteen columns (time, position, orientation w x y z,
// linear and angular velocity). Invariants: every column holds frameCount
// entries, and frames appended by AddFrame have strictly increasing time, so a
// rewound run that replays and then continues never records a time twice.
// The object that owns it is written by the simulation thread during steps; the
// class takes no lock (the world decides when the GUI may read or reset it).
#pragma once

#include <vector>

#include "platform/xml_node.h"

class t_quaternion;

class t_state_trajectory
{
public:
    static constexpr int kDefaultCapacity = 10240;

    t_state_trajectory();
    virtual ~t_state_trajectory();

    // When n > 0 it becomes the capacity; the trajectory is reset in every case.
    virtual void SetCapacity(int n);
    // Empties every column; the reserved memory stays.
    virtual void Clear();
    // Clear; the capacity is reserved in every column when the first frame is appended.
    virtual void Reset();
    // Overwrites frame n; false for a missing vector or n outside the frames.
    virtual bool SetFrame(const double* position, const t_quaternion* q, const double* velocity,
                          const double* angularVelocity, double time, int n);
    // Appends a frame when every vector is given, frameNumber >= 0 and time is later
    // than the last recorded time (any time into an empty trajectory). Returns the count.
    virtual int AddFrame(const double* position, const t_quaternion* q, const double* velocity,
                         const double* angularVelocity, double time, int frameNumber);
    // Position and orientation of frame n; returns its time, or -1 (nothing written)
    // for a missing output or n outside the frames.
    virtual double GetPose(double* position, t_quaternion* q, int n) const;
    virtual double GetVelocities(double* velocity, double* angularVelocity, int n) const;
    virtual int GetFrameCount() const;
    // One FRAME child per frame; nothing written for one frame or none; false for a null node.
    virtual bool ToFile(XmlNode node) const;
    // Reset, then reads the FRAME children (only when there are more than one);
    // unreadable values become 0. A null node changes nothing.
    virtual void FromFile(XmlNode node);
    // Column values of frame n; 0 outside the frames.
    virtual double GetX(int n) const;
    virtual double GetY(int n) const;
    virtual double GetZ(int n) const;
    virtual double GetQw(int n) const;
    virtual double GetQx(int n) const;
    virtual double GetQy(int n) const;
    virtual double GetQz(int n) const;

    // Not part of the recorded data: helpers for callers and tests.
    int GetCapacity() const { return capacity; }
    double GetTime(int n) const;

private:
    void Append(const double row[14]);
    std::vector<double>* Column(int i);

    std::vector<double> TIME;
    std::vector<double> X, Y, Z;
    std::vector<double> Q, Qx, Qy, Qz;
    std::vector<double> VX, VY, VZ;
    std::vector<double> WX, WY, WZ;
    int frameCount;
    int capacity;
};
