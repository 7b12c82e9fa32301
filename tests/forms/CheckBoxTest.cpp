// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// TCheckBox's three states on a real Qt check box, with no display (Qt's
// offscreen platform): what code may set, what a click moves each state to,
// and when OnClick runs.
#include <QApplication>
#include <QCheckBox>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>

#include "StdCtrls.h"
#include "support/RowName.h"

namespace forms {

// Failure messages name the states.
void PrintTo(TCheckBoxState state, std::ostream* os) {
    switch (state) {
        case TCheckBoxState::cbUnchecked:
            *os << "cbUnchecked";
            return;
        case TCheckBoxState::cbChecked:
            *os << "cbChecked";
            return;
        case TCheckBoxState::cbGrayed:
            *os << "cbGrayed";
            return;
    }
    *os << "TCheckBoxState(" << static_cast<int>(state) << ")";
}

}  // namespace forms

namespace {

using forms::TCheckBoxState;
using testsupport::PrintTo;

// One toolkit for the whole test program, on the offscreen platform.
QApplication& Toolkit() {
    static int argc = 1;
    static char name[] = "forms_test";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication toolkit(argc, argv);
    return toolkit;
}

// The widget behind the one box that exists during a test.
QCheckBox* OnlyCheckBox() {
    QCheckBox* found = nullptr;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            if (found != nullptr) return nullptr;
            found = box;
        }
    }
    return found;
}

enum class Act { kClick, kSetState, kSetChecked };

struct CheckBoxRow {
    const char* name;
    TCheckBoxState from;  // set by code before the act, its OnClick not counted
    Act act;
    TCheckBoxState to{};  // kSetState: the state asked for
    bool checked{};       // kSetChecked: the value asked for
    TCheckBoxState after;
    int clicks;  // times OnClick ran for the act
    Qt::CheckState drawn;
};

const CheckBoxRow kCheckBoxRows[] = {
    // A click moves on to the next state: clear and grayed both to ticked,
    // ticked to clear; it never makes grayed.
    {.name = "ClickOnClearTicks",
     .from = TCheckBoxState::cbUnchecked,
     .act = Act::kClick,
     .after = TCheckBoxState::cbChecked,
     .clicks = 1,
     .drawn = Qt::Checked},
    {.name = "ClickOnTickedClears",
     .from = TCheckBoxState::cbChecked,
     .act = Act::kClick,
     .after = TCheckBoxState::cbUnchecked,
     .clicks = 1,
     .drawn = Qt::Unchecked},
    {.name = "ClickOnGrayedTicks",
     .from = TCheckBoxState::cbGrayed,
     .act = Act::kClick,
     .after = TCheckBoxState::cbChecked,
     .clicks = 1,
     .drawn = Qt::Checked},
    // Code reaches grayed, and OnClick runs for it as for any change.
    {.name = "SetStateGrayed",
     .from = TCheckBoxState::cbUnchecked,
     .act = Act::kSetState,
     .to = TCheckBoxState::cbGrayed,
     .after = TCheckBoxState::cbGrayed,
     .clicks = 1,
     .drawn = Qt::PartiallyChecked},
    {.name = "SetStateSameDoesNothing",
     .from = TCheckBoxState::cbGrayed,
     .act = Act::kSetState,
     .to = TCheckBoxState::cbGrayed,
     .after = TCheckBoxState::cbGrayed,
     .clicks = 0,
     .drawn = Qt::PartiallyChecked},
    {.name = "SetCheckedFalseOnGrayedClears",
     .from = TCheckBoxState::cbGrayed,
     .act = Act::kSetChecked,
     .checked = false,
     .after = TCheckBoxState::cbUnchecked,
     .clicks = 1,
     .drawn = Qt::Unchecked},
    {.name = "SetCheckedTrueOnTickedDoesNothing",
     .from = TCheckBoxState::cbChecked,
     .act = Act::kSetChecked,
     .checked = true,
     .after = TCheckBoxState::cbChecked,
     .clicks = 0,
     .drawn = Qt::Checked},
};

class CheckBoxState : public testing::TestWithParam<CheckBoxRow> {
protected:
    void SetUp() override { Toolkit(); }
};

TEST_P(CheckBoxState, MovesAndClicksAsTheRowSays) {
    const CheckBoxRow& row = GetParam();
    forms::TCheckBox box(nullptr);
    QCheckBox* widget = OnlyCheckBox();
    ASSERT_NE(widget, nullptr) << "not exactly one check box";
    box.SetState(row.from);
    int clicks = 0;
    std::optional<TCheckBoxState> seen;
    box.OnClick = [&](forms::TObject* Sender) {
        EXPECT_EQ(Sender, &box);
        ++clicks;
        seen = box.State();
    };

    switch (row.act) {
        case Act::kClick:
            widget->click();
            break;
        case Act::kSetState:
            box.SetState(row.to);
            break;
        case Act::kSetChecked:
            box.SetChecked(row.checked);
            break;
    }

    EXPECT_EQ(box.State(), row.after);
    EXPECT_EQ(box.Checked(), row.after == TCheckBoxState::cbChecked);
    EXPECT_EQ(clicks, row.clicks);
    const std::optional<TCheckBoxState> expected_seen =
        row.clicks > 0 ? std::optional(row.after) : std::nullopt;
    EXPECT_EQ(seen, expected_seen) << "OnClick runs once the state has changed";
    EXPECT_EQ(widget->checkState(), row.drawn);
}

INSTANTIATE_TEST_SUITE_P(Rows, CheckBoxState, testing::ValuesIn(kCheckBoxRows),
                         testsupport::RowName<CheckBoxRow>);

}  // namespace
