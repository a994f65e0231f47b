// Switches the process locale for one test and restores "C" afterwards.
// Number routines must not depend on it; tests that need a comma-decimal locale
// skip when the machine has none.
#pragma once

#include <clocale>
#include <string>

class ScopedLocale
{
public:
    explicit ScopedLocale(const char* name) : ok_(std::setlocale(LC_ALL, name) != nullptr) {}
    ~ScopedLocale() { std::setlocale(LC_ALL, "C"); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool ok() const { return ok_; }

private:
    bool ok_;
};

// The comma-decimal locale the locale tests use.
inline const char* CommaLocaleName()
{
    return "de_DE.UTF-8";
}
