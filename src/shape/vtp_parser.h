// Our own reading of a VTK XML PolyData document (already parsed into an XML
// tree), free of toolkit types so that it also builds alone for fuzzing: the
// points, the optional point normals and the polygons (up to four vertices) of
// the first piece, from data arrays written as text. shapeVTP (shape_readers.h)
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
    int polys = 0;
    std::vector<float> vertices;  // 3 per point
    std::vector<float> normals;   // 3 per point, or none
    std::vector<int> faces;       // 5 per polygon: n, then n indices
    bool pointText = false;       // the points array had text (no text: no mesh, no message)
};

enum class VtpStatus
{
    kOk,
    kNotVtp,          // "This is not a vtp file"
    kInvalid,         // a reason in `detail`
    kTooManyVertices  // a polygon of `faceVertices` > 4 vertices
};

struct VtpResult
{
    VtpStatus status = VtpStatus::kOk;
    std::string detail;
    int faceVertices = 0;
};

// The numbers of a data array's text, '.' as decimal mark, into target (at most
// `room` values); a token that does not read ends the list. The count stored.
int ParseVtpFloats(std::string_view text, float* target, size_t room);
// Base-10 integers likewise.
int ParseVtpInts(std::string_view text, int* target, size_t room);
// Polygons from the connectivity and offsets lists, each index checked against
// the points.
VtpResult MakeVtpPolys(const std::vector<int>& connectivity, int connectivityCount, const std::vector<int>& offsets,
                       int offsetsCount, int points, int polys, std::vector<int>& faces);

// The whole document; `fileBytes` bounds the counts before anything is allocated.
VtpResult ParseVtpDocument(const XmlNode& document, uint64_t fileBytes, VtpMesh& out);
