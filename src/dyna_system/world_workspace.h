// dvViewWorkspace: one 3D view's share of the model file's WORKSPACE node, as a
// plain record: camera, camera target, shadow flag, eight lights, background,
// ground plane and grid. The view fills it from itself before a save and
// applies it after a read; the world writes and reads the node
// (dynamic_world::WriteViewWorkspace, ReadViewWorkspace), so the node's form
// lives in one place and round-trips without a display.
//
// Per view i the node holds the i-th CAMERA, LIGHT, BK_COLOR, PLANE_COLOR,
// GRID_COLOR, PLANE_POSITION and PLANE_ATTR child (siblings, not nested).
#pragma once

constexpr int kWorkspaceLightCount = 8;

struct dvWorkspaceLight
{
    bool enable = false;
    bool show = false;
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, -1};
    float colour[3] = {1, 1, 1};
    int type = 0;          // GL colour term: GL_AMBIENT, GL_DIFFUSE or GL_SPECULAR
    float exponent = 0;    // written truncated toward zero
    float cutOff = 180;    // degrees, written truncated toward zero
};

struct dvViewWorkspace
{
    bool shadow = false;
    double eye[3] = {0, 0, 0};
    double centre[3] = {0, 0, 0};
    bool perspective = true;
    double lens = 45;
    // Written for the record; a load does not restore the target.
    int targetKind = -1;
    int targetOwner = -1;
    int targetFrame = -1;
    bool targetLocked = false;
    dvWorkspaceLight lights[kWorkspaceLightCount];
    float background[3] = {0, 0, 0};
    float planeColour[4] = {0, 0, 0, 1};
    float gridColour[3] = {0, 0, 0};
    float planePosition[3] = {0, 0, 0};
    float planeSize = 10;
    int planeType = 0;
    bool gridShown = true;
    int gridCount = 20;
    bool planeShown = true;
    bool axesShown = true;
    bool axisSizeAuto = true;
    float axisSize = 0.5f;
    bool groundShown = false;
    bool skyShown = false;
};
