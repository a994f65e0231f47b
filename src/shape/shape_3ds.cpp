/*
 * Reads a mesh from a 3DS file into a shape and lists the names of the objects in such a file.
 * Loading opens the file through the reader functions, examines the main chunk header separately,
 * copies the selected object's arrays, installs them and checks the face indices before marking
 * the shape loaded. The header check does not stop a load; it supplies the wording of the error or
 * warning. Listing names opens the file again, and only after a load has stored a positive object
 * count.
 */
#include "shape/shape_readers.h"

#include "shape/mesh_3ds.h"
#include "shape/mesh_log.h"

#include <cstdint>

#include <wx/file.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>

namespace
{
const char* const kOp = "shape3DS::Load";
constexpr unsigned kMainChunk = 0x4D4D;
constexpr size_t kChunkHeader = 6;

// What is wrong with a 3DS file as its first chunk shows it: empty, another
// format, or cut short; empty text when the header is sound. `cutShort` tells
// the last case apart, in which the part present may still hold a mesh.
wxString HeaderProblem(const wxString& path, bool* cutShort)
{
    *cutShort = false;
    wxLogNull quiet;  // the reason is the message
    wxFile file(path);
    if (!file.IsOpened())
        return _("it cannot be opened");
    const wxFileOffset size = file.Length();
    if (size == 0)
        return _("the file is empty");
    unsigned char head[kChunkHeader] = {};
    // The size test comes first, so a file shorter than the six header bytes is refused without a
    // read.
    if (size < static_cast<wxFileOffset>(kChunkHeader) ||
        file.Read(head, kChunkHeader) != static_cast<ssize_t>(kChunkHeader) ||
        (head[0] | head[1] << 8) != kMainChunk)
        return _("it is not a 3DS file: it does not begin with the 3DS main chunk 4D4D");
    // The length is stored low byte first: 00 10 00 00 gives 0x1000, or 4096. Each byte is widened
    // before its shift, since a top byte of 0x80 or more shifted by 24 would not fit a signed int.
    const uint32_t announced = static_cast<uint32_t>(head[2]) | static_cast<uint32_t>(head[3]) << 8 |
                               static_cast<uint32_t>(head[4]) << 16 | static_cast<uint32_t>(head[5]) << 24;
    // Only a length beyond the end of the file counts as cut short: 4096 announced in a 3000-byte
    // file does, while extra bytes after the chunk pass.
    if (announced > static_cast<uint64_t>(size))
    {
        *cutShort = true;
        return wxString::Format(_("it is cut short: its main chunk announces %u bytes, the file holds %lld"),
                                announced, static_cast<long long>(size));
    }
    return wxString();
}
}

shape3DS::shape3DS()
{
    // Load hands this index unchanged to Select3DSObject, so it governs which mesh is read.
    m_objectIndex = -1;
    m_useDisplayList = false;
}

wxString shape3DS::get_type_name() const { return "3ds"; }

bool shape3DS::Load(const wxString& path)
{
    clear();
    set_file_path(path);
    if (!wxFileExists(path) || !MeshFileSizeAcceptable(m_fileName))
        return false;
    // The reader state is shared by the process: one load at a time.
    std::lock_guard<std::mutex> lock(Get3DSLock());
    const wxCharBuffer narrow = m_fileName.mb_str();
    if (!narrow.data() || !Open3DS(narrow.data(), m_useScanningReader))
    {
        LogMeshError(kOp, wxString::Format(_("Error reading 3DS file %s: the file cannot be read or its path is "
                                             "too long"),
                                           m_fileName));
        return false;
    }
    bool cutShort = false;
    const wxString problem = HeaderProblem(m_fileName, &cutShort);
    m_objectCount = Get3DSObjectCount();
    int nv = 0, nf = 0;
    const float* vertices = nullptr;
    const int* faces = nullptr;
    // If the selection fails, the counts stay 0 and the pointers null, which leads to the error
    // branch below.
    if (Select3DSObject(m_objectIndex, nullptr))
    {
        vertices = Get3DSVertices(&nv);
        faces = Get3DSFaces(&nf);
    }
    if (nv > 0 && nf > 0 && vertices && faces)
    {
        // Both arrays are copied while the lock is held and before the reset, so nothing later
        // depends on the reader's shared state.
        std::vector<float> vs(vertices, vertices + static_cast<size_t>(nv) * 3);
        std::vector<int> fs(faces, faces + static_cast<size_t>(nf) * kFaceRecord);
        Reset3DS(false);
        if (!install(std::move(vs), std::move(fs), m_fileName))
            return false;
        // Indices are not checked by the format: one past its vertices is refused here.
        for (int f = 0; f < m_faceCount; ++f)
            for (int k = 1; k <= 3; ++k)
            {
                const int index = m_faces[static_cast<size_t>(f) * kFaceRecord + k];
                // Slot 0 of a record is its vertex count and the indices follow from slot 1. With
                // 8 vertices, index 7 passes and 8 is refused.
                if (m_faces[static_cast<size_t>(f) * kFaceRecord] == 3 && index >= m_vertexCount)
                {
                    // Logged before clear(), because the message still needs the file name and
                    // vertex count.
                    LogMeshError(kOp,
                                 wxString::Format(_("Invalid 3DS file %s: face %d uses vertex %d of %d"), m_fileName,
                                                  f, index, m_vertexCount));
                    clear();
                    return false;
                }
            }
        prepare();
        m_loaded = true;
        if (cutShort)
            LogMeshWarning(kOp, wxString::Format(_("3DS file %s: %s; the part present was read"), m_fileName,
                                                 problem));
    }
    else
    {
        Reset3DS(true);
        LogMeshError(kOp, wxString::Format(_("Invalid 3DS file %s: %s"), m_fileName,
                                           problem.empty() ? _("it holds no mesh object with vertices and faces")
                                                           : problem));
    }
    // The error branch does not assign m_loaded, so its result is whatever clear() left at the
    // start.
    return m_loaded;
}

// Takes the same non-recursive lock as Load, so a caller must not already hold it. If the file can
// no longer be opened, the list is left empty without a message.
void shape3DS::get_object_names(wxArrayString& names) const
{
    names.Clear();
    if (m_objectCount <= 0 || m_fileName.empty())
        return;
    std::lock_guard<std::mutex> lock(Get3DSLock());
    const wxCharBuffer narrow = m_fileName.mb_str();
    if (!narrow.data() || !Open3DS(narrow.data(), m_useScanningReader))
        return;
    for (const std::string& name : Get3DSObjectNames())
        names.Add(wxString(name.c_str(), wxConvLibc));
    Reset3DS(true);
}
