// The expression binding as formulas see it: word operators, helper functions,
// the per-object functions of solids, geometries and constraints, and the check of
// a formula text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <wx/log.h>

#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvSolidManager.h"
#include "objects/dvUserGeometry.h"
#include "utils/dvParser.h"
#include "utils/mu_parser.h"

namespace
{
// Each call builds and binds a new parser, so a value that one formula writes and a later one
// reads back has to live in the managers, not in the parser.
double Eval(const std::string& expression)
{
    mu::Parser parser;
    mpDefineParser(&parser);
    parser.SetExpr(expression);
    return parser.Eval();
}

// Captures log records for as long as it lives. The constructor makes it the active target and the
// destructor puts the former one back, so instances must be destroyed in reverse order of
// creation.
class LogLines : public wxLog
{
public:
    LogLines() : previous_(wxLog::SetActiveTarget(this)) {}
    ~LogLines() override { wxLog::SetActiveTarget(previous_); }
    std::vector<std::string> lines;

protected:
    // wxLog hands over the finished text, to which its formatter may have added a time stamp or
    // level, so tests search within a line rather than compare it whole.
    void DoLogTextAtLevel(wxLogLevel, const wxString& msg) override { lines.push_back(msg.ToStdString()); }

private:
    // Declared after lines on purpose: members initialise in declaration order, so the vector
    // already exists when this initialiser installs the target.
    wxLog* previous_;
};
} // namespace

TEST(ExpressionBinding, OperatorsAndFunctions)
{
    // The first two rows pin left-to-right grouping: (1 or 0) and 0 gives 0, and (0 and 1) or 1
    // gives 1. The third shows comparisons binding tighter than the words: 1 and 0 gives 0.
    const struct
    {
        const char* expression;
        double value;
    } cases[] = {
        {"1 or 0 and 0", 0.0},  // and does not bind tighter than or
        {"0 and 1 or 1", 1.0},
        {"2 > 1 and 3 < 2", 0.0},
        {"sqr(-3)", 9.0},
        {"deg(rad(30))", 30.0},
        {"rad(180)", 3.141592653589793},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Eval(c.expression), c.value, 1e-12) << c.expression;
}

TEST(ExpressionBinding, NotANumberCountsAsTrue)
{
    mu::Parser parser;
    mpDefineParser(&parser);
    // NaN compares unequal to 0, so a nonzero test takes it as true. The parser keeps the address
    // of x, which must therefore outlive Eval.
    double x = std::numeric_limits<double>::quiet_NaN();
    parser.DefineVar("x", &x);
    parser.SetExpr("x and 1");
    EXPECT_EQ(parser.Eval(), 1.0);
}

TEST(ExpressionBinding, TimeAndFrameAreReadAtEachEvaluation)
{
    mu::Parser parser;
    mpDefineParser(&parser);
    parser.SetExpr("time * 10 + frame");
    // Set after SetExpr, so the formula cannot have captured older values: 0.5 * 10 + 3 = 8, then
    // 1 * 10 + 1 = 11.
    mpSetTimeFrame(0.5, 3);
    EXPECT_EQ(parser.Eval(), 8.0);
    mpSetTimeFrame(1.0, 1);
    EXPECT_EQ(parser.Eval(), 11.0);
    // Time and frame are shared by all parsers, so they are put back to 0 for later tests.
    mpSetTimeFrame(0, 0);
}

TEST(ExpressionBinding, ConstraintFunctionsOnlyRead)
{
    mpSetManagers(nullptr, nullptr, nullptr);
    EXPECT_EQ(Eval("constraint_v(1)"), 0.0);  // no list
    TConstrainManager list;
    mpSetManagers(nullptr, nullptr, &list);
    EXPECT_EQ(Eval("constraint_v(1)"), 0.0);  // no constraint
    // The result is 0 and not the 5 passed in, unlike a solid's write, which returns its value
    // even when the solid is missing.
    EXPECT_EQ(Eval("constraint_f_x(1, 5)"), 0.0);
    // The list is a local, so the binding must drop its pointer before the test returns.
    mpSetManagers(nullptr, nullptr, nullptr);
}

TEST(ExpressionBinding, CheckingAFormulaText)
{
    const struct
    {
        const char* text;
        bool ok;
        const char* normalised;
    } cases[] = {
        {"   ", true, ""},
        {" 1,5 > time ", true, "1.5 > time"},
        {"time >", false, "time >"},
    };
    for (const auto& c : cases)
    {
        // A new log for each case makes the indices below count from that case's first record.
        LogLines log;
        wxString text = c.text;
        // The check rewrites its argument in place, also when it fails; blank text passes and ends
        // up empty.
        EXPECT_EQ(mpCheckStopConditionString(text), c.ok) << c.text;
        EXPECT_EQ(text, c.normalised);
        if (!c.ok)
        {
            ASSERT_EQ(log.lines.size(), 4u);
            EXPECT_NE(log.lines[3].find("Condition Error"), std::string::npos);
            EXPECT_NE(log.lines[1].find("Expression:  "), std::string::npos);
        }
    }
}

namespace
{
// Three solids and one geometry bound to the per-object functions.
class ObjectFunctions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const double positions[3][3] = {{3, 4, 0}, {1, 1, 1}, {0, 0, 0}};
        for (const auto& p : positions)
            solids.AddSolid(new TVisibleSolid(p));
        const double g[3] = {5, 6, 7};
        geometries.AddGeometry(new TVisibleGeometry(new TUserGeometry(g, nullptr, nullptr)));
        mpSetManagers(&solids, &geometries, &constraints);
    }
    // Runs before the fixture's members are destroyed, so the binding never points at dead
    // managers.
    void TearDown() override { mpSetManagers(nullptr, nullptr, nullptr); }
    // Counts from 0 while formulas count from 1: Solid(0) is solid 1 in an expression.
    TGeometry* Solid(int i) { return solids.GetSolid(i); }
    TGeometry* Geometry(int i) { return geometries.GetGeometry(i)->GetGeometry(); }

    TSolidManager solids;
    TGeometryManager geometries;
    TConstrainManager constraints;
};
} // namespace

TEST_F(ObjectFunctions, ReadsCountObjectsFromOne)
{
    // Indices lose their fraction, so 1.9 reads solid 1, while 0, -0.5 and 4 match none of the
    // three solids and give 0. 1e300 fits no int and must be rejected before any conversion.
    // solid_p_n(1) is the length of (3, 4, 0), which is 5.
    const struct
    {
        const char* expression;
        double value;
    } cases[] = {
        {"solid_p_x(0)", 0.0},   {"solid_p_x(1.9)", 3.0}, {"solid_p_x(-0.5)", 0.0},
        {"solid_p_n(1)", 5.0},   {"solid_p_y(2)", 1.0},   {"solid_p_x(4)", 0.0},
        {"solid_q0(1)", 1.0},    {"solid_qy(1)", 0.0},    {"geo_p_z(1)", 7.0},
        {"geo_p_x(2)", 0.0},     {"geo_q0(1)", 1.0},      {"solid_a_n(1)", 0.0},
        {"solid_p_x(1e300)", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Eval(c.expression), c.value) << c.expression;
}

TEST_F(ObjectFunctions, WritesChangeOneComponentAndReturnTheValue)
{
    EXPECT_EQ(Eval("solid_p_x(7, 2.5)"), 2.5);  // no solid 7: nothing changes
    EXPECT_EQ(Eval("solid_p_x(2, 2.5)"), 2.5);
    double x, y, z;
    Solid(1)->GetPosition(x, y, z);
    EXPECT_EQ(x, 2.5);
    EXPECT_EQ(y, 1.0);
    EXPECT_EQ(z, 1.0);

    // The length is derived from the components, so writing it returns 9 but leaves the position
    // at (3, 4, 0).
    EXPECT_EQ(Eval("solid_p_n(1, 9)"), 9.0);
    Solid(0)->GetPosition(x, y, z);
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(y, 4.0);

    // The quaternion setter normalises: (2, 0, 0, 0) is the identity again.
    EXPECT_EQ(Eval("solid_q0(1, 2)"), 2.0);
    EXPECT_DOUBLE_EQ(Eval("solid_q0(1)"), 1.0);
    // Setting qz turns (1, 0, 0, 0) into (1, 0, 0, 1), whose length is sqrt(2); normalised, qz
    // becomes sqrt(0.5). The write still returns the 1 it was given.
    EXPECT_EQ(Eval("solid_qz(1, 1)"), 1.0);
    EXPECT_NEAR(Eval("solid_qz(1)"), std::sqrt(0.5), 1e-12);

    EXPECT_EQ(Eval("geo_v_x(1, 3)"), 3.0);
    Geometry(0)->GetLinearVelocity(x, y, z);
    EXPECT_EQ(x, 3.0);
    Geometry(0)->GetPosition(x, y, z);
    EXPECT_EQ(x, 5.0);

    // No setter for the acceleration: the write is refused.
    EXPECT_EQ(Eval("solid_a_x(1, 4)"), 4.0);
    EXPECT_EQ(Eval("solid_a_x(1)"), 0.0);
}

TEST_F(ObjectFunctions, MassWriteKeepsTheInertia)
{
    double before[6], after[6];
    Solid(0)->GetInertia(before[0], before[1], before[2], before[3], before[4], before[5]);
    EXPECT_EQ(Eval("solid_m(1, 4)"), 4.0);
    EXPECT_EQ(Solid(0)->GetMass(), 4.0);
    Solid(0)->GetInertia(after[0], after[1], after[2], after[3], after[4], after[5]);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(after[i], before[i]) << i;
    // A negative mass is refused: the call returns its argument, but the mass stays 4.
    EXPECT_EQ(Eval("solid_m(1, -1)"), -1.0);
    EXPECT_EQ(Solid(0)->GetMass(), 4.0);

    EXPECT_EQ(Eval("solid_ixy(1, 0.25)"), 0.25);
    EXPECT_EQ(Eval("solid_ixy(1)"), 0.25);
    EXPECT_EQ(Eval("solid_ixx(1)"), before[0]);
}

TEST(ExpressionBinding, WithoutListsEveryObjectFunctionIsZero)
{
    // With no lists bound even the two-argument forms give 0, whereas a bound list without the
    // object returns the value passed.
    mpSetManagers(nullptr, nullptr, nullptr);
    for (const char* e : {"solid_p_x(1)", "solid_p_x(1, 2)", "geo_w_n(1)", "geo_r_z(1, 3)", "solid_m(1, 2)"})
        EXPECT_EQ(Eval(e), 0.0) << e;
}

TEST(ExpressionBinding, DecimalCommasBecomePointsArgumentSeparatorsStay)
{
    // The innermost enclosing call decides: a comma stays inside functions that take two arguments
    // and becomes a point in one-argument calls, plain parentheses or outside any. Hence geo_p_z
    // (2,sqr(0,5)) keeps its first comma and changes only the second.
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {" 1,5 > time ", "1.5 > time"},
        {"solid_p_x(1,2)", "solid_p_x(1,2)"},
        {"solid_p_x(1, 2,5)", "solid_p_x(1, 2,5)"},
        {"sqr(1,5) + (2,5)", "sqr(1.5) + (2.5)"},
        {"geo_p_z (2,sqr(0,5))", "geo_p_z (2,sqr(0.5))"},
        {"max(1,2) and deg(0,1)", "max(1,2) and deg(0.1)"},
        {"time > 1,5 or frame > 3", "time > 1.5 or frame > 3"},
    };
    for (const Case& c : cases)
    {
        wxString text(c.in);
        mpNormalizeFormulaText(text);
        EXPECT_EQ(text, wxString(c.out)) << c.in;
    }
}

TEST(ExpressionBinding, CheckKeepsTwoArguments)
{
    LogLines log;
    wxString text = "solid_p_x(1,2)";
    EXPECT_TRUE(mpCheckStopConditionString(text));
    EXPECT_EQ(text, "solid_p_x(1,2)");
    text = "sqr(2,5)";
    EXPECT_TRUE(mpCheckStopConditionString(text));
    EXPECT_EQ(text, "sqr(2.5)");
    text = "solid_p_x(2, 5";
    EXPECT_FALSE(mpCheckStopConditionString(text));
    // A '%' is shown as it is.
    text = "time % 3 >";
    EXPECT_FALSE(mpCheckStopConditionString(text));
    ASSERT_GE(log.lines.size(), 2u);
    // A failed check logs four records with the expression second, so the third from the end
    // belongs to the latest failure.
    EXPECT_NE(log.lines[log.lines.size() - 3].find("time % 3 >"), std::string::npos);
}
