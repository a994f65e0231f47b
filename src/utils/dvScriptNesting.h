// How deeply a script text nests, found before the interpreter parses it. MuJS
// parses function declarations nested in function bodies by plain recursion with
// no bound of its own, so a deep enough text overflows the thread's stack and ends
// the program; every text we hand to the parser is measured here first.
//
// Brackets of every kind ({, ( and [) count as one level each; those inside
// strings, comments and regular expression literals do not. Whether a '/' starts a
// regular expression is judged from the token before it, as the language does.
// The text may arrive in pieces (the arguments of Function): the scanner keeps
// its state from one piece to the next.
#pragma once

#include <cstddef>

// The deepest nesting a script text may have: far more than any script needs,
// far less than what a script's thread's stack holds.
constexpr int kScriptNestingLimit = 4096;

class ScriptNestingScanner
{
public:
    // Scans the next piece; false once the nesting passed the limit (the place is
    // then kept and later pieces are not looked at).
    bool Feed(const char* text, size_t length);
    bool Feed(const char* text);
    // Where the limit was passed: line and column from 1.
    bool TooDeep() const { return m_tooDeep; }
    int Line() const { return m_line; }
    int Column() const { return m_column; }

private:
    enum class Mode
    {
        Code,
        LineComment,
        BlockComment,
        SingleQuoted,
        DoubleQuoted,
        Regex,
        RegexClass
    };
    Mode m_mode = Mode::Code;
    bool m_escaped = false;
    // A '/' read in code, not yet known as a comment, a regular expression or division.
    bool m_slash = false;
    bool m_slashStartsRegex = false;
    // The last token of code ended so that a '/' after it divides.
    bool m_divides = false;
    // The word being read, to tell `return /x/` from `a / x`.
    char m_word[12] = {};
    int m_wordLength = 0;
    bool m_inWord = false;
    int m_depth = 0;
    int m_line = 1;
    int m_column = 0;
    bool m_tooDeep = false;

    void Code(char c);
    // The character is escaped, or escapes the next (in a string or a regular expression).
    bool Escaped(char c);
    void EndWord();
};
