// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// Times a load (TIniFile::ReadInteger) and a save (TIniFile::WriteInteger) on
// files of a few lines, 64 KiB and 4 MiB, on disk and on tmpfs, beside the
// floors measured in the same binary:
//   Floor.Read:  open, fstat, read the whole file into a buffer, close;
//   Floor.Write: that read, then write the bytes to a new file, fsync it,
//                rename it over the file, fsync the folder.
// The sought section is the last one of the file, so a load must scan it all.
// At the end tables give ReadInteger / Floor.Read and WriteInteger /
// Floor.Write, of the fastest and of the median repetitions.
//
//   store_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//               --benchmark_min_time=0.5
//
// Folders: $STAYPUT_BENCH_DISK (default: the build folder's bench-data) and
// $STAYPUT_BENCH_TMPFS (default: /dev/shm).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "IniFiles.h"

namespace {

struct Size {
    const char* name;
    std::size_t bytes;  // 0: a few lines
};

constexpr Size kSizes[] = {{"few-lines", 0}, {"64KiB", 64 * 1024}, {"4MiB", 4 * 1024 * 1024}};

[[noreturn]] void Die(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string Env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// A settings file as other programs leave them: sections of names, paths,
// flags and comments, then the program's own two sections at the end.
std::string MakeFile(std::size_t bytes) {
    std::string text = "; written by hand\n";
    for (int s = 0; text.size() < bytes; ++s) {
        const std::string n = std::to_string(s);
        text += "\n[Plugin " + n + "]\n";
        text += "Name=Plugin number " + n + "\n";
        text += "Path=/usr/lib/x86_64-linux-gnu/plugins/plugin" + n + ".so\n";
        text += "Enabled=" + std::to_string(s % 2) + "\n";
        text += "; last checked on start-up\n";
        text += "Version=1." + std::to_string(s % 17) + "." + n + "\n";
        text += "Options=fast,quiet,retry=3\n";
        text += "Hash=0x" + std::to_string(1000003u * static_cast<unsigned>(s)) + "\n";
    }
    text += "\n[Position]\nX=192\nY=109\n\n[Checked]\nBoolean=1\n";
    return text;
}

void WriteWhole(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            Die("write");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void CreateFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Die("create " + path);
    WriteWhole(fd, text.data(), text.size());
    if (::fsync(fd) != 0) Die("fsync " + path);
    ::close(fd);
}

// The whole file into a new buffer, as a program that reads its settings
// file would: the floor of any load.
std::size_t ReadWhole(const std::string& path, std::unique_ptr<char[]>& buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Die("open " + path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) Die("fstat " + path);
    const auto size = static_cast<std::size_t>(st.st_size);
    buffer = std::make_unique_for_overwrite<char[]>(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer.get() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done;
}

void FloorRead(benchmark::State& state, std::string path) {
    for (auto _ : state) {
        std::unique_ptr<char[]> buffer;
        const std::size_t size = ReadWhole(path, buffer);
        benchmark::DoNotOptimize(buffer.get());
        benchmark::DoNotOptimize(size);
    }
}

void FloorWrite(benchmark::State& state, std::string dir, std::string path) {
    const std::string temp = path + ".floor-tmp";
    for (auto _ : state) {
        std::unique_ptr<char[]> buffer;
        const std::size_t size = ReadWhole(path, buffer);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) Die("create " + temp);
        WriteWhole(fd, buffer.get(), size);
        if (::fsync(fd) != 0) Die("fsync " + temp);
        ::close(fd);
        if (::rename(temp.c_str(), path.c_str()) != 0) Die("rename " + temp);
        const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir_fd < 0) Die("open " + dir);
        if (::fsync(dir_fd) != 0) Die("fsync " + dir);
        ::close(dir_fd);
    }
}

void ReadInteger(benchmark::State& state, std::string path) {
    for (auto _ : state) {
        const inifiles::TIniFile ini(path);
        const std::int32_t value = ini.ReadInteger("Checked", "Boolean", 10);
        if (value != 1) state.SkipWithError("wrong value read");
        benchmark::DoNotOptimize(value);
    }
}

void WriteInteger(benchmark::State& state, std::string path) {
    std::int32_t value = 0;
    for (auto _ : state) {
        inifiles::TIniFile ini(path);
        ini.WriteInteger("Checked", "Boolean", value);  // 0 and 1 in turn: every save changes the file
        value ^= 1;
    }
    inifiles::TIniFile(path).WriteInteger("Checked", "Boolean", 1);
}

// Prints as usual, and at the end the ratios to the floors: of the fastest
// repetitions ("min", least disturbed by the machine's other work) and of
// the medians, when run with repetitions; else of the single runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            const std::string kind = run.run_type == Run::RT_Aggregate ? run.aggregate_name : "single";
            times_[kind][name] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* kind : {"min", "median", "single"}) {
            const auto it = times_.find(kind);
            if (it == times_.end()) continue;
            if (std::string_view(kind) == "single" && times_.size() > 1) continue;  // repetitions: see above
            std::printf("\nratios of the %s times (microseconds)\n", kind);
            std::printf("%-6s %-10s %11s %11s %7s %11s %12s %7s\n", "place", "size", "Floor.Read",
                        "ReadInteger", "read x", "Floor.Write", "WriteInteger", "write x");
            for (const char* place : {"disk", "tmpfs"}) {
                for (const Size& size : kSizes) {
                    const std::string suffix = std::string("/") + place + "/" + size.name;
                    const double fr = Time(it->second, "Floor.Read" + suffix);
                    const double ri = Time(it->second, "ReadInteger" + suffix);
                    const double fw = Time(it->second, "Floor.Write" + suffix);
                    const double wi = Time(it->second, "WriteInteger" + suffix);
                    if (fr <= 0 && fw <= 0) continue;
                    std::printf("%-6s %-10s %11.2f %11.2f %7.2f %11.2f %12.2f %7.2f\n", place, size.name, fr,
                                ri, fr > 0 ? ri / fr : 0.0, fw, wi, fw > 0 ? wi / fw : 0.0);
                }
            }
        }
        std::printf("goals: read x <= 1.5; write x <= 1.2 on disk, <= 1.5 on tmpfs\n");
    }

private:
    static double Time(const std::map<std::string, double>& times, const std::string& name) {
        const auto it = times.find(name);
        return it != times.end() ? it->second : 0;
    }

    std::map<std::string, std::map<std::string, double>> times_;
};

double Fastest(const std::vector<double>& times) {
    return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    const std::vector<std::pair<std::string, std::string>> places = {
        {"disk", Env("STAYPUT_BENCH_DISK", STAYPUT_BENCH_DISK_DIR)},
        {"tmpfs", Env("STAYPUT_BENCH_TMPFS", "/dev/shm") + "/stayput-bench-" + std::to_string(::getpid())},
    };
    std::vector<std::string> made;
    for (const auto& [place, base] : places) {
        ::mkdir(base.c_str(), 0755);
        for (const Size& size : kSizes) {
            const std::string dir = base + "/" + size.name;
            ::mkdir(dir.c_str(), 0755);
            const std::string path = dir + "/Ini.ini";
            CreateFile(path, MakeFile(size.bytes));
            made.push_back(dir);
            const std::string suffix = "/" + place + "/" + size.name;
            for (benchmark::internal::Benchmark* b :
                 {benchmark::RegisterBenchmark(("Floor.Read" + suffix).c_str(), FloorRead, path),
                  benchmark::RegisterBenchmark(("ReadInteger" + suffix).c_str(), ReadInteger, path),
                  benchmark::RegisterBenchmark(("Floor.Write" + suffix).c_str(), FloorWrite, dir, path),
                  benchmark::RegisterBenchmark(("WriteInteger" + suffix).c_str(), WriteInteger, path)}) {
                b->Unit(benchmark::kMicrosecond)->UseRealTime()->ComputeStatistics("min", Fastest);
            }
        }
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::string& dir : made) {
        ::unlink((dir + "/Ini.ini").c_str());
        ::rmdir(dir.c_str());
    }
    ::rmdir(places[1].second.c_str());
    return 0;
}
