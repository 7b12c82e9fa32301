// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The errors a person can meet: a save the system refuses, a failure while
// the window is being built, a start-up failure, and no display at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "E2eTestKit.h"
#include "support/RowName.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

using testsupport::PrintTo;

void SetOwner(const fs::path& p, uid_t uid, gid_t gid) {
    if (geteuid() == 0) {
        ASSERT_EQ(chown(p.c_str(), uid, gid), 0) << p;
    }
}

// The box's picture, compared with a bare Qt message box that has exactly
// the expected caption and text, shown on the same desktop.
::testing::AssertionResult BoxShows(Desktop& desktop, const Picture& box, const std::string& caption,
                                    const std::string& text) {
    App reference(desktop, E2E_REFBOX, "e2e_refbox");
    reference.SetArguments({caption, text});
    reference.Start();
    const auto w = reference.WaitWindow(caption);
    if (!w) return ::testing::AssertionFailure() << "the reference box did not appear";
    const auto picture = PictureOf(desktop, w->client);
    if (!picture) return ::testing::AssertionFailure() << "the reference box was never drawn";
    CloseWindow(desktop, *w, CloseBy::kDeleteWindow);
    reference.WaitExit();
    // The OK button at the bottom is drawn with a focus frame in whichever
    // box has the focus; the icon and the text above it must match exactly.
    auto same = SamePicture(box, *picture, 36);
    if (!same) {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        same << " (expected caption \"" << caption << "\", text \"" << text
             << "\"); pictures: " << KeepPicture(box, name + "-shown") << ", "
             << KeepPicture(*picture, name + "-expected");
    }
    return same;
}

// Dismisses a message box as a person does: it has the focus, Return presses OK.
void Dismiss(Desktop& desktop, const Toplevel& box) { PressKeys(desktop, box.client, "Return"); }

// Index of the first UnmapNotify of `client` reported to its own selection.
std::optional<size_t> FirstUnmap(const X11& x, Window client, size_t from) {
    for (size_t i = from; i < x.Log().size(); ++i)
        if (x.Log()[i].type == UnmapNotify && x.Log()[i].window == client && x.Log()[i].event == client)
            return i;
    return std::nullopt;
}

// ---- A refused save, run as an ordinary user --------------------------------

enum class Place {
    kReadOnlyFile,             // Ini.ini without write permission, in a folder the user owns
    kUnwritableFolder,         // no Ini.ini, and a folder the user may not create one in
    kUnwritableFolderOwnFile,  // the folder refuses new files, the file itself may be written
};

struct RefusalRow {
    const char* name;
    const char* file_name;  // the copy's name
    const char* title;      // the application title it gives: the box's caption
    Place place;
    std::optional<std::string> ini_before{};
    bool refused;  // a box reports it, the file stays as it was
    std::optional<std::string> ini_after{};
};

class RefusedSave : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(RefusedSave, OneBoxAfterTheWindowHidesThenExitZero) {
    const auto& row = GetParam();
    Desktop desktop;
    App app(desktop, STAYPUT_EXE, row.file_name);
    app.RunAsNobody();
    if (row.ini_before) app.WriteIni(*row.ini_before);
    switch (row.place) {
        case Place::kReadOnlyFile:
            SetOwner(app.Folder(), app.RunnerUid(), app.RunnerGid());
            SetOwner(app.Ini(), app.RunnerUid(), app.RunnerGid());
            ASSERT_EQ(chmod(app.Ini().c_str(), 0444), 0);
            break;
        case Place::kUnwritableFolder:
            ASSERT_EQ(chmod(app.Folder().c_str(), geteuid() == 0 ? 0755 : 0555), 0);
            break;
        case Place::kUnwritableFolderOwnFile:
            SetOwner(app.Ini(), app.RunnerUid(), app.RunnerGid());
            ASSERT_EQ(chmod(app.Folder().c_str(), geteuid() == 0 ? 0755 : 0555), 0);
            break;
    }
    app.Start();
    const auto form = app.WaitWindow();
    ASSERT_TRUE(form) << app.StderrText();
    ClickAndHandle(desktop, form->client,
                   BoxPoint(desktop, form->client));  // a change that a refused save loses
    CloseWindow(desktop, *form, CloseBy::kDeleteWindow);

    if (row.refused) {
        const auto box = app.WaitWindow(row.title);
        ASSERT_TRUE(box) << "no message box\n" << app.StderrText();
        // Its caption is the title exactly, by both names.
        EXPECT_EQ(desktop.X().Text(box->client, "_NET_WM_NAME"), row.title);
        const auto hidden = FirstUnmap(desktop.X(), form->client, form->first_map);
        ASSERT_TRUE(hidden) << "Form1 was never hidden";
        EXPECT_LT(*hidden, box->first_map) << "the box came while Form1 was still shown";
        const auto picture = PictureOf(desktop, box->client);
        ASSERT_TRUE(picture) << "the box was never drawn";
        Dismiss(desktop, *box);
        const auto status = app.WaitExit();
        ASSERT_TRUE(status) << "still running after the box was dismissed";
        EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
        EXPECT_EQ(desktop.X().ToplevelsOf(app.Pid()).size(), 2u) << "Form1 and exactly one box";
        EXPECT_TRUE(
            BoxShows(desktop, *picture, row.title,
                     "Unable to write to " + (fs::canonical(app.Folder()) / "Ini.ini").string() + "."));
    } else {
        const auto status = app.WaitExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
        EXPECT_EQ(desktop.X().ToplevelsOf(app.Pid()).size(), 1u) << "a box appeared";
    }
    EXPECT_FILE_EQ(app.IniBytes(), row.ini_after);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, RefusedSave,
    ::testing::Values(RefusalRow{.name = "ReadOnlyFile",
                                 .file_name = "stayput",
                                 .title = "stayput",
                                 .place = Place::kReadOnlyFile,
                                 .ini_before = IniFileText(300, 200, 10),
                                 .refused = true,
                                 .ini_after = IniFileText(300, 200, 10)},
                      RefusalRow{.name = "UnwritableFolder",
                                 .file_name = "stayput",
                                 .title = "stayput",
                                 .place = Place::kUnwritableFolder,
                                 .refused = true},
                      // Not refused: the user may write the file, so the save goes into it in place.
                      RefusalRow{.name = "UnwritableFolderOwnFile",
                                 .file_name = "stayput",
                                 .title = "stayput",
                                 .place = Place::kUnwritableFolderOwnFile,
                                 .ini_before = IniFileText(300, 200, 10),
                                 .refused = false,
                                 .ini_after = IniFileText(300, 200, 1)},
                      // The empty title captions the box: not the program's file name.
                      RefusalRow{.name = "ReadOnlyFileEmptyTitle",
                                 .file_name = ".hidden",
                                 .title = "",
                                 .place = Place::kReadOnlyFile,
                                 .ini_before = IniFileText(300, 200, 10),
                                 .refused = true,
                                 .ini_after = IniFileText(300, 200, 10)}),
    testsupport::RowName<RefusalRow>);

// ---- Failures while starting -----------------------------------------------

// A failure in FormCreate (a test-only build whose FormCreate throws once it
// has set the position): one box, then the window shows there and the
// program runs normally to a normal end.
TEST(FailureInFormCreate, OneBoxThenTheWindowRunsNormally) {
    Desktop desktop;
    App app(desktop, STAYPUT_FAILCREATE_EXE, "stayput");
    app.WriteIni(IniFileText(300, 200, 10));
    app.Start();
    const auto box = app.WaitWindow("stayput");
    ASSERT_TRUE(box) << app.StderrText();
    EXPECT_FALSE(desktop.X().FindToplevel(app.Pid(), "Form1")) << "Form1 was shown before the report";
    const auto picture = PictureOf(desktop, box->client);
    ASSERT_TRUE(picture);
    Dismiss(desktop, *box);

    const auto form = app.WaitWindow("Form1");
    ASSERT_TRUE(form) << app.StderrText();
    EXPECT_EQ(form->frame_at_first_map.Corner(), (Point{300, 200}));
    ClickAndHandle(desktop, form->client, BoxPoint(desktop, form->client));
    CloseWindow(desktop, *form, CloseBy::kAltF4);
    const auto status = app.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
    EXPECT_FILE_EQ(app.IniBytes(), IniFileText(300, 200, 1));
    EXPECT_EQ(desktop.X().ToplevelsOf(app.Pid()).size(), 2u) << "one box and Form1";
    EXPECT_TRUE(BoxShows(desktop, *picture, "stayput", "Test build: FormCreate fails on purpose."));
}

// A load whose reads of Ini.ini all fail (EIO, through a preloaded
// library; the save's reads work): the window opens at the defaults, and a
// close without a move or a click keeps every stored value and names each
// on standard error; a move is saved.
struct FailedLoadRow {
    const char* name;
    std::optional<Point> move_to;
    const char* kept;  // the keys named on standard error, in order
};

class FailedLoad : public testing::TestWithParam<FailedLoadRow> {};

TEST_P(FailedLoad, KeepsWhatCouldNotBeRead) {
    const FailedLoadRow& row = GetParam();
    Desktop desktop;
    App app(desktop, STAYPUT_EXE);
    app.WriteIni(IniFileText(321, 200, 1));
    app.Start({"LD_PRELOAD=" STAYPUT_FAILREADS_LIB, "STAYPUT_E2E_FAIL_READS=" + app.Ini().string()});
    const auto form = app.WaitWindow("Form1");
    ASSERT_TRUE(form) << app.StderrText();
    EXPECT_EQ(form->frame_at_first_map.Corner(), kDefaultPlace);
    const Point end =
        row.move_to ? MoveFrame(desktop, form->client, *row.move_to, MoveBy::kWmctrl) : Point{321, 200};
    CloseWindow(desktop, *form, CloseBy::kAltF4);
    const auto status = app.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe();
    EXPECT_FILE_EQ(app.IniBytes(), IniFileText(end, 1));
    std::string said;  // the keys named, each with the reason
    std::istringstream lines(app.StderrText());
    const std::regex kept(
        R"(stayput: kept (\w+) in \[\w+\] of .*Ini\.ini as stored: .* \(Input/output error\))");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, kept)) said += match[1].str() + " ";
    }
    EXPECT_EQ(said, row.kept) << app.StderrText();
}

INSTANTIATE_TEST_SUITE_P(E2e, FailedLoad,
                         testing::Values(FailedLoadRow{"NothingChanged", std::nullopt, "X Y Boolean "},
                                         FailedLoadRow{"Moved", Point{400, 300}, "Boolean "}),
                         testsupport::RowName<FailedLoadRow>);

const std::regex kLastChance(R"(Exception [A-Za-z_]\w* in module stayput at [0-9A-Fa-f]+\.\n[^\n]*\.\n)");

// A start-up failure: the "Application Error" box with the last-chance
// text, nothing saved or changed, exit 1.
struct StartupFailureRow {
    const char* name;
    const char* executable;
    std::optional<std::size_t> folder_length;  // the copy's folder, this long
    std::optional<std::string> ini_before;     // and after: never touched
    const char* message;
};

class StartupFailure : public ::testing::TestWithParam<StartupFailureRow> {};

TEST_P(StartupFailure, ApplicationErrorBoxThenExitOne) {
    const auto& row = GetParam();
    Desktop desktop;
    App app(desktop, row.executable, "stayput");
    if (row.folder_length) app.GoDeep(*row.folder_length);
    if (row.ini_before) app.WriteIni(*row.ini_before);
    app.Start();
    const auto box = app.WaitWindow("Application Error");
    ASSERT_TRUE(box) << app.StderrText();
    const auto picture = PictureOf(desktop, box->client);
    ASSERT_TRUE(picture);
    Dismiss(desktop, *box);
    const auto status = app.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1) << status->Describe();
    const std::string report = app.StderrText();
    EXPECT_TRUE(std::regex_match(report, kLastChance)) << report;
    EXPECT_NE(report.find(std::string("\n") + row.message + "\n"), std::string::npos) << report;
    EXPECT_FILE_EQ(app.IniBytes(), row.ini_before) << "nothing may be saved";
    EXPECT_EQ(desktop.X().ToplevelsOf(app.Pid()).size(), 1u);
    EXPECT_TRUE(BoxShows(desktop, *picture, "Application Error", report));
}

INSTANTIATE_TEST_SUITE_P(E2e, StartupFailure,
                         ::testing::Values(
                             // A test-only build with no layout built in.
                             StartupFailureRow{"NoLayout", STAYPUT_NOLAYOUT_EXE, std::nullopt, std::nullopt,
                                               "Resource TForm1 not found."},
                             // The system gives out no path this long for the running program:
                             // it cannot know where its settings are, and leaves them alone.
                             StartupFailureRow{"OwnPathPastTheLimit", STAYPUT_EXE, 4200,
                                               IniFileText(77, 88, 1),
                                               "Cannot find the program's own path: File name too long."}),
                         testsupport::RowName<StartupFailureRow>);

// ---- No display -------------------------------------------------------------

enum class DisplayState { kUnset, kDead, kRefusing };

struct NoDisplayRow {
    const char* name;
    DisplayState display;
};

class NoDisplay : public ::testing::TestWithParam<NoDisplayRow> {};

TEST_P(NoDisplay, ReportOnStandardErrorAndExitOne) {
    const auto& row = GetParam();
    DesktopOptions options;
    options.wm = Wm::kNoWm;
    options.require_auth = row.display == DisplayState::kRefusing;
    Desktop desktop(options);
    App app(desktop, STAYPUT_EXE);
    std::vector<std::string> env = desktop.Environment();
    std::erase_if(env, [](const std::string& e) {
        return e.rfind("DISPLAY=", 0) == 0 || e.rfind("XAUTHORITY=", 0) == 0;
    });
    switch (row.display) {
        case DisplayState::kUnset:
            break;
        case DisplayState::kDead: {
            // A display number nothing listens on: no socket, no lock file. Not
            // one of our own servers stopped: a test running beside this one
            // could be given its number again.
            int n = 60000;
            while (n < 61000 && (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
                                 fs::exists("/tmp/.X" + std::to_string(n) + "-lock")))
                ++n;
            env.push_back("DISPLAY=:" + std::to_string(n));
            break;
        }
        case DisplayState::kRefusing:
            // A server that wants a cookie, and none to give it.
            env.push_back("DISPLAY=" + desktop.DisplayName());
            env.push_back("XAUTHORITY=" + (app.Folder().parent_path() / "no-such-file").string());
            break;
    }
    app.StartWithEnvironment(env);
    const auto status = app.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 1) << status->Describe();
    std::string report = app.StderrText();
    // libxcb itself writes the server's reason for a refusal to standard
    // error while connecting; the rest is the program's report.
    const std::string xcb_line = "Authorization required, but no authorization protocol specified\n\n";
    if (row.display == DisplayState::kRefusing && report.rfind(xcb_line, 0) == 0)
        report.erase(0, xcb_line.size());
    EXPECT_TRUE(std::regex_match(report, kLastChance)) << report;
    EXPECT_FALSE(app.IniBytes()) << "nothing may be saved";
    for (const auto& entry : fs::recursive_directory_iterator(app.Folder().parent_path()))
        EXPECT_EQ(entry.path().filename().string().rfind("core", 0), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(E2e, NoDisplay,
                         ::testing::Values(NoDisplayRow{"DisplayUnset", DisplayState::kUnset},
                                           NoDisplayRow{"DisplayDead", DisplayState::kDead},
                                           NoDisplayRow{"DisplayRefuses", DisplayState::kRefusing}),
                         testsupport::RowName<NoDisplayRow>);

}  // namespace
