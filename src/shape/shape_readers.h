// The mesh-file readers, chosen by the file's upper-cased last extension. Each is
// a shapeVP that overrides Load (and its type name); what follows the reading
// (sizing, centring, triangulation, normals, the cache) is the record's prepare.
// Every reader checks the counts, sizes and indices it reads against the data
// present, and a malformed file is refused with an error naming the file and the
// line or byte offset where known; nothing is allocated for counts the file
// cannot hold.
#pragma once

#include "shape/shape_3d.h"

class wxInputStream;
struct VtpResult;

// STL, ASCII ("solid" text) and binary (80-byte header, uint32 count, 50 bytes per triangle).
class shapeSTL : public shapeVP
{
public:
    bool Load(const wxString& path) override;
    wxString get_type_name() const override;

    // Whether the file is ASCII STL: it begins with "solid" and reads as text
    // (a binary file whose header begins with "solid" is still binary).
    static bool is_ascii(const wxString& path);
    bool read_binary(const wxString& path);
    bool read_ascii(const wxString& path);

private:
    bool parse_binary(const std::string& bytes, const wxString& path);
    bool parse_ascii(const std::string& bytes, const wxString& path);
};

// TVP: "#vertex and triangle/quad text file", counts, vertices, faces (0-based);
// a name ending in ".gz" is read through gzip.
class shapeTVP : public shapeVP
{
public:
    bool Load(const wxString& path) override;
    wxString get_type_name() const override;
    // The format reader; `source` names the input in messages.
    bool Load(wxInputStream& stream, const wxString& source);
};

// SHL: "Version: 2", counts and a scale, vertices, faces (1-based), normals (dropped);
// a name ending in ".gz" is read through gzip.
class shapeSHL : public shapeVP
{
public:
    bool Load(const wxString& path) override;
    wxString get_type_name() const override;
    bool read_shl(wxInputStream& stream, const wxString& source);
};

// Wavefront OBJ: vertices and faces (polygons split into triangles on their plane); normals, texture
// coordinates, groups and materials are not used. The path is not recorded.
class shapeOBJ : public shapeVP
{
public:
    shapeOBJ();
    bool Load(const wxString& path) override;
    wxString get_type_name() const override;
};

// 3DS scene files: the mesh objects of the file, merged into one mesh unless an
// object index is selected.
class shape3DS : public shapeVP
{
public:
    shape3DS();
    bool Load(const wxString& path) override;
    wxString get_type_name() const override;
    // The names of the file's objects in file order (read from the file again).
    void get_object_names(wxArrayString& names) const override;

private:
    bool m_useScanningReader = false;
};

// VTK XML PolyData with ASCII data arrays: points, optional point normals,
// polygons and triangle strips of the first piece; polygons of more than four
// corners and strips are split into triangles.
class shapeVTP : public shapeVP
{
public:
    ~shapeVTP() override;
    bool Load(const wxString& path) override;
    wxString get_type_name() const override;

    // Numbers of a data array's text into the vertices (target 0) or the vertex
    // normals (target 1), at most 3 x vertex count; the count stored.
    int parse_doubles(const std::string& text, int target);
    // Integers into the connectivity (target 0) or the offsets (target 1), at most
    // as many as the arrays hold; the count stored.
    int parse_ints(const std::string& text, int target);
    // The faces from connectivity and offsets over the vertices read.
    bool make_poly();

private:
    void release_poly_arrays();
    // Logs what a parse step answered (nothing for a success); false on failure.
    static bool Report(const VtpResult& r, const wxString& path);

    std::vector<int> m_polyConnectivity;
    int m_polyConnectivityCount = 0;
    std::vector<int> m_polyOffsets;
    int m_polyOffsetsCount = 0;
    wxString m_source;  // the file, for messages
};

// A new reader for an upper-cased extension ("OBJ", "3DS", "SHL", "TVP", "STL",
// "VTP"); null for any other extension.
shapeVP* NewMeshReader(const wxString& upperExtension);

// A new reader for a file by its name: the last extension, or the one before a
// ".gz" for the formats read through gzip (TVP, SHL). Null, with the reason
// naming the file in `why`, for a name no reader takes.
shapeVP* NewMeshReaderForFile(const wxString& path, wxString* why);

// The file dialogs' pattern list of every name a reader takes, both letter cases
// ("*.obj;*.OBJ;...;*.tvp.gz;..."), without a description.
wxString MeshFilePatterns();
