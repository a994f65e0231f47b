// What the drivers of a run write: every value a slider, table, switch, input window or
// script writes reaches the engine at the next step, and nothing a run does (a
// script's poses, OSC, VRPN, a data file, a formula) reaches the saved model.
#include "script_fixture.h"

#include <ode/ode.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <locale>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "dyna_system/world_windows.h"
#include "engine/dvDynamicsEngine.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvDataGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvOscClient.h"
#include "objects/dvOscGeometry.h"
#include "objects/dvSolidManager.h"
#include "objects/dvUserGeometry.h"
#include "objects/dvVrpnGeometry.h"
#include "platform/osc.h"
#include "live_input.h"
#include "utils/dvInstrumentRecords.h"

namespace
{
class DrivenValues : public ScriptTest
{
protected:
    void TearDown() override
    {
        CloseKinematicsOsc();
        SetOscSettings(OscSettings());
        ScriptTest::TearDown();
    }
};
} // namespace

// Each live source drives its geometry during the run; after a reset the file a save
// writes is the one saved before the run, byte for byte.
TEST_F(DrivenValues, NoLiveSourceReachesTheSavedModel)
{
    UdpSocket peer;
    OscSettings osc = LoopbackOscSettings(peer);
    ASSERT_TRUE(peer.IsOpen());
    osc.timeOutMs = 0;
    SetOscSettings(osc);

    TGeometryManager* list = world->GetGeometryManager();
    const double turn[3] = {0.1, 0.2, 0.3};
    const auto add = [&](TUserGeometry* g) {
        list->AddGeometry(new TVisibleGeometry(g));
        return g;
    };
    const double p0[3] = {1, 2, 3}, p1[3] = {4, 5, 6}, p2[3] = {7, 8, 9}, p3[3] = {-1, -2, -3};
    TUserGeometry* formula = add(new TUserGeometry(p0, turn, nullptr));
    formula->SetFormulaPY("2 + TIME");
    auto* live = static_cast<TOscGeometry*>(add(new TOscGeometry(p1, turn, nullptr)));
    live->SetAliasName("/arm");
    auto* tracked = static_cast<TVrpnGeometry*>(add(new TVrpnGeometry(p2, turn, nullptr)));
    auto* played = static_cast<TDataGeometry*>(add(new TDataGeometry(p3, turn, nullptr)));
    played->AddRow(0, 10, 0, 0, 1, 0, 0, 0);
    played->AddRow(1, 20, 0, 0, 1, 0, 0, 0);
    ASSERT_TRUE(world->Reset(false));
    const wxString before = folder.Root("before.drx");
    const wxString after = folder.Root("after.drx");
    ASSERT_TRUE(world->Save(before, false));

    // The check sets every pose; a pose that is no number is refused.
    frame.messages.clear();
    ASSERT_TRUE(Check("print(JSON.stringify(["
                      "  Sim.set_geometry_position(0, NaN, 0, 0, 0, 0, 0),"
                      "  Sim.set_geometry_position(1, 0, 0, 0, 0, Infinity, 0),"
                      "  Sim.set_geometry_position_array(2, [0, 0, -Infinity, 0, 0, 0]),"
                      "  Sim.set_geometry_position(3, 1e300, 0, 0, 0, 0, 0)]));"));
    EXPECT_EQ(Printed(), "[false,false,false,false]\n");
    ASSERT_TRUE(Check("for (var i = 0; i < 4; ++i)"
                      "  if (!Sim.set_geometry_position(i, 30, 40, 50, 1, 0, 0)) throw 'refused ' + i;"))
        << Printed();
    for (TUserGeometry* g : {formula, static_cast<TUserGeometry*>(live), static_cast<TUserGeometry*>(tracked),
                             static_cast<TUserGeometry*>(played)})
        EXPECT_TRUE(At(*g, 30, 40, 50));

    // The run: OSC, VRPN and the data file take over their geometries.
    osc::Message m("/position/arm");
    for (float v : {0.0f, 60.0f, 70.0f, 80.0f})
        m.PushFloat(v);
    const std::vector<uint8_t> bytes = m.Encode();
    UdpAddress client;
    UdpAddress::Resolve("127.0.0.1", osc.listeningPort, &client);
    ASSERT_TRUE(peer.SendTo(bytes.data(), bytes.size(), client));
    const double report[3] = {90, 91, 92};
    const double identity[4] = {0, 0, 0, 1};
    list->OnTrackerReport(0, report, identity, 0.0);
    world->SetStepCount(1);
    world->Start();
    for (int i = 0; i < 2000 && (i < 10 || !At(*live, 60, 70, 80)); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        world->make_step();
    }
    world->Stop();
    EXPECT_TRUE(At(*live, 60, 70, 80));
    EXPECT_TRUE(At(*tracked, 90, 91, 92));
    double x[3];
    played->GetPositionArray(x);
    EXPECT_GT(x[0], 10.0);
    EXPECT_TRUE(At(*formula, 30, 40, 50)) << "driven by the script until the reset";

    ASSERT_TRUE(world->Reset(false));
    ASSERT_TRUE(world->Save(after, false));
    EXPECT_EQ(ScriptFolder::Read(before), ScriptFolder::Read(after));
    EXPECT_TRUE(At(*live, 4, 5, 6));
    EXPECT_TRUE(At(*tracked, 7, 8, 9)) << "no report since the reset: the model's pose";
    EXPECT_FALSE(formula->IsExternallyDriven());
    EXPECT_EQ(formula->GetFormulaPY(), "2 + TIME");
}

namespace
{
// The pendulum example: an anchored post and a rod on a hinge, swinging from 30 degrees.
constexpr int kRod = 1;
constexpr int kDriveStep = 10; // the driver writes before this step (index) is made
constexpr int kSteps = 16;
constexpr double kDriveTime = 0.095; // table and switch rows: due at step 10 (t = 0.1), not 9

enum class Driver
{
    Slider,
    Table,
    Input,
    Script,
};

const char* DriverName(Driver d)
{
    switch (d)
    {
    case Driver::Slider: return "slider";
    case Driver::Table: return "table";
    case Driver::Input: return "input";
    case Driver::Script: return "script";
    }
    return "";
}

// What a driver writes and how the body shows it.
struct Target
{
    const char* what;
    int type;      // binding: 1 solid, 2 constraint
    int property;  // for a constraint: found by name
    double value;
    bool moves;    // the rod's swing shows it
    std::function<double(dBodyID)> readBody; // the value as the body holds it; none for a joint
    double bodyValue;
    // ODE damps the velocities at the end of a step: at the driven step the damped one
    // (state index 3 linear, 6 angular) is (1 - damping) times the undriven one.
    int dampedVelocity = -1;
};

// Every digit a double needs, with '.' in any locale.
std::string Exact(double v)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(17);
    out << v;
    return out.str();
}

dBodyID BodyOf(TGeometry* g) { return static_cast<dBodyID>(g->GetBody()); }

double BodyMass(dBodyID b)
{
    dMass m;
    dBodyGetMass(b, &m);
    return m.mass;
}

double BodyIyy(dBodyID b)
{
    dMass m;
    dBodyGetMass(b, &m);
    return m.I[5];
}

// The rod after each step: position, linear velocity, angular velocity.
using State = std::array<double, 9>;
using Trace = std::vector<State>;

class DriverRuns : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        const char* examples = std::getenv("DRAVIX_EXAMPLES");
        ASSERT_NE(examples, nullptr);
        ASSERT_TRUE(world->Load(wxString(examples) + "/pendulum.drx", nullptr, nullptr, false));
        world->SetStepCount(1);
        ASSERT_TRUE(world->Reset(false));
        ASSERT_NE(BodyOf(Rod()), nullptr);
    }
    TVisibleSolid* Rod() const { return world->GetSolidManager()->GetSolid(kRod); }
    TVisibleConstrain* Hinge() const { return world->GetConstrainManager()->GetConstrain(0); }
    // Runs the steps; `drive` runs before the step of its index, `check` after it.
    Trace Run(const std::function<void(int)>& drive, const std::function<void(int)>& check = nullptr)
    {
        Trace trace;
        world->Start();
        for (int i = 0; i < kSteps; ++i)
        {
            if (drive)
                drive(i);
            world->make_step();
            if (check)
                check(i);
            State state;
            Rod()->GetPositionArray(&state[0]);
            Rod()->GetLinearVelocityArray(&state[3]);
            Rod()->GetAngularVelocityArray(&state[6]);
            trace.push_back(state);
        }
        world->Stop();
        return trace;
    }
    int HingeParam(const wxString& name) const
    {
        wxArrayString names;
        Hinge()->GetDoubleParamNames(names);
        return names.Index(name);
    }
    template <class R> R* AddRecord(R* record) { return static_cast<R*>(world->AddWindowRecord(record)); }
};
} // namespace

// Every driver on every value it can drive: the run is the undriven one up to the step
// the driver writes before, and from that step on the body holds the value (and the
// swing differs where the value shows in it).
TEST_F(DriverRuns, EveryDriverReachesTheEngineAtTheNextStep)
{
    const Trace undriven = Run(nullptr);
    const int fmax = HingeParam("The maximum force or torque");
    ASSERT_GE(fmax, 0);
    double rodInertia[6];
    Rod()->GetInertia(rodInertia[0], rodInertia[1], rodInertia[2], rodInertia[3], rodInertia[4], rodInertia[5]);
    const double rodMass = Rod()->GetMass();
    const Target targets[] = {
        {"hinge maximum force (a brake)", 2, fmax, 100.0, true, nullptr, 0.0},
        {"mass", 1, 7, 2 * rodMass, false, BodyMass, 2 * rodMass},
        {"density", 1, 8, 2 * Rod()->GetDensity(), false, BodyMass, 2 * rodMass},
        {"Iyy", 1, 10, 10 * rodInertia[1], true, BodyIyy, 10 * rodInertia[1]},
        {"linear damping", 1, 15, 0.5, true, dBodyGetLinearDamping, 0.5, 3},
        {"angular damping", 1, 16, 0.5, true, dBodyGetAngularDamping, 0.5, 6},
    };
    for (const Driver driver : {Driver::Slider, Driver::Table, Driver::Input, Driver::Script})
        for (const Target& target : targets)
        {
            const std::string name = std::string(DriverName(driver)) + " on " + target.what;
            // A fresh model: the records the file holds (none) replace the last case's.
            ASSERT_TRUE(world->Load(wxString(std::getenv("DRAVIX_EXAMPLES")) + "/pendulum.drx", nullptr, nullptr,
                                    false))
                << name;
            const int objectId = target.type == 1 ? kRod : 0;
            TSliderRecord* slider = nullptr;
            if (driver == Driver::Slider)
            {
                slider = AddRecord(new TSliderRecord());
                slider->objectType = target.type;
                slider->objectId = objectId;
                slider->property = target.property;
                slider->SetRange(target.value, 0, 2 * target.value);
            }
            else if (driver == Driver::Table)
            {
                auto* table = AddRecord(new TTableRecord());
                table->objectType = target.type;
                table->objectId = objectId;
                table->property = target.property;
                const double now = GetBoundValue(world.get(), target.type, objectId, target.property);
                table->cells = {{wxString("0"), wxString(Exact(now))},
                                {wxString(Exact(kDriveTime)), wxString(Exact(target.value))}};
                table->SyncRowsFromCells();
            }
            else
            {
                auto* input = AddRecord(new TInputRecord());
                input->objectType = target.type;
                input->objectId = objectId;
                input->property = target.property;
                input->value = GetBoundValue(world.get(), target.type, objectId, target.property);
            }
            ASSERT_TRUE(world->Reset(false)) << name;
            const auto drive = [&](int step) {
                if (step != kDriveStep)
                    return;
                if (driver == Driver::Slider)
                    slider->QueueValue();
                else if (driver == Driver::Input)
                    world->SetInputValue(0, target.value);
                else if (driver == Driver::Script)
                    EXPECT_TRUE(Check("Sim.set_input(0, " + Exact(target.value) + ");")) << name;
            };
            const auto check = [&](int step) {
                if (!target.readBody)
                    return;
                const double held = target.readBody(BodyOf(Rod()));
                if (step < kDriveStep)
                    EXPECT_NE(held, target.bodyValue) << name << " before step " << step;
                else
                    EXPECT_NEAR(held, target.bodyValue, 1e-12 * std::fabs(target.bodyValue)) << name << " at step " << step;
            };
            const Trace driven = Run(drive, check);
            for (int i = 0; i < kDriveStep; ++i)
                EXPECT_EQ(driven[i], undriven[i]) << name << ": changed before it was driven, at step " << i;
            if (target.moves)
                EXPECT_NE(driven[kDriveStep], undriven[kDriveStep]) << name << ": the driven step";
            if (target.dampedVelocity >= 0)
                for (int k = 0; k < 3; ++k)
                {
                    const int i = target.dampedVelocity + k;
                    EXPECT_NEAR(driven[kDriveStep][i], (1 - target.value) * undriven[kDriveStep][i], 1e-12)
                        << name << ": velocity " << i;
                }
        }
}

// A switch turns the hinge off at its row's time: the rod falls freely from that step.
TEST_F(DriverRuns, ASwitchReachesTheJointAtTheNextStep)
{
    const Trace undriven = Run(nullptr);
    auto* s = AddRecord(new TSwitchRecord());
    s->SetConstraint(0);
    s->cells = {{"0", "1", "1"}, {wxString(Exact(kDriveTime)), "0", "1"}};
    ASSERT_TRUE(world->Reset(false));
    const Trace driven = Run(nullptr);
    for (int i = 0; i < kDriveStep; ++i)
        EXPECT_EQ(driven[i], undriven[i]) << i;
    // Free fall over one step of 0.01 s from the state before it (ODE's semi-implicit
    // Euler: the velocity first, then the position with it).
    const double dt = 0.01;
    const State& from = driven[kDriveStep - 1];
    const State& to = driven[kDriveStep];
    const double fall[3] = {0, 0, -9.81 * dt};
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(to[3 + k], from[3 + k] + fall[k], 1e-12) << k;
        EXPECT_NEAR(to[k], from[k] + to[3 + k] * dt, 1e-12) << k;
    }
}

// A script sets a kinematic geometry's pose: its body starts the next step there.
TEST_F(DriverRuns, AScriptPoseReachesTheGeometrysBody)
{
    const double p[3] = {2, 0, 0.5};
    const double a[3] = {0, 0, 0};
    auto* g = new TUserGeometry(p, a, nullptr);
    world->GetGeometryManager()->AddGeometry(new TVisibleGeometry(g));
    ASSERT_TRUE(world->Reset(false));
    Run(
        [&](int step) {
            if (step == kDriveStep)
                EXPECT_TRUE(Check("Sim.set_geometry_position(0, 3, 1, 0.5, 0, 0, 0);"));
        },
        [&](int step) {
            dBodyID body = BodyOf(g);
            ASSERT_NE(body, nullptr);
            // The step started there; the body moved on at the velocity of the change.
            const double dt = world->GetEngine()->GetTimeStep();
            const double start = dBodyGetPosition(body)[0] - dBodyGetLinearVel(body)[0] * dt;
            EXPECT_NEAR(start, step < kDriveStep ? 2.0 : 3.0, 1e-12) << step;
        });
}
