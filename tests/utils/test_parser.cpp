// The expression binding as formulas see it: word operators, helper functions,
// constraint functions and the check of a formula text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <wx/log.h>

#include "objects/dvConstrainManager.h"
#include "utils/dvParser.h"
#include "utils/mu_parser.h"

namespace
{
double Eval(const std::string& expression)
{
    mu::Parser parser;
    mpDefineParser(&parser);
    parser.SetExpr(expression);
    return parser.Eval();
}

class LogLines : public wxLog
{
public:
    LogLines() : previous_(wxLog::SetActiveTarget(this)) {}
    ~LogLines() override { wxLog::SetActiveTarget(previous_); }
    std::vector<std::string> lines;

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& msg) override { lines.push_back(msg.ToStdString()); }

private:
    wxLog* previous_;
};
} // namespace

TEST(ExpressionBinding, OperatorsAndFunctions)
{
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
    mpSetTimeFrame(0.5, 3);
    EXPECT_EQ(parser.Eval(), 8.0);
    mpSetTimeFrame(1.0, 1);
    EXPECT_EQ(parser.Eval(), 11.0);
    mpSetTimeFrame(0, 0);
}

TEST(ExpressionBinding, ConstraintFunctionsOnlyRead)
{
    mpSetManagers(nullptr, nullptr, nullptr);
    EXPECT_EQ(Eval("constraint_v(1)"), 0.0);  // no list
    TConstrainManager list;
    mpSetManagers(nullptr, nullptr, &list);
    EXPECT_EQ(Eval("constraint_v(1)"), 0.0);  // no constraint
    EXPECT_EQ(Eval("constraint_f_x(1, 5)"), 0.0);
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
        LogLines log;
        wxString text = c.text;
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
