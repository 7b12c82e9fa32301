// Names of table rows as the names of parameterized test cases.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace storetest {

template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& row) {
    return row.param.name;
}

}  // namespace storetest
