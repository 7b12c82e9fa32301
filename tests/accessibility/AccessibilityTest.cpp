// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The program as a screen reader sees it: through AT-SPI, on an
// accessibility bus of the test's own (a private D-Bus session that starts
// at-spi-bus-launcher on demand), the application is named with the
// application title, its window "Form1", and its check box "CheckBox1" has
// the check box role, the checked state and a Toggle action whose change is
// saved.
#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "E2eTestKit.h"
#include "support/Wait.h"

using namespace e2e;

namespace {

struct GObjectUnref {
    void operator()(void* p) const { g_object_unref(p); }
};
struct GFree {
    void operator()(gchar* p) const { g_free(p); }
};
using Accessible = std::unique_ptr<AtspiAccessible, GObjectUnref>;
using StateSet = std::unique_ptr<AtspiStateSet, GObjectUnref>;
using Action = std::unique_ptr<AtspiAction, GObjectUnref>;

std::string TakeText(gchar* text) {
    const std::unique_ptr<gchar, GFree> owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

std::string NameOf(AtspiAccessible* object) { return TakeText(atspi_accessible_get_name(object, nullptr)); }

bool HasState(AtspiAccessible* object, AtspiStateType state) {
    const StateSet states(atspi_accessible_get_state_set(object));
    return states && atspi_state_set_contains(states.get(), state);
}

// Lets libatspi take in what the bus has sent (new applications, changed
// states) and forgets what it cached, so the next read asks the program.
void Refresh(AtspiAccessible* object) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (object != nullptr) atspi_accessible_clear_cache(object);
}

// The first object below `parent` (depth first) that `match` accepts.
Accessible FindBelow(AtspiAccessible* parent, const std::function<bool(AtspiAccessible*)>& match) {
    const gint count = atspi_accessible_get_child_count(parent, nullptr);
    for (gint i = 0; i < count; ++i) {
        Accessible child(atspi_accessible_get_child_at_index(parent, i, nullptr));
        if (!child) continue;
        if (match(child.get())) return child;
        if (Accessible found = FindBelow(child.get(), match)) return found;
    }
    return nullptr;
}

// The screen reader's view of the screen, on the bus at `address`;
// nothing when libatspi cannot start. libatspi binds to the first bus it
// finds, for good: one bus per test program.
AtspiAccessible* ScreenReaderDesktop(const std::string& address) {
    static std::string bound_to;
    static AtspiAccessible* const screen = [&]() -> AtspiAccessible* {
        bound_to = address;
        if (setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1) != 0 || unsetenv("DISPLAY") != 0)
            return nullptr;
        if (atspi_init() != 0) return nullptr;
        return atspi_get_desktop(0);
    }();
    return bound_to == address ? screen : nullptr;
}

struct A11yRow {
    const char* name;
    const char* file_name;         // the copy's name
    const char* title;             // the application title it gives
    std::optional<int> boolean{};  // Boolean in Ini.ini before the run; nothing: no file
    bool checked_at_start;         // what AT-SPI reports before the toggle
    int saved_after_toggle;        // Boolean in Ini.ini after the toggle and a close
};

const A11yRow kRows[] = {
    {.name = "ClearIsTicked",
     .file_name = "stayput",
     .title = "stayput",
     .checked_at_start = false,
     .saved_after_toggle = 1},
    {.name = "TickedIsCleared",
     .file_name = "stayput",
     .title = "stayput",
     .boolean = 1,
     .checked_at_start = true,
     .saved_after_toggle = 0},
    {.name = "TitleFromFileName",
     .file_name = "STAYPUT.bin",
     .title = "Stayput",
     .boolean = 0,
     .checked_at_start = false,
     .saved_after_toggle = 1},
    // The empty title names the application: not the program's file name.
    {.name = "EmptyTitle",
     .file_name = ".hidden",
     .title = "",
     .boolean = 0,
     .checked_at_start = false,
     .saved_after_toggle = 1},
};

void CheckRow(Desktop& desktop, const std::string& bus, AtspiAccessible* screen, const A11yRow& row) {
    App app(desktop, STAYPUT_EXE, row.file_name);
    if (row.boolean) app.WriteIni(IniFileText(kDefaultPlace, *row.boolean));
    app.Start({"DBUS_SESSION_BUS_ADDRESS=" + bus, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "NO_AT_BRIDGE=0"});
    const auto w = app.WaitWindow();
    ASSERT_TRUE(w) << app.StderrText();

    // The program joins the bus on its own time after its window shows.
    Accessible application;
    const bool joined = testsupport::WaitUntil(Deadline(20s), [&] {
        Refresh(screen);
        application = FindBelow(screen, [&](AtspiAccessible* a) {
            return atspi_accessible_get_process_id(a, nullptr) == static_cast<guint>(app.Pid());
        });
        return application != nullptr;
    });
    ASSERT_TRUE(joined) << "the program never appeared on the accessibility bus\n" << app.StderrText();
    EXPECT_EQ(atspi_accessible_get_role(application.get(), nullptr), ATSPI_ROLE_APPLICATION);
    EXPECT_EQ(NameOf(application.get()), row.title);

    const Accessible window = FindBelow(application.get(), [](AtspiAccessible* a) {
        return atspi_accessible_get_role(a, nullptr) == ATSPI_ROLE_FRAME;
    });
    ASSERT_TRUE(window);
    EXPECT_EQ(NameOf(window.get()), "Form1");

    const Accessible box = FindBelow(window.get(), [](AtspiAccessible* a) {
        return atspi_accessible_get_role(a, nullptr) == ATSPI_ROLE_CHECK_BOX;
    });
    ASSERT_TRUE(box);
    EXPECT_EQ(NameOf(box.get()), "CheckBox1");
    EXPECT_TRUE(HasState(box.get(), ATSPI_STATE_FOCUSABLE));
    EXPECT_EQ(HasState(box.get(), ATSPI_STATE_CHECKED), row.checked_at_start);

    const Action action(atspi_accessible_get_action_iface(box.get()));
    ASSERT_TRUE(action);
    std::optional<gint> toggle;
    const gint actions = atspi_action_get_n_actions(action.get(), nullptr);
    for (gint i = 0; i < actions; ++i)
        if (TakeText(atspi_action_get_action_name(action.get(), i, nullptr)) == "Toggle") toggle = i;
    ASSERT_TRUE(toggle) << "no Toggle among the box's " << actions << " actions";
    ASSERT_TRUE(atspi_action_do_action(action.get(), *toggle, nullptr));
    const bool flipped = testsupport::WaitUntil(Deadline(10s), [&] {
        Refresh(box.get());
        return HasState(box.get(), ATSPI_STATE_CHECKED) != row.checked_at_start;
    });
    EXPECT_TRUE(flipped) << "the box's checked state did not change";

    CloseWindow(desktop, *w, CloseBy::kDeleteWindow);
    const auto status = app.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
    EXPECT_FILE_EQ(app.IniBytes(), IniFileText(kDefaultPlace, row.saved_after_toggle));
}

}  // namespace

// One desktop and one bus for all rows (see ScreenReaderDesktop).
TEST(Accessibility, NamesRolesStatesAndToggleSaved) {
    Desktop desktop;
    // The accessibility bus is started from this bus by D-Bus activation
    // when the program first asks for it, and ends with it.
    const SessionBus bus(desktop.Scratch(),
                         {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + desktop.Scratch().string()});
    AtspiAccessible* const screen = ScreenReaderDesktop(bus.Address());
    ASSERT_NE(screen, nullptr) << "libatspi did not start";
    for (const A11yRow& row : kRows) {
        SCOPED_TRACE(row.name);
        CheckRow(desktop, bus.Address(), screen, row);
    }
}
