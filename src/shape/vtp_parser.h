// Our own reading of a VTK XML PolyData document (already parsed into an XML
// tree), free of toolkit types so that it also builds alone for fuzzing: the
// points, the optional point normals, the polygons and the triangle strips of
// the first piece, from data arrays written as text. Polygons of up to four
// corners are kept as they are; larger ones and strips become triangles that
// cover the surface drawn (shape/polygon_split.h). shapeVTP (shape_readers.h)
// opens the file and reports what this answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml_node.h"

struct VtpMesh
{
    int points = 0;
    int polys = 0;                // face records: the polygons, the larger split
    std::vector<float> vertices;  // 3 per point
    std::vector<float> normals;   // 3 per point, or none
    std::vector<int> faces;       // 5 per face: n (at most 4), then n indices
    bool pointText = false;       // the points array had text (no text: the file is refused)
};

enum class VtpStatus
{
    kOk,
    kNotVtp,  // "This is not a vtp file"
    kInvalid  // a reason in `detail`
};

struct VtpResult
{
    VtpStatus status = VtpStatus::kOk;
    std::string detail;
};

// The numbers of a data array's text, '.' as decimal mark, into target (at most
// `room` values); a token that does not read ends the list. The count stored.
int ParseVtpFloats(std::string_view text, float* target, size_t room);
// Base-10 integers likewise.
int ParseVtpInts(std::string_view text, int* target, size_t room);
// Face records from the connectivity and offsets lists of `polys` polygons, each
// index checked against the points; a polygon of more than four corners is
// split into triangles over `vertices` (3 per point). Appended to `faces`.
VtpResult MakeVtpPolys(const std::vector<int>& connectivity, int connectivityCount, const std::vector<int>& offsets,
                       int offsetsCount, int points, int polys, const std::vector<float>& vertices,
                       std::vector<int>& faces);
// Triangles of `strips` triangle strips, every other one turned so that all face
// the strip's way; triangles that repeat a point are dropped. Appended to `faces`.
VtpResult MakeVtpStrips(const std::vector<int>& connectivity, int connectivityCount, const std::vector<int>& offsets,
                        int offsetsCount, int points, int strips, std::vector<int>& faces);

// The whole document; `fileBytes` bounds the counts before anything is allocated.
VtpResult ParseVtpDocument(const XmlNode& document, uint64_t fileBytes, VtpMesh& out);
