// Base of the scopes and owners that hold a state only one of them may restore or
// free: a copy would do it twice.
#pragma once

class NoCopy
{
public:
    NoCopy(const NoCopy&) = delete;
    NoCopy& operator=(const NoCopy&) = delete;

protected:
    NoCopy() = default;
    ~NoCopy() = default;
};
