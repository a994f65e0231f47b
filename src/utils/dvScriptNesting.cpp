/*
 * Scans script text character by character and reports when brackets nest deeper than
 * kScriptNestingLimit. Feed picks the handling by m_mode; Code counts brackets, while those inside
 * strings, comments and regular expressions are skipped. Telling a regular expression from a
 * division needs the token before the '/', which m_divides sums up and EndWord settles for words.
 * All state lives in members, so a text may arrive in pieces split anywhere, but they must come in
 * order.
 */
#include "utils/dvScriptNesting.h"

#include <cstring>

namespace
{
bool IsWordChar(char c)
{
    // UTF-8 bytes above 127 count as word characters, so a '/' after an accented name still
    // divides.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           (static_cast<unsigned char>(c) & 0x80);
}

// Words after which a '/' begins a regular expression.
bool PrecedesExpression(const char* word)
{
    static const char* const kWords[] = {"return", "typeof", "instanceof", "in",   "new",  "delete",
                                         "void",   "throw",  "case",       "do",   "else", nullptr};
    for (const char* const* w = kWords; *w; ++w)
        if (std::strcmp(word, *w) == 0)
            return true;
    return false;
}
} // namespace

// Null counts as empty text: the answer is then that of what was fed before.
bool ScriptNestingScanner::Feed(const char* text) { return Feed(text, text ? std::strlen(text) : 0); }

bool ScriptNestingScanner::Feed(const char* text, size_t length)
{
    // Stops right after the bracket that broke the limit, so m_line and m_column keep its place;
    // later calls return false at once.
    for (size_t i = 0; i < length && !m_tooDeep; ++i)
    {
        const char c = text[i];
        if (c == '\n')
        {
            ++m_line;
            m_column = 0;
        }
        else
            ++m_column;
        switch (m_mode)
        {
        case Mode::Code:
            Code(c);
            break;
        case Mode::LineComment:
            if (c == '\n')
                m_mode = Mode::Code;
            break;
        case Mode::BlockComment:
            if (m_escaped && c == '/')
                m_mode = Mode::Code;
            m_escaped = c == '*';  // here: the last character was a star
            break;
        case Mode::SingleQuoted:
        case Mode::DoubleQuoted:
            if (Escaped(c))
                break;
            // An unescaped line end also closes a string, so a missing quote cannot hide the
            // brackets of the lines below.
            if (c == '\n' || c == (m_mode == Mode::SingleQuoted ? '\'' : '"'))
            {
                m_mode = Mode::Code;
                m_divides = true;
            }
            break;
        case Mode::Regex:
        case Mode::RegexClass:
            // Inside a class a '/' does not end the expression: in /[/(]/ the bracket stays
            // uncounted.
            if (Escaped(c))
                break;
            if (c == '\n')
                m_mode = Mode::Code;  // not a regular expression after all
            else if (m_mode == Mode::RegexClass)
                m_mode = c == ']' ? Mode::Regex : Mode::RegexClass;
            else if (c == '[')
                m_mode = Mode::RegexClass;
            else if (c == '/')
            {
                m_mode = Mode::Code;
                m_divides = true;
            }
            break;
        }
    }
    return !m_tooDeep;
}

// True when the character belongs to an escape, as the backslash or what follows it, and so cannot
// end the literal.
bool ScriptNestingScanner::Escaped(char c)
{
    if (m_escaped)
        m_escaped = false;
    else if (c == '\\')
        m_escaped = true;
    else
        return false;
    return true;
}

void ScriptNestingScanner::EndWord()
{
    if (!m_inWord)
        return;
    m_inWord = false;
    // m_wordLength runs on past the buffer, so a cut-off word is recognised here and never
    // compared.
    if (m_wordLength >= static_cast<int>(sizeof m_word))
    {
        m_divides = true;  // longer than any of the words that precede an expression
        return;
    }
    m_word[m_wordLength] = '\0';
    m_divides = !PrecedesExpression(m_word);
}

void ScriptNestingScanner::Code(char c)
{
    // A '/' is judged only with the next character, which may come in the next Feed.
    if (m_slash)
    {
        m_slash = false;
        if (c == '/')
        {
            m_mode = Mode::LineComment;
            return;
        }
        if (c == '*')
        {
            m_mode = Mode::BlockComment;
            m_escaped = false;
            return;
        }
        if (m_slashStartsRegex)
        {
            m_mode = Mode::Regex;
            m_escaped = c == '\\';
            if (c == '[')
                m_mode = Mode::RegexClass;
            else if (c == '\n')
                m_mode = Mode::Code;
            return;
        }
        m_divides = false;  // what follows a division is an operand
    }
    if (IsWordChar(c))
    {
        if (!m_inWord)
        {
            m_inWord = true;
            m_wordLength = 0;
        }
        if (m_wordLength < static_cast<int>(sizeof m_word) - 1)
            m_word[m_wordLength] = c;
        ++m_wordLength;
        return;
    }
    // Must precede the switch: in "return /x/" the word sets m_divides to false, in "a/2" to true,
    // before the '/' reads it.
    EndWord();
    switch (c)
    {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '\v':
    case '\f':
        // White space leaves m_divides alone, so "a / 2" is still a division.
        return;
    case '/':
        m_slash = true;
        m_slashStartsRegex = !m_divides;
        return;
    case '\'':
        m_mode = Mode::SingleQuoted;
        m_escaped = false;
        return;
    case '"':
        m_mode = Mode::DoubleQuoted;
        m_escaped = false;
        return;
    case '{':
    case '(':
    case '[':
        m_divides = false;
        if (++m_depth > kScriptNestingLimit)
            m_tooDeep = true;
        return;
    case ')':
    case ']':
        m_divides = true;
        // A stray closing bracket does not take the depth below zero, which would let later
        // nesting pass the limit.
        if (m_depth > 0)
            --m_depth;
        return;
    case '}':
        // A block's end more often than an object's: a '/' after it starts a
        // regular expression (a misreading then skips at most to the line's end).
        m_divides = false;
        if (m_depth > 0)
            --m_depth;
        return;
    default:
        m_divides = false;
        return;
    }
}
