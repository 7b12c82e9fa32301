// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The program closed while another user holds a lock on Ini.ini for a
// minute. Against a reader's record lock over the whole file (it may only
// read it), or the flock of older copies, the save goes through and the
// program exits on its own. Against a writer's record lock over the whole
// file no writer may write (platform/store/README.md, "Concurrency"):
// after about two seconds the save is refused, one box says so, and the
// program exits 0 once it is dismissed, long before the lock is let go;
// the file stays as it was.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "E2eTestKit.h"
#include "support/Child.h"
#include "support/Handshake.h"
#include "support/RowName.h"
#include "support/Users.h"

using namespace e2e;

namespace {

using testsupport::PrintTo;

// How another process holds on to the file or its folder.
enum class Hold {
    kReadLock,   // a reader's shared record lock over the whole file
    kWriteLock,  // a writer's record lock over the whole file, the writers' ranges included
    kFlock,      // flock(LOCK_EX), as older copies of the program locked
};

// A forked child that takes `hold` on `path` as nobody and keeps it for a
// minute at most: the child ends with the holder.
class LockHolder {
public:
    LockHolder(const std::string& path, Hold hold) {
        testsupport::ChildOptions options;
        if (::geteuid() == 0) options.user = testsupport::kNobody;
        child_ = testsupport::Child::Fork(
            [&](std::string&) {
                const int fd =
                    ::open(path.c_str(), (hold == Hold::kWriteLock ? O_RDWR : O_RDONLY) | O_CLOEXEC);
                if (fd < 0 || !Take(fd, hold) || !handshake_.SayHolding()) return 1;
                pollfd until_released{handshake_.LetGo(), POLLIN, 0};
                ::poll(&until_released, 1, 60000);
                return 0;
            },
            options);
        locked_ = handshake_.WaitHolding();
    }

    [[nodiscard]] bool Locked() const { return locked_; }
    // Still holding: the child has not ended.
    [[nodiscard]] bool Holding() { return !child_.HasExited(); }

private:
    static bool Take(int fd, Hold hold) {
        if (hold == Hold::kFlock) return ::flock(fd, LOCK_EX) == 0;
        struct flock lock {};  // l_len 0: to the end of any size
        lock.l_type = hold == Hold::kReadLock ? F_RDLCK : F_WRLCK;
        lock.l_whence = SEEK_SET;
        return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    }

    testsupport::Handshake handshake_;
    testsupport::Child child_;  // ends before the handshake's pipes close
    bool locked_ = false;
};

struct LockRow {
    const char* name;
    Hold hold;
    bool on_the_folder = false;  // else on Ini.ini itself
};

class LockHeld : public ::testing::TestWithParam<LockRow> {};

TEST_P(LockHeld, ClosingSavesOrSaysItCouldNotAndExits) {
    Desktop desktop;
    App app(desktop, STAYPUT_EXE);
    // No [Checked] section yet: only a save adds it, so the bytes after the
    // run show that the program saved, without a click that must land first.
    app.WriteIni("[Position]\nX=100\nY=80\n");
    const LockRow& row = GetParam();
    // A writer's lock needs the file open for writing: nobody may write it here.
    if (row.hold == Hold::kWriteLock) std::filesystem::permissions(app.Ini(), std::filesystem::perms(0666));
    const std::string locked = row.on_the_folder ? app.Folder().string() : app.Ini().string();
    LockHolder holder(locked, row.hold);
    ASSERT_TRUE(holder.Locked()) << "nobody could not lock " << locked;
    app.Start();
    const auto w = app.WaitWindow();
    ASSERT_TRUE(w) << app.StderrText();
    ASSERT_TRUE(desktop.WaitFocus(w->client));
    const auto corner = desktop.FrameCorner(w->client);
    ASSERT_TRUE(corner);
    CloseWindow(desktop, *w, CloseBy::kDeleteWindow);
    const bool refused = row.hold == Hold::kWriteLock;
    if (refused) {
        // The lock is waited for about two seconds: far less than the
        // minute the holder keeps it.
        const auto box = app.WaitWindow("stayput");
        ASSERT_TRUE(box) << "no message box\n" << app.StderrText();
        PressKeys(desktop, box->client, "Return");
    }
    const auto status = app.WaitExit(20s);
    ASSERT_TRUE(status) << "still running while the lock is held";
    EXPECT_TRUE(holder.Holding()) << "the holder let go before the program exited";
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe() << "\n" << app.StderrText();
    if (refused) {
        EXPECT_FILE_EQ(app.IniBytes(), "[Position]\nX=100\nY=80\n");
    } else {
        // The absent Boolean reads as its default, which the save writes.
        EXPECT_FILE_EQ(app.IniBytes(), IniFileText(corner->x, corner->y, kDefaultBoolean));
    }
}

INSTANTIATE_TEST_SUITE_P(E2e, LockHeld,
                         ::testing::Values(LockRow{"ReaderOnTheFile", Hold::kReadLock},
                                           LockRow{"WriterOnTheFile", Hold::kWriteLock},
                                           LockRow{"OldFlockOnTheFile", Hold::kFlock},
                                           LockRow{"OldFlockOnTheFolder", Hold::kFlock, true}),
                         testsupport::RowName<LockRow>);

}  // namespace
