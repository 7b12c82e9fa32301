// The program closed while another user holds a lock on Ini.ini for a
// minute: it still exits on its own, long before the lock is let go, and the
// file holds what it saved.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "Program.h"
#include "support/Users.h"
#include "support/RowName.h"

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
// minute, or until Release().
class LockHolder {
public:
    LockHolder(const std::string& path, Hold hold) {
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            if (::geteuid() == 0 &&
                !testsupport::BecomeUser(testsupport::kNobodyUid, testsupport::kNobodyGid)) {
                ::_exit(98);
            }
            const int fd = ::open(path.c_str(), (hold == Hold::kWriteLock ? O_RDWR : O_RDONLY) | O_CLOEXEC);
            if (fd < 0 || !Take(fd, hold) || ::write(ready[1], "L", 1) != 1) ::_exit(1);
            pollfd until_released{release[0], POLLIN, 0};
            ::poll(&until_released, 1, 60000);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_fd_ = release[1];
        char byte = 0;
        locked_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~LockHolder() {
        Release();
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    [[nodiscard]] bool Locked() const { return locked_; }
    // Still holding: the child has not ended.
    [[nodiscard]] bool Holding() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    void Release() {
        if (release_fd_ >= 0) ::close(release_fd_);
        release_fd_ = -1;
    }

private:
    static bool Take(int fd, Hold hold) {
        if (hold == Hold::kFlock) return ::flock(fd, LOCK_EX) == 0;
        struct flock lock {};  // l_len 0: to the end of any size
        lock.l_type = hold == Hold::kReadLock ? F_RDLCK : F_WRLCK;
        lock.l_whence = SEEK_SET;
        return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
    }

    pid_t pid_ = -1;
    int release_fd_ = -1;
    bool locked_ = false;
};

struct LockRow {
    const char* name;
    Hold hold;
    bool on_the_folder = false;  // else on Ini.ini itself
};

class LockHeld : public ::testing::TestWithParam<LockRow> {};

TEST_P(LockHeld, ClosingStillSavesAndExits) {
    Desktop desktop;
    App app(desktop, STAYPUT_EXE);
    // No [Checked] section yet: only a save adds it, so the bytes after the
    // run show that the program saved, without a click that must land first.
    app.WriteIni("[Position]\nX=100\nY=80\n");
    const LockRow& row = GetParam();
    // A writer's lock needs the file open for writing: nobody may write it here.
    if (row.hold == Hold::kWriteLock) std::filesystem::permissions(app.Ini(), std::filesystem::perms(0666));
    const std::string locked = row.on_the_folder ? app.Folder().string() : app.Ini().string();
    const LockHolder holder(locked, row.hold);
    ASSERT_TRUE(holder.Locked()) << "nobody could not lock " << locked;
    app.Start();
    const auto w = app.WaitWindow();
    ASSERT_TRUE(w) << app.StderrText();
    ASSERT_TRUE(desktop.WaitFocus(w->client));
    const auto corner = desktop.FrameCorner(w->client);
    ASSERT_TRUE(corner);
    CloseWindow(desktop, *w, CloseBy::kDeleteWindow);
    // The lock is waited for about two seconds: far less than this, and far
    // less than the minute the holder keeps it.
    const auto status = app.WaitExit(20s);
    ASSERT_TRUE(status) << "still running while the lock is held";
    EXPECT_TRUE(holder.Holding()) << "the holder let go before the program exited";
    EXPECT_TRUE(status->exited && status->code == 0) << status->Describe() << "\n" << app.StderrText();
    EXPECT_EQ(app.IniBytes(), IniFileText(corner->x, corner->y, 10));  // an absent key reads as 10, kept
}

INSTANTIATE_TEST_SUITE_P(E2e, LockHeld,
                         ::testing::Values(LockRow{"reader_on_the_file", Hold::kReadLock},
                                           LockRow{"writer_on_the_file", Hold::kWriteLock},
                                           LockRow{"old_flock_on_the_file", Hold::kFlock},
                                           LockRow{"old_flock_on_the_folder", Hold::kFlock, true}),
                         testsupport::RowName<LockRow>);

}  // namespace
