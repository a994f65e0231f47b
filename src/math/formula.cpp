/*
 * Evaluates arithmetic formulas with functions and the variables TIME, FRAME and PI, and holds the
 * random generators, one of which serves RAND. Evaluate copies the text in upper case and runs
 * Parse, which pulls tokens from NextToken and computes on a stack as it reads, without building a
 * tree. Stack values are floats, so results have float precision even though they are returned as
 * double. Errors are recorded through Fail, and the kind result separates constants from texts
 * that used a variable. The generators share one locked state that SetRandomSeed seeds.
 */
#include "math/formula.h"

#include "math/math_constants.h"
#include "math/num_text.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

constexpr float kPiFloat = static_cast<float>(kPi);
constexpr double kDegreesPerRadian = 180.0 / kPi;

// Function names in matching order: a longer name comes before its own prefix
// ("COSH" before "COS", "LOG10" before "LOG", "SQRT" before "SQR").
enum FunctionCode
{
    kAbs, kAcos, kAsin, kAtan, kCosh, kCos, kExp, kLog10, kLog, kPow10,
    kRound, kSinh, kSin, kSqrt, kSqr, kTanh, kTan, kRand, kTrunc, kFunctionCount
};
// Indexed by FunctionCode, so a new function needs the same position in the enumeration and in
// this table.
const char* const kFunctionNames[kFunctionCount] = {
    "ABS", "ACOS", "ASIN", "ATAN", "COSH", "COS", "EXP", "LOG10", "LOG", "POW10",
    "ROUND", "SINH", "SIN", "SQRT", "SQR", "TANH", "TAN", "RAND", "TRUNC"};

enum VariableCode
{
    kTime,
    kFrame,
    kPiVariable,
    kVariableCount
};
const char* const kVariableNames[kVariableCount] = {"TIME", "FRAME", "PI"};

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char ToUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Length of the first name of the table that the text starts with, 0 if none.
int MatchPrefix(const char* text, const char* const* names, int count, int* code)
{
    for (int i = 0; i < count; ++i)
    {
        const size_t n = std::strlen(names[i]);
        // A match need not end at a word boundary: "PI2" is read as PI followed by the number 2,
        // which Parse then rejects.
        if (std::strncmp(text, names[i], n) == 0)
        {
            *code = i;
            return static_cast<int>(n);
        }
    }
    return 0;
}

// Real operators start at 1, which is what lets ReduceOperators(0) reduce all of them.
int Precedence(int op)
{
    switch (op)
    {
    case '+':
    case '-':
        return 1;
    case '*':
    case '/':
        return 2;
    case '^':
        return 3;
    default:
        return 0;
    }
}

float ApplyOperator(int op, float left, float right)
{
    switch (op)
    {
    case '+':
        return left + right;
    case '-':
        return left - right;
    case '*':
        return left * right;
    case '/':
        // A zero divisor is not an error: the result is plus infinity whatever the sign of the
        // dividend.
        return right == 0.0f ? std::numeric_limits<float>::infinity() : left / right;
    case '^':
        return static_cast<float>(std::pow(static_cast<double>(left), static_cast<double>(right)));
    default:
        return 0.0f;
    }
}

// Lets ACOS and ASIN accept values a little outside [-1, 1] after rounding: ACOS(1.0000001) gives
// 0 rather than not-a-number.
float Clamp1(float x)
{
    return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
}

float ApplyFunction(int code, float x)
{
    const double d = x;
    // SIN, COS and TAN take degrees, and ASIN, ACOS and ATAN return them; the hyperbolic functions
    // use x as it is. SIN(30) works on 30 / 180 * pi, about 0.5236.
    const double radians = static_cast<float>(x / 180.0f * kPiFloat);
    switch (code)
    {
    case kAbs:   return std::fabs(x);
    case kAcos:  return static_cast<float>(std::acos(Clamp1(x)) * kDegreesPerRadian);
    case kAsin:  return static_cast<float>(std::asin(Clamp1(x)) * kDegreesPerRadian);
    case kAtan:  return static_cast<float>(std::atan(d) * kDegreesPerRadian);
    case kCosh:  return static_cast<float>(std::cosh(d));
    case kCos:   return static_cast<float>(std::cos(radians));
    case kExp:   return static_cast<float>(std::exp(d));
    case kLog10: return static_cast<float>(std::log10(d));
    case kLog:   return static_cast<float>(std::log(d));
    case kPow10: return static_cast<float>(std::pow(10.0, d));
    case kRound: return static_cast<float>(std::floor(d + 0.5)); // nearest, halves up
    case kSinh:  return static_cast<float>(std::sinh(d));
    case kSin:   return static_cast<float>(std::sin(radians));
    case kSqrt:  return static_cast<float>(std::sqrt(d));
    case kSqr:   return x * x;
    case kTanh:  return static_cast<float>(std::tanh(d));
    case kTan:   return static_cast<float>(std::tan(radians));
    // Each evaluation draws a new number and moves the shared seed, yet RAND does not mark the
    // formula as using a variable.
    case kRand:  return x * RandomShuffled();
    case kTrunc: return std::trunc(x);
    default:     return 0.0f;
    }
}

// Process-wide state of the random generators. Formulas run on the simulation
// thread and on the GUI thread, so every generator call holds the lock.
struct RandomState
{
    std::mutex lock;
    int32_t seed = 0;          // shared by the two minimal standard generators
    int32_t lastOutput = 0;    // of the shuffled generator; 0 until first use
    int32_t table[32] = {};
    uint32_t lcgSeed = 1;
};

// C++ guarantees a single construction even when two threads arrive together, but callers must
// still take the lock before they touch the fields.
RandomState& Random()
{
    static RandomState state;
    return state;
}

constexpr int32_t kModulus = 2147483647; // 2^31 - 1
constexpr int32_t kMultiplier = 16807;
constexpr int32_t kQuotient = 127773;    // kModulus / kMultiplier
constexpr int32_t kRemainder = 2836;     // kModulus % kMultiplier
constexpr double kScale = 4.656612875245797e-10; // 1 / kModulus
constexpr float kLargestBelowOne = 0.99999988f;

// Schrage's method: seed * 16807 mod (2^31 - 1) without overflow.
void Advance(int32_t& s)
{
    // A seed of 0 would map to 0 again. For s = 127773, k is 1 and the first product is 0, so s
    // becomes -2836, and adding the modulus gives 2147480811, which is 127773 * 16807.
    const int32_t k = s / kQuotient;
    s = kMultiplier * (s - k * kQuotient) - kRemainder * k;
    if (s < 0)
        s += kModulus;
}

// Value of a number token (digits, at most one '.', optionally 'E', a sign and up
// to three digits) in the "C" syntax, as strtod reads it: an exponent mark without
// digits is not part of the number, and a value beyond the double range is
// infinity (or 0 for a negative exponent).
double ConvertNumberToken(char* number, int length)
{
    // Cuts an unfinished exponent from the end: "2E+" becomes "2E" and then "2".
    while (length > 0 && (number[length - 1] == 'E' || number[length - 1] == '+' || number[length - 1] == '-'))
        number[--length] = '\0';
    double value = 0.0;
    if (ReadDoubleCString(number, &value))
        return value;
    // A token that still cannot be read is taken as out of range. A minus can only belong to the
    // exponent, because NextToken never puts a leading sign into a number.
    return std::strchr(number, '-') ? 0.0 : std::numeric_limits<double>::infinity();
}

} // namespace

float RandomShuffled()
{
    RandomState& r = Random();
    std::lock_guard<std::mutex> guard(r.lock);
    // A seed of zero or below, or a table not yet filled, starts the sequence anew.
    if (r.seed <= 0 || r.lastOutput == 0)
    {
        // Negate in 64 bits (the seed may be INT_MIN) and stay below the modulus,
        // where the generator would fall to 0 and stay there.
        const int64_t negated = -static_cast<int64_t>(r.seed);
        // A seed of -5 starts from 5, and a seed of 0 starts from 1.
        r.seed = negated < 1 ? 1 : static_cast<int32_t>(negated >= kModulus ? kModulus - 1 : negated);
        // The first eight outputs, j = 39 down to 32, are dropped; the next 32 fill the table from
        // slot 31 down to slot 0.
        for (int j = 39; j >= 0; --j)
        {
            Advance(r.seed);
            if (j < 32)
                r.table[j] = r.seed;
        }
        r.lastOutput = r.table[0];
    }
    Advance(r.seed);
    // The previous output picks the slot; the largest one, 2147483646, gives 31, so the index
    // stays inside the table. The slot's old value is handed out and the new seed takes its place,
    // which breaks up the order of the plain sequence.
    const int j = r.lastOutput / 67108864; // 2^31 / 32 table slots
    r.lastOutput = r.table[j];
    r.table[j] = r.seed;
    const float value = static_cast<float>(r.lastOutput * kScale);
    // Converting to float can round a value just under 1 up to 1; the cap keeps the result below
    // 1.
    return value > kLargestBelowOne ? kLargestBelowOne : value;
}

float RandomMinStd()
{
    constexpr int32_t kMask = 123459876;
    RandomState& r = Random();
    std::lock_guard<std::mutex> guard(r.lock);
    // The mask moves a seed of 0 to a value that Advance can work with, and the same operation
    // afterwards restores the stored form. RandomShuffled advances this seed too, so calls to
    // either one change the later numbers of the other.
    r.seed ^= kMask;
    Advance(r.seed);
    const float value = static_cast<float>(r.seed * kScale);
    r.seed ^= kMask;
    return value;
}

int RandomLcg()
{
    RandomState& r = Random();
    std::lock_guard<std::mutex> guard(r.lock);
    // Unsigned arithmetic wraps modulo 2^32, which is part of the generator. The low 16 bits are
    // dropped and the next 15 returned, giving 0 to 32767: a seed of 1 becomes 1103517590 and
    // yields 16838.
    r.lcgSeed = r.lcgSeed * 1103515245u + 2345u;
    return static_cast<int>((r.lcgSeed / 65536u) % 32768u);
}

void SetRandomSeed(int value)
{
    RandomState& r = Random();
    std::lock_guard<std::mutex> guard(r.lock);
    r.lcgSeed = static_cast<uint32_t>(value);
    // Zero or a negative value makes the next RandomShuffled call rebuild its table. A positive
    // value leaves a filled table in place and affects only the numbers fed into it from then on.
    r.seed = value;
}

// ---------------------------------------------------------------------------

bool t_formula_evaluator::Fail(int error)
{
    // The first error is kept, since later ones may merely follow from it. The result is false so
    // that callers can return it directly.
    if (error_ == kNoError)
        error_ = error;
    return false;
}

t_formula_evaluator::Token t_formula_evaluator::NextToken()
{
    Token token;
    while (text_[pos_] == ' ')
        ++pos_;
    const char c = text_[pos_];
    // A semicolon ends the formula, so text after it is not examined.
    if (c == '\0' || c == ';')
    {
        token.kind = kTokEnd;
        return token;
    }
    if (IsAsciiDigit(c) || c == '.')
    {
        const int start = pos_;
        bool seenPoint = false;
        // A second point ends the token: "1.2.3" becomes 1.2 and .3, and Parse rejects two
        // operands in a row.
        while (IsAsciiDigit(text_[pos_]) || (text_[pos_] == '.' && !seenPoint))
        {
            seenPoint = seenPoint || text_[pos_] == '.';
            ++pos_;
        }
        if (pos_ - start == 1 && c == '.')
        {
            Fail(kBadNumber);
            token.kind = kTokInvalid;
            return token;
        }
        if (text_[pos_] == 'E')
        {
            ++pos_;
            if (text_[pos_] == '+' || text_[pos_] == '-')
                ++pos_;
            // A fourth exponent digit starts a new number token, so "1E1000" fails in Parse as two
            // operands in a row.
            for (int digits = 0; digits < 3 && IsAsciiDigit(text_[pos_]); ++digits)
                ++pos_;
        }
        const int length = pos_ - start;
        // Checked before the copy, because number has room for kMaxNumberLength characters and the
        // terminator.
        if (length > kMaxNumberLength)
        {
            Fail(kBadNumber);
            token.kind = kTokInvalid;
            return token;
        }
        char number[kMaxNumberLength + 1];
        std::memcpy(number, text_ + start, static_cast<size_t>(length));
        number[length] = '\0';
        token.kind = kTokNumber;
        token.value = static_cast<float>(ConvertNumberToken(number, length));
        return token;
    }
    if (IsLetter(c))
    {
        int code = 0;
        int length = MatchPrefix(text_ + pos_, kFunctionNames, kFunctionCount, &code);
        if (length > 0)
        {
            pos_ += length;
            token.kind = kTokFunction;
            token.code = code;
            return token;
        }
        length = MatchPrefix(text_ + pos_, kVariableNames, kVariableCount, &code);
        if (length > 0)
        {
            pos_ += length;
            // PI sets this as well, so "2*PI" is reported as kKindVariable.
            usesVariable_ = true;
            token.kind = kTokVariable;
            token.code = code;
            // Narrowing to float keeps whole frame numbers exact up to 16777216.
            token.value = code == kTime    ? static_cast<float>(time_)
                          : code == kFrame ? static_cast<float>(frame_)
                                           : kPiFloat;
            return token;
        }
        Fail(kUnknownName);
        token.kind = kTokInvalid;
        return token;
    }
    // The remaining tokens are one character long, so the position moves on before the character
    // is sorted.
    ++pos_;
    switch (c)
    {
    case '+':
    case '-':
    case '*':
    case '/':
    case '^':
        token.kind = kTokOperator;
        token.code = c;
        return token;
    case '(':
        token.kind = kTokOpen;
        return token;
    case ')':
        token.kind = kTokClose;
        return token;
    default:
        Fail(kUnknownName);
        token.kind = kTokInvalid;
        return token;
    }
}

bool t_formula_evaluator::Push(int symbol, float value, int code)
{
    if (top_ + 1 >= kStackSize)
        return Fail(kStackFull);
    ++top_;
    stack_[top_].symbol = symbol;
    stack_[top_].value = value;
    stack_[top_].code = code;
    return true;
}

// The unary minus binds tighter than every operator: it applies to its operand as
// soon as that operand is complete.
void t_formula_evaluator::ReduceNegation()
{
    // Since the sign is applied as soon as the operand is complete, -2^2 is (-2)^2 = 4, and 2^-2
    // is 0.25.
    while (top_ >= 1 && stack_[top_].symbol == kOperand && stack_[top_ - 1].symbol == kNegate)
    {
        const float value = -stack_[top_].value;
        top_ -= 1;
        stack_[top_].symbol = kOperand;
        stack_[top_].value = value;
        stack_[top_].code = 0;
    }
}

// Reduces "operand op operand" at the top while the pending operator binds at
// least as tightly as the incoming one (left-associative) or, for a
// right-associative incoming '^', more tightly. minPrecedence 0 reduces all.
bool t_formula_evaluator::ReduceOperators(int minPrecedence)
{
    // In 2^3^2 the second ^ leaves the pending one alone, so the right pair is computed first and
    // the result is 2^9 = 512.
    const bool rightAssociative = minPrecedence == Precedence('^');
    // An open parenthesis below the operand stops the loop, so a group never reduces operators
    // outside it.
    while (top_ >= 2 && stack_[top_].symbol == kOperand && stack_[top_ - 1].symbol == kBinaryOperator &&
           stack_[top_ - 2].symbol == kOperand)
    {
        const int op = stack_[top_ - 1].code;
        const int precedence = Precedence(op);
        if (precedence < minPrecedence || (precedence == minPrecedence && rightAssociative))
            break;
        const float value = ApplyOperator(op, stack_[top_ - 2].value, stack_[top_].value);
        top_ -= 2;
        stack_[top_].value = value;
    }
    return true;
}

bool t_formula_evaluator::Parse(float* result)
{
    // The bottom marker fills slot 0, so a finished formula leaves just the marker and its result
    // on the stack.
    if (!Push(kBottom, 0.0f, 0))
        return false;
    // This flag tells a sign from a subtraction: in "2--3" the first minus is an operator, the
    // second a negation, and the result is 5. It also rejects two operands in a row, so "2(3)" is
    // a syntax error.
    bool expectOperand = true;
    for (;;)
    {
        const Token token = NextToken();
        if (token.kind == kTokInvalid)
            return false;
        if (expectOperand)
        {
            switch (token.kind)
            {
            case kTokNumber:
            case kTokVariable:
                if (!Push(kOperand, token.value, 0))
                    return false;
                ReduceNegation();
                expectOperand = false;
                break;
            case kTokOperator:
                // Only a minus may open an operand, and only one.
                if (token.code != '-' || stack_[top_].symbol == kNegate)
                    return Fail(kSyntaxError);
                if (!Push(kNegate, 0.0f, 0))
                    return false;
                break;
            case kTokOpen:
                if (!Push(kOpenParen, 0.0f, 0))
                    return false;
                break;
            case kTokFunction:
            {
                if (!Push(kFunction, 0.0f, token.code))
                    return false;
                // A function name must be followed by a parenthesis; spaces between them are
                // skipped by NextToken. The function entry stays directly below the parenthesis,
                // where the closing one looks for it.
                const Token open = NextToken();
                if (open.kind == kTokInvalid)
                    return false;
                if (open.kind != kTokOpen)
                    return Fail(kSyntaxError);
                if (!Push(kOpenParen, 0.0f, 0))
                    return false;
                break;
            }
            default:
                return Fail(kSyntaxError);
            }
            continue;
        }

        switch (token.kind)
        {
        case kTokOperator:
            // In 8-3-2 the second minus first reduces 8-3 to 5. In 2+3*4 the plus binds less
            // tightly than the incoming *, so it waits until the end: 12, then 14.
            ReduceOperators(Precedence(token.code));
            if (!Push(kBinaryOperator, 0.0f, token.code))
                return false;
            expectOperand = true;
            break;
        case kTokClose:
        {
            ReduceOperators(0);
            // After the reduction a matched group is one operand on top of its open parenthesis.
            // For "2)" the entry below the operand is the bottom marker, so the text is rejected.
            if (top_ < 1 || stack_[top_ - 1].symbol != kOpenParen)
                return Fail(kSyntaxError);
            // The closing parenthesis takes a stack entry before the group reduces.
            if (!Push(kCloseParen, 0.0f, 0))
                return false;
            float value = stack_[top_ - 1].value;
            top_ -= 3; // ')' operand '('
            // top_ now points below the open parenthesis. A function there takes the group's value
            // as its argument and is removed; the result then goes back as one operand.
            if (stack_[top_].symbol == kFunction)
            {
                value = ApplyFunction(stack_[top_].code, value);
                top_ -= 1;
            }
            if (!Push(kOperand, value, 0))
                return false;
            ReduceNegation();
            break;
        }
        case kTokEnd:
            ReduceOperators(0);
            // An unclosed parenthesis is still on the stack here: "(2+3" ends with top_ = 2 and
            // fails.
            if (top_ != 1 || stack_[0].symbol != kBottom)
                return Fail(kSyntaxError);
            *result = stack_[1].value;
            return true;
        default:
            return Fail(kSyntaxError);
        }
    }
}

double t_formula_evaluator::Evaluate(const char* text, int* kind)
{
    // This return leaves kind as the caller set it; EvaluateFormula and EvaluateNumberOrFormula
    // preset it to kKindError.
    if (!text)
        return 0.0;
    // Resetting the state on entry lets one evaluator handle several texts in turn.
    top_ = -1;
    error_ = kNoError;
    usesVariable_ = false;
    pos_ = 0;

    const size_t length = std::strlen(text);
    // The length is tested before the copy into text_. Names and the exponent mark are compared in
    // upper case only, so the copy is what makes "sin" and "2e3" work.
    if (length > static_cast<size_t>(kMaxTextLength))
    {
        Fail(kTextTooLong);
        if (kind)
            *kind = kKindError;
        return 0.0;
    }
    for (size_t i = 0; i < length; ++i)
        text_[i] = ToUpper(text[i]);
    text_[length] = '\0';

    float result = 0.0f;
    if (!Parse(&result))
    {
        if (error_ == kNoError)
            error_ = kSyntaxError;
        if (kind)
            *kind = kKindError;
        return 0.0;
    }
    if (kind)
        *kind = usesVariable_ ? kKindVariable : kKindConstant;
    return static_cast<double>(result);
}

// ---------------------------------------------------------------------------

bool EvaluateFormula(int frame, double time, const wxString& text, double* out)
{
    // The separator is changed in a copy, so the caller's text stays as it was.
    wxString normalized = text;
    NormalizeDecimalSeparator(normalized);
    if (normalized.empty())
        return false;
    t_formula_evaluator evaluator(time, static_cast<double>(frame));
    int kind = t_formula_evaluator::kKindError;
    // The temporary UTF-8 buffer lives until the end of this statement, which covers the whole
    // evaluation. On failure value is 0 and is still written to out, so callers must check the
    // result.
    const double value = evaluator.Evaluate(normalized.utf8_str().data(), &kind);
    if (out)
        *out = value;
    return kind != t_formula_evaluator::kKindError;
}

bool EvaluateNumberOrFormula(const wxString& text, double* out)
{
    double value = 0.0;
    // Empty text counts as the number 0 here, whereas EvaluateFormula reports failure for it.
    if (text.empty())
    {
        if (out)
            *out = 0.0;
        return true;
    }
    const wxScopedCharBuffer narrow = text.utf8_str();
    // A number in the file syntax ('.') first, whatever the locale; then one typed
    // with the user's decimal mark.
    bool isNumber = ReadDoubleCString(narrow.data(), &value);
    if (!isNumber)
    {
        char* end = nullptr;
        // strtod sets errno on a range error but does not clear it on success, so an old value
        // would be mistaken for a failure.
        errno = 0;
        const double v = std::strtod(narrow.data(), &end);
        // The whole text must be consumed: "2+3" stops at the plus and goes on to the evaluator.
        if (end != narrow.data() && *end == '\0' && errno != ERANGE)
        {
            value = v;
            isNumber = true;
        }
    }
    // A plain number returns with full double precision; only formulas pass through the
    // evaluator's floats.
    if (isNumber)
    {
        if (out)
            *out = value;
        return true;
    }
    t_formula_evaluator evaluator;
    int kind = t_formula_evaluator::kKindError;
    value = evaluator.Evaluate(narrow.data(), &kind);
    if (out)
        *out = value;
    // Text that uses TIME, FRAME or PI gives false, although its value has already been written to
    // out.
    return kind == t_formula_evaluator::kKindConstant;
}
