#include "shape/shape_readers.h"

#include <wx/filename.h>
#include <wx/intl.h>

shapeVP* NewMeshReader(const wxString& upperExtension)
{
    if (upperExtension == "OBJ")
        return new shapeOBJ();
    if (upperExtension == "3DS")
        return new shape3DS();
    if (upperExtension == "SHL")
        return new shapeSHL();
    if (upperExtension == "TVP")
        return new shapeTVP();
    if (upperExtension == "STL")
        return new shapeSTL();
    if (upperExtension == "VTP")
        return new shapeVTP();
    return nullptr;
}

namespace
{
const char* const kPlainExtensions[] = {"obj", "3ds", "stl", "tvp", "shl", "vtp"};
const char* const kGzipExtensions[] = {"tvp", "shl"};
}

shapeVP* NewMeshReaderForFile(const wxString& path, wxString* why)
{
    wxFileName name(path);
    wxString ext = name.GetExt().Upper();
    if (ext == "GZ")
    {
        const wxString inner = wxFileName(name.GetName()).GetExt().Upper();
        if (inner == "TVP" || inner == "SHL")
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
    for (const char* e : kPlainExtensions)
        add(e);
    for (const char* e : kGzipExtensions)
        add(wxString(e) + ".gz");
    return patterns;
}
