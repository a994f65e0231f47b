// The Sim script object against a small world: index conventions, poses, the
// geometry setters, value stores, and the answers without world, engine or view.
#include "script_fixture.h"

#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "engine/dvDynamicsEngine.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvSolidManager.h"
#include "objects/dvUserGeometry.h"

namespace
{
// The fixture pairs two views of one world: the helpers put objects in from C++, and Eval asks the
// Sim object about them from script. Each Eval is a check of its own, so script variables and
// stored values do not carry over to the next one, while changes to the world, such as a
// geometry's pose, do.
class SimTest : public ScriptTest
{
protected:
    // Solids are numbered from 0 in the order they are added, which the index tests rely on.
    void AddSolid(double x, double y, double z)
    {
        const double p[3] = {x, y, z};
        world->GetSolidManager()->AddSolid(new TVisibleSolid(p));
    }
    // Returns the inner geometry rather than the wrapper given to the manager, so a test can
    // compare the object's own pose and formulas with what the script reports.
    TUserGeometry* AddGeometry(double x, double y, double z)
    {
        const double p[3] = {x, y, z};
        const double a[3] = {0.0, 0.0, 0.0};
        auto* inner = new TUserGeometry(p, a, nullptr);
        world->GetGeometryManager()->AddGeometry(new TVisibleGeometry(inner));
        return inner;
    }
    // The text the expression prints in a check.
    std::string Eval(const std::string& expression)
    {
        // One test calls Eval many times; without this, output of earlier expressions would mix
        // with the result.
        frame.messages.clear();
        // JSON turns arrays and booleans into one comparable text. A bare undefined prints as
        // "undefined", but inside an array it becomes null, so expected texts differ by where the
        // value stands.
        EXPECT_TRUE(Check("print(JSON.stringify(" + expression + "));")) << expression;
        return Printed();
    }
};
} // namespace

TEST_F(SimTest, RegistersItsConstantsAndFunctions)
{
    EXPECT_EQ(Eval("[Sim.RESET, Sim.BEFORE, Sim.AFTER]"), "[-1,1,2]\n");
    // Constants are read-only; nothing of Sim is enumerable.
    EXPECT_EQ(Eval("(function(){ try { Sim.BEFORE = 7; } catch (e) {} return Sim.BEFORE; })()"), "1\n");
    EXPECT_EQ(Eval("Object.keys(Sim).length"), "0\n");
    // The lengths count declared parameters: the index alone, and the index plus six pose numbers.
    EXPECT_EQ(Eval("[Sim.get_solid_position.length, Sim.set_geometry_position.length]"), "[1,7]\n");
    const wxArrayString& names = ScriptGetFunctionNames();
    // Adding or removing a listed function changes this number.
    ASSERT_EQ(names.size(), 35u);
    // Strictly less means sorted and also free of duplicates.
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_LT(names[i - 1], names[i]);
}

TEST_F(SimTest, SolidIndexIsTruncatedTowardZero)
{
    AddSolid(1, 2, 3);
    AddSolid(4, 5, 6);
    // With two solids, 1.9 becomes 1 and picks the second, and -0.5 becomes 0 and picks the first,
    // while -1 and 2 fall outside. 5e9 does not fit a 32-bit integer and must also give undefined.
    const struct
    {
        const char* call;
        const char* result;
    } cases[] = {
        {"Sim.get_solid_count()", "2"},
        {"Sim.get_solid_position(1.9)", "[4,5,6,0,0,0]"},
        {"Sim.get_solid_position(-0.5)", "[1,2,3,0,0,0]"},
        {"Sim.get_solid_position(-1)", "undefined"},
        {"Sim.get_solid_position(2)", "undefined"},
        {"Sim.get_solid_position()", "undefined"},
        {"Sim.get_solid_position(5e9)", "undefined"},
        {"Sim.get_solid_velocity(0)", "[0,0,0,0,0,0]"},
        {"Sim.get_solid_coord_count(0)", "0"},
        {"Sim.get_solid_coord_position(0, 0)", "undefined"},
        {"Sim.get_geometry_count()", "0"},
        {"Sim.get_geometry_position(0)", "undefined"},
        {"Sim.get_constraint_count()", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.call), std::string(c.result) + "\n") << c.call;
}

TEST_F(SimTest, SettingAGeometryPoseDrivesItFromOutside)
{
    TUserGeometry* g = AddGeometry(0, 0, 0);
    // The formula is set before the pose so the test can show that driving the geometry leaves it
    // in place.
    g->SetFormulaPX("TIME * 2");
    ASSERT_FALSE(g->GetFormulaPX().empty());

    EXPECT_EQ(Eval("Sim.set_geometry_position(0, 1, 2, 3, 0, 0, 0)"), "true\n");
    EXPECT_TRUE(g->IsExternallyDriven());
    EXPECT_EQ(g->GetFormulaPX(), "TIME * 2") << "the model keeps its formulas";
    double x, y, z;
    g->GetPosition(x, y, z);
    EXPECT_DOUBLE_EQ(x, 1.0);
    EXPECT_DOUBLE_EQ(z, 3.0);

    // A text element reads when it is wholly a number; a decimal comma reads too.
    EXPECT_EQ(Eval("Sim.set_geometry_position_array(0, ['1,5', ' 2', 0, '0.0', 0, '-0'])"), "true\n");
    g->GetPosition(x, y, z);
    EXPECT_DOUBLE_EQ(x, 1.5);
    EXPECT_DOUBLE_EQ(y, 2.0);
    // Refused in turn: five elements, seven elements, no array, a text with two commas, a hole as
    // the sixth element, and an index past the only geometry.
    for (const char* call : {"Sim.set_geometry_position_array(0, [9, 9, 9, 0, 0])",
                             "Sim.set_geometry_position_array(0, [9, 9, 9, 0, 0, 0, 0])",
                             "Sim.set_geometry_position_array(0, 9)",
                             "Sim.set_geometry_position_array(0, ['1,5,0', 2, 0, 0, 0, 0])",
                             "Sim.set_geometry_position_array(0, [1, 2, 0, 0, 0, , ])",
                             "Sim.set_geometry_position(1, 9, 9, 9, 0, 0, 0)"})
        EXPECT_EQ(Eval(call), "false\n") << call;
    // The refused calls carried 9s or other values, so the earlier 1.5 shows that none was applied
    // even in part.
    g->GetPosition(x, y, z);
    EXPECT_DOUBLE_EQ(x, 1.5);
    EXPECT_EQ(Eval("Sim.get_geometry_position(0)"), "[1.5,2,0,0,0,0]\n");
    // A reset gives the geometry back to its formulas.
    world->GetGeometryManager()->Reset();
    EXPECT_FALSE(g->IsExternallyDriven());
    EXPECT_EQ(g->GetFormulaPX(), "TIME * 2");
}

TEST_F(SimTest, ValueStoresKeepValuesByExactName)
{
    // The second push replaces 5 with 7, and popping does not remove: the last pop still gives 7.
    // 'K' finds nothing because case counts.
    EXPECT_EQ(Eval("[Sim.push_value(5, 'k'), Sim.push_value(7, 'k'), Sim.pop_value('k'), "
                   "Sim.pop_value('K'), Sim.pop_value('k')]"),
              "[true,true,7,null,7]\n");  // JSON writes undefined in an array as null
    // An empty array or a plain number is refused and leaves the stored [4,5] untouched.
    EXPECT_EQ(Eval("[Sim.push_num_array([1, 2, 3], 'n'), Sim.push_num_array([4, 5], 'n'), "
                   "Sim.pop_num_array('n'), Sim.push_num_array([], 'n'), Sim.push_num_array(3, 'n'), "
                   "Sim.pop_num_array('n')]"),
              "[true,true,[4,5],false,false,[4,5]]\n");
    // Booleans, numbers and texts keep their type, but null comes back as the text "null".
    EXPECT_EQ(Eval("[Sim.push_array([true, 2, 'x', null], 'a'), Sim.pop_array('a'), Sim.push_array([], 'a'), "
                   "Sim.pop_array('a'), Sim.push_array(['y'], 'a'), Sim.pop_array('a')]"),
              "[true,[true,2,\"x\",\"null\"],false,[true,2,\"x\",\"null\"],true,[\"y\"]]\n");
    // One name may hold one of each kind at once.
    EXPECT_EQ(Eval("[Sim.push_value(1, 'x'), Sim.push_num_array([2], 'x'), Sim.push_array(['3'], 'x'), "
                   "Sim.pop_value('x'), Sim.pop_num_array('x'), Sim.pop_array('x')]"),
              "[true,true,true,1,[2],[\"3\"]]\n");
    // What a check stored ends with it.
    EXPECT_EQ(Eval("[Sim.pop_value('x'), Sim.pop_num_array('n'), Sim.pop_array('a')]"), "[null,null,null]\n");
}

TEST_F(SimTest, TimeStateAndFiles)
{
    t_dynamics_engine* engine = world->GetEngine();
    ASSERT_NE(engine, nullptr);
    engine->SetTimeStep(0.01);
    for (int i = 0; i < 3; ++i)
        world->make_step();
    // Outside a step: the frame on show, the state three steps made.
    EXPECT_EQ(Eval("[Sim.get_frame(), Sim.get_state()]"), "[3,-1]\n");
    EXPECT_EQ(Eval("Sim.get_step()"), "0.01\n");
    // The comparison is exact, so the time must equal the product to the last bit; a sum of steps
    // could round differently.
    EXPECT_EQ(Eval("Sim.get_time() === Sim.get_frame() * Sim.get_step()"), "true\n");
    // Going back to frame 1 must move the time too: 1 * 0.01.
    ASSERT_TRUE(world->GotoFrame(1));
    EXPECT_EQ(Eval("[Sim.get_frame(), Sim.get_time()]"), "[1,0.01]\n");
    // The folder '.' exists yet answers false, as does a call without a name.
    ScriptFolder::Write(folder.Dir("there.txt"), "x");
    // Relative paths are taken from the script's folder.
    EXPECT_EQ(Eval("[Sim.file_exists('there.txt'), Sim.file_exists('.'), Sim.file_exists()]"),
              "[true,false,false]\n");
}

TEST_F(SimTest, ViewsAndInputsOfAWorldWithoutWindows)
{
    EXPECT_EQ(Eval("[Sim.get_view_count(), Sim.get_view_camera_pos(0), "
                   "Sim.set_view_camera_pos(0, [1, 2, 3]), Sim.set_view_camera_default(0)]"),
              "[0,null,false,false]\n");
    // A missing input reads as 0, not undefined, whereas setting it gives no boolean, unlike the
    // view setters above.
    EXPECT_EQ(Eval("[Sim.get_input_count(), Sim.get_input(0), Sim.set_input(0, 3)]"), "[0,0,null]\n");
}
