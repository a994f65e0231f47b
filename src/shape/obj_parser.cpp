#include "shape/obj_parser.h"

#include "shape/mesh_bytes.h"
#include "shape/polygon_split.h"

#include <string_view>

using namespace mesh_bytes;

namespace
{
std::string LineError(int line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// The vertex number of a face corner "v", "v/t", "v//n" or "v/t/n".
bool CornerVertex(std::string_view corner, int& out)
{
    const size_t slash = corner.find('/');
    return ParseInt(corner.substr(0, slash), out);
}
}

bool ParseObj(const char* text, size_t size, ObjMesh& out, std::string& error)
{
    out = ObjMesh();
    std::string_view all(text, size);
    // OBJ text never holds a NUL: one in the first two bytes, or a UTF-16 byte
    // order mark, is text of two bytes per character, which no line would match.
    if (all.size() >= 2 &&
        (all[0] == '\0' || all[1] == '\0' || all.substr(0, 2) == "\xFF\xFE" || all.substr(0, 2) == "\xFE\xFF"))
    {
        error = "the text is UTF-16; save the file as UTF-8 or ASCII text";
        return false;
    }
    // A UTF-8 byte order mark would hide the first line's key.
    if (all.substr(0, 3) == "\xEF\xBB\xBF")
        all.remove_prefix(3);
    size_t pos = 0;
    int line = 0;
    std::vector<int> corners;
    while (pos < all.size())
    {
        size_t end = all.find('\n', pos);
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view row = all.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        const size_t hash = row.find('#');
        if (hash != std::string_view::npos)
            row = row.substr(0, hash);
        TokenCursor words(row);
        std::string_view key;
        if (!words.Next(key))
            continue;
        if (key == "v")
        {
            for (int k = 0; k < 3; ++k)
            {
                std::string_view w;
                double d = 0.0;
                if (!words.NextQuick(d) && (!words.Next(w) || !ParseDouble(w, d)))
                {
                    error = LineError(line, "a vertex needs three numbers");
                    return false;
                }
                out.vertices.push_back(static_cast<float>(d));
            }
        }
        else if (key == "f")
        {
            corners.clear();
            const long long count = static_cast<long long>(out.vertices.size() / 3);
            std::string_view w;
            for (;;)
            {
                // A plain vertex number, the corner of most large faces, is read in place;
                // anything else, and a zero (named as written), as a word.
                int v = 0;
                const TokenCursor at = words;
                if (!words.NextQuick(v) || v == 0)
                {
                    words = at;
                    if (!words.Next(w))
                        break;
                    if (!CornerVertex(w, v))
                        v = 0;
                }
                if (v == 0)
                {
                    error = LineError(line, "bad face corner \"" + std::string(w) + "\"");
                    return false;
                }
                const long long index = v > 0 ? v - 1LL : count + v;
                if (index < 0 || index >= count)
                {
                    error = LineError(line, "face vertex " + std::to_string(v) + " outside the " +
                                                std::to_string(count) + " vertices read");
                    return false;
                }
                corners.push_back(static_cast<int>(index));
            }
            if (corners.size() < 3)
            {
                error = LineError(line, "a face needs three vertices");
                return false;
            }
            SplitPolygon(out.vertices.data(), corners.data(), corners.size(), out.triangles);
        }
        // Everything else (vt, vn, g, o, s, usemtl, mtllib, l, p) carries nothing the mesh uses.
    }
    if (out.vertices.empty() || out.triangles.empty())
    {
        error = "no vertices or no faces";
        return false;
    }
    return true;
}
