// Speed of the flight library: storing a 2 MiB flight, opening, listing and marking against a
// library of 10 000 flights, and download --new of 1 track out of 50 at 115200.
// Usage: bench_library store [runs] FOLDER
//        bench_library big [runs] FOLDER        (makes FOLDER/big.sqlite once: 10 000 × 1000)
//        bench_library new [runs] FOLDER CLI    (the pelnora-cli to run)
// Prints "RESULT key value" lines (times in ms).

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchUtil.h"
#include "library/FlightLibrary.h"
#include "sim/DeviceSimulator.h"

namespace {

using namespace bench;
namespace fs = std::filesystem;

// Flight k of n points: a record of its own (date and start page from k).
TrackEntry Flight(int k, uint16_t points) {
    // Builds flight k with points points. The fields come from k, so k = 30 gives 3, 2, 2000, 6
    // and 30 as the first five arguments of MakeRecord. These values repeat as k grows, so the
    // bytes written below are what set one flight's record apart from another's.
    TrackEntry t;
    t.record = sim::DeviceSimulator::MakeRecord(1 + k % 28, 1 + k / 28 % 12, 2000 + k / 336 % 99,
                                                k % 24, k % 60, 0, 2, points);
    // Writes the low 24 bits of k into record bytes 6 to 8, most significant first; k = 10000
    // gives 0x00, 0x27, 0x10. The bare loop in bench_link sends these same three bytes after its
    // command byte.
    t.record[6] = static_cast<uint8_t>(k >> 16);
    t.record[7] = static_cast<uint8_t>(k >> 8);
    t.record[8] = static_cast<uint8_t>(k);
    t.points.resize(points);
    for (uint16_t i = 0; i < points; ++i) {
        // The first argument rises by 1e-4 per point. The second is offset by the flight number,
        // so two flights never share a path. The third cycles from 300 to 999 every 700 points.
        t.points[i].bytes = sim::DeviceSimulator::MakePoint(55.0 + i * 1e-4, 37.0 + k * 1e-5,
                                                            static_cast<uint16_t>(300 + i % 700),
                                                            40, 1.0, 45);
    }
    // Marked as checked, as a track that passed its download would be.
    t.checksumOk = true;
    return t;
}

// Each run opens a new file, store-r.sqlite, and times one Store of the 65535-point entry. Only
// the median over the runs is reported.
int Store(int runs, const fs::path& folder) {
    const TrackEntry big = BigEntry();
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        const fs::path file = folder / ("store-" + std::to_string(r) + ".sqlite");
        FlightLibrary library;
        std::string error;
        if (!library.Open(file.string(), &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // A small flight goes in first, untimed, so the timed Store never writes into an empty
        // library.
        library.Store(Flight(1, 100), ClockOffset::Computer(), 1, nullptr, &error);
        TrackEntry track = big;
        // Changes one record byte per run, so each run stores a record of its own.
        track.record[8] = static_cast<uint8_t>(r);
        const auto start = Clock::now();
        if (!library.Store(track, ClockOffset::Computer(), 1, nullptr, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        times.push_back(MsSince(start));
    }
    // The median over the runs, so a single slow run does not move the figure.
    Result("library_store_65535_ms", Median(times));
    return 0;
}

// Fills big.sqlite only when it is absent. Later invocations reuse it, so library_make_10000_ms is
// printed only by the run that creates the file. Each run then times Open, List and Find against
// the 10 000 flights.
int Big(int runs, const fs::path& folder) {
    constexpr int kFlights = 10000;
    const fs::path file = folder / "big.sqlite";
    if (!fs::exists(file)) {
        FlightLibrary library;
        std::string error;
        if (!library.Open(file.string(), &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const auto start = Clock::now();
        for (int k = 0; k < kFlights; ++k) {
            if (!library.Store(Flight(k, 1000), ClockOffset::Computer(), k, nullptr, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
        }
        Result("library_make_10000_ms", MsSince(start));
    }
    // The file size in MiB (1048576 bytes).
    Result("library_big_file_mb", static_cast<double>(fs::file_size(file)) / 1048576.0);
    // A device's table of 1000 rows, half of them stored.
    std::vector<TrackEntry> table;
    for (int k = 0; k < 1000; ++k) {
        // Even k maps to flight k·7, at most 998·7 = 6986, so it is below kFlights and already
        // stored. Odd k maps to kFlights + k, which is never stored. Exactly 500 of the 1000 rows
        // should therefore be found.
        TrackEntry row = Flight(k % 2 == 0 ? k * 7 : kFlights + k, 1000);
        row.points.clear();  // a table row: the record only
        table.push_back(row);
    }
    std::vector<double> open, list, mark;
    for (int r = 0; r < runs; ++r) {
        FlightLibrary library;
        std::string error;
        auto start = Clock::now();
        if (!library.Open(file.string(), &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        open.push_back(MsSince(start));
        start = Clock::now();
        const auto flights = library.List(&error);
        list.push_back(MsSince(start));
        // A library that lists any count other than 10 000 ends the benchmark with status 1.
        if (!flights || flights->size() != kFlights) {
            std::fprintf(stderr, "listed %zu\n", flights ? flights->size() : 0);
            return 1;
        }
        start = Clock::now();
        const auto ids = library.Find(table, &error);
        mark.push_back(MsSince(start));
        std::size_t found = 0;
        // A failed Find yields an empty set of marks, which counts 0 and falls into the error
        // below.
        for (const auto& id : ids.value_or(LibraryMarks())) {
            found += id ? 1 : 0;
        }
        if (found != 500) {
            std::fprintf(stderr, "marked %zu of 500\n", found);
            return 1;
        }
    }
    Result("library_open_10000_ms", Median(open));
    Result("library_list_10000_ms", Median(list));
    Result("library_mark_1000_ms", Median(mark));
    return 0;
}

// Runs the CLI with args; its wall time in ms, or -1 when it failed.
double RunCli(const std::string& cli, const std::vector<std::string>& args) {
    // Times the whole child, fork and exec included. In the child, argv[0] is the CLI path itself
    // and both output streams go to /dev/null. If execv returns, the child exits with 127. Any
    // nonzero or abnormal exit makes the result -1.
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(cli.c_str())};
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execv(cli.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = MsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// A simulator serves 50 tracks of 200 points, paced at 115200 baud. Each run fills a library with
// download --all and removes the newest flight, so exactly one track is new. It then times a bare
// table read and a download --new.
int New(int runs, const fs::path& folder, const std::string& cli) {
    constexpr int kTracks = 50;
    constexpr uint16_t kPoints = 200;
    std::vector<sim::SimTrack> tracks;
    for (int k = 0; k < kTracks; ++k) {
        sim::SimTrack t;
        const TrackEntry e = Flight(k, kPoints);
        t.record = e.record;
        for (const TrackPoint& p : e.points) {
            t.points.push_back(p.bytes);
        }
        tracks.push_back(t);
    }
    sim::DeviceSimulator simulator;
    simulator.SetTracks(tracks);
    sim::SimFaults faults;
    faults.pacingBaud = 115200;
    simulator.SetFaults(faults);
    const std::string port = simulator.Start();
    // 4 command bytes, plus (200 + 1) 32-byte records, plus 2 more bytes, makes 6438 bytes. At 10
    // bits per byte and 115200 baud that is 6438 × 10 / 115200 s ≈ 558.9 ms, the line time of the
    // one new track.
    const double trackLineMs = (4.0 + (kPoints + 1) * 32.0 + 2.0) * 10 / 115200 * 1000;
    std::vector<double> tables, news;
    for (int r = 0; r < runs; ++r) {
        const std::string library = (folder / ("new-" + std::to_string(r) + ".sqlite")).string();
        // Every track but the last in the library already.
        const double all = RunCli(cli, {"--port", port, "--library", library, "download", "--all"});
        FlightLibrary lib;
        std::string error;
        if (all < 0 || !lib.Open(library, &error)) {
            std::fprintf(stderr, "could not fill the library\n");
            return 1;
        }
        // The last track of the table was stored last.
        const auto flights = lib.List(&error);
        int64_t newest = 0;
        for (const StoredFlight& f : *flights) {
            newest = std::max(newest, f.id);
        }
        // Only the flight with the largest id is removed; the line above takes it to be the last
        // one stored.
        lib.Remove({newest}, &error);
        // --no-library reads only the table, giving the baseline that download --new also has to
        // pay.
        const double table = RunCli(cli, {"--port", port, "--no-library", "table"});
        const double onlyNew =
            RunCli(cli, {"--port", port, "--library", library, "download", "--new"});
        if (table < 0 || onlyNew < 0) {
            std::fprintf(stderr, "cli failed\n");
            return 1;
        }
        tables.push_back(table);
        news.push_back(onlyNew);
    }
    const double table = Median(tables);
    const double onlyNew = Median(news);
    Result("library_new_tracks", kTracks);
    Result("library_new_table_ms", table);
    Result("library_new_track_line_ms", trackLineMs);
    Result("library_new_total_ms", onlyNew);
    // What --new costs beyond the table read and the bare line time of its single track.
    Result("library_new_overhead_ms", onlyNew - table - trackLineMs);
    return 0;
}

}  // namespace

// Runs is at least 1, even when argv[2] is not a number (atoi gives 0). The new mode without a CLI
// path falls through to the unknown-mode message.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_library store|big|new runs FOLDER [CLI]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int runs = std::max(1, std::atoi(argv[2]));
    const fs::path folder = argv[3];
    fs::create_directories(folder);
    if (mode == "store") return Store(runs, folder);
    if (mode == "big") return Big(runs, folder);
    if (mode == "new" && argc > 4) return New(runs, folder, argv[4]);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
