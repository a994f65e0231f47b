#include "example_models.h"

#include <cmath>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dyna_system/dyna_world.h"
#include "engine/dvDynamicsEngine.h"
#include "objects/dvConstrain.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvCoord.h"
#include "objects/dvObjects.h"
#include "objects/dvSolidManager.h"

namespace
{
TVisibleSolid* Add(dynamic_world& w, TVisibleSolid* s, const char* name)
{
    // Fixed colours: new objects get random ones, and the files must not change
    // from one generation to the next.
    static const float palette[4][4] = {
        {0.8f, 0.3f, 0.2f, 1.0f}, {0.2f, 0.5f, 0.8f, 1.0f}, {0.3f, 0.7f, 0.3f, 1.0f}, {0.6f, 0.6f, 0.6f, 1.0f}};
    const int n = w.GetSolidManager()->GetCount();
    w.GetSolidManager()->AddSolid(s);
    s->SetColourArray(palette[n % 4], 4);
    s->SetName(name);
    s->StoreInitialState();
    return s;
}

TVisibleSolid* Box(dynamic_world& w, const char* name, double x, double y, double z, double sx, double sy, double sz)
{
    const double p[3] = {x, y, z};
    const double s[3] = {sx, sy, sz};
    return Add(w, new TBox(p, s), name);
}

TVisibleSolid* AddGround(dynamic_world& w)
{
    TVisibleSolid* g = Box(w, "Ground", 0.0, 0.0, -0.5, 20.0, 20.0, 1.0);
    g->SetAnchored(true);
    return g;
}

TCoord* Frame(TGeometry* owner, double x, double y, double z, double rx = 0, double ry = 0, double rz = 0)
{
    return owner->GetCoordById(owner->AddNewCoordXYZ(x, y, z, rx, ry, rz));
}

void Join(dynamic_world& w, int kind, const std::vector<TCoord*>& coords)
{
    TConstrainManager* list = w.GetConstrainManager();
    list->Add(new TVisibleConstrain(coords, kind, list->GetCount(), false, false, true, 0.0, w.GetEngine()));
}

// A rod hanging from an anchored post by a hinge about y, started 60 degrees out.
void BuildPendulum(dynamic_world& w)
{
    TVisibleSolid* post = Box(w, "Post", 0.0, 0.0, 1.0, 0.05, 0.05, 0.05);
    post->SetAnchored(true);
    // The rod's centre 0.4 m from the pivot, along a line 60 degrees from the
    // vertical; turned -60 degrees about y, its top end (local +z) is at the pivot.
    const double s = 0.8660254037844386, c = 0.5;
    const double p[3] = {0.4 * s, 0.0, 1.0 - 0.4 * c};
    const double euler[3] = {0.0, -1.0471975511965976, 0.0};
    const double size[3] = {0.04, 0.04, 0.8};
    TVisibleSolid* rod = Add(w, new TBox(p, euler, size), "Rod");
    Join(w, 2, {Frame(post, 0, 0, 0, 1.5707963267948966, 0, 0), Frame(rod, 0, 0, 0.4, 1.5707963267948966, 0, 0)});
    // At 100 steps a second the swing drifts off the hinge by more than a millimetre
    // with ODE's default error reduction; a firmer one keeps the rod on it.
    const double erp = 0.8;
    w.GetEngine()->SetParameterByName("ODE_[6]", 1, ENGINE_PARAM_DOUBLE, &erp);
}

// Five boxes dropped in a column onto the ground.
void BuildBoxStack(dynamic_world& w)
{
    AddGround(w);
    static const char* const names[] = {"Box 1", "Box 2", "Box 3", "Box 4", "Box 5"};
    for (int i = 0; i < 5; ++i)
        Box(w, names[i], 0.01 * i, 0.0, 0.1 + 0.21 * i, 0.2, 0.2, 0.2);
}

// Four links joined by hinges about y, leaning 30 degrees so that they fall, the
// first one held at the base by an angular motor about the same axis.
void BuildHingeChain(dynamic_world& w)
{
    AddGround(w);
    TVisibleSolid* base = Box(w, "Base", 0.0, 0.0, 0.05, 0.2, 0.2, 0.1);
    base->SetAnchored(true);
    const double lean = 0.5235987755982988;
    const double dx = std::sin(lean), dz = std::cos(lean);
    const double euler[3] = {0.0, lean, 0.0};
    const double size[3] = {0.05, 0.05, 0.3};
    const double quarter = 1.5707963267948966;
    static const char* const names[] = {"Link 1", "Link 2", "Link 3", "Link 4"};
    TVisibleSolid* previous = base;
    for (int i = 0; i < 4; ++i)
    {
        const double along = 0.3 * i + 0.15;
        const double p[3] = {along * dx, 0.0, 0.1 + along * dz};
        TVisibleSolid* link = Add(w, new TBox(p, euler, size), names[i]);
        const double top = previous == base ? 0.05 : 0.15;
        Join(w, 2, {Frame(previous, 0, 0, top, quarter, 0, 0), Frame(link, 0, 0, -0.15, quarter, 0, 0)});
        if (i == 0)
        {
            Join(w, 27, {Frame(base, 0, 0, 0.05, quarter, 0, 0), Frame(link, 0, 0, -0.15, quarter, 0, 0)});
            // Velocity 0 with a torque that holds the four links leaning (a new
            // motor's maximum is next to nothing).
            TConstrain* motor = w.GetConstrainManager()->GetConstrain(w.GetConstrainManager()->GetCount() - 1);
            motor->SetParamCount(9);
            const double velocity = 0.0, torque = 100.0;
            motor->SetParam(2, ENGINE_PARAM_DOUBLE, &velocity, "Desired motor velocity", false);
            motor->SetParam(3, ENGINE_PARAM_DOUBLE, &torque, "The maximum force or torque", false);
        }
        previous = link;
    }
}

// Frames added to solids join the list's drawn frames, as the editing commands do.
void Finish(dynamic_world& w, void (*build)(dynamic_world&))
{
    build(w);
    w.GetSolidManager()->RebuildCoordList();
}
}

const std::vector<ExampleModel>& ExampleModels()
{
    static const std::vector<ExampleModel> models = {
        {"pendulum.drx", [](dynamic_world& w) { Finish(w, BuildPendulum); }},
        {"box_stack.drx", [](dynamic_world& w) { Finish(w, BuildBoxStack); }},
        {"hinge_chain.drx", [](dynamic_world& w) { Finish(w, BuildHingeChain); }},
    };
    return models;
}
