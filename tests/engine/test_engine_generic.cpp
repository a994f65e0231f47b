// The generic engine: time and step frame, joint dispatch and the model build.
#include "engine_fixture.h"

// The step index trails the step count by one: the first step runs at index 0 and time 0. Five
// steps therefore give a count of 5 but a time of 4 * 0.01 = 0.04 s.
TEST(GenericEngine, TimeFollowsTheStepIndex)
{
    GenericScene scene(0.01);
    t_dynamics_engine& e = *scene.engine;
    EXPECT_EQ(e.GetStepIndex(), 0);
    EXPECT_TRUE(e.Step());
    EXPECT_EQ(e.GetStepIndex(), 0);
    EXPECT_EQ(e.GetTime(), 0.0);
    scene.Run(4);
    EXPECT_EQ(e.GetStepCount(), 5);
    EXPECT_DOUBLE_EQ(e.GetTime(), 4 * 0.01);
    // Zero and negative time steps are ignored without a report, so the 0.01 given to the scene
    // stays. Reset then clears the count and asks for a rebuild.
    e.SetTimeStep(0.0);
    e.SetTimeStep(-0.01);
    EXPECT_DOUBLE_EQ(e.GetTimeStep(), 0.01);
    e.Reset();
    EXPECT_EQ(e.GetStepCount(), 0);
    EXPECT_TRUE(e.IsRebuildNeeded());
}

// The first argument is the master switch: while it is false, the before and after requests have
// no effect. Once it is true, each of the two follows its own argument.
TEST(GenericEngine, ScriptHooksNeedTheScriptSwitch)
{
    t_dynamics_engine e;
    e.SetScriptHooks(false, true, true);
    EXPECT_FALSE(e.GetRunBeforeSteps());
    EXPECT_FALSE(e.GetRunAfterSteps());
    e.SetScriptHooks(true, false, true);
    EXPECT_FALSE(e.GetRunBeforeSteps());
    EXPECT_TRUE(e.GetRunAfterSteps());
}

// A stage that fails flags the error; no later stage of the step clears it.
TEST(GenericEngine, ScriptStageFailureIsKept)
{
    GenericScene scene;
    t_dynamics_engine& e = *scene.engine;
    e.SetScriptHooks(true, true, true);  // the world has no script: both stages fail
    e.Step();
    EXPECT_TRUE(e.HasError());
    EXPECT_TRUE(scene.HasMessage("Script Error"));
    // With the hooks off, the next step has no failing stage of its own. Any error still flagged
    // after it must be the one reported before the step, and only Reset removes it.
    e.SetScriptHooks(false, false, false);
    e.ReportError("engine failure");
    e.Step();
    EXPECT_TRUE(e.HasError());
    EXPECT_EQ(e.GetErrorText(), "engine failure");
    e.Reset();
    EXPECT_FALSE(e.HasError());
}

// The generic engine refuses real joints but still registers discrete force laws. Of the three
// constraints here, the ball and the slider fail and the spring succeeds.
TEST(GenericEngine, JointKindsAreNotImplemented)
{
    GenericScene scene;
    TVisibleSolid* a = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    TVisibleSolid* b = scene.AddBox(1, 0, 1, 0.1, 0.1, 0.1);
    TVisibleConstrain* ball = scene.AddConstraint(CT_BALL, {scene.CoordOn(a, 0, 0, 0), scene.CoordOn(b, 0, 0, 0)});
    TVisibleConstrain* spring = scene.AddConstraint(CT_DISCRETE_LINEAR_SPRING,
                                                    {scene.CoordOn(a, 0, 0, 0), scene.CoordOn(b, 0, 0, 0)});
    TVisibleConstrain* slider = scene.AddConstraint(CT_SLIDER, {scene.CoordOn(a, 0, 0, 0)});
    t_dynamics_engine& e = *scene.engine;

    testing::internal::CaptureStdout();
    // The refusal is printed to standard output, not to the world's message log, hence the capture
    // around the call.
    EXPECT_FALSE(e.MakeJoint(ball));
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_EQ(line, "Constraint or joint : " + GetConstrainTypeName(CT_BALL).ToStdString() +
                        " not implemented in NONE\n");

    // Every failing joint is logged, and the joints after it are still made.
    scene.Messages();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(e.MakeAllJoints());
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> messages = scene.Messages();
    int failures = 0;
    for (const std::string& m : messages)
        failures += m.find("Error making joint ") != std::string::npos;
    // One "Error making joint" message for the ball and one for the slider. The spring, which lies
    // between them in the list, is still registered.
    EXPECT_EQ(failures, 2);
    EXPECT_EQ(e.GetDiscreteConstraints().size(), 1u);
    EXPECT_EQ(e.GetDiscreteConstraints()[0], spring);
    // A constraint with a single coordinate has no distance to measure and reads 0. The ball joins
    // two box origins at x = 0 and x = 1, so its length is 1.
    EXPECT_EQ(e.GetConstraintLength(slider), 0.0);
    EXPECT_NEAR(e.GetConstraintLength(ball), 1.0, 1e-12);
}

TEST(GenericEngine, DiscreteRegistrationChecksTheKind)
{
    GenericScene scene;
    TVisibleSolid* a = scene.AddBox(0, 0, 1, 0.1, 0.1, 0.1);
    TVisibleConstrain* force = scene.AddConstraint(CT_CONSTANT_FORCE, {scene.CoordOn(a, 0, 0, 0)});
    t_dynamics_engine& e = *scene.engine;
    // The kind passed in must equal the constraint's own kind. A mismatch is refused with a
    // message, and the same constraint is accepted on the next call with the right kind.
    EXPECT_FALSE(e.AddDiscreteConstraint(force, CT_CONSTANT_TORQUE));
    EXPECT_TRUE(scene.HasMessage("Invalid contraint type"));
    EXPECT_TRUE(e.AddDiscreteConstraint(force, CT_CONSTANT_FORCE));
    // Available and discrete are separate questions: the linear PID passes the first and fails the
    // second.
    EXPECT_TRUE(e.IsConstraintAvailable(CT_LINEAR_PID, 2));
    EXPECT_FALSE(e.IsDiscreteConstraintAvailable(CT_LINEAR_PID, 2));
    EXPECT_FALSE(e.IsConstraintAvailable(CT_DISCRETE_LINEAR_SPRING, 1));
    EXPECT_TRUE(e.IsConstraintAvailable(CT_DISCRETE_LINEAR_SPRING, 3));
    e.Reset();
    EXPECT_TRUE(e.GetDiscreteConstraints().empty());
}
