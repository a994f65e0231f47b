/*
 * Maps a mesh file's name to a new reader object and builds the file dialog's pattern list, both
 * from one table. NewMeshReaderForFile settles the extension, then NewMeshReader looks it up and
 * calls the entry's factory. A row added to the table is both recognised and listed, but the error
 * texts spell out their extensions by hand and must be changed with it.
 */
#include "shape/shape_readers.h"

#include <wx/filename.h>
#include <wx/intl.h>

namespace
{
// The mesh kinds read, in the order the file dialog lists them: the extension, whether
// the file may also be gzip-compressed, and the reader.
struct MeshReaderKind
{
    const char* extension;
    bool gzip;
    shapeVP* (*make)();
};

template <class Reader>
shapeVP* MakeMeshReader()
{
    return new Reader();
}

const MeshReaderKind kMeshReaderKinds[] = {
    {"obj", false, MakeMeshReader<shapeOBJ>}, {"3ds", false, MakeMeshReader<shape3DS>},
    {"stl", false, MakeMeshReader<shapeSTL>}, {"tvp", true, MakeMeshReader<shapeTVP>},
    {"shl", true, MakeMeshReader<shapeSHL>},  {"vtp", false, MakeMeshReader<shapeVTP>},
};

// The table's extension is upper-cased before the comparison, the argument is not: "OBJ" matches,
// "obj" finds nothing.
const MeshReaderKind* FindMeshReaderKind(const wxString& upperExtension)
{
    for (const MeshReaderKind& kind : kMeshReaderKinds)
        if (upperExtension == wxString(kind.extension).Upper())
            return &kind;
    return nullptr;
}
} // namespace

shapeVP* NewMeshReader(const wxString& upperExtension)
{
    const MeshReaderKind* kind = FindMeshReaderKind(upperExtension);
    // The factory allocates with new, so the caller owns the reader.
    return kind ? kind->make() : nullptr;
}

shapeVP* NewMeshReaderForFile(const wxString& path, wxString* why)
{
    wxFileName name(path);
    wxString ext = name.GetExt().Upper();
    if (ext == "GZ")
    {
        // For part.tvp.gz, GetName gives part.tvp, whose extension is TVP. part.obj.gz finds an
        // entry without gzip and part.gz has an empty inner extension, so both are refused.
        const wxString inner = wxFileName(name.GetName()).GetExt().Upper();
        const MeshReaderKind* kind = FindMeshReaderKind(inner);
        if (kind && kind->gzip)
            ext = inner;
        else
        {
            if (why)
                *why = wxString::Format(_("Mesh file %s: only TVP and SHL meshes can be read gzip-compressed; "
                                          "decompress the file first"),
                                        path);
            return nullptr;
        }
    }
    shapeVP* reader = NewMeshReader(ext);
    if (!reader && why)
        *why = wxString::Format(_("Mesh file %s: the extension is none of OBJ, 3DS, STL, TVP, SHL, VTP "
                                  "(TVP and SHL also gzip-compressed, .tvp.gz, .shl.gz)"),
                                path);
    return reader;
}

wxString MeshFilePatterns()
{
    wxString patterns;
    auto add = [&](const wxString& p) {
        if (!patterns.empty())
            patterns += ";";
        patterns += "*." + p + ";*." + p.Upper();
    };
    for (const MeshReaderKind& kind : kMeshReaderKinds)
        add(kind.extension);
    // A second pass, so that the compressed patterns follow all the plain ones.
    for (const MeshReaderKind& kind : kMeshReaderKinds)
        if (kind.gzip)
            add(wxString(kind.extension) + ".gz");
    return patterns;
}
