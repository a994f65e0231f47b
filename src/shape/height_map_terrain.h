// HeightMapTerrain: the height-map terrain of a model, a static ground built from
// a grey-level image, each pixel one grid point. The heights are the pixels'
// grey levels normalised once to (v - 128) / 255 (mid grey is 0); the height in
// model units is that times scale H, and grid point (c, r) lies at
// x = (c - W/2) scale XY, y = -(r - H/2) scale XY in the terrain's frame.
// The engine builds a heightfield from it when its collision flag is on, the
// views draw it (one display list and one texture per GL context), and the
// model writer saves its image into the model's side folder.
//
// Invariants: while loaded the heights hold exactly width x height values and the
// triangle normals 2 x (width - 1) x (height - 1) unit vectors; at most one
// display-list record per GL context.
#pragma once

#include "GLCanvas/dvVisibleObject.h"
#include "objects/dvMaterial.h"

#include <wx/image.h>
#include <wx/string.h>

#include <vector>

class t_quaternion;

class HeightMapTerrain
{
public:
    // An empty terrain (no heights), material preset 1, for a ground built in code.
    HeightMapTerrain();
    // A terrain from the image file at the requested grid size; IsLoaded tells
    // whether the image was read.
    HeightMapTerrain(const wxString& imageFile, int gridWidth, int gridHeight, bool invert, double scaleXY,
                     double scaleH);
    // The same; without the load flag the image is not read.
    HeightMapTerrain(const wxString& imageFile, int gridWidth, int gridHeight, bool invert, bool load,
                     double scaleXY, double scaleH);
    ~HeightMapTerrain();
    HeightMapTerrain(const HeightMapTerrain&) = delete;
    HeightMapTerrain& operator=(const HeightMapTerrain&) = delete;

    // Image
    bool LoadImage();
    // Inverts every pixel; with `updateHeights` and heights present, refills them.
    void InvertImage(bool updateHeights);
    void NormalizeHeights();
    // Writes the grey image (un-inverted) and copies the texture into the model's side folder.
    // Empty when written; otherwise what was not, in words (the old files stay).
    wxString SaveImage();

    // Heights (normalised)
    void GetHeightAt(int column, int row, double& out) const;
    double GetHeightValue(int column, int row) const;
    double GetScaledHeight(int column, int row) const;
    const double* GetHeights() const { return m_heights.empty() ? nullptr : m_heights.data(); }
    int GetGridWidth() const { return m_width; }
    int GetGridHeight() const { return m_height; }
    double GetMinHeight() const { return m_minHeight; }
    double GetMaxHeight() const { return m_maxHeight; }
    bool IsLoaded() const { return m_loaded; }
    bool IsInverted() const { return m_invert; }
    // Replaces the heights (nx per row, ny rows, taken as normalised); false and
    // nothing changed when the counts do not match the data or are below 2.
    bool SetSamples(int nx, int ny, const std::vector<double>& heights);
    // The engine's names for the heights and the grid.
    const double* GetSamples() const { return GetHeights(); }
    int GetSampleCountX() const { return m_width; }
    int GetSampleCountY() const { return m_height; }
    double GetMinSample() const { return m_minHeight; }
    double GetMaxSample() const { return m_maxHeight; }

    // Placement and appearance
    void GetPosition(double& x, double& y, double& z) const;
    void SetPosition(double x, double y, double z);
    void GetRotation(double& rx, double& ry, double& rz) const;
    // The rotation as the terrain is drawn (and collides): from the Euler angles.
    void GetOrientation(t_quaternion& q) const;
    void SetRotation(double rx, double ry, double rz);
    double GetScaleXY() const { return m_scaleXY; }
    // Values of 0 or less are ignored (for both scales).
    void SetScaleXY(double s);
    double GetScaleH() const { return m_scaleH; }
    void SetScaleH(double s);
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool on) { m_visible = on; }
    bool IsCollide() const { return m_collide; }
    void SetCollide(bool on) { m_collide = on; }
    ColorRGBA* GetColor() { return &m_colour; }
    void SetColor(float r, float g, float b, float a);
    t_material* GetMaterial() { return &m_material; }
    // Copies all eight values; null leaves the material as it was.
    void SetMaterial(const t_material* m);
    void SetMaterial(const t_material& m) { SetMaterial(&m); }
    double GetDensity() const { return m_density; }
    // Values of 0 or less are ignored.
    void SetDensity(double d);
    wxString GetFileName() const { return m_imageFile; }
    wxString GetTextureFileName() const { return m_textureFile; }

    // Texture: false for a missing file (nothing changes), true when it already is
    // the texture; otherwise stores it, frees the display lists and answers false.
    bool SetTextureFile(const wxString& path);
    bool RemoveTexture();
    unsigned int MakeTexture();

    // Drawing; needs the view's GL context current.
    void Draw(const void* key, bool inColour, bool shadowPass);
    void Invalidate() { ClearDisplayLists(); }
    bool SelectDisplayListRecord(const void* key);
    int FindDisplayListRecord(const void* key) const;
    unsigned int BuildDisplayList(unsigned int oldList);
    void DeleteDisplayList(unsigned int list);
    void DeleteDisplayLists();
    void ReleaseTextures();
    void ClearDisplayLists();
    int GetDisplayListRecordCount() const { return static_cast<int>(m_records.size()); }
    void DrawGrid();
    void ComputeTriangleNormals();
    // The unit mean of the normals of the triangles that meet at the grid point (up to
    // six; fewer at the rim); false outside the grid or without normals.
    bool GetVertexNormal(int column, int row, double* normal) const;
    const double* GetTriangleNormals() const
    {
        return m_triangleNormals.empty() ? nullptr : m_triangleNormals.data();
    }
    // Where grid point (c, r) is drawn, in the terrain's own frame.
    void GetGridPoint(int column, int row, double* point) const;

    // The default texture: texture folder / "ppm" / "wood.ppm".
    static wxString DefaultTextureFile();

private:
    // The image of the file, logging why when it cannot be read (PGM and PPM by our
    // own reader).
    static bool ReadImage(const wxString& path, wxImage& image);
    void Init();
    void FillHeights();
    void DrawTriangle(const int (*corners)[2], int triangle, const float (*texture)[2]);

    int m_width = 0;
    int m_height = 0;
    bool m_loaded = false;
    wxImage m_image;
    wxString m_imageFile;
    double m_scaleXY = 1.0;
    double m_scaleH = 1.0;
    double m_position[3] = {0.0, 0.0, 0.0};
    double m_rotation[3] = {0.0, 0.0, 0.0};
    std::vector<double> m_heights;
    wxString m_textureFile;
    bool m_visible = true;
    bool m_invert = false;
    ColorRGBA m_colour = {0.1f, 0.4f, 0.2f, 1.0f};
    double m_minHeight = 0.0;
    double m_maxHeight = 0.0;
    bool m_normalised = false;
    t_material m_material;
    double m_density = 1000.0;
    bool m_collide = false;
    std::vector<DisplayListRecord*> m_records;
    DisplayListRecord* m_currentRecord = nullptr;
    std::vector<double> m_triangleNormals;
};

// The terrain's helpers on arrays of three doubles.
namespace terrain
{
void CrossProduct3(const double* u, const double* w, double* out);
// Divides by the length; (1, 0, 0) when the squared length is not above 0.
void NormalizeVector3(double* v);
// NormalizeVector3((b - a) x (c - a)).
void TriangleNormal(const double* a, const double* b, const double* c, double* out);
// Every colour byte v becomes 255 - v (the map's heights turn upside down).
void InvertColours(wxImage& image);
}
