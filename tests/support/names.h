// Names of the cases of parameterised tests, which gtest allows only letters, digits and '_' in.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace test_support {

// A description turned into a test name: every character but letters and digits becomes '_'.
inline std::string test_name(const std::string& description)
{
    std::string name = description;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

// Names the cases of a parameterised test by their row's `name` member.
struct CaseName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& info) const
    {
        return test_name(info.param.name);
    }
};

} // namespace test_support
