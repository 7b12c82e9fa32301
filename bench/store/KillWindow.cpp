// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// How often a save killed at a random moment leaves a temporary name behind
// (a complete copy, removed by the next save in that folder). A child saves
// in a loop; it is killed after a random pause of up to 3 ms; the folder is
// then listed. Prints, per folder, the kills and the names left.
//
//   store_kill_window [kills=500]
//
// Folders: $STAYPUT_BENCH_DISK (default: the build folder's bench-data) and
// $STAYPUT_BENCH_TMPFS (default: /dev/shm).
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "Store.h"

namespace {

std::string Env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// Removes the names left in `folder` other than the file; returns how many.
int RemoveLeftovers(const std::string& folder) {
    const std::string prefix = store::TempPrefixFor("Ini.ini");
    int left = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!std::string_view(entry->d_name).starts_with(prefix)) continue;
        ++left;
        ::unlink((folder + "/" + entry->d_name).c_str());
    }
    ::closedir(dir);
    return left;
}

void Measure(const std::string& label, const std::string& folder, int kills) {
    ::mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/Ini.ini";
    store::WriteString(path, "Position", "X", "0");
    std::mt19937 random(42);
    std::uniform_int_distribution<long> pause_ns(0, 3000000);
    int left = 0;
    for (int i = 0; i < kills; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int n = 0;; ++n) store::WriteString(path, "Position", "X", std::to_string(n));
        }
        const long ns = pause_ns(random);
        const timespec pause{0, ns};
        ::nanosleep(&pause, nullptr);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        left += RemoveLeftovers(folder);
    }
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
    std::printf("%-6s %s: %d kills, %d left a temporary name (%.1f %%)\n", label.c_str(), folder.c_str(),
                kills, left, 100.0 * left / kills);
}

}  // namespace

int main(int argc, char** argv) {
    const int kills = argc > 1 ? std::atoi(argv[1]) : 500;
    const std::string suffix = "/stayput-kill-" + std::to_string(::getpid());
    const std::string disk = Env("STAYPUT_BENCH_DISK", STAYPUT_BENCH_DISK_DIR);
    ::mkdir(disk.c_str(), 0755);
    Measure("disk", disk + suffix, kills);
    Measure("tmpfs", Env("STAYPUT_BENCH_TMPFS", "/dev/shm") + suffix, kills);
    return 0;
}
