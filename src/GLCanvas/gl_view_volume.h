// The part of space a render pass can show, taken from the GL matrices when an
// object list starts drawing. An object whose drawing lies wholly in a sphere
// outside it would put no pixel on screen: the list skips it. A large model
// mostly lies out of view, and a software GL transforms every vertex it is given.
#pragma once

class ViewVolume
{
public:
    // The volume of the current projection and model-view matrices.
    static ViewVolume FromCurrentMatrices();
    // Made from a combined projection x model-view matrix (column-major, as GL keeps it).
    static ViewVolume FromMatrix(const double* clip);

    // True when the sphere lies wholly outside the volume, widened a little at its
    // sides (a wide line just out of view may still touch the edge pixels).
    bool Outside(const double* centre, double radius) const;

private:
    double m_planes[6][4] = {};
    bool m_valid = false;
};

// The volume the object lists draw into (null: no skipping), set for the time of
// one list's render pass; GUI thread only, like every drawing.
const ViewVolume* GetDrawVolume();

class DrawVolumeScope
{
public:
    explicit DrawVolumeScope(const ViewVolume* volume);
    ~DrawVolumeScope();
    DrawVolumeScope(const DrawVolumeScope&) = delete;
    DrawVolumeScope& operator=(const DrawVolumeScope&) = delete;

private:
    const ViewVolume* m_previous;
};
