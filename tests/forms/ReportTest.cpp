// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// What the reports say: the class name of the exception being handled as the
// program's code spells it, its message, the last-chance text, and the
// strings of the built-in icon.
#include <gtest/gtest.h>

#include <stdexcept>

#include "ApplicationIcon.h"
#include "Reports.h"
#include "SysUtils.h"
#include "support/Files.h"
#include "support/RowName.h"

namespace inner::deeper {
// Sits two namespaces deep, so both qualifiers have to go from its name.
class EDeep : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Its argument carries namespaces of its own, which must stay while those in front of EWrapped go.
template <class T>
class EWrapped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
}  // namespace inner::deeper

// Declared outside the unnamed namespace below, so that its name has no qualifier to drop.
class EGlobal : public std::exception {};

namespace {

using testsupport::PrintTo;

// Owns its strings, so they outlive the exception they were read from.
struct CaughtName {
    std::string name;
    std::string message;
};

// Throws a copy of the argument with static type Thrown and describes it from inside the handler.
// Both functions take no argument and ask about the exception being handled, so they must be
// called before the catch block ends.
template <class Thrown>
CaughtName Catch(const Thrown& thrown) {
    try {
        throw thrown;
    } catch (...) {
        return {forms::CurrentExceptionClassName(), forms::CurrentExceptionMessage()};
    }
}

TEST(ExceptionNames, WithoutNamespacesTemplateArgumentsWhole) {
    EXPECT_EQ(Catch(sysutils::Exception("Unable to write to /x/Ini.ini")).name, "Exception");
    EXPECT_EQ(Catch(inner::deeper::EDeep("deep")).name, "EDeep");
    EXPECT_EQ(Catch(inner::deeper::EWrapped<inner::deeper::EDeep>("w")).name,
              "EWrapped<inner::deeper::EDeep>");
    EXPECT_EQ(Catch(EGlobal()).name, "EGlobal");
    EXPECT_EQ(Catch(forms::ENoDisplay("Cannot connect")).name, "ENoDisplay");
    // An int is not a std::exception: it still has a type name, but no message, as the next test
    // expects.
    EXPECT_EQ(Catch(42).name, "int");
}

TEST(ExceptionNames, MessageOrNothing) {
    EXPECT_EQ(Catch(inner::deeper::EDeep("deep trouble")).message, "deep trouble");
    EXPECT_EQ(Catch(42).message, "");
}

// With no handler active there is no type to name, and the fallback is the plain "Exception".
TEST(ExceptionNames, NoneBeingHandled) { EXPECT_EQ(forms::CurrentExceptionClassName(), "Exception"); }

struct NamespaceRow {
    const char* name;
    const char* demangled;
    const char* bare;
};

class Namespaces : public ::testing::TestWithParam<NamespaceRow> {};

TEST_P(Namespaces, AreDropped) { EXPECT_EQ(forms::WithoutNamespaces(GetParam().demangled), GetParam().bare); }

// Only qualifiers before the first "<" are dropped. For "a::T<b::U>", cutting at the last "::"
// would leave "U>", while the expected result is "T<b::U>".
INSTANTIATE_TEST_SUITE_P(Forms, Namespaces,
                         ::testing::Values(NamespaceRow{"none", "EAbort", "EAbort"},
                                           NamespaceRow{"one", "inifiles::EIniFileException",
                                                        "EIniFileException"},
                                           NamespaceRow{"two", "a::b::EReadError", "EReadError"},
                                           NamespaceRow{"template_argument_kept", "a::T<b::U>", "T<b::U>"},
                                           NamespaceRow{"nested_template_arguments_kept",
                                                        "a::T<b::U<c::V>, d::W>", "T<b::U<c::V>, d::W>"},
                                           NamespaceRow{"empty", "", ""}),
                         testsupport::RowName<NamespaceRow>);

// The module is the executable's file name; the address is always 00000000.
TEST(LastChance, TextNamesClassModuleAndMessage) {
    // The name comes from the running test program, so renaming that executable means changing
    // both expectations here.
    const std::string module = sysutils::ExtractFileName(sysutils::ExeName());
    EXPECT_EQ(module, "forms_test");
    // The message is passed without a full stop; the text adds one and ends with a newline.
    EXPECT_EQ(forms::LastChanceText("EResNotFound", "Resource TForm1 not found"),
              "Exception EResNotFound in module forms_test at 00000000.\nResource TForm1 not found.\n");
}

// stayput.xpm as C text: one string for the header, one per colour, one per row.
TEST(ApplicationIcon, XpmStringsOfTheShippedIcon) {
    const auto text = testsupport::ReadFile(STAYPUT_ICON_XPM);
    ASSERT_TRUE(text);
    const auto strings = forms::XpmStrings(QByteArray::fromStdString(*text));
    // Fatal, because front() is read next.
    ASSERT_FALSE(strings.empty());
    int width = 0, height = 0, colours = 0, chars = 0;
    // The header holds width, height, number of colours and characters per pixel; all four must be
    // read before the sizes below mean anything.
    ASSERT_EQ(std::sscanf(strings.front().c_str(), "%d %d %d %d", &width, &height, &colours, &chars), 4);
    EXPECT_EQ(strings.size(), static_cast<std::size_t>(1 + colours + height));
    // Pixel rows start after the header and the colours: with 5 colours the first is string 6.
    // Each pixel takes `chars` characters, so 16 pixels at 2 characters make a row of 32.
    for (std::size_t row = 1 + static_cast<std::size_t>(colours); row < strings.size(); ++row)
        EXPECT_EQ(strings[row].size(), static_cast<std::size_t>(width * chars)) << "row " << row;
}

// The third string opens with "a" but never closes, so it is dropped, and the two complete ones
// before it are kept.
TEST(ApplicationIcon, XpmStringsStopAtAnUnclosedQuote) {
    EXPECT_EQ(forms::XpmStrings("static char* x[] = {\"1 1 1 1\", \"a c #000000\", \"a"),
              (std::vector<std::string>{"1 1 1 1", "a c #000000"}));
}

}  // namespace
