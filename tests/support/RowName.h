// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Table rows as GoogleTest shows them. Each row type has a `name` member,
// which names its test case (RowName, the last argument of
// INSTANTIATE_TEST_SUITE_P) and stands for the row in failure messages
// (PrintTo, found through the row's namespace: `using testsupport::PrintTo;`
// there, in the unnamed namespace itself for rows defined in one, and in
// every file that prints the row).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace testsupport {

template <typename Row>
concept NamedRow = requires(const Row& row) {
    std::string_view(row.name);
};

template <NamedRow Row>
std::string RowName(const testing::TestParamInfo<Row>& row) {
    return std::string(row.param.name);
}

template <NamedRow Row>
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

}  // namespace testsupport
