#include "utils/dvParser.h"

#include <cmath>
#include <limits>

#include "utils/mu_parser.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/string.h>

#include "GLCanvas/dvVisibleConstrain.h"
#include "math/num_text.h"
#include "objects/dvConstrainManager.h"

namespace
{
constexpr double kPi = 3.141592653589793;

struct BindingState
{
    TSolidManager* solids = nullptr;
    TGeometryManager* geometries = nullptr;
    TConstrainManager* constraints = nullptr;
    double time = 0.0;
    double frame = 0.0;
};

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
    if (!std::isfinite(number))
        return -1;
    const double t = std::trunc(number);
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
    if (!list || n != 1)
        return nullptr;
    const int pos = ListPosition(args[0], list->GetCount());
    if (pos < 0)
        return nullptr;
    return list->GetConstrain(pos);
}

enum Quantity
{
    Q_X,
    Q_Y,
    Q_Z,
    Q_NORM
};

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
} // namespace

void mpDefineParser(mu::ParserBase* parser)
{
    if (!parser)
        return;
    BindingState& s = State();
    parser->DefineVar("time", &s.time);
    parser->DefineVar("frame", &s.frame);
    parser->DefineOprt("and", OpAnd, 1, mu::oaLEFT, false);
    parser->DefineOprt("or", OpOr, 1, mu::oaLEFT, false);
    parser->DefineFun("sqr", FunSqr, true);
    parser->DefineFun("deg", FunDeg, true);
    parser->DefineFun("rad", FunRad, true);
    // Per-object functions read live state: never folded into constants.
    parser->DefineFun("constraint_f_x", ConstraintForce<Q_X>, false);
    parser->DefineFun("constraint_f_y", ConstraintForce<Q_Y>, false);
    parser->DefineFun("constraint_f_z", ConstraintForce<Q_Z>, false);
    parser->DefineFun("constraint_f_n", ConstraintForce<Q_NORM>, false);
    parser->DefineFun("constraint_t_x", ConstraintTorque<Q_X>, false);
    parser->DefineFun("constraint_t_y", ConstraintTorque<Q_Y>, false);
    parser->DefineFun("constraint_t_z", ConstraintTorque<Q_Z>, false);
    parser->DefineFun("constraint_t_n", ConstraintTorque<Q_NORM>, false);
    parser->DefineFun("constraint_v", ConstraintValue, false);
    parser->DefineFun("constraint_e", ConstraintError, false);
}

void mpSetManagers(TSolidManager* solids, TGeometryManager* geometries, TConstrainManager* constraints)
{
    BindingState& s = State();
    s.solids = solids;
    s.geometries = geometries;
    s.constraints = constraints;
}

void mpSetTimeFrame(double time, double frame)
{
    BindingState& s = State();
    s.time = time;
    s.frame = frame;
}

bool mpCheckStopConditionString(wxString& text)
{
    NormalizeDecimalSeparator(text);
    if (text.empty())
        return true;
    mu::Parser parser;
    try
    {
        mpDefineParser(&parser);
        parser.SetExpr(std::string(text.utf8_str()));
        parser.Eval();
        return true;
    }
    catch (const mu::Parser::exception_type& e)
    {
        // Logged as plain text: a '%' in an expression is no format directive.
        const char* op = "mpCheckStopConditionString";
        wxLogError("%s : %s", op, wxString(_("Message:     ")) + wxString::FromUTF8(e.GetMsg().c_str()));
        wxLogError("%s : %s", op, wxString(_("Expression:  ")) + wxString::FromUTF8(e.GetExpr().c_str()));
        wxLogError("%s : %s", op, wxString(_("Token:       ")) + wxString::FromUTF8(e.GetToken().c_str()));
        wxLogError("%s : %s", op, wxString(_("Condition Error")));
        return false;
    }
}
