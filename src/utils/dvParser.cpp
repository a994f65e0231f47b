/*
 * Connects muParser formulas to the running simulation. A single shared state holds the three
 * object lists plus the current time and frame. mpDefineParser registers variables, operators and
 * object functions on a parser, and those functions look into the shared state at each evaluation,
 * so mpSetManagers and mpSetTimeFrame take effect on parsers defined earlier. Object functions
 * turn a 1-based number into a list position, then read a quantity or, for solids and geometries,
 * also write one. Formula text is first normalised so that decimal commas become points, then
 * tried out on a temporary parser before it is accepted.
 */
#include "utils/dvParser.h"
#include "math/math_constants.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "utils/mu_parser.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/string.h>

#include "GLCanvas/dvVisibleConstrain.h"
#include "GLCanvas/dvVisibleGeometry.h"
#include "GLCanvas/dvVisibleSolid.h"
#include "math/num_text.h"
#include "objects/dvConstrainManager.h"
#include "objects/dvGeometry.h"
#include "objects/dvGeometryManager.h"
#include "objects/dvSolidManager.h"

namespace
{
// Holds plain pointers that it does not own. While a list is null, the functions of that family
// return 0 instead of failing.
struct BindingState
{
    TSolidManager* solids = nullptr;
    TGeometryManager* geometries = nullptr;
    TConstrainManager* constraints = nullptr;
    double time = 0.0;
    double frame = 0.0;
};

// One instance serves every parser of the process. Parsers keep the addresses of its time and
// frame, so the object must stay at one place for as long as they live, which the function-local
// static provides.
BindingState& State()
{
    static BindingState state;
    return state;
}

// NaN counts as non-zero: it never compares equal to 0.
double OpAnd(double a, double b) { return (a != 0.0 && b != 0.0) ? 1.0 : 0.0; }
double OpOr(double a, double b) { return (a != 0.0 || b != 0.0) ? 1.0 : 0.0; }
double FunSqr(double x) { return x * x; }
double FunDeg(double x) { return 180.0 * x / kPi; }
double FunRad(double x) { return x * kPi / 180.0; }

// Object numbers count from 1; -1 when the number names no list position.
int ListPosition(double number, int count)
{
    // NaN would slip through the two range comparisons below, since both are false for it, and
    // reach the integer conversion.
    if (!std::isfinite(number))
        return -1;
    // Fractions are cut toward zero: 2.9 becomes 2 and names position 1, while 0.5 becomes 0 and
    // names nothing.
    const double t = std::trunc(number);
    // Converting a double outside the range of int is undefined, so the test has to come before
    // the cast.
    if (t < static_cast<double>(std::numeric_limits<int>::min()) ||
        t > static_cast<double>(std::numeric_limits<int>::max()))
        return -1;
    const int pos = static_cast<int>(t) - 1;
    return (pos >= 0 && pos < count) ? pos : -1;
}

// Constraint functions only read, and only in their one-argument form.
const TConstrain* ConstraintArg(const double* args, int n)
{
    TConstrainManager* list = State().constraints;
    // A call such as constraint_v(1, 5) ends here and yields 0, whereas the two-argument form of a
    // solid function returns its second argument.
    if (!list || n != 1)
        return nullptr;
    const int pos = ListPosition(args[0], list->GetCount());
    if (pos < 0)
        return nullptr;
    return list->GetConstrain(pos);
}

// The first three values double as indices into a vector's components (v[Q] in VectorFunction), so
// x, y, z must stay 0, 1, 2 and the norm must stay outside them.
enum Quantity
{
    Q_X,
    Q_Y,
    Q_Z,
    Q_NORM
};

// The norm is the Euclidean length: (3, 4, 0) gives 5.
double Pick(double x, double y, double z, Quantity q)
{
    switch (q)
    {
    case Q_X:
        return x;
    case Q_Y:
        return y;
    case Q_Z:
        return z;
    default:
        return std::sqrt(x * x + y * y + z * z);
    }
}

// The quantity is a template parameter because the table needs a plain function pointer for each
// formula name, with no room for extra data. An unresolved constraint gives 0.
template <Quantity Q>
double ConstraintForce(const double* args, int n)
{
    const TConstrain* c = ConstraintArg(args, n);
    if (!c)
        return 0.0;
    double x, y, z;
    c->GetForce(x, y, z);
    return Pick(x, y, z, Q);
}

template <Quantity Q>
double ConstraintTorque(const double* args, int n)
{
    const TConstrain* c = ConstraintArg(args, n);
    if (!c)
        return 0.0;
    double x, y, z;
    c->GetTorque(x, y, z);
    return Pick(x, y, z, Q);
}

double ConstraintValue(const double* args, int n)
{
    const TConstrain* c = ConstraintArg(args, n);
    return c ? c->GetValue() : 0.0;
}

double ConstraintError(const double* args, int n)
{
    const TConstrain* c = ConstraintArg(args, n);
    return c ? c->GetError() : 0.0;
}

// --- solids and geometries ------------------------------------------------------------
// One argument reads; two or more write the second into the chosen component and
// return it, whether or not the number named an object.

TGeometry* SolidAt(double number)
{
    TSolidManager* list = State().solids;
    if (!list)
        return nullptr;
    const int pos = ListPosition(number, list->GetCount());
    return pos < 0 ? nullptr : list->GetSolid(pos);
}

// This list holds drawn geometries, so a second step fetches the geometry behind the drawn one;
// either step may end in null.
TGeometry* GeometryAt(double number)
{
    TGeometryManager* list = State().geometries;
    if (!list)
        return nullptr;
    const int pos = ListPosition(number, list->GetCount());
    TVisibleGeometry* drawn = pos < 0 ? nullptr : list->GetGeometry(pos);
    return drawn ? drawn->GetGeometry() : nullptr;
}

using Lookup = TGeometry* (*)(double);
using VectorGet = void (TGeometry::*)(double&, double&, double&) const;
using VectorSet = void (TGeometry::*)(double, double, double);

// Tells the family by comparing function pointers, and whatever is not SolidAt counts as a
// geometry lookup. A third lookup function would need its own branch here.
bool FamilyPresent(Lookup lookup)
{
    return lookup == static_cast<Lookup>(SolidAt) ? State().solids != nullptr : State().geometries != nullptr;
}

// A vector quantity: x, y, z or the norm (the norm writes the vector back unchanged).
template <Lookup Find, VectorGet Get, VectorSet Set, Quantity Q>
double VectorFunction(const double* args, int n)
{
    // A missing list differs from a missing object: solid_p_x(9, 5) returns 0 without a solid
    // list, but 5 when the list exists and has no ninth solid.
    if (!FamilyPresent(Find))
        return 0.0;
    TGeometry* g = Find(args[0]);
    double v[3] = {0.0, 0.0, 0.0};
    // The whole vector is read even for a write, because the setter takes all three components.
    // With a position of (1, 2, 3), solid_p_y(1, 7) sets (1, 7, 3).
    if (g)
        (g->*Get)(v[0], v[1], v[2]);
    if (n == 1)
        return g ? Pick(v[0], v[1], v[2], Q) : 0.0;
    if (g)
    {
        // The test is made at compile time: for the norm, v[Q] would index a fourth element that
        // does not exist.
        if constexpr (Q != Q_NORM)
            v[Q] = args[1];
        (g->*Set)(v[0], v[1], v[2]);
    }
    return args[1];
}

// A component of the orientation quaternion, in the order w, x, y, z.
template <Lookup Find, int Component>
double QuaternionFunction(const double* args, int n)
{
    if (!FamilyPresent(Find))
        return 0.0;
    TGeometry* g = Find(args[0]);
    double q[4] = {1.0, 0.0, 0.0, 0.0};
    if (g)
        g->GetQuaternionWXYZ(q);
    if (n == 1)
        return g ? q[Component] : 0.0;
    if (g)
    {
        // Only one component changes and all four are handed over; no scaling to unit length is
        // done at this point.
        q[Component] = args[1];
        g->SetQuaternionWXYZ(q);
    }
    return args[1];
}

// The acceleration has no setter in the object model: a write changes nothing.
template <Quantity Q>
double SolidAcceleration(const double* args, int n)
{
    if (!State().solids)
        return 0.0;
    TGeometry* g = SolidAt(args[0]);
    if (n != 1)
        return args[1];
    if (!g)
        return 0.0;
    double x, y, z;
    g->GetLinearAcceleration(x, y, z);
    return Pick(x, y, z, Q);
}

// The mass setter may change the inertia: the six values read before come back.
double SolidMass(const double* args, int n)
{
    if (!State().solids)
        return 0.0;
    TGeometry* g = SolidAt(args[0]);
    if (n == 1)
        return g ? g->GetMass() : 0.0;
    if (g)
    {
        double i[6];
        g->GetInertia(i[0], i[1], i[2], i[3], i[4], i[5]);
        g->SetMass(args[1]);
        g->SetInertia(i[0], i[1], i[2], i[3], i[4], i[5]);
    }
    return args[1];
}

// Ixx, Iyy, Izz, Ixy, Ixz, Iyz by index.
template <int Component>
double SolidInertia(const double* args, int n)
{
    if (!State().solids)
        return 0.0;
    TGeometry* g = SolidAt(args[0]);
    // The index order must match the argument order of GetInertia and SetInertia as well as the
    // table's names: solid_ixy uses index 3.
    double i[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    if (g)
        g->GetInertia(i[0], i[1], i[2], i[3], i[4], i[5]);
    if (n == 1)
        return g ? i[Component] : 0.0;
    if (g)
    {
        i[Component] = args[1];
        g->SetInertia(i[0], i[1], i[2], i[3], i[4], i[5]);
    }
    return args[1];
}

// Pairs a formula name with its callback. The callback type receives an argument array and a
// count, which lets one name serve both the reading and the writing form.
struct ObjectFunction
{
    const char* name;
    mu::multfun_type function;
};

// Adjacent string literals join, so kind "solid" with "_p" and "_x" becomes solid_p_x.
#define VECTOR_FUNCTIONS(prefix, find, get, set)                                                   \
    {prefix "_x", VectorFunction<find, &TGeometry::get, &TGeometry::set, Q_X>},                    \
        {prefix "_y", VectorFunction<find, &TGeometry::get, &TGeometry::set, Q_Y>},                \
        {prefix "_z", VectorFunction<find, &TGeometry::get, &TGeometry::set, Q_Z>}
// Separate from the three components because rotation is registered without a norm.
#define NORM_FUNCTION(prefix, find, get, set)                                                      \
    {prefix "_n", VectorFunction<find, &TGeometry::get, &TGeometry::set, Q_NORM>}
// Solids and geometries answer the same pose functions: position, rotation,
// orientation, linear and angular velocity.
#define POSE_FUNCTIONS(kind, find)                                                                 \
    VECTOR_FUNCTIONS(kind "_p", find, GetPosition, SetPosition),                                   \
        NORM_FUNCTION(kind "_p", find, GetPosition, SetPosition),                                  \
        VECTOR_FUNCTIONS(kind "_r", find, GetRotation, SetRotation),                               \
        {kind "_q0", QuaternionFunction<find, 0>}, {kind "_qx", QuaternionFunction<find, 1>},      \
        {kind "_qy", QuaternionFunction<find, 2>}, {kind "_qz", QuaternionFunction<find, 3>},      \
        VECTOR_FUNCTIONS(kind "_v", find, GetLinearVelocity, SetLinearVelocity),                   \
        NORM_FUNCTION(kind "_v", find, GetLinearVelocity, SetLinearVelocity),                      \
        VECTOR_FUNCTIONS(kind "_w", find, GetAngularVelocity, SetAngularVelocity),                 \
        NORM_FUNCTION(kind "_w", find, GetAngularVelocity, SetAngularVelocity)

// Solids, geometries, constraints.
const ObjectFunction kObjectFunctions[] = {
    POSE_FUNCTIONS("solid", SolidAt),
    {"solid_a_x", SolidAcceleration<Q_X>},
    {"solid_a_y", SolidAcceleration<Q_Y>},
    {"solid_a_z", SolidAcceleration<Q_Z>},
    {"solid_a_n", SolidAcceleration<Q_NORM>},
    {"solid_m", SolidMass},
    {"solid_ixx", SolidInertia<0>},
    {"solid_iyy", SolidInertia<1>},
    {"solid_izz", SolidInertia<2>},
    {"solid_ixy", SolidInertia<3>},
    {"solid_ixz", SolidInertia<4>},
    {"solid_iyz", SolidInertia<5>},
    POSE_FUNCTIONS("geo", GeometryAt),
    {"constraint_f_x", ConstraintForce<Q_X>},
    {"constraint_f_y", ConstraintForce<Q_Y>},
    {"constraint_f_z", ConstraintForce<Q_Z>},
    {"constraint_f_n", ConstraintForce<Q_NORM>},
    {"constraint_t_x", ConstraintTorque<Q_X>},
    {"constraint_t_y", ConstraintTorque<Q_Y>},
    {"constraint_t_z", ConstraintTorque<Q_Z>},
    {"constraint_t_n", ConstraintTorque<Q_NORM>},
    {"constraint_v", ConstraintValue},
    {"constraint_e", ConstraintError},
};
#undef VECTOR_FUNCTIONS
#undef NORM_FUNCTION
#undef POSE_FUNCTIONS
// Each pose family has 19 names (4 position, 3 rotation, 4 quaternion, 4 linear and 4 angular
// velocity), so two make 38; 11 more for solids and 10 for constraints give 59. Adding a function
// means changing this number.
static_assert(sizeof(kObjectFunctions) / sizeof(kObjectFunctions[0]) == 59, "59 per-object functions");
} // namespace

void mpDefineParser(mu::ParserBase* parser)
{
    if (!parser)
        return;
    BindingState& s = State();
    // The parser stores the address, not the value, so a later mpSetTimeFrame is seen without
    // defining the variables again.
    parser->DefineVar("time", &s.time);
    parser->DefineVar("frame", &s.frame);
    // Both operators share one precedence and group from the left: "1 or 0 and 0" is (1 or 0) and
    // 0, which gives 0.
    parser->DefineOprt("and", OpAnd, 1, mu::oaLEFT, false);
    parser->DefineOprt("or", OpOr, 1, mu::oaLEFT, false);
    // These three depend on their argument alone, so the parser may fold them when that argument
    // is constant.
    parser->DefineFun("sqr", FunSqr, true);
    parser->DefineFun("deg", FunDeg, true);
    parser->DefineFun("rad", FunRad, true);
    // Per-object functions read live state: never folded into constants.
    for (const ObjectFunction& f : kObjectFunctions)
        parser->DefineFun(f.name, f.function, false);
}

// The pointers are kept as given and followed in later evaluations, so they must be replaced or
// set to null before a manager is destroyed.
void mpSetManagers(TSolidManager* solids, TGeometryManager* geometries, TConstrainManager* constraints)
{
    BindingState& s = State();
    s.solids = solids;
    s.geometries = geometries;
    s.constraints = constraints;
}

// The frame is a double because it is bound as a parser variable, like the time.
void mpSetTimeFrame(double time, double frame)
{
    BindingState& s = State();
    s.time = time;
    s.frame = frame;
}

namespace
{
bool IsNameChar(wxUniChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Names of the functions that take more than one argument (the variadic per-object
// functions and muParser's min, max, sum and avg): a ',' in their calls separates
// arguments.
bool TakesSeveralArguments(const wxString& name)
{
    // Built once, on first use, from a fully defined parser, so a variadic function added to the
    // table is picked up without a second list. Registration alone needs no managers.
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        mu::Parser parser;
        mpDefineParser(&parser);
        for (const auto& entry : parser.GetFunDef())
            if (entry.second.GetArgc() != 1)
                out.insert(entry.first);
        return out;
    }();
    return names.count(std::string(name.utf8_str())) != 0;
}
}

// Rewrites the text in place, deciding for each comma by its innermost open parenthesis.
// "max(sqr(1,5),2)" becomes "max(sqr(1.5),2)": the first comma lies in a one-argument call, the
// second directly in max. Directly inside such a call a decimal comma cannot be told apart, so
// "min(1,5)" keeps two arguments.
void mpNormalizeFormulaText(wxString& text)
{
    TrimWhiteSpace(text);
    // One entry per open parenthesis: does it open a call whose commas separate?
    std::vector<bool> separates;
    wxString out;
    out.reserve(text.length());
    for (size_t i = 0; i < text.length(); ++i)
    {
        const wxUniChar c = text[i];
        if (c == '(')
        {
            // Blanks between name and parenthesis are skipped, so "min (1,2)" is recognised as a
            // call too.
            size_t end = out.length();
            while (end > 0 && (out[end - 1] == ' ' || out[end - 1] == '\t'))
                --end;
            size_t begin = end;
            while (begin > 0 && IsNameChar(out[begin - 1]))
                --begin;
            // A parenthesis without a name before it only groups, so commas inside it are decimal:
            // "min((1,5),2)" becomes "min((1.5),2)".
            separates.push_back(begin < end && TakesSeveralArguments(out.substr(begin, end - begin)));
        }
        else if (c == ')')
        {
            // An unmatched ')' is copied through and left for the parser to report; popping an
            // empty vector would be undefined.
            if (!separates.empty())
                separates.pop_back();
        }
        else if (c == ',' && (separates.empty() || !separates.back()))
        {
            out += '.';
            continue;
        }
        out += c;
    }
    text = out;
}

// The caller's text comes back normalised even when it is refused. Empty text means no condition
// and passes.
bool mpCheckStopConditionString(wxString& text)
{
    mpNormalizeFormulaText(text);
    if (text.empty())
        return true;
    mu::Parser parser;
    // Definitions and evaluation share the try block because muParser reports errors in both by
    // throwing the same exception type.
    try
    {
        mpDefineParser(&parser);
        parser.SetExpr(std::string(text.utf8_str()));
        // The trial run calls the bound functions for real, with the managers and time set at that
        // moment. Its result is ignored: a condition that is 0 now passes as well, and only an
        // exception refuses the text.
        parser.Eval();
        return true;
    }
    catch (const mu::Parser::exception_type& e)
    {
        // Plain text: a '%' in a message or an expression is no format directive.
        auto log = [](const wxString& text) {
            wxLogger(wxLOG_Error, __FILE__, __LINE__, "mpCheckStopConditionString", wxLOG_COMPONENT)
                .Log("%s", text);
        };
        log(wxString(_("Message:     ")) + wxString::FromUTF8(e.GetMsg().c_str()));
        log(wxString(_("Expression:  ")) + wxString::FromUTF8(e.GetExpr().c_str()));
        log(wxString(_("Token:       ")) + wxString::FromUTF8(e.GetToken().c_str()));
        log(_("Condition Error"));
        return false;
    }
}
