// Names of table rows as the names of parameterized test cases: each row
// type has a `name` member.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& row) {
    return row.param.name;
}

}  // namespace testsupport
