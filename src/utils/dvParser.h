// The expression binding: turns a bare muParser instance into the system's formula
// language (variables `time` and `frame`, the word operators `and` and `or`, the
// functions `sqr`, `deg`, `rad` and per-object functions). Constraint formulas,
// the stop condition and graph formulas are evaluated on parsers defined here.
//
// Process-wide state, one named place: the list references and the time and
// frame values that every defined parser reads at each evaluation.
#pragma once

class TSolidManager;
class TGeometryManager;
class TConstrainManager;
namespace mu
{
class ParserBase;
}

// Makes every definition on the parser; a null parser is ignored.
void mpDefineParser(mu::ParserBase* parser);
// The lists the per-object functions read; any may be null.
void mpSetManagers(TSolidManager* solids, TGeometryManager* geometries, TConstrainManager* constraints);
// Values of the variables `time` and `frame`.
void mpSetTimeFrame(double time, double frame);
class wxString;
// Trims the text and makes each ',' a decimal point, except the commas that separate
// the arguments of a function taking several (solid_p_x(1,2) keeps its two).
void mpNormalizeFormulaText(wxString& text);
// Normalises the text in place (mpNormalizeFormulaText); true when it is empty or
// parses and evaluates, else false after logging the parser's message, expression
// and token and "Condition Error".
bool mpCheckStopConditionString(wxString& text);
