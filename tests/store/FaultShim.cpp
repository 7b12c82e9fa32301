// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// See FaultShim.h. Only <fcntl.h> of the headers that declare these
// functions is included, so that the definitions below need not repeat the
// C library's exception specifications and attributes.
#include "FaultShim.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

// Stands between the process and the C library's file functions, so that a test can count, fail,
// delay or stop them, or kill the process at one. Arm copies in a plan and resets the counters,
// the extern "C" wrappers below report to Inject, and Disarm hands back what was counted. Inject
// runs before the real call and decides whether it happens; if it does, the wrapper forwards to
// the function that Next looked up. Plan, counters and log are globals shared by all the wrappers,
// so one plan is in force at a time.
struct stat;
struct iovec;

namespace fault {
namespace {

// Bounds the log, not the count: after 512 names, calls keeps growing while the log stays as it
// is.
constexpr int kMaxLog = 512;
constexpr unsigned kRenameExchange = 1U << 1;  // RENAME_EXCHANGE, whose header would declare renameat2

std::atomic<bool> armed{false};
Plan plan;
long calls = 0;
bool fired = false;
// Points at the string literal a wrapper passed to Inject, so it needs no copy and stays valid
// after the call. The same holds for log_names.
const char* failed_call = nullptr;
const char* log_names[kMaxLog];
int log_size = 0;
// Carries a stop_after over to the next counted call, because Inject runs before the real call and
// cannot act once it has returned.
bool stop_next = false;

template <typename Function>
Function Next(const char* name) {
    // RTLD_NEXT skips this executable's own definition and finds the one behind it. Looking the
    // name up in the default order would find the wrapper again and recurse without end.
    void* symbol = dlsym(RTLD_NEXT, name);
    Function function = nullptr;
    static_assert(sizeof function == sizeof symbol);
    // Copies the pointer's bytes, since dlsym returns an object pointer and standard C++ does not
    // promise a cast from that to a function pointer. The assertion above keeps the two sizes
    // equal.
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}

// Counts the call; true when it must fail (errno set). Kills the process
// when the plan says so.
bool Inject(const char* name) {
    if (!armed.load(std::memory_order_relaxed)) return false;
    ++calls;
    if (log_size < kMaxLog) log_names[log_size++] = name;
    if (plan.observe) {
        armed.store(false);  // the observer's own calls are not the store's
        plan.observe(name);
        // The flag goes up again whatever the observer did, so a Disarm from inside an observer
        // would not last.
        armed.store(true);
    }
    // Must come before the stop_after test below, or a call would stop before itself instead of
    // after. With stop_after "renameat2", that call sets stop_next and runs for real; the next
    // counted call, say fstatat, stops here.
    if (stop_next || (!plan.stop_before.empty() && plan.stop_before == name)) {
        stop_next = false;
        plan.stop_before.clear();
        // Returns once the process gets SIGCONT; the checks below then still apply to this same
        // call.
        raise(SIGSTOP);
    }
    if (!plan.slow_before.empty() && plan.slow_before == name) {
        plan.slow_before.clear();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(plan.slow_for).count();
        // The nanosecond field must stay below one billion, or nanosleep refuses it. 1500 ms is
        // 1500000000 ns, which splits into 1 s and 500000000 ns.
        const timespec pause{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        nanosleep(&pause, nullptr);
    }
    if (!plan.stop_after.empty() && plan.stop_after == name) {
        plan.stop_after.clear();
        stop_next = true;
    }
    // calls is at least 1 here, so a kill_at or fail_at of 0 never matches. SIGKILL cannot be
    // caught: no destructor or handler runs, and the counted call is not made.
    if (calls == plan.kill_at) raise(SIGKILL);
    // fired is tested first because failed_call is null until a call has failed. With fail_at 3,
    // fail_repeats and the calls openat, fstat, fsync, unlinkat, fsync, the third and the fifth
    // fail and the fourth goes through.
    if (calls == plan.fail_at || (fired && plan.fail_repeats && std::strcmp(name, failed_call) == 0)) {
        fired = true;
        failed_call = name;
        errno = plan.error;
        return true;
    }
    return false;
}

// O_TMPFILE includes the O_DIRECTORY bit, so all its bits are compared; a test for any common bit
// would also match a plain directory open.
bool IsTmpfile(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

bool NeedsMode(int flags) { return (flags & O_CREAT) != 0 || IsTmpfile(flags); }

int OpenCommon(const char* which, int dir_fd, const char* path, int flags, mode_t mode) {
    // Answered before Inject, so a refused O_TMPFILE open takes no number and no log entry, and
    // cannot trigger a stop or a kill.
    if (armed.load(std::memory_order_relaxed) && IsTmpfile(flags) && plan.tmpfile_error != 0) {
        errno = plan.tmpfile_error;
        return -1;
    }
    if (Inject(IsTmpfile(flags) ? "openat(O_TMPFILE)" : which)) return -1;
    if (dir_fd == AT_FDCWD && std::strcmp(which, "open") == 0) {
        // Looked up at the first forwarded call and kept, so later calls skip dlsym.
        static const auto real = Next<int (*)(const char*, int, ...)>("open");
        return real(path, flags, mode);
    }
    static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    return real(dir_fd, path, flags, mode);
}

}  // namespace

void Arm(const Plan& p) {
    // A copy, because Inject clears the stop and slow names as it uses them up; the caller's plan
    // stays whole and can be armed again.
    plan = p;
    calls = 0;
    fired = false;
    failed_call = nullptr;
    log_size = 0;
    stop_next = false;
    // Raised last, once the new plan and the cleared counters are in place.
    armed.store(true);
}

Report Disarm() {
    armed.store(false);
    Report report;
    report.calls = calls;
    report.fired = fired;
    // A std::string must not be built from a null pointer, so a run without a failure reports an
    // empty name.
    report.failed_call = failed_call != nullptr ? failed_call : "";
    report.log.assign(log_names, log_names + log_size);
    return report;
}

long FirstCall(const Report& report, const std::string& call) {
    for (std::size_t i = 0; i < report.log.size(); ++i) {
        // The log counts from 0 and fail_at from 1: in a log of openat, fstat, fsync, looking for
        // fsync gives 3, which can be used as fail_at directly.
        if (report.log[i] == call) return static_cast<long>(i) + 1;
    }
    return 0;
}

}  // namespace fault

using fault::Inject;
using fault::Next;

extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    // Callers pass a mode only with O_CREAT or O_TMPFILE. Without them there is no third argument
    // to read, and mode stays 0.
    if (fault::NeedsMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return fault::OpenCommon("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (fault::NeedsMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    // Logged as "open" too, so a plan or a test needs only one name for both spellings.
    return fault::OpenCommon("open", AT_FDCWD, path, flags, mode);
}

int openat(int dir_fd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (fault::NeedsMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return fault::OpenCommon("openat", dir_fd, path, flags, mode);
}

int openat64(int dir_fd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (fault::NeedsMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    return fault::OpenCommon("openat", dir_fd, path, flags, mode);
}

// The locks. The third argument is an int or a pointer; both travel in the
// same register, so it is passed on as a pointer.
int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    if (Inject("fcntl")) return -1;
    static const auto real = Next<int (*)(int, int, ...)>("fcntl");
    return real(fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    void* argument = va_arg(args, void*);
    va_end(args);
    // Counted under the same name as fcntl, though it forwards to the C library's fcntl64.
    if (Inject("fcntl")) return -1;
    static const auto real = Next<int (*)(int, int, ...)>("fcntl64");
    return real(fd, command, argument);
}

ssize_t read(int fd, void* buffer, size_t count) {
    // Inject has already set errno, so returning -1 completes the failure; the real read does not
    // run and the buffer is left as it was.
    if (Inject("read")) return -1;
    static const auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
    return real(fd, buffer, count);
}

ssize_t writev(int fd, const iovec* iov, int count) {
    // An injected failure comes before any byte is written, so it never leaves a partial write.
    if (Inject("writev")) return -1;
    static const auto real = Next<ssize_t (*)(int, const iovec*, int)>("writev");
    return real(fd, iov, count);
}

ssize_t pwritev(int fd, const iovec* iov, int count, off_t offset) {
    if (Inject("pwritev")) return -1;
    static const auto real = Next<ssize_t (*)(int, const iovec*, int, off_t)>("pwritev");
    return real(fd, iov, count, offset);
}

int fsync(int fd) {
    if (Inject("fsync")) return -1;
    static const auto real = Next<int (*)(int)>("fsync");
    return real(fd);
}

int linkat(int old_dir, const char* old_path, int new_dir, const char* new_path, int flags) {
    if (Inject("linkat")) return -1;
    static const auto real = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return real(old_dir, old_path, new_dir, new_path, flags);
}

int renameat(int old_dir, const char* old_path, int new_dir, const char* new_path) {
    if (Inject("renameat")) return -1;
    static const auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
    return real(old_dir, old_path, new_dir, new_path);
}

int renameat2(int old_dir, const char* old_path, int new_dir, const char* new_path, unsigned flags) {
    // Refuses only the exchange; renames with other flags go on to Inject as usual. As this
    // returns first, a refused exchange does not shift the numbers of later calls.
    if (fault::armed.load(std::memory_order_relaxed) && fault::plan.exchange_error != 0 &&
        (flags & fault::kRenameExchange) != 0) {
        errno = fault::plan.exchange_error;
        return -1;
    }
    if (Inject("renameat2")) return -1;
    static const auto real = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    return real(old_dir, old_path, new_dir, new_path, flags);
}

int unlinkat(int dir_fd, const char* path, int flags) {
    if (Inject("unlinkat")) return -1;
    static const auto real = Next<int (*)(int, const char*, int)>("unlinkat");
    return real(dir_fd, path, flags);
}

int fchmod(int fd, mode_t mode) {
    if (Inject("fchmod")) return -1;
    static const auto real = Next<int (*)(int, mode_t)>("fchmod");
    return real(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
    if (Inject("fchown")) return -1;
    static const auto real = Next<int (*)(int, uid_t, gid_t)>("fchown");
    return real(fd, owner, group);
}

// <fcntl.h> has a struct flock too.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
int flock(int fd, int operation) {
    if (Inject("flock")) return -1;
    static const auto real = Next<int (*)(int, int)>("flock");
    return real(fd, operation);
}
#pragma GCC diagnostic pop

int fstat(int fd, struct stat* st) {
    if (Inject("fstat")) return -1;
    static const auto real = Next<int (*)(int, struct stat*)>("fstat");
    return real(fd, st);
}

int fstatat(int dir_fd, const char* path, struct stat* st, int flags) {
    if (Inject("fstatat")) return -1;
    static const auto real = Next<int (*)(int, const char*, struct stat*, int)>("fstatat");
    return real(dir_fd, path, st, flags);
}

int ftruncate(int fd, off_t length) {
    if (Inject("ftruncate")) return -1;
    static const auto real = Next<int (*)(int, off_t)>("ftruncate");
    return real(fd, length);
}

int faccessat(int dir_fd, const char* path, int mode, int flags) {
    if (Inject("faccessat")) return -1;
    static const auto real = Next<int (*)(int, const char*, int, int)>("faccessat");
    return real(dir_fd, path, mode, flags);
}

int symlinkat(const char* target, int dir_fd, const char* path) {
    // Comes before Inject for the same reason: the refused link is neither counted nor logged.
    if (fault::armed.load(std::memory_order_relaxed) && fault::plan.symlink_error != 0) {
        errno = fault::plan.symlink_error;
        return -1;
    }
    if (Inject("symlinkat")) return -1;
    static const auto real = Next<int (*)(const char*, int, const char*)>("symlinkat");
    return real(target, dir_fd, path);
}

ssize_t readlinkat(int dir_fd, const char* path, char* buffer, size_t size) {
    if (Inject("readlinkat")) return -1;
    static const auto real = Next<ssize_t (*)(int, const char*, char*, size_t)>("readlinkat");
    return real(dir_fd, path, buffer, size);
}

ssize_t flistxattr(int fd, char* list, size_t size) {
    // A query for the needed size and the fetch that follows it are two counted calls, so each can
    // be failed separately.
    if (Inject("flistxattr")) return -1;
    static const auto real = Next<ssize_t (*)(int, char*, size_t)>("flistxattr");
    return real(fd, list, size);
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
    if (Inject("fgetxattr")) return -1;
    static const auto real = Next<ssize_t (*)(int, const char*, void*, size_t)>("fgetxattr");
    return real(fd, name, value, size);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    if (Inject("fsetxattr")) return -1;
    static const auto real = Next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    return real(fd, name, value, size, flags);
}

int fremovexattr(int fd, const char* name) {
    if (Inject("fremovexattr")) return -1;
    static const auto real = Next<int (*)(int, const char*)>("fremovexattr");
    return real(fd, name);
}

// The store calls openat2 through syscall (the C library has no wrapper):
// that one is counted, every other system call goes straight on. The
// arguments travel in registers, so six are passed on whatever the call.
long syscall(long number, ...) {
    va_list args;
    va_start(args, number);
    long a[6];
    for (long& argument : a) argument = va_arg(args, long);
    va_end(args);
    // The number is compared first, so that other system calls never reach Inject and do not
    // disturb the count.
    if (number == SYS_openat2 && Inject("openat2")) return -1;
    static const auto real = Next<long (*)(long, ...)>("syscall");
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// A close that "fails" still closes the descriptor, as Linux's does.
int close(int fd) {
    // The verdict is kept instead of returned at once, because the descriptor must be released
    // either way.
    const bool fail = Inject("close");
    static const auto real = Next<int (*)(int)>("close");
    const int result = real(fd);
    if (fail) {
        // Set again here, as the real close may have changed errno since Inject set it.
        errno = fault::plan.error;
        return -1;
    }
    return result;
}

}  // extern "C"
