// CameraTrack: a camera's recorded path, one time-stamped sample of centre and
// eye per engine step. Sample times strictly increase; with uniform sampling
// (the default) a lookup assumes the step between the first two samples. The
// track lives in memory only.
#pragma once

#include <cstddef>
#include <vector>

class CameraTrack
{
public:
    static constexpr std::size_t kReservedSamples = 10240;

    CameraTrack();

    // Empties the track; the reserved room stays.
    void Clear();
    std::size_t GetCount() const { return time_.size(); }
    // Time of the last sample, -1 when empty.
    double GetLastTime() const;
    // Appends only when time is above GetLastTime(); true when appended.
    bool Append(double time, double cx, double cy, double cz, double ex, double ey, double ez);
    // Index of the sample shown at `time`; always within the samples (0 when empty).
    std::size_t FindIndex(double time) const;
    // False with fewer than 2 samples; else the sample at FindIndex(time).
    bool GetSample(double time, double* centre, double* eye) const;

    bool IsUniform() const { return uniform_; }
    void SetUniform(bool on) { uniform_ = on; }

private:
    std::vector<double> time_;
    std::vector<double> cx_, cy_, cz_;
    std::vector<double> ex_, ey_, ez_;
    bool uniform_ = true;
};
