// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The layout reader: the program's own layout read into its tree (a golden
// reading), and each kind of bad layout refused with its reason.
#include <gtest/gtest.h>

#include "LayoutReader.h"
#include "support/Files.h"
#include "support/RowName.h"

namespace {

using testsupport::PrintTo;

using forms::layout::FontValue;
using forms::layout::Parse;
using forms::layout::Widget;

// STAYPUT_LAYOUT is a macro that must expand to a string literal, since the message below joins it
// to its own text at compile time. An unreadable file throws, and GoogleTest reports that as a
// failure of the calling test.
QByteArray ShippedLayout() {
    const auto text = testsupport::ReadFile(STAYPUT_LAYOUT);
    if (!text) throw std::runtime_error("cannot read " STAYPUT_LAYOUT);
    return QByteArray::fromStdString(*text);
}

// The property's value of kind T; throws when it is missing or of another kind.
template <class T>
T At(const Widget& widget, const char* property) {
    // The lookup uses find because the widget is const, and so that a missing property is reported
    // by its name.
    const auto found = widget.properties.find(QString::fromLatin1(property));
    if (found == widget.properties.end()) throw std::runtime_error(std::string("no property ") + property);
    // std::get throws std::bad_variant_access when the value holds another kind, so each At<T> in
    // the tests also checks the kind the reader chose. The value is returned as a copy.
    return std::get<T>(found->second);
}

TEST(LayoutReader, ReadsTheProgramsLayout) {
    QString error;
    const auto layout = Parse(ShippedLayout(), error);
    // This has to stop the test, because the lines below dereference the result; the parser's
    // reason goes into the failure message.
    ASSERT_TRUE(layout) << error.toStdString();
    EXPECT_EQ(layout->form_class, u"TForm1");
    const Widget& form = layout->root;
    EXPECT_EQ(form.class_name, u"QWidget");
    EXPECT_EQ(form.name, u"Form1");
    EXPECT_EQ(At<QRect>(form, "geometry"), QRect(192, 109, 862, 611));
    EXPECT_EQ(At<QString>(form, "windowTitle"), QStringLiteral("Form1"));
    EXPECT_EQ(At<FontValue>(form, "font").family, u"MS Sans Serif");
    EXPECT_EQ(At<int>(form, "FontHeight"), -11);
    EXPECT_EQ(At<QString>(form, "Color"), QStringLiteral("clBtnFace"));
    EXPECT_EQ(At<bool>(form, "OldCreateOrder"), false);
    EXPECT_EQ(At<QString>(form, "OnCreate"), QStringLiteral("FormCreate"));
    EXPECT_EQ(At<QString>(form, "OnDestroy"), QStringLiteral("FormDestroy"));
    // Fatal as well, since front() on an empty list is undefined.
    ASSERT_EQ(form.children.size(), 1u);
    const Widget& box = form.children.front();
    EXPECT_EQ(box.class_name, u"QCheckBox");
    EXPECT_EQ(box.name, u"CheckBox1");
    EXPECT_EQ(At<QRect>(box, "geometry"), QRect(408, 264, 97, 17));
    EXPECT_EQ(At<QString>(box, "text"), QStringLiteral("CheckBox1"));
    EXPECT_EQ(At<int>(box, "TabOrder"), 0);
    EXPECT_EQ(At<QString>(box, "OnClick"), QStringLiteral("CheckBox1Click"));
    EXPECT_TRUE(box.children.empty());
}

// A value kind the program does not use is skipped, so that a layout saved
// by Designer still loads.
TEST(LayoutReader, SkipsKindsItDoesNotUse) {
    QString error;
    const auto layout = Parse(R"(<ui version="4.0"><class>T</class><widget class="QWidget" name="W">
        <property name="windowModality"><enum>Qt::NonModal</enum></property>
        <property name="Tag" stdset="0"><number>7</number></property>
        </widget></ui>)",
                              error);
    ASSERT_TRUE(layout) << error.toStdString();
    // Counted rather than read through At, which would throw for a missing property. Tag comes
    // after the skipped property in the text, so finding its 7 shows that reading went on past the
    // enum.
    EXPECT_EQ(layout->root.properties.count(QStringLiteral("windowModality")), 0u);
    EXPECT_EQ(At<int>(layout->root, "Tag"), 7);
}

struct BadRow {
    const char* name;
    const char* text;
    // Only the beginning is compared, so whatever follows it in the reason may change without
    // breaking the row.
    const char* error;  // what the reason begins with
};

class BadLayout : public ::testing::TestWithParam<BadRow> {};

TEST_P(BadLayout, IsRefusedWithItsReason) {
    QString error;
    // The error string starts empty, so the check below passes only if Parse refused the text and
    // also filled in the reason.
    EXPECT_FALSE(Parse(GetParam().text, error));
    EXPECT_TRUE(error.startsWith(QString::fromUtf8(GetParam().error))) << error.toStdString();
}

// The rows go from broken XML to well-formed XML of the wrong shape, then to bad values. A number
// must be valid as a whole: "12px" is refused, not read as 12. One bad side, the width "wide",
// refuses the rectangle and with it the whole layout. GoogleTest needs the generated row names to
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, BadLayout,
    ::testing::Values(
        BadRow{"not_xml", "<ui><widget class=\"QWidget\" name=\"W\">", "Premature end of document"},
        BadRow{"empty", "", "Premature end of document"},
        BadRow{"no_top_level_widget", "<ui version=\"4.0\"><class>T</class></ui>", "No top-level widget"},
        BadRow{"not_a_layout", "<html><widget class=\"QWidget\" name=\"W\"/></html>", "No top-level widget"},
        BadRow{"number_with_a_unit",
               "<ui><widget class=\"QWidget\" name=\"W\"><property name=\"FontHeight\"><number>12px</number>"
               "</property></widget></ui>",
               "Invalid number"},
        BadRow{"rectangle_with_a_bad_side",
               "<ui><widget class=\"QWidget\" name=\"W\"><property name=\"geometry\"><rect><x>0</x><y>0</y>"
               "<width>wide</width><height>1</height></rect></property></widget></ui>",
               "Invalid rectangle"}),
    testsupport::RowName<BadRow>);

}  // namespace
