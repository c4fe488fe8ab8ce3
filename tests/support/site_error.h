#pragma once

// Checks on the errors of the site library, shared by the fetch and hostile-site tests.

#include "site/base/error.h"

#include <gtest/gtest.h>

#include <string>

// The message of the site::Error that `call` throws; fails the test when it throws none.
template <typename Call> std::string error_of(Call call) {
    try {
        call();
    } catch (const site::Error &error) {
        return error.what();
    }
    ADD_FAILURE() << "no site::Error thrown";
    return {};
}

inline bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}
