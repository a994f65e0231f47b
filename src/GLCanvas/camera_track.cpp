/*
 * Keeps a camera path as seven parallel arrays that grow and empty together, so one index reads a
 * whole sample. Append guards the strictly rising times that FindIndex builds on. GetSample turns
 * a time into an index through FindIndex and copies out the values found there.
 */
#include "GLCanvas/camera_track.h"

#include <cmath>

CameraTrack::CameraTrack()
{
    for (std::vector<double>* v : {&time_, &cx_, &cy_, &cz_, &ex_, &ey_, &ez_})
        v->reserve(kReservedSamples);
}

void CameraTrack::Clear()
{
    for (std::vector<double>* v : {&time_, &cx_, &cy_, &cz_, &ex_, &ey_, &ez_})
        v->clear();
}

double CameraTrack::GetLastTime() const { return time_.empty() ? -1.0 : time_.back(); }

bool CameraTrack::Append(double time, double cx, double cy, double cz, double ex, double ey,
                         double ez)
{
    // Written as a negated comparison so that a NaN time is refused too. On an empty track the
    // bound is -1, so a first sample at time 0 passes.
    if (!(time > GetLastTime()))
        return false;
    time_.push_back(time);
    cx_.push_back(cx);
    cy_.push_back(cy);
    cz_.push_back(cz);
    ex_.push_back(ex);
    ey_.push_back(ey);
    ez_.push_back(ez);
    return true;
}

std::size_t CameraTrack::FindIndex(double time) const
{
    if (time_.empty())
        return 0;
    const std::size_t last = time_.size() - 1;
    if (time > time_.back())
        return last;
    if (time < time_.front() || !uniform_ || time_.size() < 2)
        return 0;
    const double step = time_[1] - time_[0];
    // With samples at 0, 0.5 and 1, time 0.7 gives floor(1.4) = 1, the sample at 0.5.
    const double k = std::floor(time / step);
    // A track that does not start at time 0 can give an index past its end.
    if (!(k >= 0))
        return 0;
    if (k >= static_cast<double>(last))
        return last;
    return static_cast<std::size_t>(k);
}

bool CameraTrack::GetSample(double time, double* centre, double* eye) const
{
    if (time_.size() < 2)
        return false;
    const std::size_t i = FindIndex(time);
    if (centre)
    {
        centre[0] = cx_[i];
        centre[1] = cy_[i];
        centre[2] = cz_[i];
    }
    if (eye)
    {
        eye[0] = ex_[i];
        eye[1] = ey_[i];
        eye[2] = ez_[i];
    }
    return true;
}
