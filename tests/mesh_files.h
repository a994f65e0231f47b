// Small mesh files the tests write.
#pragma once

#include <cstdint>
#include <string>

// A closed tetrahedron as binary STL, faces wound outwards.
inline std::string BinaryStlTetra()
{
    const float corners[4][3][3] = {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
                                    {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
                                    {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                                    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    std::string bytes(80, ' ');
    const uint32_t count = 4;
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (const auto& face : corners)
    {
        const float normal[3] = {0, 0, 0};
        bytes.append(reinterpret_cast<const char*>(normal), sizeof normal);
        bytes.append(reinterpret_cast<const char*>(face), sizeof face);
        bytes.append(2, '\0');
    }
    return bytes;
}
