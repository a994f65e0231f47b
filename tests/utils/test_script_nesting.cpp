// Script texts nested deeper than the interpreter's parser can recurse: refused
// with the place named, before parsing, whichever way the text reaches the parser,
// and never the end of the program.
#include "script_fixture.h"

#include <pthread.h>

#include <cstring>

#include "platform/file_limits.h"
#include "utils/dvScriptNesting.h"

namespace
{
struct NestingForm
{
    const char* name;
    const char* open;
    const char* close;
};

// Function declarations inside function bodies are what the parser does not bound
// itself; the other forms it refuses with its own "too much recursion".
const NestingForm kForms[] = {
    {"declarations", "function f(){", "}"},
    {"declarations in blocks", "function f(){if(1){", "}}"},
    {"function expressions", "(function(){", "})"},
    {"blocks", "{", "}"},
    {"arrays", "[", "]"},
};

std::string Nested(const NestingForm& form, int depth)
{
    std::string text;
    text.reserve(static_cast<size_t>(depth) * (std::strlen(form.open) + std::strlen(form.close)));
    for (int i = 0; i < depth; ++i)
        text += form.open;
    for (int i = 0; i < depth; ++i)
        text += form.close;
    return text;
}

// The ways a text reaches the parser, given the text in deep.js.
struct Way
{
    const char* name;
    const char* script;  // empty: deep.js is the checked script itself
    bool measured;       // refused before parsing, naming the place
};
// The interpreter has eval only as the direct call (no global function).
const Way kWays[] = {
    {"the file", "", true},
    {"eval", "eval(load('deep.js'));", false},
    {"Function", "new Function('a', load('deep.js'));", true},
    {"Function through a function's constructor", "(function () {}).constructor(load('deep.js'));", true},
    {"require", "require('deep');", true},
};

class ScriptNestingTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        // Each check reads, measures and may parse megabytes: real work, not a
        // test of the time limit.
        ScriptSetTimeLimit(kScriptWorkLimitMs);
    }
    void TearDown() override
    {
        ScriptSetTimeLimit(0);
        ScriptTest::TearDown();
    }
};
} // namespace

TEST(ScriptNestingScannerTest, CountsBracketsOfCodeOnly)
{
    const struct
    {
        std::string text;
        bool tooDeep;
    } cases[] = {
        {std::string(kScriptNestingLimit, '{'), false},
        {std::string(kScriptNestingLimit + 1, '('), true},
        // Brackets in strings, comments and regular expressions are not code.
        {"var s = '" + std::string(5000, '{') + "';", false},
        {"var s = \"\\\"" + std::string(5000, '[') + "\";", false},
        {"// " + std::string(5000, '(') + "\n", false},
        {"/* " + std::string(5000, '{') + " */", false},
        {"var r = /[" + std::string(5000, '(') + "]/; x = a.match(/" + std::string(5000, '\\') + "(/);", false},
        {"return /" + std::string(5000, '(') + "/;", false},
        // A '/' after an operand divides: what follows is code.
        {"x = a / " + std::string(5000, '(') + "b", true},
        {"x = (a) / " + std::string(5000, '[') + "b", true},
        // Balanced pieces never add up.
        {[] {
             std::string s;
             for (int i = 0; i < 10000; ++i)
                 s += "function f(a) { return [a, {b: (a)}]; }\n";
             return s;
         }(),
         false},
    };
    for (const auto& c : cases)
    {
        ScriptNestingScanner scanner;
        EXPECT_EQ(!scanner.Feed(c.text.c_str()), c.tooDeep) << c.text.substr(0, 40);
    }
    // The place is the bracket that went past the limit, counted in lines and columns.
    ScriptNestingScanner scanner;
    const std::string text = "var a = 1;\n  " + std::string(kScriptNestingLimit + 10, '{');
    EXPECT_FALSE(scanner.Feed(text.c_str()));
    EXPECT_EQ(scanner.Line(), 2);
    EXPECT_EQ(scanner.Column(), 2 + kScriptNestingLimit + 1);
    // Fed in pieces, the state carries over.
    ScriptNestingScanner pieces;
    EXPECT_TRUE(pieces.Feed("'{{"));
    EXPECT_TRUE(pieces.Feed(std::string(kScriptNestingLimit, '{').c_str()));
    EXPECT_TRUE(pieces.Feed("'"));
}

// Every form at every depth, by every way: the check returns (the text runs or is
// refused) and the program lives; a refusal says why and, where measured, where.
TEST_F(ScriptNestingTest, EveryWayToTheParserRefusesTextNestedTooDeeply)
{
    for (const NestingForm& form : kForms)
        for (int depth : {1000, 10000, 100000, 1000000})
        {
            const std::string deep = Nested(form, depth);
            // Larger texts are refused for their size alone.
            if (deep.size() > file_limits::kScriptBytes)
                continue;
            folder.Write(folder.Dir("deep.js"), deep);
            for (const Way& way : kWays)
            {
                SCOPED_TRACE(std::string(form.name) + " x " + std::to_string(depth) + " by " + way.name);
                ScriptLog log;
                const std::string script = *way.script ? std::string(way.script) : deep;
                const bool ran = Check(script);
                if (depth <= kScriptNestingLimit && &form == &kForms[0])
                    EXPECT_TRUE(ran) << log.All().substr(0, 500);
                if (ran)
                    continue;
                if (depth > kScriptNestingLimit && way.measured)
                {
                    EXPECT_TRUE(log.Contains("nesting too deep")) << log.All().substr(0, 500);
                    // The deep text's own file and line, or the line of the call that gave it.
                    EXPECT_TRUE(log.Contains(".js 1")) << log.All().substr(0, 500);
                }
                else
                    EXPECT_TRUE(log.Contains("too much recursion") || log.Contains("nests too deeply") ||
                                log.Contains("nesting too deep"))
                        << log.All().substr(0, 500);
            }
        }
}

// The thread's stack is the program's, whatever the process's threads get by
// default: a text the interpreter parses as deep as its stack lets it still
// leaves the program alive with a default of 256 KB.
TEST_F(ScriptNestingTest, TheScriptThreadsStackIsSetByTheProgram)
{
    pthread_attr_t saved;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, 256u << 10);
    ASSERT_EQ(pthread_setattr_default_np(&small), 0);
    pthread_attr_destroy(&small);
    folder.Write(folder.Dir("deep.js"), Nested(kForms[0], 100000));
    ScriptLog log;
    EXPECT_TRUE(Check("eval(load('deep.js')); print(typeof f);")) << log.All().substr(0, 500);
    EXPECT_EQ(Printed(), "function\n");
    EXPECT_EQ(pthread_setattr_default_np(&saved), 0);
    pthread_attr_destroy(&saved);
    EXPECT_GE(ScriptGetThreadStackBytes(), kScriptStackBytes);
}

// The measured Function is still the interpreter's own.
TEST_F(ScriptNestingTest, FunctionAndEvalBehaveAsTheInterpretersOwn)
{
    ASSERT_TRUE(Check("var g = 5;\n"
                      "function local() { var g = 7; return eval('g'); }\n"
                      "var add = new Function('a', 'b', 'return a + b');\n"
                      "print(JSON.stringify([add(1, 2), Function('return 4')(), add instanceof Function,\n"
                      "  (function () {}).constructor === Function, Function.length, eval(3), local()]));"))
        << Printed();
    EXPECT_EQ(Printed(), "[3,4,true,true,1,3,7]\n");
    ScriptLog log;
    frame.messages.clear();
    EXPECT_FALSE(Check("try { new Function(Array(5000).join('(')); } catch (e) { print(e.name); }\n"
                       "new Function('{');"));
    EXPECT_EQ(frame.messages.front(), "RangeError\n");
    EXPECT_TRUE(log.Contains("unexpected token")) << log.All();
}
