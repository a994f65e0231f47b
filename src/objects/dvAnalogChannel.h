// dvAnalogChannel: what the analog inputs of an input window share, OSC's and VRPN's
// alike: the channel read, its latest raw reading and that reading scaled.
#pragma once

#include <cstddef>
#include <string>

struct dvAnalogChannel
{
    double scale = 1.0;
    double offset = 0.0;
    double rawValue = 0;
    double value = 0;
    int channel = 0;
    std::string name;

    // raw := values[channel], value := raw * scale + offset; false (values kept) without
    // values or with the channel outside them.
    bool Take(const double* values, std::size_t count)
    {
        if (!values || channel < 0 || static_cast<std::size_t>(channel) >= count)
            return false;
        rawValue = values[channel];
        value = rawValue * scale + offset;
        return true;
    }
};
