// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "BenchSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace bench {
namespace {

// Sends the child's standard output and error to /dev/null.
void Silence(bool keep_stdout) {
    const int null = ::open("/dev/null", O_WRONLY);
    // Without /dev/null the child keeps the output it inherited and still runs.
    if (null < 0) return;
    if (!keep_stdout) ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
}

}  // namespace

PrivateServer::PrivateServer() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Xvfb inherits the pipe's write end across exec, so its number can be passed as an argument.
    // The parent then closes its own copy, or the read below would never see end of file if Xvfb
    // died.
    pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-dpi", "96",
                  "-nolisten", "tcp"},
                 {});
    ::close(fds[1]);
    name_ = ReadDisplayName(fds[0], "Xvfb did not start (is it installed?)");
}

std::string ReadDisplayName(int fd, const std::string& failure) {
    std::string number;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') number += c;
    ::close(fd);
    // Empty means end of file or a newline came before any digit; "7" and a newline give ":7".
    if (number.empty()) throw std::runtime_error(failure);
    return ":" + number;
}

PrivateServer::~PrivateServer() { Stop(pid_); }

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int stdout_fd,
            const std::string& folder) {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid != 0) return pid;
    if (stdout_fd >= 0) ::dup2(stdout_fd, STDOUT_FILENO);
    Silence(stdout_fd >= 0);
    // putenv keeps the pointer rather than a copy; the strings stay alive in the child until exec.
    for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

void Stop(pid_t pid) {
    // kill would take 0 as the whole process group and -1 as every process it may signal.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // Sorted 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace bench
