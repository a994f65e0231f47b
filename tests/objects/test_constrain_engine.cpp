// Every kind built through the ODE engine and driven for a few steps: the engine
// makes the joint or force law, writes the readouts, and the list records them.
#include <gtest/gtest.h>

#include <cmath>

#include "GLCanvas/dvVisibleConstrain.h"
#include "constrain_fixture.h"
#include "dvAppGlobals.h"
#include "engine/dvOdeEngine.h"
#include "objects/dvConstrainManager.h"

namespace
{
constexpr int kSteps = 6;

// The engine is given pointers to the solids, geometries and list, so it is declared last: members
// are destroyed in reverse order, and it goes before what it points to.
struct EngineRun
{
    ConstrainModel model;
    TConstrainManager list;
    t_ode_engine engine;

    explicit EngineRun(int kind)
    {
        model.AddCylinder(0, 0, 1);
        model.AddCylinder(0.5, 0, 1);
        TCoord* a = model.SolidCoord(0, 0, 0, 0);
        // Two hinges need axes that are not parallel.
        TCoord* b = model.SolidCoord(1, 0, 0, 0, 0, kind == CT_HINGE2 ? 1.5707963267948966 : 0.0, 0);
        // Solid 0 moves and spins, solid 1 rests: every coupling has work to do.
        model.Solid(0)->SetLinearVelocity(1.0, 0.5, 0.3);
        model.Solid(0)->SetAngularVelocity(0.2, 0.4, 1.0);
        // Stored after both velocities are set, so the initial state includes the motion.
        model.Solid(0)->StoreInitialState();
        engine.SetSolidManager(&model.solids);
        engine.SetGeometryManager(&model.geometries);
        engine.SetConstrainManager(&list);
        engine.SetTimeStep(0.01);
        ok = list.AddConstrain({a, b}, kind, false, false, true);
    }
    ~EngineRun()
    {
        // The engine is reset while the constraints still exist, and only then is the list
        // emptied.
        engine.Reset();
        list.Clear();
    }
    bool ok = false;
};

// Gives the greatest vector length over the rows. The three series are indexed by the length of x,
// so y and z must be at least as long; this holds for components that are recorded together.
double SeriesNorm(const TConstrain* c, TConstrain::Series x, TConstrain::Series y, TConstrain::Series z)
{
    double best = 0;
    const std::vector<double> sx = c->GetSeries(x), sy = c->GetSeries(y), sz = c->GetSeries(z);
    for (size_t i = 0; i < sx.size(); ++i)
        best = std::max(best, std::hypot(sx[i], sy[i], sz[i]));
    return best;
}
} // namespace

TEST(ConstrainEngine, EveryKindStepsAndRecordsItsReadouts)
{
    SetSaveSolidTrajectory(true);
    const int kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 17, 19, 20, 21, 22, 23, 24,
                         25, 26, 27, 28, 29, 30, 31, 32};
    for (int kind : kinds)
    {
        SCOPED_TRACE(GetConstrainTypeName(kind).ToStdString());
        // Built anew for each kind, so no joint, row or motion carries over to the next.
        EngineRun run(kind);
        ASSERT_TRUE(run.ok);
        TVisibleConstrain* c = run.list.GetConstrain(0);
        // Old rows are dropped before stepping, and the rebuild comes before the handles are
        // checked, not left to the first step.
        run.engine.Reset();
        run.list.ResetData();
        run.engine.RebuildIfNeeded();
        // The remaining kinds in the list, 19 to 24, 31 and 32, are not asked for a joint handle.
        const bool engineJoint = kind <= 12 || (kind >= 16 && kind <= 17) || (kind >= 25 && kind <= 30);
        if (engineJoint)
        {
            EXPECT_NE(c->GetJoint(), nullptr);
            EXPECT_NE(c->GetJointFeedback(), nullptr);
        }
        int previous = 0;
        for (int step = 0; step < kSteps; ++step)
        {
            ASSERT_TRUE(run.engine.Step()) << "step " << step;
            // The count may stay level, because a step whose time is not later than the last adds
            // no row.
            EXPECT_GE(c->GetRecordCount(), previous);
            previous = c->GetRecordCount();
        }
        // The zero row, then one row per step with a later time.
        EXPECT_GE(c->GetRecordCount(), kSteps - 1);
        const size_t rows = c->GetSeries(TConstrain::SERIES_TIME).size();
        const struct
        {
            bool on;
            TConstrain::Series series;
        } readouts[] = {{c->GetRecordValue(), TConstrain::SERIES_VALUE},
                        {c->GetRecordError(), TConstrain::SERIES_ERROR},
                        {c->GetRecordForce(), TConstrain::SERIES_FX},
                        {c->GetRecordTorque(), TConstrain::SERIES_TZ}};
        for (const auto& r : readouts)
        {
            // A readout that is off has a shorter series, so only those switched on are compared
            // with TIME. One component speaks for each vector.
            if (r.on)
            {
                EXPECT_EQ(c->GetSeries(r.series).size(), rows) << "series " << r.series;
            }
        }
        if (kind <= 10)
        {
            EXPECT_TRUE(c->GetRecordForce() && c->GetRecordTorque() && c->GetRecordError() && c->GetRecordValue());
            // The moving solid pulls on the resting one, so some row must hold a force above zero.
            EXPECT_GT(SeriesNorm(c, TConstrain::SERIES_FX, TConstrain::SERIES_FY, TConstrain::SERIES_FZ), 0.0);
        }

        // A recorded frame comes back.
        const int frame = c->GetRecordCount() - 2;
        const double value = c->GetSeries(TConstrain::SERIES_VALUE)[frame];
        // The time given is 0 although the row is later: the frame number picks the row.
        run.list.GoToFrame(0.0, frame);
        EXPECT_EQ(c->GetValue(), value);
    }
}
