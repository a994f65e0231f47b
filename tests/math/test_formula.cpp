// The formula language of the driven geometries: grammar, single-precision
// semantics, errors, buffer limits, the two entry points and RAND's generators.
#include "math/formula.h"

#include "locale_guard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// The kind is the second result of an evaluation and the way to tell a failed formula, which
// returns 0.0, from one whose value really is 0.
constexpr int kError = t_formula_evaluator::kKindError;
constexpr int kConstant = t_formula_evaluator::kKindConstant;
constexpr int kVariable = t_formula_evaluator::kKindVariable;

struct Case
{
    const char* text;
    double value;
    int kind;
};

double Eval(const char* text, int* kind, double time = 0.0, double frame = 0.0)
{
    // A fresh evaluator for each text keeps an earlier error from reaching the next result. The
    // kind starts at -1 so that a call which never sets it shows up in the checks.
    t_formula_evaluator evaluator(time, frame);
    *kind = -1;
    return evaluator.Evaluate(text, kind);
}

// Nested(2, "1") gives "((1))".
std::string Nested(int depth, const char* inner)
{
    return std::string(depth, '(') + inner + std::string(depth, ')');
}

} // namespace

TEST(FormulaTest, GrammarAndFunctions)
{
    // Rules worth knowing before touching the parser: powers group from the right, so 2^3^2 is 2^9
    // = 512, and a leading minus binds tighter than a power, so -2^2 is 4. Angles are in degrees.
    // Halves round upward, so 2.5 gives 3 but -2.5 gives -2. Text after a semicolon is ignored,
    // and pi counts as a variable although its value is fixed.
    const Case cases[] = {
        {"1+2*3", 7, kConstant},
        {"(1+2)*3", 9, kConstant},
        {"10-4-3", 3, kConstant},
        {"24/4/2", 3, kConstant},
        {"2^3^2", 512, kConstant},
        {"-2^2", 4, kConstant},
        {"2*-3", -6, kConstant},
        {"2^-1", 0.5, kConstant},
        {"1-(-2)", 3, kConstant},
        {"-(2+3)*2", -10, kConstant},
        {" 1 + 2 ", 3, kConstant},
        {"sin(30)", 0.5, kConstant},
        {"SIN (30)", 0.5, kConstant},
        {"cos(60)", 0.5, kConstant},
        {"tan(45)", 1, kConstant},
        {"asin(1)", 90, kConstant},
        {"acos(2)", 0, kConstant}, // clamped to 1
        {"atan(1)", 45, kConstant},
        {"-sqr(3)", -9, kConstant},
        {"sqrt(16)", 4, kConstant},
        {"abs(-2.5)", 2.5, kConstant},
        {"round(2.5)", 3, kConstant},
        {"round(-2.5)", -2, kConstant},
        {"round(-1.7)", -2, kConstant},
        {"round(-1.2)", -1, kConstant},
        {"round(1.49)", 1, kConstant},
        {"trunc(-1.7)", -1, kConstant},
        {"pow10(2)", 100, kConstant},
        {"log10(1000)", 3, kConstant},
        {"log(exp(2))", 2, kConstant},
        {"cosh(0)+sinh(0)+tanh(0)", 1, kConstant},
        {"1.5e2", 150, kConstant},
        {"2E-1", 0.2, kConstant},
        {".5+1.", 1.5, kConstant},
        {"1+2;junk", 3, kConstant},
        {"PI", 3.14159274, kVariable},
        {"2*pi", 6.28318548, kVariable},
    };
    for (const Case& c : cases)
    {
        int kind = 0;
        const double v = Eval(c.text, &kind);
        EXPECT_EQ(kind, c.kind) << c.text;
        // The tolerance grows with the expected value, as single precision loses absolute
        // accuracy: 512 may be off by about 0.005, while values up to 1 may be off by 1e-5.
        EXPECT_NEAR(v, c.value, 1e-5 * std::max(1.0, std::fabs(c.value))) << c.text;
    }
}

TEST(FormulaTest, ErrorsGiveZeroAndKindZero)
{
    // One leading minus is allowed but neither a second one nor a plus. Spaces pass elsewhere, yet
    // a tab is refused, and so is the decimal comma that EvaluateFormula accepts.
    const char* errors[] = {
        "--2", "+1", "2 3", "(1+2", "1+2)", "x", "sin 30", "sin", ".", "2#3", "1e1234",
        "PIE", "1+", "*2", "()", "2(3)", "", "1,5", "1.2.3", "2^--1", "1\t+2", ";",
    };
    for (const char* text : errors)
    {
        t_formula_evaluator evaluator;
        int kind = -1;
        EXPECT_EQ(evaluator.Evaluate(text, &kind), 0.0) << text;
        EXPECT_EQ(kind, kError) << text;
        EXPECT_NE(evaluator.GetError(), t_formula_evaluator::kNoError) << text;
    }

    // A null text is no evaluation at all.
    t_formula_evaluator evaluator;
    // The kind keeps its 7, so a caller that may pass null has to initialise it.
    int kind = 7;
    EXPECT_EQ(evaluator.Evaluate(nullptr, &kind), 0.0);
    EXPECT_EQ(kind, 7);
}

TEST(FormulaTest, SinglePrecisionAndDivisionByZero)
{
    int kind = 0;
    // The nearest float to 0.1 is about 0.1000000015, so the result equals the widened float and
    // not the double.
    EXPECT_EQ(Eval("0.1", &kind), static_cast<double>(0.1f));
    EXPECT_NE(Eval("0.1", &kind), 0.1);
    EXPECT_EQ(Eval("1/0", &kind), std::numeric_limits<double>::infinity());
    EXPECT_EQ(kind, kConstant);
    // Division by zero is a value, not an error, and gives positive infinity for the numerator -1
    // as well.
    EXPECT_EQ(Eval("-1/0", &kind), std::numeric_limits<double>::infinity());
}

TEST(FormulaTest, VariablesTakeTheGivenTimeAndFrame)
{
    int kind = 0;
    EXPECT_EQ(Eval("time*2", &kind, 1.5), 3.0);
    EXPECT_EQ(kind, kVariable);
    EXPECT_EQ(Eval("frame", &kind, 0.0, 10.0), 10.0);
    EXPECT_EQ(kind, kVariable);
    // Names ignore case. These operands are exact in single precision, which is why exact
    // comparison works here.
    EXPECT_EQ(Eval("Time+Frame", &kind, 0.25, 4.0), 4.25);
}

TEST(FormulaTest, ParseStackLimitsNesting)
{
    int kind = 0;
    EXPECT_EQ(Eval(Nested(17, "1").c_str(), &kind), 1.0);
    EXPECT_EQ(kind, kConstant);
    t_formula_evaluator evaluator;
    // One level more than the parse stack holds. The text has only 37 characters, so the refusal
    // comes from the depth and not from the length.
    EXPECT_EQ(evaluator.Evaluate(Nested(18, "1").c_str(), &kind), 0.0);
    EXPECT_EQ(kind, kError);
    EXPECT_EQ(evaluator.GetError(), t_formula_evaluator::kStackFull);
    // Deep nesting through functions and pending operators fails cleanly too.
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "sin(1+";
    EXPECT_EQ(Eval(deep.c_str(), &kind), 0.0);
    EXPECT_EQ(kind, kError);
}

TEST(FormulaTest, TextsBeyondTheBuffersAreRefused)
{
    // 207 characters fit: "1+1+...+1".
    std::string fits = "1";
    // Each step adds two characters to the first one, so 103 steps reach 207 and the sum is 104.
    while (fits.size() + 2 <= 207)
        fits += "+1";
    ASSERT_EQ(fits.size(), 207u);
    int kind = 0;
    EXPECT_EQ(Eval(fits.c_str(), &kind), 104.0);
    EXPECT_EQ(kind, kConstant);

    t_formula_evaluator evaluator;
    // A trailing blank counts towards the limit: 208 characters are refused although the formula
    // itself is unchanged.
    const std::string tooLong = fits + " ";
    EXPECT_EQ(evaluator.Evaluate(tooLong.c_str(), &kind), 0.0);
    EXPECT_EQ(kind, kError);
    EXPECT_EQ(evaluator.GetError(), t_formula_evaluator::kTextTooLong);
    EXPECT_EQ(evaluator.Evaluate(std::string(100000, '1').c_str(), &kind), 0.0);
    EXPECT_EQ(kind, kError);

    // A number token of 200 characters or more does not fit the number buffer.
    const std::string number199 = std::string(198, '0') + "1";
    EXPECT_EQ(Eval(number199.c_str(), &kind), 1.0);
    EXPECT_EQ(kind, kConstant);
    t_formula_evaluator numberEvaluator;
    // The whole text is 200 characters, still under the limit of 207, so the error is about the
    // number and not the text length.
    EXPECT_EQ(numberEvaluator.Evaluate((number199 + "0").c_str(), &kind), 0.0);
    EXPECT_EQ(kind, kError);
    EXPECT_EQ(numberEvaluator.GetError(), t_formula_evaluator::kBadNumber);

    double out = 5;
    // The added "+1" keeps the text over the limit even if outer blanks are trimmed. Unlike blank
    // input, a refused formula sets the output to 0.
    EXPECT_FALSE(EvaluateFormula(0, 0.0, wxString(tooLong + "+1"), &out));
    EXPECT_EQ(out, 0.0);
}

TEST(FormulaTest, EvaluateFormulaEntryPoint)
{
    double out = 42;
    // Blank text returns false and leaves the output alone, so a caller's earlier value survives;
    // a malformed formula also returns false but overwrites it with 0.
    EXPECT_FALSE(EvaluateFormula(0, 0.0, "", &out));
    EXPECT_EQ(out, 42);
    EXPECT_FALSE(EvaluateFormula(0, 0.0, " \t ", &out));
    EXPECT_EQ(out, 42);

    EXPECT_TRUE(EvaluateFormula(0, 0.0, "  1,5 ", &out));
    EXPECT_EQ(out, 1.5);
    EXPECT_TRUE(EvaluateFormula(3, 2.0, "time*frame", &out));
    EXPECT_EQ(out, 6.0);
    EXPECT_FALSE(EvaluateFormula(0, 0.0, "1+", &out));
    EXPECT_EQ(out, 0.0);
}

TEST(FormulaTest, EvaluateNumberOrFormulaTellsConstants)
{
    // The returned flag says whether the text is constant. Empty text counts as the constant 0, a
    // broken formula as not constant with value 0. Time and frame read as 0 here, so "time+1"
    // gives 1.
    struct NumberCase
    {
        const char* text;
        double value;
        bool constant;
    } cases[] = {
        {"", 0, true},
        {"2.5", 2.5, true},
        {"0.1", 0.1, true}, // a plain number keeps double precision
        {"2*3", 6, true},
        {"time+1", 1, false},
        {"frame", 0, false},
        {"pi", 3.14159274, false},
        {"1+", 0, false},
    };
    for (const NumberCase& c : cases)
    {
        double out = -1;
        EXPECT_EQ(EvaluateNumberOrFormula(c.text, &out), c.constant) << c.text;
        EXPECT_NEAR(out, c.value, 1e-6) << c.text;
    }
    double out = 0;
    ASSERT_TRUE(EvaluateNumberOrFormula("0.1", &out));
    // Compared exactly, because the table's tolerance of 1e-6 would also accept the
    // single-precision 0.1, which is off by only about 1.5e-9.
    EXPECT_EQ(out, 0.1);
}

TEST(FormulaTest, CommaLocaleReadsTheSameFormulas)
{
    // The guard must live until the test ends; its destructor also runs on the skip path, so later
    // tests find "C" again.
    ScopedLocale locale(CommaLocaleName());
    if (!locale.ok())
        GTEST_SKIP() << CommaLocaleName() << " is not installed";
    int kind = 0;
    EXPECT_NEAR(Eval("1.5*2", &kind), 3.0, 1e-6);
    EXPECT_EQ(kind, kConstant);
    double out = 0;
    ASSERT_TRUE(EvaluateNumberOrFormula("0.25", &out));
    EXPECT_EQ(out, 0.25);
    // Typed with the user's decimal mark it is still a number.
    ASSERT_TRUE(EvaluateNumberOrFormula("0,25", &out));
    EXPECT_EQ(out, 0.25);
    ASSERT_TRUE(EvaluateFormula(0, 0.0, "0,5+1", &out));
    EXPECT_EQ(out, 1.5);
}

TEST(FormulaTest, RandomSequencesRepeatFromTheSameSeed)
{
    // Seed 0 is the state at program start: the table is rebuilt from seed 1.
    SetRandomSeed(0);
    std::vector<float> first;
    for (int i = 0; i < 200; ++i)
        first.push_back(RandomShuffled());
    // Seeding again has to reset the whole shuffle state, not just the seed, or the second run
    // would drift from the first.
    SetRandomSeed(0);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(RandomShuffled(), first[i]) << i;
    for (float v : first)
    {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
    // The published first outputs of this shuffled minimal standard generator.
    EXPECT_NEAR(first[0], 0.4159990, 1e-6);
    EXPECT_NEAR(first[1], 0.0919649, 1e-6);

    // RAND scales a fresh draw; the same seed draws the same value.
    SetRandomSeed(0);
    int kind = 0;
    const double scaled = Eval("RAND(10)", &kind);
    // RAND counts as constant although successive draws differ, so this kind does not promise the
    // same value on every evaluation.
    EXPECT_EQ(kind, kConstant);
    EXPECT_NEAR(scaled, 10.0 * first[0], 1e-5);

    // Minimal standard without shuffle: 16807 * 1 / (2^31 - 1) after a seed giving 1.
    SetRandomSeed(1 ^ 123459876);
    // About 7.83e-6, the first step from state 1.
    EXPECT_NEAR(RandomMinStd(), 16807.0 / 2147483647.0, 1e-9);

    SetRandomSeed(1);
    const int lcg = RandomLcg();
    // Unsigned arithmetic keeps any wraparound defined. For seed 1 the sum is 1103517590; divided
    // by 65536 it gives 16838, already below 32768.
    EXPECT_EQ(lcg, static_cast<int>(((1u * 1103515245u + 2345u) / 65536u) % 32768u));
    for (int i = 0; i < 1000; ++i)
    {
        const int v = RandomLcg();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 32767);
    }
    // Extreme seeds must not break the shuffled generator.
    for (int seed : {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), -1})
    {
        // The smallest int has no positive counterpart, so seeding code that flips signs needs
        // care with it.
        SetRandomSeed(seed);
        for (int i = 0; i < 50; ++i)
        {
            const float v = RandomShuffled();
            ASSERT_GE(v, 0.0f);
            ASSERT_LT(v, 1.0f);
        }
    }
    // The generators share state across the process, so the start state is restored for tests that
    // run later.
    SetRandomSeed(0);
}
