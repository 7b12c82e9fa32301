// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The taskbar entry on real panels: one entry, labelled with the application
// title ("stayput") while the title bar keeps the caption "Form1", in the
// normal, maximised and minimised states. A person minimises and restores the
// window from its entry (it comes back where it was) and closes it from the
// entry while minimised (one save of the place it had, exit 0).
//
// The label is checked by the property each panel reads, and each state's
// picture of the panel is kept among the artifacts for a person to look at.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <set>

#include "E2eTestKit.h"
#include "support/RowName.h"

using namespace e2e;

namespace {

using testsupport::PrintTo;

// How the panel closes a window from its entry.
enum class CloseFromEntry {
    kMiddleClick,   // a middle click on the entry
    kMenuLastItem,  // the entry's menu (right click), its last item: Close
};

struct TaskbarRow {
    const char* name;
    Wm wm;
    Panel panel;
    CloseFromEntry close;
};

class Taskbar : public ::testing::TestWithParam<TaskbarRow> {};

constexpr Point kStored{300, 200};
constexpr int kPanelHeight = 30;

// The label as each of these panels reads it: the visible name, else the
// title. (libwnck's tasklist and IceWM's taskbar read the icon name, which
// the title test checks.)
std::optional<std::string> LabelOf(X11& x, Window client) {
    for (const char* property : {"_NET_WM_VISIBLE_NAME", "_NET_WM_NAME", "WM_NAME"})
        if (auto text = x.Text(client, property)) return text;
    return std::nullopt;
}

// The panel's entries for the process: its windows in the manager's client
// list that do not ask to be left out of taskbars.
int EntriesOf(X11& x, pid_t pid) {
    int n = 0;
    for (long w : x.Cardinals(x.Root(), "_NET_CLIENT_LIST").value_or(std::vector<long>{})) {
        const auto window = static_cast<Window>(w);
        const auto owner = x.Cardinals(window, "_NET_WM_PID");
        if (owner && !owner->empty() && (*owner)[0] == pid &&
            !x.HasNetState(window, "_NET_WM_STATE_SKIP_TASKBAR"))
            ++n;
    }
    return n;
}

Rect PanelArea(Desktop& desktop) {
    return {0, desktop.Options().height - kPanelHeight, desktop.Options().width, kPanelHeight};
}

// The first entry's middle: each panel lists from its left end.
Point EntryPoint(Desktop& desktop) { return {100, desktop.Options().height - kPanelHeight / 2}; }

// Whether the first entry's room on the panel holds drawn text: more colours
// than an empty panel's few (anti-aliased glyphs bring many shades).
bool EntryDrawn(Desktop& desktop, const std::vector<unsigned long>& panel) {
    const int width = desktop.Options().width;
    std::set<unsigned long> colours;
    for (int y = 0; y < kPanelHeight; ++y)
        for (int x = 0; x < 200; ++x) colours.insert(panel[static_cast<size_t>(y * width + x)]);
    return colours.size() > 8;
}

// Waits until the panel shows an entry drawn otherwise than in `before`,
// then keeps the picture as the artifact `name`; returns it.
std::vector<unsigned long> PanelRedrawn(Desktop& desktop, const std::vector<unsigned long>& before,
                                        const std::string& name) {
    const Rect area = PanelArea(desktop);
    std::vector<unsigned long> now;
    const bool redrawn = desktop.X().WaitUntil(
        [&] {
            now = desktop.X().Pixels(area);
            return now != before && EntryDrawn(desktop, now);
        },
        Deadline(10s), -1, 50ms);
    EXPECT_TRUE(redrawn) << "the panel did not draw the entry: " << name;
    KeepPicture(Picture{area.x, area.y, area.width, area.height, now}, "taskbar-" + name);
    return now;
}

// The label as the panel reads it, and the caption the title bar shows.
void ExpectLabels(Desktop& desktop, Window client, const char* state) {
    X11& x = desktop.X();
    std::optional<std::string> label;
    // A manager may write its own visible name when it takes the window on;
    // the program puts the title back.
    x.WaitUntil(
        [&] {
            label = LabelOf(x, client);
            return label == "stayput";
        },
        Deadline(10s), -1, 50ms);
    EXPECT_EQ(label, "stayput") << state;
    EXPECT_EQ(x.Text(client, "_NET_WM_NAME"), "Form1") << state << ": the title bar's text";
    EXPECT_EQ(x.Text(client, "WM_NAME"), "Form1") << state << ": the title bar's text";
}

bool WaitIconic(X11& x, Window client) {
    return x.WaitUntil([&] { return x.WmState(client) == IconicState; }, Deadline(10s), -1, 50ms);
}

// Active and focused: a click on its entry then minimises it rather than
// raising it.
bool WaitActive(Desktop& desktop, Window client) {
    X11& x = desktop.X();
    return x.WaitUntil([&] { return x.WmState(client) == NormalState && x.ActiveWindow() == client; },
                       Deadline(10s), -1, 50ms) &&
           desktop.WaitFocus(client);
}

// The entry's menu is up once it has taken the keyboard: a grab of our own
// is then refused.
bool WaitMenuGrab(X11& x) {
    return x.WaitUntil(
        [&] {
            const int grabbed =
                XGrabKeyboard(x.XDisplay(), x.Root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
            if (grabbed == GrabSuccess) XUngrabKeyboard(x.XDisplay(), CurrentTime);
            return grabbed == AlreadyGrabbed;
        },
        Deadline(10s), -1, 50ms);
}

TEST_P(Taskbar, EntryReadsTheTitleAndDrivesTheWindow) {
    const auto& row = GetParam();
    DesktopOptions options;
    options.wm = row.wm;
    options.panel = row.panel;
    Desktop desktop(options);
    X11& x = desktop.X();
    App app(desktop, STAYPUT_EXE);
    app.WriteIni(IniFileText(kStored.x, kStored.y, 10));
    const auto empty_panel = x.Pixels(PanelArea(desktop));

    app.Start();
    const auto w = app.WaitWindow();
    ASSERT_TRUE(w) << app.StderrText();
    ASSERT_TRUE(desktop.WaitFrameAt(w->client, kStored));
    ExpectLabels(desktop, w->client, "normal");
    // The manager lists a window it manages a moment after mapping it.
    EXPECT_TRUE(x.WaitUntil([&] { return EntriesOf(x, app.Pid()) == 1; }, Deadline(10s), -1, 50ms))
        << EntriesOf(x, app.Pid()) << " entries";
    const std::string name = row.name;
    auto shown = PanelRedrawn(desktop, empty_panel, name + "-shown");

    Maximise(desktop, w->client);
    ExpectLabels(desktop, w->client, "maximised");
    desktop.Tool(
        {"wmctrl", "-i", "-r", std::to_string(w->client), "-b", "remove,maximized_vert,maximized_horz"});
    ASSERT_TRUE(desktop.WaitFrameAt(w->client, kStored)) << "not back from maximised";

    // Minimised and restored from the entry: back where it was.
    ASSERT_TRUE(WaitActive(desktop, w->client));
    desktop.Click(EntryPoint(desktop));
    ASSERT_TRUE(WaitIconic(x, w->client)) << "a click on the entry did not minimise";
    ExpectLabels(desktop, w->client, "minimised");
    EXPECT_EQ(EntriesOf(x, app.Pid()), 1);
    const auto minimised = PanelRedrawn(desktop, shown, name + "-minimised");
    desktop.Click(EntryPoint(desktop));
    ASSERT_TRUE(WaitActive(desktop, w->client)) << "a click on the entry did not restore";
    EXPECT_TRUE(desktop.WaitFrameAt(w->client, kStored)) << "restored elsewhere";
    ExpectLabels(desktop, w->client, "restored");
    PanelRedrawn(desktop, minimised, name + "-restored");

    // Closed from the entry while minimised: the place from before.
    desktop.Click(EntryPoint(desktop));
    ASSERT_TRUE(WaitIconic(x, w->client));
    switch (row.close) {
        case CloseFromEntry::kMiddleClick:
            desktop.Click(EntryPoint(desktop), 2);
            break;
        case CloseFromEntry::kMenuLastItem:
            desktop.Click(EntryPoint(desktop), 3);
            ASSERT_TRUE(WaitMenuGrab(x)) << "no menu on the entry";
            desktop.Key("Up");  // from nothing chosen: the last item
            desktop.Key("Return");
            break;
    }
    const auto status = app.WaitExit();
    ASSERT_TRUE(status) << "not closed from the entry";
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
    EXPECT_FILE_EQ(app.IniBytes(), IniFileText(kStored.x, kStored.y, 10));
}

INSTANTIATE_TEST_SUITE_P(E2e, Taskbar,
                         ::testing::Values(TaskbarRow{"Tint2Openbox", Wm::kOpenbox, Panel::kTint2,
                                                      CloseFromEntry::kMiddleClick},
                                           TaskbarRow{"LxpanelOpenbox", Wm::kOpenbox, Panel::kLxpanel,
                                                      CloseFromEntry::kMenuLastItem},
                                           TaskbarRow{"Xfce4panelXfwm4", Wm::kXfwm4, Panel::kXfce4Panel,
                                                      CloseFromEntry::kMenuLastItem}),
                         testsupport::RowName<TaskbarRow>);

}  // namespace
