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

#include "Program.h"

using namespace e2e;

namespace {

// How the panel closes a window from its entry.
enum class CloseFromEntry {
    MiddleClick,   // a middle click on the entry
    MenuLastItem,  // the entry's menu (right click), its last item: Close
};

struct TaskbarRow {
    const char* name;
    Wm wm;
    Panel panel;
    CloseFromEntry close;
};

void PrintTo(const TaskbarRow& row, std::ostream* os) { *os << row.name; }

class Taskbar : public ::testing::TestWithParam<TaskbarRow> {};

constexpr Point kStored{300, 200};
constexpr int kPanelHeight = 30;

// The label as each of these panels reads it: the visible name, else the
// title. (libwnck's tasklist and IceWM's taskbar read the icon name, which
// the title test checks.)
std::optional<std::string> label_of(X11& x, Window client) {
    for (const char* property : {"_NET_WM_VISIBLE_NAME", "_NET_WM_NAME", "WM_NAME"})
        if (auto text = x.text(client, property)) return text;
    return std::nullopt;
}

// The panel's entries for the process: its windows in the manager's client
// list that do not ask to be left out of taskbars.
int entries_of(X11& x, pid_t pid) {
    int n = 0;
    for (long w : x.cardinals(x.root(), "_NET_CLIENT_LIST").value_or(std::vector<long>{})) {
        const auto window = static_cast<Window>(w);
        const auto owner = x.cardinals(window, "_NET_WM_PID");
        if (owner && !owner->empty() && (*owner)[0] == pid &&
            !x.has_net_state(window, "_NET_WM_STATE_SKIP_TASKBAR"))
            ++n;
    }
    return n;
}

Rect panel_area(Desktop& desktop) {
    return {0, desktop.options().height - kPanelHeight, desktop.options().width, kPanelHeight};
}

// The first entry's middle: each panel lists from its left end.
Point entry_point(Desktop& desktop) { return {100, desktop.options().height - kPanelHeight / 2}; }

// Whether the first entry's room on the panel holds drawn text: more colours
// than an empty panel's few (anti-aliased glyphs bring many shades).
bool entry_drawn(Desktop& desktop, const std::vector<unsigned long>& panel) {
    const int width = desktop.options().width;
    std::set<unsigned long> colours;
    for (int y = 0; y < kPanelHeight; ++y)
        for (int x = 0; x < 200; ++x) colours.insert(panel[static_cast<size_t>(y * width + x)]);
    return colours.size() > 8;
}

// Waits until the panel shows an entry drawn otherwise than in `before`,
// then keeps the picture as the artifact `name`; returns it.
std::vector<unsigned long> panel_redrawn(Desktop& desktop, const std::vector<unsigned long>& before,
                                         const std::string& name) {
    const Rect area = panel_area(desktop);
    std::vector<unsigned long> now;
    const bool redrawn = desktop.x().wait_until(
        [&] {
            now = desktop.x().pixels(area);
            return now != before && entry_drawn(desktop, now);
        },
        Deadline(10s), -1, 50ms);
    EXPECT_TRUE(redrawn) << "the panel did not draw the entry: " << name;
    keep_picture(Picture{area.x, area.y, area.width, area.height, now}, "taskbar-" + name);
    return now;
}

// The label as the panel reads it, and the caption the title bar shows.
void expect_labels(Desktop& desktop, Window client, const char* state) {
    X11& x = desktop.x();
    std::optional<std::string> label;
    // A manager may write its own visible name when it takes the window on;
    // the program puts the title back.
    x.wait_until(
        [&] {
            label = label_of(x, client);
            return label == "stayput";
        },
        Deadline(10s), -1, 50ms);
    EXPECT_EQ(label, "stayput") << state;
    EXPECT_EQ(x.text(client, "_NET_WM_NAME"), "Form1") << state << ": the title bar's text";
    EXPECT_EQ(x.text(client, "WM_NAME"), "Form1") << state << ": the title bar's text";
}

bool wait_iconic(X11& x, Window client) {
    return x.wait_until([&] { return x.wm_state(client) == IconicState; }, Deadline(10s), -1, 50ms);
}

// Active and focused: a click on its entry then minimises it rather than
// raising it.
bool wait_active(Desktop& desktop, Window client) {
    X11& x = desktop.x();
    return x.wait_until([&] { return x.wm_state(client) == NormalState && x.active_window() == client; },
                        Deadline(10s), -1, 50ms) &&
           desktop.wait_focus(client);
}

// The entry's menu is up once it has taken the keyboard: a grab of our own
// is then refused.
bool wait_menu_grab(X11& x) {
    return x.wait_until(
        [&] {
            const int grabbed =
                XGrabKeyboard(x.dpy(), x.root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
            if (grabbed == GrabSuccess) XUngrabKeyboard(x.dpy(), CurrentTime);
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
    X11& x = desktop.x();
    App app(desktop, STAYPUT_EXE);
    app.write_ini(ini_text(kStored.x, kStored.y, 10));
    const auto empty_panel = x.pixels(panel_area(desktop));

    app.start();
    const auto w = app.wait_window();
    ASSERT_TRUE(w) << app.stderr_text();
    ASSERT_TRUE(desktop.wait_frame_at(w->client, kStored));
    expect_labels(desktop, w->client, "normal");
    EXPECT_EQ(entries_of(x, app.pid()), 1);
    const std::string name = row.name;
    auto shown = panel_redrawn(desktop, empty_panel, name + "-shown");

    maximise(desktop, w->client);
    expect_labels(desktop, w->client, "maximised");
    desktop.tool(
        {"wmctrl", "-i", "-r", std::to_string(w->client), "-b", "remove,maximized_vert,maximized_horz"});
    ASSERT_TRUE(desktop.wait_frame_at(w->client, kStored)) << "not back from maximised";

    // Minimised and restored from the entry: back where it was.
    ASSERT_TRUE(wait_active(desktop, w->client));
    desktop.click(entry_point(desktop));
    ASSERT_TRUE(wait_iconic(x, w->client)) << "a click on the entry did not minimise";
    expect_labels(desktop, w->client, "minimised");
    EXPECT_EQ(entries_of(x, app.pid()), 1);
    const auto minimised = panel_redrawn(desktop, shown, name + "-minimised");
    desktop.click(entry_point(desktop));
    ASSERT_TRUE(wait_active(desktop, w->client)) << "a click on the entry did not restore";
    EXPECT_TRUE(desktop.wait_frame_at(w->client, kStored)) << "restored elsewhere";
    expect_labels(desktop, w->client, "restored");
    panel_redrawn(desktop, minimised, name + "-restored");

    // Closed from the entry while minimised: the place from before.
    desktop.click(entry_point(desktop));
    ASSERT_TRUE(wait_iconic(x, w->client));
    switch (row.close) {
        case CloseFromEntry::MiddleClick:
            desktop.click(entry_point(desktop), 2);
            break;
        case CloseFromEntry::MenuLastItem:
            desktop.click(entry_point(desktop), 3);
            ASSERT_TRUE(wait_menu_grab(x)) << "no menu on the entry";
            desktop.key("Up");  // from nothing chosen: the last item
            desktop.key("Return");
            break;
    }
    const auto status = app.wait_exit();
    ASSERT_TRUE(status) << "not closed from the entry";
    EXPECT_TRUE(status->exited && status->code == 0) << status->describe();
    EXPECT_EQ(app.ini_bytes(), ini_text(kStored.x, kStored.y, 10));
}

INSTANTIATE_TEST_SUITE_P(E2e, Taskbar,
                         ::testing::Values(TaskbarRow{"tint2_openbox", Wm::Openbox, Panel::Tint2,
                                                      CloseFromEntry::MiddleClick},
                                           TaskbarRow{"lxpanel_openbox", Wm::Openbox, Panel::Lxpanel,
                                                      CloseFromEntry::MenuLastItem},
                                           TaskbarRow{"xfce4panel_xfwm4", Wm::Xfwm4, Panel::Xfce4Panel,
                                                      CloseFromEntry::MenuLastItem}),
                         [](const auto& row_info) { return std::string(row_info.param.name); });

}  // namespace
