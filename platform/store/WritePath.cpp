// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The write path: WriteString, step by step as README.md tells it.
#include "StoreInternal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace store::internal {

namespace {

// The folder, open for reading when the system lets us (then it can be
// listed and fsync'd), else as a bare handle for the *at calls; its path's
// links followed by the rule (Links.cpp).
void OpenFolder(Write& w) {
    w.folder = OpenFolderByRule(w.target.dir, O_RDONLY);
    w.folder_readable = static_cast<bool>(w.folder);
    if (w.folder) return;
    int error_number = errno;
    if (error_number == EACCES) {
        w.folder = OpenFolderByRule(w.target.dir, O_PATH);
        if (w.folder) return;
        error_number = errno;
    }
    Fail("open the folder", w.target.dir, error_number);
}

// Opens the file for reading and writing and locks it against the writers
// that edit it in place: where this write holds the lock file, with a read
// lock on the writers' byte, which no reader's lock holds up; else with
// the writers' write lock there, waiting out of the budget while its
// holder makes progress (README.md, "Concurrency"). A holder that makes
// none for the bound, or a lock call that fails, refuses the save: no
// writer edits or replaces the file without its lock. Once locked the name
// must still be that file: another program may have put a new one in its
// place, which is then the one to lock. An absent file is not locked: it
// is created by a link, which never replaces one that appeared meanwhile.
Outcome OpenAndLock(Write& w) {
    for (;;) {
        // Replaced, or a link swapped for a file: by a writer at work, or by
        // someone who keeps doing it, who could keep us here for ever.
        if (Clock::now() >= w.give_up_at) Fail("lock", w.path, EAGAIN);
        w.file = Fd(::openat(w.Dir(), w.Name(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (!w.file) {
            const int error_number = errno;
            if (error_number == ENOENT) return Outcome::kDone;
            if (error_number == ELOOP) {
                const int followed = ReadLinkByRule(w.Dir(), w.Name(), w.link);
                if (followed == 0) return Outcome::kFollowLink;
                if (followed == EAGAIN) continue;  // no longer a link
                Fail(followed == EACCES ? "follow the link" : "open", w.path, followed);
            }
            // Not this user's to write, or not to read: a file that cannot
            // be read is never rewritten.
            Fail("open", w.path, error_number);
        }
        if (::fstat(w.file.Get(), &w.st) != 0) Fail("stat", w.path, errno);
        if (!S_ISREG(w.st.st_mode)) Fail("open", w.path, EINVAL);
        // A file without any write permission bit is read-only, for root too.
        if ((w.st.st_mode & 0222) == 0) Fail("open for writing", w.path, EACCES);

        const auto type = static_cast<short>(w.lock.Held() ? F_RDLCK : F_WRLCK);
        // Taken at once: no writer was at it, and a file put in its place
        // since the open is seen by the install's checks.
        if (const int error_number = TryLock(w.file.Get(), type, Range::kWriters); error_number != EAGAIN) {
            if (error_number == 0 || NoLocksHere(error_number)) return Outcome::kDone;
            Fail("lock", w.path, error_number);
        }
        const LockWait wait{.fd = w.file.Get(),
                            .type = type,
                            .range = Range::kWriters,
                            .st = w.st,
                            .dir_fd = w.Dir(),
                            .name = w.Name()};
        const Wait got = WaitForLock(wait, *w.budget, w.give_up_at);
        // Its holder stopped, or someone only holds it: refused, and
        // nothing of anyone else's touched.
        if (got == Wait::kGaveUp) Fail("lock", w.path, EAGAIN);
        if (got == Wait::kFailed) Fail("lock", w.path, errno);
        struct stat now {};
        if (got != Wait::kReplaced && ::fstatat(w.Dir(), w.Name(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(now, w.st)) {
            w.st = now;
            return Outcome::kDone;
        }
    }
}

// Reads the whole old file and plans the smallest edit.
void ReadForEdit(Write& w, std::string_view section, std::string_view key, std::string_view value) {
    std::size_t size = 0;
    if (w.Present()) {
        w.buffer = Buffer(static_cast<std::size_t>(w.st.st_size) + 1);
        size = ReadAll(w.file.Get(), w.st, w.buffer, w.path);
    }
    w.edit.old_text = std::string_view(w.buffer.Data(), size);
    w.edit.splice = PlanWrite(w.edit.old_text, section, key, value);
}

// True when the name still refers to the file as it was read.
bool Unchanged(const Write& w) noexcept { return StillNamedUnchanged(w.Dir(), w.Name(), w.st); }

// Waits, out of the budget, for the store's readers to let go of the
// content, so that none of them sees the edit half-done. A reader that
// makes them wait longer (stopped while it reads) may see it.
void WaitForReaders(const Write& w) {
    const LockWait wait{.fd = w.file.Get(), .type = F_WRLCK, .range = Range::kContent, .st = w.st};
    if (WaitForLock(wait, *w.budget, w.give_up_at) == Wait::kFailed) Fail("lock", w.path, errno);
}

// Writes the edit into the file itself: only from the first changed byte
// on, and only the new value when its length is unchanged. On failure the
// old bytes go back as far as the system allows. kStartOver when the file
// changed after it was read (another program, which takes no locks).
Outcome WriteInPlace(Write& w) {
    WaitForReaders(w);
    if (!Unchanged(w)) return Outcome::kStartOver;

    const int fd = w.file.Get();
    const Edit& edit = w.edit;
    const auto offset = static_cast<off_t>(edit.splice.offset);
    const bool same_length = edit.splice.erase == edit.splice.insert.size();
    const std::size_t old_size = edit.old_text.size();
    const std::size_t new_size = old_size - edit.splice.erase + edit.splice.insert.size();

    int error_number = 0;
    const char* step = "write";
    iovec iov[2] = {Iov(edit.splice.insert), Iov(same_length ? std::string_view() : edit.Suffix())};
    error_number = WriteVector(fd, iov, 2, offset);
    if (error_number == 0 && new_size < old_size && ::ftruncate(fd, static_cast<off_t>(new_size)) != 0) {
        error_number = errno;
        step = "truncate";
    }
    if (error_number == 0 && ::fsync(fd) != 0) {
        error_number = errno;
        step = "fsync";
    }
    if (error_number == 0) return Outcome::kDone;

    const std::string_view old_tail = edit.old_text.substr(edit.splice.offset);
    iovec undo[1] = {Iov(same_length ? old_tail.substr(0, edit.splice.erase) : old_tail)};
    if (WriteVector(fd, undo, 1, offset) == 0 && new_size > old_size &&
        ::ftruncate(fd, static_cast<off_t>(old_size)) != 0) {
        // The old bytes are back; the extra tail stays. Nothing more to try.
    }
    if (::fsync(fd) != 0) {
        // Reported below through the first error.
    }
    Fail(step, w.path, error_number);
}

// Swaps the new file with the old one (RENAME_EXCHANGE), then makes sure
// that what it displaced is the old file as it was read: the same inode,
// size, time and number of names. Other programs take no locks: when one
// changed or replaced the file, or gave it another name, since it was read,
// the two are swapped back at once and the write starts over on what is
// there now. But when the name no longer holds the writer's own file,
// someone newer replaced it after the swap: that is never swapped back.
// EINVAL where the file system cannot swap.
int SwapIn(const Write& w, const Temporary& temp, NameGuard& guard, Outcome& outcome) {
    if (::renameat2(w.Dir(), temp.name.c_str(), w.Dir(), w.Name(), RENAME_EXCHANGE) != 0) return errno;
    struct stat displaced {};
    const bool looked = ::fstatat(w.Dir(), temp.name.c_str(), &displaced, AT_SYMLINK_NOFOLLOW) == 0;
    const bool was_old = looked && SameContent(displaced, w.st);
    if (was_old || !StillNamed(w.Dir(), w.Name(), temp.st)) {
        outcome = was_old ? Outcome::kDone : Outcome::kStartOver;
        // Only a file is removed: a FIFO or a device someone put in the
        // file's place keeps its (temporary) name. Tried twice: the old
        // file's name left behind is a copy nobody removes.
        if (looked && S_ISREG(displaced.st_mode) && ::unlinkat(w.Dir(), temp.name.c_str(), 0) != 0) {
            ::unlinkat(w.Dir(), temp.name.c_str(), 0);
        }
        guard.Release();
        return 0;
    }
    if (::renameat2(w.Dir(), temp.name.c_str(), w.Dir(), w.Name(), RENAME_EXCHANGE) != 0) {
        // The temporary name holds what was in place: never remove it.
        guard.Release();
        return errno;
    }
    outcome = Outcome::kStartOver;
    return 0;
}

// Fills the new file, fsyncs it and puts it in place: swapped with the old
// file (or, where the file system cannot swap, renamed over it after the
// same checks), or linked to the name of an absent one, which never replaces
// a file that appeared meanwhile (then kStartOver). Where the file system
// has neither links nor RENAME_NOREPLACE (exFAT and FAT over FUSE), an
// absent file's name is first taken by an exclusive create, and the empty
// file is then replaced like any other.
Outcome Install(Write& w, Temporary& temp, NameGuard& guard) {
    const int fd = temp.fd.Get();
    iovec iov[3] = {Iov(w.edit.Prefix()), Iov(w.edit.splice.insert), Iov(w.edit.Suffix())};
    if (const int error_number = WriteVector(fd, iov, 3, -1); error_number != 0) {
        Fail("write a temporary file for", w.path, error_number);
    }
    if (::fsync(fd) != 0) Fail("fsync a temporary file for", w.path, errno);

    if (w.Present()) {
        if (!temp.named) {
            if (const int error_number = NameTemporary(w, temp); error_number != 0) {
                Fail("link a temporary file for", w.path, error_number);
            }
            guard.Guard(&temp.name);
        }
        Outcome outcome = Outcome::kDone;
        int error_number = SwapIn(w, temp, guard, outcome);
        if (error_number == EINVAL || error_number == ENOSYS || error_number == EOPNOTSUPP) {
            if (!Unchanged(w) || !StillNamed(w.Dir(), temp.name.c_str(), temp.st)) return Outcome::kStartOver;
            error_number = ::renameat(w.Dir(), temp.name.c_str(), w.Dir(), w.Name()) == 0 ? 0 : errno;
        }
        if (error_number != 0) Fail("rename a temporary file over", w.path, error_number);
        if (outcome == Outcome::kDone) guard.Release();
        return outcome;
    }
    // Neither linking nor RENAME_NOREPLACE ever replaces a file that
    // someone else created meanwhile.
    int error_number = 0;
    if (!temp.named) {
        error_number = LinkUnnamed(fd, w.Dir(), w.Name());
    } else if (::renameat2(w.Dir(), temp.name.c_str(), w.Dir(), w.Name(), RENAME_NOREPLACE) == 0) {
        guard.Release();
    } else {
        error_number = errno;
        if (error_number == EINVAL || error_number == ENOSYS) {  // no RENAME_NOREPLACE here
            error_number = ::linkat(w.Dir(), temp.name.c_str(), w.Dir(), w.Name(), 0) == 0 ? 0 : errno;
        }
        if (error_number == EPERM || error_number == EOPNOTSUPP || error_number == ENOSYS ||
            error_number == EMLINK) {  // no hard links either
            const Fd claim(::openat(w.Dir(), w.Name(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
            error_number = claim || errno == EEXIST ? EEXIST : errno;
        }
    }
    if (error_number == EEXIST) return Outcome::kStartOver;
    if (error_number != 0) Fail("create", w.path, error_number);
    return Outcome::kDone;
}

Outcome WriteOnce(Write& w, std::string_view section, std::string_view key, std::string_view value) {
    if (w.target.name.empty() || w.target.name == "." || w.target.name == "..") {
        Fail("open", w.path, EISDIR);
    }
    OpenFolder(w);
    TakeLockFile(w);
    if (const Outcome outcome = OpenAndLock(w); outcome != Outcome::kDone) return outcome;
    ReadForEdit(w, section, key, value);
    // A file with a second name is edited where it is: a new file would
    // take this name from it and leave the other with the old bytes.
    const bool keep_inode = w.Present() && w.st.st_nlink > 1;
    std::optional<Temporary> temp;
    if (!keep_inode) temp = MakeTemporary(w);
    NameGuard guard(w.Dir(), temp && temp->named ? &temp->name : nullptr);
    bool replaced = false;
    Outcome outcome = Outcome::kDone;
    if (!temp || (w.Present() && !CarryOver(*temp, w))) {
        // The folder refuses new files, the new file could not have the
        // old one's owner, rights and attributes, or the file has other
        // names: the old file, edited.
        if (!w.Present()) Fail("create a temporary file for", w.path, EACCES);
        outcome = WriteInPlace(w);
    } else {
        outcome = Install(w, *temp, guard);
        replaced = true;
    }
    if (outcome != Outcome::kDone) return outcome;
    if (replaced && w.folder_readable && ::fsync(w.Dir()) != 0) Fail("fsync the folder of", w.path, errno);
    // Under the lock file every temporary name is in its record; without
    // one, the names of killed writers are found by listing the folder.
    if (!w.lock.Held()) {
        w.file.Reset();  // the old file's locks go; the new one stays locked until the end
        RemoveStaleTemporaries(w);
    }
    return Outcome::kDone;
}

}  // namespace

}  // namespace store::internal

namespace store {

using internal::Clock;
using internal::Fail;
using internal::kLongestWait;
using internal::kMaxRetries;
using internal::kMaxSymlinks;
using internal::Outcome;
using internal::Resolve;
using internal::Split;
using internal::Write;
using internal::WriteOnce;

WriteError::WriteError(const std::string& what, int error_number)
    : std::runtime_error(what), error_number_(error_number) {}

void WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value, WaitBudget& budget) {
    if (!IsValidSection(section) || !IsValidKey(key) || !IsValidValue(value)) {
        Fail("store a malformed section, key or value in", path, EINVAL);
    }
    const Clock::time_point give_up_at = Clock::now() + kLongestWait;
    std::string current = path;
    int links = 0;
    int starts = 0;
    for (;;) {
        Write w;
        w.target = Split(current);
        w.path = w.target.Path();
        w.budget = &budget;
        w.give_up_at = give_up_at;
        switch (WriteOnce(w, section, key, value)) {
            case Outcome::kDone:
                return;
            case Outcome::kFollowLink:
                if (++links > kMaxSymlinks) Fail("open", path, ELOOP);
                current = Resolve(w.target, w.link);
                break;
            case Outcome::kStartOver:
                if (++starts > kMaxRetries) Fail("write", path, EAGAIN);
                break;
        }
    }
}

void WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value) {
    WaitBudget budget;
    WriteString(path, section, key, value, budget);
}

}  // namespace store
