// A copy of a model file that pugixml reads, for benchmarks that take it as their
// anchor: the model's bracketed attribute names ("q[0]", "TABLE_CELL[1,2]") are not XML
// names, and become ones of the same length.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

// Writes the copy beside `path` (path + ".xml") and returns its name.
inline std::string WriteLegalXml(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string t((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (char& c : t)
        if (c == '[' || c == ']' || c == ',')
            c = '_';
    const std::string legal = path + ".xml";
    std::ofstream(legal, std::ios::binary) << t;
    return legal;
}
