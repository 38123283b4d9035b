#pragma once
// Timing and reporting shared by the benchmark programs.

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "link/TrackEntry.h"
#include "marks_route/Route.h"
#include "sim/DeviceSimulator.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the calling thread.
inline double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// One figure for scripts/bench.sh to pick up.
inline void Result(const char* key, double value) {
    std::printf("RESULT %s %.3f\n", key, value);
    std::fflush(stdout);
}

// The 65535-point track (2 MiB) of the simulator, as downloaded whole.
inline TrackEntry BigEntry() {
    const sim::SimTrack t = sim::DeviceSimulator::MakeBigTrack(65535);
    TrackEntry e;
    e.record = t.record;
    e.points.resize(t.points.size());
    for (std::size_t i = 0; i < t.points.size(); ++i) {
        e.points[i].bytes = t.points[i];
    }
    e.checksumOk = true;
    return e;
}

// Reads path in a child process: wall time and the child's peak memory. False if it failed.
inline bool ReadRouteInChild(const std::string& path, double& ms, double& peakMb, bool& refused) {
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        const RouteReading reading = ReadRouteFile(path);
        ::_exit(reading.Refused() ? 1 : 0);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) {
        return false;
    }
    ms = MsSince(start);
    peakMb = usage.ru_maxrss / 1024.0;
    refused = WEXITSTATUS(status) != 0;
    return true;
}

}  // namespace bench
