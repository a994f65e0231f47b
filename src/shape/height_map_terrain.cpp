/*
 * Turns a picture into a grid of normalised heights and draws that grid as lit triangles through
 * OpenGL. LoadImage checks the grid size, converts the picture to grey at grid size, then fills
 * and normalises the heights and derives one normal per triangle; SetSamples takes ready-made
 * heights and goes straight to the normals. GetGridPoint is the one mapping from grid indices to
 * coordinates, shared by the normals and the drawing. Draw selects the record for its key,
 * compiles a display list on first use and replays it afterwards, so code that changes the shape
 * or texture has to drop the records.
 */
#include "shape/height_map_terrain.h"
#include "math/math_constants.h"

#include "objects/dvFileUtil.h"

#include "GLCanvas/gl_texture.h"
#include "dvAppGlobals.h"
#include "dyna_system/dyna_world.h"
#include "math/array3.h"
#include "math/t_quaternion.h"
#include "platform/file_limits.h"
#include "shape/image_check.h"
#include "shape/mesh_log.h"
#include "shape/pnm_image.h"
#include "platform/safe_file_wx.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>

namespace
{
constexpr int kTerrainMaterialPreset = 1;
// With kGreyRange this maps grey levels 0 to 255 onto about -0.502 to 0.498: level 0 gives
// -128/255 and level 255 gives 127/255.
constexpr double kMidGrey = 128.0;
constexpr double kGreyRange = 255.0;
// A model file or a caller may ask for any grid; beyond this it is not built.
constexpr int kMaxGridSide = 4096;
// A cell needs two grid points along each side; with one, the (side - 1) counts below would give
// no cells at all.
constexpr int kMinGridSide = 2;
// format follows the target's extension.
bool SaveImageAs(const wxImage& image, const wxString& target, wxString* why = nullptr)
{
    const wxString ext = wxFileName(target).GetExt();
    // The lookup goes by extension alone, since wxBITMAP_TYPE_ANY accepts a handler of whatever
    // type. It finds only handlers registered with wxImage, so an unregistered format is refused
    // like an unknown one.
    wxImageHandler* handler = wxImage::FindHandler(ext, wxBITMAP_TYPE_ANY);
    if (!handler)
    {
        if (why)
            *why = wxString::Format(_("no image format for the extension \"%s\""), ext);
        return false;
    }
    return safe_file::SaveImage(image, target, handler->GetType(), why);
}
}

namespace terrain
{
void InvertColours(wxImage& image)
{
    if (!image.IsOk())
        return;
    unsigned char* rgb = image.GetData();
    // The cast comes first so that the whole product is computed in size_t and not in int. There
    // are three bytes, red, green and blue, to a pixel.
    const size_t bytes = static_cast<size_t>(image.GetWidth()) * image.GetHeight() * 3;
    for (size_t i = 0; i < bytes; ++i)
        rgb[i] = static_cast<unsigned char>(255 - rgb[i]);
}

void CrossProduct3(const double* u, const double* w, double* out)
{
    // All three components are computed before out is written, so out may be the same array as u
    // or w.
    const double x = u[1] * w[2] - u[2] * w[1];
    const double y = u[2] * w[0] - u[0] * w[2];
    const double z = u[0] * w[1] - u[1] * w[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void NormalizeVector3(double* v)
{
    const double sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // Written as a negated comparison so that a NaN length takes this branch too, not just zero.
    // Otherwise (3, 0, 4) has squared length 25 and becomes (0.6, 0, 0.8).
    if (!(sq > 0.0))
    {
        v[0] = 1.0;
        v[1] = v[2] = 0.0;
        return;
    }
    const double len = std::sqrt(sq);
    for (int k = 0; k < 3; ++k)
        v[k] /= len;
}

void TriangleNormal(const double* a, const double* b, const double* c, double* out)
{
    EdgeCross(a, b, a, c, out);
    NormalizeVector3(out);
}
}

// ---------------------------------------------------------------------------
// Construction and image

void HeightMapTerrain::Init()
{
    m_material.SetPreset(kTerrainMaterialPreset);
    m_colour = {0.1f, 0.4f, 0.2f, 1.0f};
    m_visible = true;
}

HeightMapTerrain::HeightMapTerrain() { Init(); }

HeightMapTerrain::HeightMapTerrain(const wxString& imageFile, int gridWidth, int gridHeight, bool invert,
                                   double scaleXY, double scaleH)
    : HeightMapTerrain(imageFile, gridWidth, gridHeight, invert, true, scaleXY, scaleH)
{
}

HeightMapTerrain::HeightMapTerrain(const wxString& imageFile, int gridWidth, int gridHeight, bool invert, bool load,
                                   double scaleXY, double scaleH)
    : m_width(gridWidth), m_height(gridHeight), m_imageFile(imageFile), m_invert(invert)
{
    Init();
    // The setters ignore values of 0 or less, so a bad scale leaves the default 1.0. Both must run
    // before LoadImage, which computes the triangle normals from points that already carry the two
    // scales.
    SetScaleXY(scaleXY);
    SetScaleH(scaleH);
    if (load)
        LoadImage();
    // The default texture is kept only if it exists on disk; otherwise the name is cleared and the
    // terrain is drawn untextured.
    m_textureFile = DefaultTextureFile();
    if (!m_textureFile.empty() && !wxFileExists(m_textureFile))
        m_textureFile.clear();
}

HeightMapTerrain::~HeightMapTerrain() { ClearDisplayLists(); }

wxString HeightMapTerrain::DefaultTextureFile()
{
    const wxString folder = GetSharedTextureFolder();
    if (folder.empty())
        return wxString();
    const wxString sep = wxFileName::GetPathSeparator();
    return folder + sep + "ppm" + sep + "wood.ppm";
}

bool HeightMapTerrain::ReadImage(const wxString& path, wxImage& image)
{
    wxString why;
    if (LoadImageChecked(path, image, &why))
        return true;
    LogMeshError("HeightMapTerrain::LoadImage", why);
    return false;
}

bool HeightMapTerrain::LoadImage()
{
    // Without a file to read, nothing changes and the answer is the present state: true if heights
    // were loaded earlier, false for a terrain that never had them.
    if (m_imageFile.empty() || !wxFileExists(m_imageFile))
        return m_loaded;
    // The grid is checked before the picture is read or rescaled. At the upper limit it has 4096 x
    // 4096 = 16,777,216 points.
    if (m_width < kMinGridSide || m_height < kMinGridSide || m_width > kMaxGridSide || m_height > kMaxGridSide)
    {
        LogMeshError("HeightMapTerrain::LoadImage",
                     wxString::Format(_("Invalid height-map grid size %dx%d for %s"), m_width, m_height, m_imageFile));
        return false;
    }
    wxImage image;
    if (!ReadImage(m_imageFile, image))
        return false;
    // The map folder keeps a copy of every imported image; one already there is never replaced.
    const wxString mapFolder = GetMapFolder();
    if (!mapFolder.empty() && wxDirExists(mapFolder))
    {
        const wxString copy = mapFolder + wxFileName::GetPathSeparator() + wxFileName(m_imageFile).GetFullName();
        // The copy is written before the grey conversion, rescaling and inversion below, so it
        // keeps the picture's own colours and size. Only a successful write redirects m_imageFile
        // to it; if the copy exists or cannot be written, the terrain goes on naming the original
        // file.
        if (!wxFileExists(copy) && SaveImageAs(image, copy))
            m_imageFile = copy;
    }
    try
    {
        // The weights add up to 1, so white stays 255, while pure red becomes about 0.299 x 255 =
        // 76. Afterwards the three bytes of a pixel are equal.
        wxImage grey = image.ConvertToGreyscale(0.299, 0.587, 0.114);
        if (grey.GetWidth() != m_width || grey.GetHeight() != m_height)
            grey.Rescale(m_width, m_height, wxIMAGE_QUALITY_NORMAL);
        // The new height array is allocated before either member is touched, so running out of
        // memory here leaves the earlier image and heights as a matching pair. The swap itself
        // does not allocate.
        std::vector<double> heights(static_cast<size_t>(grey.GetWidth()) * grey.GetHeight(), 0.0);
        m_image = grey;
        m_heights.swap(heights);
    }
    catch (const std::bad_alloc&)
    {
        LogMeshError("HeightMapTerrain::LoadImage",
                     wxString::Format(_("Not enough memory to read the image %s"), m_imageFile));
        return false;
    }
    m_width = m_image.GetWidth();
    m_height = m_image.GetHeight();
    // NormalizeHeights does nothing while this flag is set. Without the reset, a second load would
    // keep raw levels of 0 to 255 as heights.
    m_normalised = false;
    // Both branches end in FillHeights; inverting first makes the heights and their minimum and
    // maximum come from the inverted pixels.
    if (m_invert)
        InvertImage(true);
    else
        FillHeights();
    m_loaded = true;
    // The heights must be normalised before the normals are computed, because the normals are
    // taken from the scaled grid points; raw levels would make each slope 255 times too steep.
    NormalizeHeights();
    ComputeTriangleNormals();
    return true;
}

// Writes raw grey levels, not normalised ones, and finds the minimum and maximum in the same pass.
// When the image has no data or its pixel count differs from the size of m_heights, everything
// stays as it was.
void HeightMapTerrain::FillHeights()
{
    const unsigned char* rgb = m_image.GetData();
    const int w = m_image.GetWidth();
    const int h = m_image.GetHeight();
    if (!rgb || m_heights.size() != static_cast<size_t>(w) * h)
        return;
    for (size_t i = 0; i < m_heights.size(); ++i)
    {
        const double v = (rgb[3 * i] + rgb[3 * i + 1] + rgb[3 * i + 2]) / 3.0;
        m_heights[i] = v;
        // The first pixel starts both extremes, so values left from an earlier image cannot
        // survive into the new range.
        if (i == 0)
            m_minHeight = m_maxHeight = v;
        else
        {
            m_minHeight = std::min(m_minHeight, v);
            m_maxHeight = std::max(m_maxHeight, v);
        }
    }
}

void HeightMapTerrain::InvertImage(bool updateHeights)
{
    if (!m_image.IsOk())
        return;
    terrain::InvertColours(m_image);
    if (updateHeights && !m_heights.empty())
        FillHeights();
}

void HeightMapTerrain::NormalizeHeights()
{
    // The mapping is not its own inverse, so applying it twice would squash the heights: level 255
    // gives 0.498 once, but about -0.5 if mapped again.
    if (m_normalised)
        return;
    for (double& v : m_heights)
        v = (v - kMidGrey) / kGreyRange;
    // The extremes go through the same mapping as the heights. It is increasing, so the minimum
    // remains the minimum and no new search is needed.
    m_minHeight = (m_minHeight - kMidGrey) / kGreyRange;
    m_maxHeight = (m_maxHeight - kMidGrey) / kGreyRange;
    m_normalised = true;
}

bool HeightMapTerrain::SetSamples(int nx, int ny, const std::vector<double>& heights)
{
    if (nx < kMinGridSide || ny < kMinGridSide || heights.size() != static_cast<size_t>(nx) * ny)
        return false;
    m_heights = heights;
    m_width = nx;
    m_height = ny;
    // The checks above guarantee at least four values, so both iterators can be dereferenced.
    const auto range = std::minmax_element(m_heights.begin(), m_heights.end());
    m_minHeight = *range.first;
    m_maxHeight = *range.second;
    // Marks the samples as final, so that a later NormalizeHeights leaves them as given.
    m_normalised = true;
    m_loaded = true;
    ComputeTriangleNormals();
    // Lists compiled earlier hold the old vertices; dropping the records makes the next Draw
    // compile the new shape.
    ClearDisplayLists();
    return true;
}

wxString HeightMapTerrain::SaveImage()
{
    const wxString folder = dynamic_world::GetModelFolder();
    if (folder.empty())
        return wxString();
    wxString problems;
    const wxString sep = wxFileName::GetPathSeparator();
    if (m_image.IsOk() && !m_imageFile.empty())
    {
        const wxString target = folder + sep + wxFileName(m_imageFile).GetFullName();
        // m_image holds inverted pixels when m_invert is set. They are turned back for writing,
        // because a later load with the same flag inverts again. The argument false leaves the
        // heights alone.
        if (m_invert)
            InvertImage(false);
        wxString why;
        if (!SaveImageAs(m_image, target, &why))
            problems += wxString::Format(_("The height-map image %s could not be written: %s"), target, why);
        // A byte v becomes 255 - v and then v again, so this second call restores the image
        // exactly, whether or not the write succeeded.
        if (m_invert)
            InvertImage(false);
    }
    if (!m_textureFile.empty())
    {
        // A different file of the texture's name in the model folder is never
        // replaced: the copy takes a name of its own, which the model then records.
        wxString why;
        const wxString copy = CopyIntoFolder(m_textureFile, folder, file_limits::kImageBytes, &why);
        if (copy.empty())
            problems += (problems.empty() ? "" : "\n") +
                        wxString::Format(_("The terrain texture %s could not be copied into %s: %s"), m_textureFile,
                                         folder, why);
        else if (wxFileName(copy).GetFullName() != wxFileName(m_textureFile).GetFullName())
            m_textureFile = copy;
    }
    return problems;
}

// ---------------------------------------------------------------------------
// Heights and placement

void HeightMapTerrain::GetHeightAt(int column, int row, double& out) const
{
    // Heights are stored row by row: with a width of 5, column 2 of row 3 is element 2 + 3 x 5 =
    // 17. Outside the grid, out is left untouched.
    if (column >= 0 && column < m_width && row >= 0 && row < m_height && !m_heights.empty())
        out = m_heights[static_cast<size_t>(column) + static_cast<size_t>(row) * m_width];
}

double HeightMapTerrain::GetHeightValue(int column, int row) const
{
    // GetHeightAt leaves this value alone for a point outside the grid, so such a point reads as
    // 0, the height of mid grey.
    double v = 0.0;
    GetHeightAt(column, row, v);
    return v;
}

double HeightMapTerrain::GetScaledHeight(int column, int row) const { return GetHeightValue(column, row) * m_scaleH; }

void HeightMapTerrain::GetPosition(double& x, double& y, double& z) const { GetVector3(m_position, x, y, z); }
void HeightMapTerrain::SetPosition(double x, double y, double z) { SetVector3(m_position, x, y, z); }
void HeightMapTerrain::GetRotation(double& rx, double& ry, double& rz) const { GetVector3(m_rotation, rx, ry, rz); }
void HeightMapTerrain::SetRotation(double rx, double ry, double rz) { SetVector3(m_rotation, rx, ry, rz); }

void HeightMapTerrain::SetScaleXY(double s)
{
    // NaN fails this comparison as well, so it is ignored together with zero and negative values.
    if (s > 0.0)
        m_scaleXY = s;
}

void HeightMapTerrain::SetScaleH(double s)
{
    if (s > 0.0)
        m_scaleH = s;
}

void HeightMapTerrain::SetColor(float r, float g, float b, float a) { m_colour = {r, g, b, a}; }

void HeightMapTerrain::SetMaterial(const t_material* m) { m_material.Copy(m); }

void HeightMapTerrain::SetDensity(double d)
{
    if (d > 0.0)
        m_density = d;
}

void HeightMapTerrain::GetGridPoint(int column, int row, double* point) const
{
    // The halves are integer divisions, so a width of 5 puts the columns at -2 to 2 and a width of
    // 4 at -2 to 1, times the scale. An even grid therefore reaches one step further on the
    // negative x side.
    point[0] = (column - m_width / 2) * m_scaleXY;
    point[1] = -(row - m_height / 2) * m_scaleXY;
    point[2] = GetHeightValue(column, row) * m_scaleH;
}

// The two triangles of cell (c, r), counter-clockwise seen from above (+z) in the
// drawn frame, where rows run along -y: (P00, P01, P10) and (P10, P01, P11), Pij
// being the grid point (c + i, r + j). The normals are those of the triangles as
// drawn, so lighting, winding and the heightfield's upper side agree.
namespace
{
// On a flat cell of side 1 the first triangle has the edges (0, -1, 0) and (1, 0, 0), whose cross
// product is (0, 0, 1), pointing up. Swapping two corners would turn both the winding and the
// normal over.
const int kCellTriangles[2][3][2] = {{{0, 0}, {0, 1}, {1, 0}}, {{1, 0}, {0, 1}, {1, 1}}};
}

void HeightMapTerrain::ComputeTriangleNormals()
{
    m_triangleNormals.clear();
    if (m_width < kMinGridSide || m_height < kMinGridSide || m_heights.empty())
        return;
    // Two triangles of three components make six doubles per cell: a 3 x 3 grid has 4 cells, 8
    // triangles and 24 doubles. The order is row, then cell, then triangle, and GetVertexNormal
    // and DrawGrid both index by it.
    m_triangleNormals.assign(static_cast<size_t>(m_width - 1) * (m_height - 1) * 6, 0.0);
    size_t t = 0;
    for (int r = 0; r < m_height - 1; ++r)
        for (int c = 0; c < m_width - 1; ++c)
            for (const auto& corners : kCellTriangles)
            {
                double p[3][3];
                for (int k = 0; k < 3; ++k)
                    GetGridPoint(c + corners[k][0], r + corners[k][1], p[k]);
                terrain::TriangleNormal(p[0], p[1], p[2], &m_triangleNormals[t]);
                t += 3;
            }
}

bool HeightMapTerrain::GetVertexNormal(int column, int row, double* normal) const
{
    const int W = m_width, H = m_height;
    if (m_triangleNormals.empty() || column < 0 || row < 0 || column >= W || row >= H)
        return false;
    // Every triangle that has the grid point as a corner: the first triangle of the
    // cell right-below it, both of the cell to its left, both of the cell above and
    // the second of the cell above-left.
    struct Around
    {
        int dc, dr, triangle;
    };
    static const Around kAround[6] = {{0, 0, 0}, {-1, 0, 0}, {-1, 0, 1}, {0, -1, 0}, {0, -1, 1}, {-1, -1, 1}};
    normal[0] = normal[1] = normal[2] = 0.0;
    int count = 0;
    for (const Around& a : kAround)
    {
        const int c = column + a.dc, r = row + a.dr;
        // Cells number one fewer than points in each direction, so points on the rim skip the
        // neighbours that do not exist. Point (0, 0) has one triangle, and an inner point has all
        // six.
        if (c < 0 || r < 0 || c > W - 2 || r > H - 2)
            continue;
        // With W = 5, triangle 1 of cell (1, 2) is number 2 x (1 + 2 x 4) + 1 = 19, so its normal
        // starts at double 57.
        const size_t tri = 2 * (static_cast<size_t>(c) + static_cast<size_t>(r) * (W - 1)) + a.triangle;
        for (int k = 0; k < 3; ++k)
            normal[k] += m_triangleNormals[tri * 3 + k];
        ++count;
    }
    if (count == 0)
        return false;
    // The sum needs no division by count, since scaling to unit length gives the same direction.
    terrain::NormalizeVector3(normal);
    return true;
}

void HeightMapTerrain::GetOrientation(t_quaternion& q) const
{
    q.FromEulerAngles(m_rotation[0], m_rotation[1], m_rotation[2]);
}

// ---------------------------------------------------------------------------
// Texture and GL resources

bool HeightMapTerrain::SetTextureFile(const wxString& path)
{
    if (!wxFileExists(path))
        return false;
    // Setting the same path again keeps the compiled lists and loaded textures.
    if (path == m_textureFile)
        return true;
    m_textureFile = path;
    ClearDisplayLists();
    return false;
}

bool HeightMapTerrain::RemoveTexture()
{
    m_textureFile.clear();
    DeleteDisplayLists();
    ClearDisplayLists();
    return true;
}

unsigned int HeightMapTerrain::MakeTexture()
{
    if (m_textureFile.empty() || !wxFileExists(m_textureFile))
        return kNoTexture;
    return LoadTexture(m_textureFile, GL_LINEAR, GL_LINEAR, GL_REPEAT, false);
}

int HeightMapTerrain::FindDisplayListRecord(const void* key) const { return FindRecordOf(m_records, key); }

bool HeightMapTerrain::SelectDisplayListRecord(const void* key)
{
    return SelectRecordOf(m_records, m_currentRecord, key, !m_textureFile.empty(), [this] { return MakeTexture(); });
}

unsigned int HeightMapTerrain::BuildDisplayList(unsigned int oldList)
{
    if (oldList != 0)
        glDeleteLists(oldList, 1);
    // DrawGrid reads m_currentRecord to choose the texture, so the record must be selected before
    // the list is built.
    return CompileList([this] { DrawGrid(); });
}

void HeightMapTerrain::DeleteDisplayList(unsigned int list)
{
    if (list != 0)
        glDeleteLists(list, 1);
}

void HeightMapTerrain::DeleteDisplayLists()
{
    for (DisplayListRecord* r : m_records)
        DeleteDisplayList(r->list);
    ReleaseTextures();
}

void HeightMapTerrain::ReleaseTextures()
{
    for (DisplayListRecord* r : m_records)
        if (r->texture != kNoTexture)
        {
            const GLuint name = r->texture;
            glDeleteTextures(1, &name);
            // Resetting the name keeps a later ReleaseTextures or ClearDisplayLists from deleting
            // the same texture again.
            r->texture = kNoTexture;
        }
    if (m_currentRecord)
        m_currentRecord->texture = kNoTexture;
}

void HeightMapTerrain::ClearDisplayLists()
{
    for (DisplayListRecord* r : m_records)
    {
        DeleteDisplayList(r->list);
        if (r->texture != kNoTexture)
        {
            const GLuint name = r->texture;
            glDeleteTextures(1, &name);
        }
        delete r;
    }
    m_records.clear();
    // The record it pointed to has just been deleted, so the pointer must not outlive the loop.
    // Draw selects a record again before using it.
    m_currentRecord = nullptr;
}

void HeightMapTerrain::DrawTriangle(const int (*corners)[2], int triangle, const float (*texture)[2])
{
    glBegin(GL_TRIANGLES);
    for (int k = 0; k < 3; ++k)
    {
        if (texture)
            glTexCoord2f(texture[k][0], texture[k][1]);
        double normal[3];
        // Normals averaged at the corners shade the surface smoothly across triangle edges. The
        // triangle's own normal is the fallback; it is found by the same running number that
        // ComputeTriangleNormals stored it under.
        if (!GetVertexNormal(corners[k][0], corners[k][1], normal))
        {
            const double* n = &m_triangleNormals[static_cast<size_t>(triangle) * 3];
            normal[0] = n[0];
            normal[1] = n[1];
            normal[2] = n[2];
        }
        // OpenGL gives a vertex the normal and texture coordinate that are current when glVertex
        // is called, so both have to be set before it.
        glNormal3dv(normal);
        double p[3];
        GetGridPoint(corners[k][0], corners[k][1], p);
        glVertex3dv(p);
    }
    glEnd();
}

void HeightMapTerrain::DrawGrid()
{
    if (m_width < kMinGridSide || m_height < kMinGridSide || m_heights.empty())
        return;
    if (m_triangleNormals.empty())
        ComputeTriangleNormals();
    const bool textured = m_currentRecord && m_currentRecord->texture != kNoTexture;
    if (textured)
    {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, m_currentRecord->texture);
        // Modulating multiplies the texture by the incoming colour, so the terrain's colour and
        // shading still show through it.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    // Each corner keeps the texture value it always had; only the order changed.
    static const float kFirst[3][2] = {{0, 0}, {1, 1}, {1, 0}};
    static const float kSecond[3][2] = {{0, 0}, {0, 1}, {1, 1}};
    // Counts the triangles in the same row, cell and triangle order as m_triangleNormals; changing
    // one loop without the other would give fallback normals from the wrong triangle.
    int triangle = 0;
    for (int r = 0; r < m_height - 1; ++r)
        for (int c = 0; c < m_width - 1; ++c)
        {
            int corners[2][3][2];
            for (int t = 0; t < 2; ++t)
                for (int k = 0; k < 3; ++k)
                {
                    corners[t][k][0] = c + kCellTriangles[t][k][0];
                    corners[t][k][1] = r + kCellTriangles[t][k][1];
                }
            DrawTriangle(corners[0], triangle++, textured ? kFirst : nullptr);
            DrawTriangle(corners[1], triangle++, textured ? kSecond : nullptr);
        }
    if (textured)
        glDisable(GL_TEXTURE_2D);
}

void HeightMapTerrain::Draw(const void* key, bool inColour, bool shadowPass)
{
    if (shadowPass || !m_visible)
        return;
    // This has to come before any use of m_currentRecord below, and before the list is built from
    // it.
    if (!SelectDisplayListRecord(key))
        return;
    if (inColour)
        glColor4f(m_colour.r, m_colour.g, m_colour.b, m_colour.a);
    else
    {
        // The plain mean of the three channels, not the weighted grey used for the image: the
        // default colour (0.1, 0.4, 0.2) gives about 0.233.
        const float grey = m_colour.r / 3.0f + m_colour.g / 3.0f + m_colour.b / 3.0f;
        glColor4f(grey, grey, grey, m_colour.a);
    }
    // Colour, position and rotation are issued outside the list, so changing them needs no
    // rebuild.
    if (m_currentRecord->list == 0)
        m_currentRecord->list = BuildDisplayList(0);
    glPushMatrix();
    // The translation is issued before the rotation, so vertices are first turned about the
    // terrain's own origin and then moved into place.
    glTranslatef(static_cast<float>(m_position[0]), static_cast<float>(m_position[1]),
                 static_cast<float>(m_position[2]));
    t_quaternion q;
    GetOrientation(q);
    double ax = 0.0, ay = 0.0, az = 1.0, angle = 0.0;
    q.GetAxisAngle(ax, ay, az, angle);
    // The quaternion's angle is in radians, while glRotated expects degrees.
    glRotated(angle * kRadToDeg, ax, ay, az);
    glPushMatrix();
    // If no list could be made, the grid is drawn directly, with the same result but more calls
    // per frame.
    if (m_currentRecord->list != 0)
        glCallList(m_currentRecord->list);
    else
        DrawGrid();
    glPopMatrix();
    glPopMatrix();
}
