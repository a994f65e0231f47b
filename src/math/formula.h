// The small formula language of the driven geometries (TIME, FRAME, PI, ABS ... RAND)
// and its evaluator. Separate from the scripting subsystem's expression language.
// Values are computed in single precision; only the final result is a double.
// Each evaluation uses its own t_formula_evaluator; the random generators' state is
// process-wide and guarded, since both the simulation thread and the GUI evaluate.
#pragma once

#include <wx/string.h>

// Evaluates the text (trimmed and commas made points first) with TIME = time and
// FRAME = frame. An empty text returns false and leaves *out unchanged; otherwise
// *out receives the result (0 on an error) and the return tells success.
bool EvaluateFormula(int frame, double time, const wxString& text, double* out);

// True when the text is a constant value: empty (0), a whole number, or a formula
// that evaluates without TIME, FRAME or PI; *out receives the value (0 on an error).
// False means the caller keeps the text as a formula.
bool EvaluateNumberOrFormula(const wxString& text, double* out);

class t_formula_evaluator
{
public:
    // Result kinds of Evaluate.
    static constexpr int kKindError = 0;
    static constexpr int kKindConstant = 1;
    static constexpr int kKindVariable = 2;

    // Error codes of GetError.
    enum Error
    {
        kNoError = 0,
        kSyntaxError,       // a token where another was expected
        kUnknownName,       // a word that is no function or variable, or a stray character
        kBadNumber,         // a lone '.' or a number token too long
        kStackFull,         // nesting deeper than the parse stack
        kTextTooLong,       // the text does not fit the evaluator
    };

    // Longest text the evaluator takes, and longest number token.
    static constexpr int kMaxTextLength = 207;
    static constexpr int kMaxNumberLength = 199;
    static constexpr int kStackSize = 20;

    t_formula_evaluator() = default;
    t_formula_evaluator(double time, double frame) : time_(time), frame_(frame) {}

    // Value of the text; *kind becomes kKindError, kKindConstant or kKindVariable.
    // A null text returns 0 and leaves *kind unchanged.
    double Evaluate(const char* text, int* kind);
    int GetError() const { return error_; }

private:
    enum Symbol
    {
        kBottom,
        kOperand,
        kBinaryOperator,
        kNegate,
        kOpenParen,
        kCloseParen,
        kFunction,
    };
    struct Entry
    {
        int symbol = kBottom;
        float value = 0.0f;
        int code = 0; // operator character or function code
    };
    enum TokenKind
    {
        kTokEnd,
        kTokNumber,
        kTokVariable,
        kTokFunction,
        kTokOperator,
        kTokOpen,
        kTokClose,
        kTokInvalid,
    };
    struct Token
    {
        TokenKind kind = kTokEnd;
        float value = 0.0f;
        int code = 0;
    };

    Token NextToken();
    bool Push(int symbol, float value, int code);
    void ReduceNegation();
    bool ReduceOperators(int minPrecedence);
    bool Parse(float* result);
    bool Fail(int error);

    Entry stack_[kStackSize];
    int top_ = -1;
    int error_ = kNoError;
    bool usesVariable_ = false;
    char text_[kMaxTextLength + 1] = {};
    int pos_ = 0;
    double time_ = 0.0;
    double frame_ = 0.0;
};

// The random generators behind RAND; process-wide state, same sequence every run.
// Uniform in [0, 1): minimal standard generator with a 32-entry shuffle table.
float RandomShuffled();
// Minimal standard generator without shuffle; shares the seed of RandomShuffled.
float RandomMinStd();
// Linear congruential generator, 0 to 32767.
int RandomLcg();
// Sets the seeds of both generators.
void SetRandomSeed(int value);
