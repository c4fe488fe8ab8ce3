#pragma once

// An environment variable set or unset for one test, and restored afterwards.

#include "site/net/environment.h"
#ifdef _WIN32
#include "site/text/wide_text.h"
#endif

#include <cstdlib>
#include <optional>
#include <string>

namespace testsite {

// Sets a variable, or unsets it for nullptr. Windows has no empty variables: "" unsets there;
// the value goes in as UTF-16, as Windows hands a program its environment.
inline void set_env(const char *name, const char *value) {
#ifdef _WIN32
    _wputenv_s(site::wide_from_utf8(name).c_str(),
               site::wide_from_utf8(value ? value : "").c_str());
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value)
        : name_(name), old_(site::environment_variable(name)) {
        set_env(name, value);
    }
    ScopedEnv(const char *name, const std::string &value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv() { set_env(name_, old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name_;
    std::optional<std::string> old_;
};

} // namespace testsite
