#include "shape/shape_3d.h"

#include "math/array3.h"
#include "shape/mesh_log.h"
#include "platform/session_files.h"
#include "shape/polygon_split.h"
#include "platform/large_array.h"
#include "platform/parallel_tasks.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

namespace
{
constexpr float kDefaultExtent = 1.0f;
// Records are made and changed on the thread that reads a model as well as on the GUI thread.
std::atomic<uint64_t> g_lastRevision{0};

// Faces or vertices a block of work takes on one core.
constexpr int kBlockFaces = 1 << 16;
int Blocks(int items) { return (items + kBlockFaces - 1) / kBlockFaces; }

// The least and greatest coordinate per axis of the first `count` vertices (at least one).
void VertexBounds(const std::vector<float>& vertices, int count, float* lo, float* hi)
{
    for (int k = 0; k < 3; ++k)
        lo[k] = hi[k] = vertices[static_cast<size_t>(k)];
    for (int v = 0; v < count; ++v)
        for (int k = 0; k < 3; ++k)
        {
            const float c = vertices[static_cast<size_t>(v) * 3 + k];
            lo[k] = std::min(lo[k], c);
            hi[k] = std::max(hi[k], c);
        }
}
}

// ---------------------------------------------------------------------------
// shape3D

shape3D::shape3D()
    : m_objectCount(1), m_size{kDefaultExtent, kDefaultExtent, kDefaultExtent},
      m_targetSize{kDefaultExtent, kDefaultExtent, kDefaultExtent}, m_scale{1.0f, 1.0f, 1.0f},
      m_keepRatio(true), m_uniformSize(false), m_centerOnMass(true), m_loaded(false),
      m_cacheWritten(false)
{
}

shape3D::~shape3D() = default;

bool shape3D::Load(const wxString& /*path*/) { return false; }

bool shape3D::load_file(const wxString& path, wxString* why)
{
    MeshErrorCapture capture(true);
    if (Load(path))
        return true;
    if (why)
        *why = capture.Text().empty() ? wxString::Format(_("Mesh file %s could not be read"), path) : capture.Text();
    return false;
}
bool shape3D::get_keep_ratio() const { return m_keepRatio; }

void shape3D::set_keep_ratio(bool on)
{
    m_keepRatio = on;
    if (on)
        set_uniform_size(m_targetSize[2]);
    else
        set_size(m_targetSize[0], m_targetSize[1], m_targetSize[2]);
}

bool shape3D::get_uniform_size() const { return m_uniformSize; }
void shape3D::set_uniform_size_flag(bool on) { m_uniformSize = on; }
bool shape3D::is_loaded() const { return m_loaded; }
void shape3D::set_file_name(const wxString& name) { m_fileName = name; }
wxString shape3D::get_file_name() const { return m_fileName; }
wxString shape3D::get_type_name() const { return "3Dshape"; }
int shape3D::get_object_count() const { return m_objectCount; }

void shape3D::get_object_names(wxArrayString& names) const
{
    names.Clear();
    if (!m_fileName.empty())
        names.Add(wxFileName(m_fileName).GetName());
}

void shape3D::get_size(float* out) const
{
    if (out)
        std::copy(m_size, m_size + 3, out);
}

void shape3D::get_target_size(float* out) const
{
    if (out)
        std::copy(m_targetSize, m_targetSize + 3, out);
}

void shape3D::get_scale(float* out) const
{
    if (out)
        std::copy(m_scale, m_scale + 3, out);
}

bool shape3D::prepared_at(const float* target, bool uniform) const
{
    return m_loaded && m_prepared && uniform == m_preparedUniform && target[0] == m_preparedTarget[0] &&
           target[1] == m_preparedTarget[1] && target[2] == m_preparedTarget[2];
}

void shape3D::set_uniform_size(float s)
{
    if (!(s > 0.0f))
        return;
    const float wanted[3] = {s, s, s};
    // The same size again: the mesh is prepared at it already (a reload would
    // give the same vertices back).
    if (prepared_at(wanted, true))
    {
        std::copy(wanted, wanted + 3, m_targetSize);
        m_uniformSize = true;
        return;
    }
    m_targetSize[0] = m_targetSize[1] = m_targetSize[2] = s;
    m_uniformSize = true;
    if (m_loaded)
        reload();
}

bool shape3D::set_size(float x, float y, float z)
{
    const float v[3] = {x, y, z};
    float wanted[3];
    for (int i = 0; i < 3; ++i)
        wanted[i] = v[i] > 0.0f ? v[i] : m_targetSize[i];
    if (prepared_at(wanted, false))
    {
        std::copy(wanted, wanted + 3, m_targetSize);
        m_uniformSize = false;
        return true;
    }
    std::copy(wanted, wanted + 3, m_targetSize);
    m_uniformSize = false;
    return m_loaded ? reload() : false;
}

bool shape3D::get_center_on_mass() const { return m_centerOnMass; }
void shape3D::clear() {}

bool shape3D::reload()
{
    if (m_cacheWritten && read_cache())
        return true;
    if (m_fileName.empty() || !m_loaded)
        return false;
    // A mesh built from text or copied has no file to go back to: it stays as it
    // is rather than being emptied by a Load that cannot succeed.
    if (m_fileName == _("Internal") || !wxFileExists(m_fileName))
        return false;
    clear();
    return Load(m_fileName);
}

void shape3D::set_file_path(const wxString& path)
{
    wxFileName fn(path);
    if (!fn.IsAbsolute())
    {
        fn.MakeAbsolute();
        fn.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
        m_fileName = fn.GetFullPath();
    }
    else
        m_fileName = path;
    m_displayName = fn.GetName();
    m_fileIsSource = true;
}

bool shape3D::write_cache() { return false; }
bool shape3D::read_cache() { return false; }

// ---------------------------------------------------------------------------
// shapeVP

shapeVP::shapeVP()
    : m_vertexCount(0), m_faceCount(0), m_allTriangles(false), m_objectIndex(0),
      m_useDisplayList(true), m_displayList(0), m_wireMode(false), m_volume(0.0)
{
    // The toolkit creates the file empty, which reserves the name; the name carries the
    // process, so that a start after a killed run can tell the file is nobody's.
    m_cacheFile = wxFileName::CreateTempFileName(wxString::FromUTF8(session_files::ScratchPrefix("shape")));
    touch();
}

void shapeVP::touch() { m_revision = ++g_lastRevision; }

shapeVP::shapeVP(int vertexCount, int faceCount, const char* vertices, const char* faces) : shapeVP()
{
    from_string(vertexCount, faceCount, vertices, faces);
}

shapeVP::shapeVP(const shapeVP& other) : shapeVP()
{
    if (!copy(&other))
        return;
    finish_cache_write();
    if (!m_cacheWritten)
        write_cache();
    if (other.get_keep_ratio())
        set_uniform_size(other.m_targetSize[2]);
    else
        set_size(other.m_targetSize[0], other.m_targetSize[1], other.m_targetSize[2]);
}

shapeVP::~shapeVP()
{
    clear();
    if (!m_cacheFile.empty() && wxFileExists(m_cacheFile))
        wxRemoveFile(m_cacheFile);
}

wxString shapeVP::get_type_name() const { return "Vertex_shape"; }

void shapeVP::clear()
{
    m_cacheWrite.Finish();
    touch();
    delete_display_list();
    m_vertices.clear();
    m_faces.clear();
    m_faceNormals.clear();
    m_vertexNormals.clear();
    m_triangles.clear();
    m_vertexCount = 0;
    m_faceCount = 0;
    m_loaded = false;
    m_allTriangles = false;
    m_volume = 0.0;
    m_massCentred = false;
    m_openReported = false;
}

bool shapeVP::install(std::vector<float>&& vertices, std::vector<int>&& faces, const wxString& source)
{
    m_cacheWrite.Finish();
    // The largest position a model may hold (1000 km) in the smallest unit a mesh
    // file is drawn in (nm): a coordinate beyond it is no real part, and the mesh
    // it would be scaled into gives the engine nothing to collide with.
    constexpr double kMostCoordinate = 1e15;
    for (size_t i = 0; i < vertices.size(); ++i)
        if (!(std::fabs(vertices[i]) <= kMostCoordinate))
        {
            const wxString what = std::isfinite(vertices[i])
                                      ? wxString::Format(_("is beyond %g"), kMostCoordinate)
                                      : wxString(_("is not a finite number"));
            LogMeshError("shapeVP::install", wxString::Format(_("Invalid mesh file %s: coordinate %c of vertex %zu %s"),
                                                              source, static_cast<char>('x' + i % 3), i / 3, what));
            clear();
            return false;
        }
    touch();
    m_vertices = std::move(vertices);
    m_faces = std::move(faces);
    m_vertexCount = static_cast<int>(m_vertices.size() / 3);
    m_faceCount = static_cast<int>(m_faces.size() / kFaceRecord);
    return true;
}

bool shapeVP::indices_in_range() const
{
    for (int f = 0; f < m_faceCount; ++f)
    {
        const int* rec = &m_faces[static_cast<size_t>(f) * kFaceRecord];
        if (rec[0] > kMaxFaceVertices)
            return false;
        for (int k = 0; k < rec[0]; ++k)
            if (rec[1 + k] < 0 || rec[1 + k] >= m_vertexCount)
                return false;
    }
    return true;
}

bool shapeVP::reload()
{
    m_cacheWrite.Finish();
    if (m_cacheWritten && read_cache())
        return true;
    if (m_cacheWritten || !m_fileIsSource || !m_loaded)
        return shape3D::reload();
    // No cache yet: the file gives the first-read mesh back, and this preparation
    // writes the cache. A file that is gone or no longer reads leaves the current
    // form, sized again from itself, and the cache is made from that.
    std::vector<float> vertices, faceNormals, vertexNormals;
    std::vector<int> faces, triangles;
    vertices.swap(m_vertices);
    faces.swap(m_faces);
    faceNormals.swap(m_faceNormals);
    vertexNormals.swap(m_vertexNormals);
    triangles.swap(m_triangles);
    const int nv = m_vertexCount, nf = m_faceCount;
    const bool allTriangles = m_allTriangles;
    const wxString file = m_fileName;
    bool ok = false;
    if (wxFileExists(file))
    {
        clear();
        m_reloadingFile = true;
        {
            wxLogNull quiet;  // the current form is kept when the file no longer reads
            ok = Load(file);
        }
        m_reloadingFile = false;
    }
    if (ok)
        return true;
    clear();
    m_vertices.swap(vertices);
    m_faces.swap(faces);
    m_faceNormals.swap(faceNormals);
    m_vertexNormals.swap(vertexNormals);
    m_triangles.swap(triangles);
    m_vertexCount = nv;
    m_faceCount = nf;
    m_allTriangles = allTriangles;
    m_fileName = file;
    m_loaded = true;
    m_fileIsSource = false;
    prepare();
    return true;
}

bool shapeVP::copy(const shapeVP* other)
{
    clear();
    if (!other)
        return false;
    m_vertices = other->m_vertices;
    m_faces = other->m_faces;
    m_fileIsSource = false;
    // The normals are made again from the copy's own vertices: a copy sized per
    // axis would otherwise keep normals of the source's proportions.
    m_vertexCount = other->m_vertexCount;
    m_faceCount = other->m_faceCount;
    m_allTriangles = false;
    prepare();
    m_loaded = true;
    m_fileName = _("Internal");
    return true;
}

void shapeVP::prepare()
{
    if (m_vertices.empty() || m_faces.empty())
        return;
    // A large mesh's cache is written on a thread of its own, while the mesh is sized,
    // its triangles made and its mass found, and until the record next changes.
    if (cache_due() && m_faceCount >= kBlockFaces)
        m_cacheWrite.Start(*this);
    if (m_targetSize[0] == 0.0f || m_targetSize[1] == 0.0f || m_targetSize[2] == 0.0f)
        compute_bounding_box(true);
    else
        normalize_size();
    if (!m_allTriangles)
    {
        m_cacheWrite.Finish();  // the split replaces the faces
        triangulate();
    }
    if (m_allTriangles)
    {
        // The engine's triangle list and the normals in one walk over the faces, in
        // blocks on several cores: each face's entries are its own.
        const bool normals = m_faceNormals.empty();
        if (normals)
            large_array::Assign(m_faceNormals, static_cast<size_t>(m_faceCount) * 3, 0.0f);
        large_array::Assign(m_triangles, static_cast<size_t>(m_faceCount) * 3, 0);
        parallel_tasks::Run(Blocks(m_faceCount), [&](int block) {
            const int end = std::min(m_faceCount, (block + 1) * kBlockFaces);
            int* tri = &m_triangles[static_cast<size_t>(block) * kBlockFaces * 3];
            for (int f = block * kBlockFaces; f < end; ++f, tri += 3)
            {
                const int* rec = &m_faces[static_cast<size_t>(f) * kFaceRecord];
                tri[0] = rec[1];
                tri[1] = rec[2];
                tri[2] = rec[3];
                if (normals)
                    get_face_normal(f, &m_faceNormals[static_cast<size_t>(f) * 3]);
            }
        });
    }
    else if (m_faceNormals.empty())
        compute_face_normals();
    touch();
}

void shapeVP::normalize_size()
{
    if (m_vertexCount <= 0)
        return;
    if (cache_due())
        write_cache();
    float lo[3], hi[3];
    VertexBounds(m_vertices, m_vertexCount, lo, hi);
    // In double: the extent of coordinates near the float range's ends overflows a float.
    double factor[3];
    for (int k = 0; k < 3; ++k)
    {
        const double extent = static_cast<double>(hi[k]) - lo[k];
        // A flat axis keeps its scale instead of dividing by zero.
        factor[k] = extent > 0.0 ? m_targetSize[k] / extent : 1.0;
    }
    if (m_uniformSize)
    {
        double smallest = 0.0;
        bool any = false;
        for (int k = 0; k < 3; ++k)
            if (hi[k] > lo[k] && (!any || factor[k] < smallest))
            {
                smallest = factor[k];
                any = true;
            }
        if (any)
            factor[0] = factor[1] = factor[2] = smallest;
    }
    m_massCentred = false;
    m_openReported = false;
    double mid[3];
    for (int k = 0; k < 3; ++k)
    {
        m_scale[k] = static_cast<float>(factor[k]);
        mid[k] = (static_cast<double>(lo[k]) + hi[k]) / 2.0;
        m_size[k] = static_cast<float>((static_cast<double>(hi[k]) - lo[k]) * factor[k]);
    }
    // One pass over the vertices, not one per axis: a large mesh is read from memory
    // once, in blocks on several cores (each vertex on its own).
    parallel_tasks::Run(Blocks(m_vertexCount), [&](int block) {
        const int end = std::min(m_vertexCount, (block + 1) * kBlockFaces);
        float* c = &m_vertices[static_cast<size_t>(block) * kBlockFaces * 3];
        for (int v = block * kBlockFaces; v < end; ++v, c += 3)
            for (int k = 0; k < 3; ++k)
                c[k] = static_cast<float>((c[k] - mid[k]) * factor[k]);
    });
    mark_prepared();
}

void shapeVP::mark_prepared()
{
    touch();
    std::copy(m_targetSize, m_targetSize + 3, m_preparedTarget);
    m_preparedUniform = m_uniformSize;
    m_prepared = true;
}

void shapeVP::compute_bounding_box(bool centre)
{
    if (m_vertexCount <= 0)
        return;
    touch();
    if (cache_due())
        write_cache();
    float lo[3], hi[3];
    VertexBounds(m_vertices, m_vertexCount, lo, hi);
    if (centre)
    {
        m_massCentred = false;
        m_openReported = false;
    }
    for (int k = 0; k < 3; ++k)
    {
        m_targetSize[k] = m_size[k] = hi[k] - lo[k];
        if (!centre)
            continue;
        const double half = (static_cast<double>(hi[k]) + lo[k]) / 2.0;
        for (int v = 0; v < m_vertexCount; ++v)
        {
            float& c = m_vertices[static_cast<size_t>(v) * 3 + k];
            c = static_cast<float>(c - half);
        }
    }
    m_prepared = false;
}

bool shapeVP::triangulate()
{
    if (m_allTriangles)
        return true;
    if (m_vertexCount <= 0 || m_faceCount <= 0)
        return false;
    long long triangles = 0;
    int largest = 0;
    for (int f = 0; f < m_faceCount; ++f)
    {
        const int n = m_faces[static_cast<size_t>(f) * kFaceRecord];
        largest = std::max(largest, n);
        if (n >= 3)
            triangles += n - 2;
    }
    if (triangles == m_faceCount && largest == 3)
    {
        m_allTriangles = true;
        return true;
    }
    std::vector<float> vs;
    std::vector<int> fs;
    vs.reserve(static_cast<size_t>(triangles) * 9);
    fs.reserve(static_cast<size_t>(triangles) * kFaceRecord);
    int t = 0;
    std::vector<int> split;
    for (int f = 0; f < m_faceCount; ++f)
    {
        const int* rec = &m_faces[static_cast<size_t>(f) * kFaceRecord];
        const int n = std::clamp(rec[0], 0, kMaxFaceVertices);
        split.clear();
        // A concave quad is split on its plane like any polygon.
        if (std::all_of(rec + 1, rec + 1 + n, [&](int c) { return c >= 0 && c < m_vertexCount; }))
            SplitPolygon(m_vertices.data(), rec + 1, static_cast<size_t>(n), split);
        else
            for (int k = 1; k + 1 < n; ++k)
                split.insert(split.end(), {rec[1], rec[1 + k], rec[2 + k]});
        for (size_t s = 0; s + 2 < split.size(); s += 3)
        {
            const int* corners = &split[s];
            for (int i = 0; i < 3; ++i)
            {
                const int c = corners[i];
                // An index outside the vertices gives a corner at the origin
                // rather than a read outside the array.
                const bool ok = c >= 0 && c < m_vertexCount;
                for (int a = 0; a < 3; ++a)
                    vs.push_back(ok ? m_vertices[static_cast<size_t>(c) * 3 + a] : 0.0f);
            }
            const int tri[kFaceRecord] = {3, 3 * t, 3 * t + 1, 3 * t + 2, 0};
            fs.insert(fs.end(), tri, tri + kFaceRecord);
            ++t;
        }
    }
    clear();
    if (t == 0)
        return false;
    m_vertices.swap(vs);
    m_faces.swap(fs);
    m_vertexCount = 3 * t;
    m_faceCount = t;
    m_loaded = true;
    compute_face_normals();
    m_allTriangles = true;
    return true;
}

bool shapeVP::check_triangles()
{
    if (!m_allTriangles)
        triangulate();
    return m_allTriangles;
}

namespace
{
void Normalize3(float* v)
{
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len > 0.0f)
        for (int k = 0; k < 3; ++k)
            v[k] /= len;
}

void CornerNormal(const float* a, const float* b, const float* c, float* out)
{
    EdgeCross(a, b, a, c, out);
    Normalize3(out);
}
}

void shapeVP::get_face_normal(int f, float* out) const
{
    out[0] = out[1] = out[2] = 0.0f;
    if (m_faceCount <= 0 || f < 0 || f >= m_faceCount)
        return;
    const int* rec = &m_faces[static_cast<size_t>(f) * kFaceRecord];
    if (rec[0] < 3)
        return;
    for (int k = 1; k <= 3; ++k)
        if (rec[k] < 0 || rec[k] >= m_vertexCount)
            return;
    CornerNormal(&m_vertices[static_cast<size_t>(rec[1]) * 3], &m_vertices[static_cast<size_t>(rec[2]) * 3],
                 &m_vertices[static_cast<size_t>(rec[3]) * 3], out);
}

void shapeVP::compute_face_normals()
{
    if (m_vertexCount <= 0 || m_faceCount <= 0)
        return;
    m_faceNormals.assign(static_cast<size_t>(m_faceCount) * 3, 0.0f);
    for (int f = 0; f < m_faceCount; ++f)
        get_face_normal(f, &m_faceNormals[static_cast<size_t>(f) * 3]);
}

void shapeVP::compute_vertex_normals()
{
    if (m_vertexCount <= 0 || m_faceCount <= 0)
        return;
    m_vertexNormals.assign(static_cast<size_t>(m_vertexCount) * 3, 0.0f);
    for (int f = 0; f < m_faceCount; ++f)
    {
        const int* rec = &m_faces[static_cast<size_t>(f) * kFaceRecord];
        if (rec[0] < 3)
            continue;
        bool ok = true;
        for (int k = 1; k <= 3; ++k)
            ok = ok && rec[k] >= 0 && rec[k] < m_vertexCount;
        if (!ok)
            continue;
        float n[3];
        CornerNormal(&m_vertices[static_cast<size_t>(rec[1]) * 3], &m_vertices[static_cast<size_t>(rec[2]) * 3],
                     &m_vertices[static_cast<size_t>(rec[3]) * 3], n);
        for (int k = 1; k <= 3; ++k)
            for (int a = 0; a < 3; ++a)
                m_vertexNormals[static_cast<size_t>(rec[k]) * 3 + a] += n[a];
    }
    for (int v = 0; v < m_vertexCount; ++v)
        Normalize3(&m_vertexNormals[static_cast<size_t>(v) * 3]);
}

void shapeVP::set_center_on_mass(bool on)
{
    if (on == m_centerOnMass)
        return;
    m_centerOnMass = on;
    reload();
}
