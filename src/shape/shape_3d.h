// shape3D and shapeVP: the mesh record of a body or geometry of shape kind 7.
// shape3D is the root (file name, target size, flags, no geometry); shapeVP
// holds the vertices (three floats each) and the faces (vertex count n, then n
// indices, five ints per face, n at most 4), brings the mesh to its target size
// centred on the origin, splits the faces into triangles for the engine,
// computes normals, draws with OpenGL and computes the mass properties of the
// closed polyhedron.
//
// Invariants: every index of a face lies in 0 .. vertex count - 1 (readers and
// the text form refuse others); while all_triangles holds every face has n = 3
// and the triangle list has three indices per face.
//
// The mesh as first filled is kept in a binary cache file (one temporary file per
// record, deleted with it), so that every resize starts from it and repeated
// resizing never accumulates scaling or rounding.
//
// The file readers (OBJ, 3DS, SHL, TVP, STL, VTP) derive from shapeVP and
// override Load (shape/shape_readers.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "platform/no_copy.h"

namespace safe_file
{
class Writer;
}

class shape3D : NoCopy
{
public:
    shape3D();
    virtual ~shape3D();

    // Reads a mesh file; false in the root.
    virtual bool Load(const wxString& path);
    // Load, with the reason of a refusal in `why` rather than in the log: the
    // reader's errors, each naming the file, or a plain one naming it when the
    // reader gave none.
    bool load_file(const wxString& path, wxString* why);
    virtual bool get_keep_ratio() const;
    // Stores the flag and re-applies the target size: uniformly from its z value
    // when on, per axis when off.
    virtual void set_keep_ratio(bool on);
    virtual bool get_uniform_size() const;
    virtual void set_uniform_size_flag(bool on);
    virtual bool is_loaded() const;
    // Stores the text as given.
    virtual void set_file_name(const wxString& name);
    virtual wxString get_file_name() const;
    virtual wxString get_type_name() const;
    virtual int get_object_count() const;
    // One entry, the file's name without folder and extension; none without a file name.
    virtual void get_object_names(wxArrayString& names) const;
    virtual void get_size(float* out) const;
    virtual void get_target_size(float* out) const;
    virtual void get_scale(float* out) const;
    // Target (s, s, s), uniform scaling; s <= 0 ignored; reloads when loaded.
    virtual void set_uniform_size(float s);
    // Each value > 0 replaces that target component; per-axis scaling; reloads when loaded.
    virtual bool set_size(float x, float y, float z);
    virtual bool get_center_on_mass() const;
    virtual void clear();
    // Back to the mesh as first read (cache, else the file), prepared at the current target.
    virtual bool reload();
    // Absolute paths stored as given; others made absolute against the working directory.
    virtual void set_file_path(const wxString& path);
    virtual bool write_cache();
    virtual bool read_cache();

    wxString get_display_name() const { return m_displayName; }

protected:
    wxString m_fileName;
    wxString m_displayName;
    int m_objectCount;
    float m_size[3];
    float m_targetSize[3];
    float m_scale[3];
    bool m_keepRatio;
    bool m_uniformSize;
    bool m_centerOnMass;
    bool m_loaded;
    bool m_cacheWritten;
    // The cache is being written on a thread of its own (see shapeVP::CacheWrite).
    bool m_cacheWriting = false;
    // The mesh came from the file at m_fileName (set by set_file_path): while that
    // file is there it gives the first-read mesh back, so no cache is written
    // until the first reload, which reads the file again and writes the cache then.
    bool m_fileIsSource = false;
    bool m_reloadingFile = false;
    // The target and scaling mode of the last normalisation: a setter that asks
    // for the same again has nothing to do.
    float m_preparedTarget[3] = {0.0f, 0.0f, 0.0f};
    bool m_preparedUniform = false;
    bool m_prepared = false;

    // Whether normalising now must write the cache first.
    bool cache_due() const { return !m_cacheWritten && !m_cacheWriting && (!m_fileIsSource || m_reloadingFile); }
    // Whether the mesh is loaded and prepared at exactly this target and mode.
    bool prepared_at(const float* target, bool uniform) const;
};

class shapeVP : public shape3D
{
public:
    static constexpr int kMaxFaceVertices = 4;
    static constexpr int kFaceRecord = 5;  // count + up to four indices

    // draw_faces flags
    enum
    {
        DRAW_FLAT_NORMALS = 1,
        DRAW_SMOOTH_NORMALS = 2,
        DRAW_TEXTURE_COORDS = 4,
        DRAW_PLAIN = 8,
        DRAW_SHOW_NORMALS = 32
    };

    shapeVP();
    // Built from the model file's VERTICES and FACES texts; loaded when they parse.
    shapeVP(int vertexCount, int faceCount, const char* vertices, const char* faces);
    // Copy of another mesh's vertices and faces, prepared at the source's target
    // size, loaded, named "Internal".
    explicit shapeVP(const shapeVP& other);
    shapeVP& operator=(const shapeVP&) = delete;
    ~shapeVP() override;

    wxString get_type_name() const override;
    void clear() override;
    bool reload() override;
    bool write_cache() override;
    bool read_cache() override;

    void set_object_index(int index) { m_objectIndex = index; }
    int get_object_index() const { return m_objectIndex; }

    // Needs the caller's current GL context.
    void draw(bool wire);
    void draw_faces(int flags, bool wire);
    void build_display_list(int flags, bool wire);
    void set_use_display_list(bool on) { m_useDisplayList = on; }
    bool get_use_display_list() const { return m_useDisplayList; }

    void normalize_size();
    // Target and size become the extents; with centre the box centre moves to the origin.
    void compute_bounding_box(bool centre);
    void set_center_on_mass(bool on);

    // Mass, centre of mass and 3x3 inertia tensor (row by row, about the centre) of
    // the closed mesh for a density (Mirtich's volume integrals), at any scale.
    // Writes nothing without vertices or faces, or when a face index lies outside
    // the vertices. A mesh that encloses no positive volume (open, inside out,
    // flat) gives mass 1 and moments 0.1 with a warning naming the mesh and the
    // volume, once for each form (size) of the mesh. False on any failure.
    bool get_mass_info(double density, double* mass, double* centre, double* tensor);
    double get_volume() const { return m_volume; }

    // TVP text (CR LF lines) and binary STL with the header "Dravix Binary STL".
    bool export_txt_shape(const wxString& path);
    bool export_stl_shape(const wxString& path);
    // The mesh as VERTICES / FACES texts; false (counts 0, texts empty) without a mesh.
    bool to_string(int& vertexCount, int& faceCount, std::string& vertices,
                   std::string& faces) const;
    // Builds the mesh from those texts ('.' or ',' as decimal mark, 0 to 4 indices
    // per face, indices checked against the vertex count). False and an emptied
    // mesh when a value does not parse; the reason is logged.
    bool from_string(int vertexCount, int faceCount, const char* vertices, const char* faces);
    bool copy(const shapeVP* other);

    bool triangulate();
    bool check_triangles();
    void prepare();
    void compute_face_normals();
    void compute_vertex_normals();
    // Unit normal of face f from its first three corners; zero when degenerate.
    void get_face_normal(int f, float* out) const;

    // The arrays themselves, null when empty.
    const float* get_vertices() const { return m_vertices.empty() ? nullptr : m_vertices.data(); }
    const float* get_face_normals() const { return m_faceNormals.empty() ? nullptr : m_faceNormals.data(); }
    const float* get_vertex_normals() const
    {
        return m_vertexNormals.empty() ? nullptr : m_vertexNormals.data();
    }
    const int* get_faces() const { return m_faces.empty() ? nullptr : m_faces.data(); }
    const int* get_triangles() const { return m_triangles.empty() ? nullptr : m_triangles.data(); }
    int get_vertex_count() const { return m_vertexCount; }
    int get_face_count() const { return m_faceCount; }
    bool is_all_triangles() const { return m_allTriangles; }
    // The cache file, written whole.
    const wxString& get_cache_file() const
    {
        m_cacheWrite.Finish();
        return m_cacheFile;
    }
    // Changes with every change of the arrays, and no two records share a value:
    // what draws the record once and replays it keys on it.
    uint64_t get_revision() const { return m_revision; }
    // What is said about a record once, not at every engine build or save.
    enum class Report : unsigned
    {
        kUnusedVertices = 1,  // the engine left vertices no triangle uses out
        kWrittenAsText = 2,   // a save wrote the mesh into the model file as text
    };
    // True the first time it is asked for this record and this report.
    bool take_report(Report what)
    {
        const unsigned bit = static_cast<unsigned>(what);
        const bool first = (m_reported & bit) == 0;
        m_reported |= bit;
        return first;
    }

protected:
    // Readers fill the arrays through this: counts follow the array sizes. A vertex
    // with a coordinate that is not a finite float (NaN, an infinity, a double beyond
    // the float range) or beyond 1e15 is refused with an error naming `source`, and the record is
    // left empty: nothing non-finite is sized, drawn or handed to the engine.
    bool install(std::vector<float>&& vertices, std::vector<int>&& faces, const wxString& source);
    // True when every face index lies in 0 .. vertex count - 1.
    bool indices_in_range() const;
    // Waits for a cache being written from the faces: before a reader replaces them.
    void finish_cache_write() { m_cacheWrite.Finish(); }
    void delete_display_list();
    void mark_prepared();
    // The arrays changed (or may have): a new revision.
    void touch();

    std::vector<float> m_vertices;
    std::vector<int> m_faces;
    std::vector<float> m_faceNormals;
    std::vector<float> m_vertexNormals;
    std::vector<int> m_triangles;
    int m_vertexCount;
    int m_faceCount;
    bool m_allTriangles;
    int m_objectIndex;
    bool m_useDisplayList;
    unsigned int m_displayList;
    bool m_wireMode;
    double m_volume;
    // The vertices were moved onto their centre of mass and have not changed since.
    bool m_massCentred = false;
    // This form of the mesh was reported as enclosing no volume: once is enough.
    bool m_openReported = false;
    unsigned m_reported = 0;  // Report bits
    wxString m_cacheFile;
    uint64_t m_revision = 0;

private:
    // The cache's counts and vertices; then the face records (WriteCacheFaces), then
    // end_cache with what that gave.
    bool begin_cache(safe_file::Writer& f) const;
    static bool begin_cache(safe_file::Writer& f, const float* vertices, int vertexCount, int faceCount);
    void end_cache(bool written, bool triangles);
    // The cache of a large record written beside its preparation, on a thread of its
    // own until Finish: the vertices from a copy taken at Start, before they are sized
    // in place, then the faces, which stay as they are. Whatever changes the faces or
    // reads the cache (clear, install, reload, read_cache, write_cache, get_cache_file)
    // calls Finish first, and so does the destructor through clear.
    class CacheWrite
    {
    public:
        CacheWrite();
        CacheWrite(const CacheWrite&) = delete;
        CacheWrite& operator=(const CacheWrite&) = delete;
        ~CacheWrite();
        void Start(shapeVP& mesh);
        // Waits for the thread and records what it wrote; nothing when none runs.
        void Finish() const;

    private:
        mutable shapeVP* m_mesh = nullptr;
        mutable std::unique_ptr<safe_file::Writer> m_file;
        mutable std::thread m_thread;
        std::unique_ptr<float[]> m_vertices;  // the copy the thread writes
        bool m_written = false;
        bool m_triangles = false;
    };
    CacheWrite m_cacheWrite;

    // The volume integrals of the closed mesh (Mirtich's T0, T1, T2, TP), which the
    // mass properties take for any density: computed once per form of the mesh
    // (its revision), so that the solids sharing a record, and every density
    // asked for again, cost no second pass over the faces.
    struct VolumeIntegrals
    {
        uint64_t revision = 0;
        bool valid = false;
        bool open = false;
        double T0 = 0.0;
        double T1[3] = {0.0, 0.0, 0.0};
        double T2[3] = {0.0, 0.0, 0.0};
        double TP[3] = {0.0, 0.0, 0.0};
    };
    bool compute_volume_integrals(VolumeIntegrals& out) const;
    VolumeIntegrals m_integrals;
};
