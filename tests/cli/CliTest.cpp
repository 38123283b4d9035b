// pelnora-cli end to end: the binary against a simulated device, exit codes, messages, bytes
// that reached the device, and the files it writes read back by xmllint and gpsbabel.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <locale.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "link/DataFormats.h"
#include "link/OutputFile.h"
#include "link/TrackEntry.h"
#include "link/Version.h"
#include "marks_route/MarksExchange.h"
#include "sim/DeviceSimulator.h"
#include "support/Sqlite3Program.h"
#include "tracks/KmlConsumers.h"
#include "tracks/TrackTable.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Runs the pelnora-cli binary as a child process against a DeviceSimulator served on a
// pseudo-terminal inside this process, and checks exit statuses, standard output and error, the
// bytes the device received, the flight library through the Sqlite3 helper, and written files read
// back by xmllint and gpsbabel. StartProgram forks the program into a scratch folder with both
// output streams captured as files there, and Finish waits for the child and reads them back, so
// output is examined only after the child has exited. The CliTest fixture gives each test its own
// scratch folder, a library file named in PELNORA_LIBRARY, three tracks and three marks, and a
// started simulator; Fault replaces the simulator's fault set before a run, and ClearReceived
// resets what it has counted. Settled and SettledTo then wait on the simulator's side, because
// bytes may still be in transit when the program ends.
const std::string kCli = std::string(PELNORA_BIN_DIR) + "/cli/pelnora-cli";
// The simulator binary, run by the CliPrograms tests near the end.
const std::string kSim = std::string(PELNORA_BIN_DIR) + "/sim/pelnora-sim";
// The CLI's refusal for a numeric field that is not a whole number from 0 to 255;
// RefusedInputSendsNothing expects it for letters, 256, 3.5, -1 and an empty value.
const std::string kIntegerMessage = "Enter an integer between 0 and 255.";
using nlohmann::json;

// The C library's Russian text for an error number, as pelnora-cli words it.
std::string RussianSystemText(int number) {
    // Messages and character type both come from the Russian locale so the text matches what a
    // program running in that language prints; the zero base makes a fresh locale object, freed
    // below.
    const locale_t russian =
        newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "ru_RU.UTF-8", static_cast<locale_t>(0));
    if (russian == static_cast<locale_t>(0)) {
        // Without an installed ru_RU.UTF-8 locale the text of the current locale is returned
        // instead.
        return std::strerror(number);
    }
    // Copied into a string before freelocale, so nothing read afterwards depends on the freed
    // locale object.
    std::string text = strerror_l(number, russian);
    freelocale(russian);
    return text;
}

// What a finished child left behind: status is its exit code, or -1 when it did not exit normally,
// for instance when killed by a signal; out and err hold the two captured streams.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Slurp(const std::string& path) {
    return kml_test::ReadFile(path);
}

// Starts a program in scratch with standard input from /dev/null (not a terminal), its output
// into scratch/stdout and scratch/stderr.
// closed: a standard descriptor (0, 1 or 2) the program starts without.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const fs::path& scratch, int closed = -1) {
    const std::string outPath = (scratch / "stdout").string();
    const std::string errPath = (scratch / "stderr").string();
    const pid_t pid = fork();
    if (pid == 0) {
        // The directory changes first so relative outputs such as out.kml land in scratch; the
        // statuses 126 and 127 tell a failed chdir or exec apart from the program's own statuses 0
        // to 3.
        if (chdir(scratch.c_str()) != 0) {
            _exit(126);
        }
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Only copies above 2 are closed: when the parent runs with descriptor 0 closed, open
        // returns 0 for /dev/null, dup2(0, 0) does nothing, and closing it would leave the program
        // without input.
        for (const int fd : {in, out, err}) {
            if (fd > 2) {
                close(fd);
            }
        }
        // Closed after the redirections so exactly that standard descriptor is free when the
        // program starts, which ClosedStandardDescriptorsNeverBecomeThePort relies on.
        if (closed >= 0) {
            close(closed);
        }
        // execv needs a null-terminated array of mutable pointers; the strings stay alive because
        // the child leaves this block only through execv or _exit.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

Result Finish(pid_t pid, const fs::path& scratch) {
    int status = 0;
    // Blocks until the child ends, so the captured files are complete when they are read.
    waitpid(pid, &status, 0);
    Result r;
    // A child ended by a signal yields -1, a value no test expects as a status.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp((scratch / "stdout").string());
    r.err = Slurp((scratch / "stderr").string());
    return r;
}

Result RunProgram(const std::string& program, const std::vector<std::string>& args,
                  const fs::path& scratch, int closed = -1) {
    return Finish(StartProgram(program, args, scratch, closed), scratch);
}

// The names in folder other than the captured output streams.
std::set<std::string> FilesIn(const fs::path& folder) {
    // stdout and stderr are skipped because StartProgram writes them into the very folder being
    // listed; the set sorts the names, so comparisons do not depend on directory order.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != "stdout" && name != "stderr") {
            names.insert(name);
        }
    }
    return names;
}

// Both consumers read the file; gpsbabel finds one waypoint per point placemark.
void ExpectConsumersRead(const std::string& path, size_t points) {
    // Failures inside are reported with the file's path through the trace.
    SCOPED_TRACE(path);
    EXPECT_TRUE(kml_test::XmlWellFormed(path));
    int status = 0;
    // status receives gpsbabel's exit code; a nonzero code means it could not read the file.
    const std::string gpx = kml_test::GpsbabelGpx(path, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(kml_test::CountOf(gpx, "<wpt "), points);
}

// 122 Cyrillic letters and ".kml": a legal name of 248 bytes.
std::string LongName() {
    std::string name;
    // Each ж takes two bytes in UTF-8: 122 × 2 + 4 = 248 bytes, within the 255-byte name limit of
    // common Linux file systems, so only a longer name derived from it can fail.
    for (int i = 0; i < 122; ++i) {
        name += "ж";
    }
    return name + ".kml";
}

// Builds a track starting at hour:07:00 on the given day of March 2013 with the given number of
// points, one every 2 s as the table tests show: Track(5, 14, 70) lasts 70 × 2 = 140 s, shown as
// 00:02:20.
sim::SimTrack Track(int day, int hour, uint16_t points) {
    sim::SimTrack t;
    t.record = sim::DeviceSimulator::MakeRecord(day, 3, 2013, hour, 7, 0, 2, points);
    for (uint16_t i = 0; i < points; ++i) {
        // Points step north by 0.001° each at a longitude set by the hour, so tracks lie apart:
        // hour 9 gives 37.69° E, as the IGC test expects; altitude starts at 150 and rises by one
        // per point.
        t.points.push_back(sim::DeviceSimulator::MakePoint(55.75 + i * 1e-3, 37.6 + hour * 1e-2,
                                                           150 + i, 120, 2.5, 130));
    }
    return t;
}

class CliTest : public ::testing::Test {
protected:
    // Set once for the suite: every CLI child inherits TZ, and tzset applies it to this process
    // too. Moscow was UTC+4 in 2013, so a device clock of 09:07 becomes 05:07Z when no offset is
    // given.
    static void SetUpTestSuite() {
        setenv("TZ", "Europe/Moscow", 1);
        tzset();
        BuildDeviceCharTable();
    }

    void SetUp() override {
        // Named after the process and the test, so separate tests and concurrent runs do not share
        // a folder; removing it first clears whatever an earlier run with the same process id left
        // there.
        m_scratch = fs::temp_directory_path() /
                    ("pelnora-cli-test-" + std::to_string(getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_scratch);
        fs::create_directories(m_scratch);
        // A flight library of the test's own, beside the scratch folder.
        m_library = m_scratch.string() + "-library.sqlite";
        // Exported so every CLI child opens this library unless told otherwise; kept outside
        // scratch so FilesIn does not list it and scratch holds only what the program wrote.
        setenv("PELNORA_LIBRARY", m_library.c_str(), 1);
        // Tracks of 3, 70 and 2 points: two on 5 March at 09:07 and 14:07, one on 6 March at
        // 08:07. Many expected counts below, such as 3 + 70 + 2 points and library ids 1 to 3,
        // follow from these.
        m_tracks = {Track(5, 9, 3), Track(5, 14, 70), Track(6, 8, 2)};
        m_sim.SetTracks(m_tracks);
        // The first mark is the coordinate the marks tests look for, written longitude first, in
        // the output files.
        m_sim.SetMarks({PackPosition(55.7558, 37.6173), PackPosition(55.8, 37.5),
                        PackPosition(1.0 / 600000, 0)});
        m_sim.SetRouteQuietMs(100);
        // The returned pseudo-terminal path is what every Cli call passes as --port.
        m_port = m_sim.Start();
    }

    void TearDown() override {
        m_sim.Stop();
        fs::remove_all(m_scratch);
        // SQLite in WAL mode can leave -wal and -shm files beside the database, so they are
        // removed with it.
        for (const char* end : {"", "-wal", "-shm"}) {
            fs::remove(m_library + end);
        }
    }

    Result Cli(std::vector<std::string> args) {
        // args is taken by value, so the port is prepended to a copy; placed before the command it
        // is a global option.
        args.insert(args.begin(), {"--port", m_port});
        return RunProgram(kCli, args, m_scratch);
    }

    // What the device received once the line settled.
    sim::SimReceived Settled() {
        // A fixed 50 ms lets the simulator take in bytes that a finished program already wrote to
        // the line.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return m_sim.Received();
    }
    // The same once the device holds what is expected (a command without an answer may still
    // be on its way when the program has ended), or after 5 s, to show what it holds.
    sim::SimReceived SettledTo(const std::function<bool(const sim::SimReceived&)>& expected) {
        // Polls every 5 ms for up to 5 s, then still goes through Settled, so a late trailing byte
        // is collected before the result is returned for checking.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!expected(m_sim.Received()) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Settled();
    }

    void Fault(const std::function<void(sim::SimFaults&)>& set) {
        // Starts from a default SimFaults, so each call replaces every earlier fault instead of
        // adding to it; Fault([](auto&) {}) clears them all.
        sim::SimFaults faults;
        set(faults);
        m_sim.SetFaults(faults);
    }

    std::string File(const std::string& name) const { return (m_scratch / name).string(); }

    fs::path m_scratch;
    std::string m_library;
    std::vector<sim::SimTrack> m_tracks;
    sim::DeviceSimulator m_sim;
    std::string m_port;
};

TEST_F(CliTest, SettingsCommandsReachTheDevice) {
    using Check = std::function<bool(const sim::SimReceived&)>;
    // Each helper builds a predicate used twice: SettledTo waits on it, then the test checks it on
    // what was returned.
    const auto utc = [](uint8_t h, uint8_t m) -> Check {
        return [=](const sim::SimReceived& r) {
            return r.utcOffset == std::array<uint8_t, 2>{h, m};
        };
    };
    const auto calibration = [](uint8_t a, uint8_t b) -> Check {
        return [=](const sim::SimReceived& r) {
            return r.calibration == std::array<uint8_t, 2>{a, b};
        };
    };
    const auto interval = [](uint8_t v) -> Check {
        return [=](const sim::SimReceived& r) { return r.interval == v; };
    };
    // interval off is expected to reach the device as 128; clear has no message to check, and find
    // on an empty string matches at position 0.
    const struct {
        std::vector<std::string> args;
        std::string message;
        Check check;
    } cases[] = {
        {{"utc", "3", "30"}, "Сдвиг времени передан успешно", utc(3, 30)},
        {{"utc", "23", "59"}, "Сдвиг времени передан успешно", utc(23, 59)},
        {{"utc", "0", "0"}, "Сдвиг времени передан успешно", utc(0, 0)},
        {{"anemometer", "150", "100"}, "Калибровка передана успешно", calibration(150, 100)},
        {{"anemometer", "50", "100"}, "Калибровка передана успешно", calibration(50, 100)},
        {{"anemometer", "0", "0"}, "Калибровка передана успешно", calibration(0, 0)},
        {{"interval", "10"}, "Временной интервал передан успешно", interval(10)},
        {{"interval", "off"}, "Временной интервал передан успешно", interval(128)},
        {{"interval", "2"}, "Временной интервал передан успешно", interval(2)},
        {{"clear", "--yes", "--force"}, "",
         [](const sim::SimReceived& r) { return r.clearCount == 1; }},
    };
    for (const auto& c : cases) {
        // Cleared per case so that clearCount and the received settings belong to this run alone.
        m_sim.ClearReceived();
        const Result r = Cli(c.args);
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(c.check(SettledTo(c.check)));
    }
}

TEST_F(CliTest, RefusedInputSendsNothing) {
    const std::string hours = "Значение поля Часы должно быть от 0 до 23";
    const std::string minutes = "Значение поля Минуты должно быть от 0 до 59";
    const std::string above = "не может быть больше 1.5";
    const std::string below = "не может быть меньше 0.5";
    // Status 1 marks a refused value or a file problem, 2 a misuse of the command line; for every
    // case the device must have received no byte.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"utc", "24", "60"}, 1, hours},  // hours first: one message only
        {{"utc", "3", "60"}, 1, minutes},
        {{"utc", "abc", "0"}, 1, kIntegerMessage},
        {{"utc", "256", "0"}, 1, kIntegerMessage},
        {{"utc", "3.5", "0"}, 1, kIntegerMessage},
        {{"utc", "-1", "0"}, 1, kIntegerMessage},
        {{"utc", "3", ""}, 1, kIntegerMessage},
        {{"anemometer", "151", "100"}, 1, above},
        {{"anemometer", "10", "0"}, 1, above},
        {{"anemometer", "49", "100"}, 1, below},
        {{"anemometer", "0", "10"}, 1, below},
        {{"anemometer", "300", "100"}, 1, kIntegerMessage},
        {{"clear"}, 1, "--yes"},  // standard input is not a terminal
        {{"route", File("missing.kml")}, 1, "missing.kml"},
        {{"download", "--all", "--output", "/nonexistent-pelnora/t.kml"}, 1, "nonexistent"},
        {{"marks", "--output", "/nonexistent-pelnora/m.kml"}, 1, "nonexistent"},
        {{"download", "--all", "--output", m_scratch.string()}, 1, m_scratch.string()},
        // The port itself (a terminal) is no output; nor is a name the temporary file cannot
        // take (122 Cyrillic letters and ".kml": 248 bytes).
        {{"download", "--all", "--output", m_port}, 1, "это терминал"},
        {{"marks", "--output", m_port}, 1, "это терминал"},
        {{"download", "--all", "--output", File(LongName())}, 1, RussianSystemText(ENAMETOOLONG)},
        {{}, 2, "команда"},
        {{"frobnicate"}, 2, "frobnicate"},
        {{"utc", "3"}, 2, "utc"},
        {{"interval", "7"}, 2, "7"},
        {{"--no-library", "download", "--all"}, 2, "--output"},
        {{"download", "--output", File("t.kml")}, 2, "--all"},
        {{"download", "--all", "1", "--output", File("t.kml")}, 2, "--all"},
        {{"download", "x", "--output", File("t.kml")}, 2, "x"},
        {{"marks"}, 2, "--output"},
        {{"query", "--yes"}, 2, "--yes"},
        {{"--bogus", "query"}, 2, "--bogus"},
    };
    for (const auto& c : cases) {
        m_sim.ClearReceived();
        const Result r = Cli(c.args);
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The case the hours-first rule is for: with both fields out of range, the minutes message
        // must not also appear.
        if (c.message == hours) {
            EXPECT_EQ(r.err.find(minutes), std::string::npos);
        }
        // Each refusal happens before anything reaches the line, so the device counts zero
        // incoming bytes.
        EXPECT_EQ(Settled().bytesIn, 0u);
    }
    // Neither a port nor --simulate, or both: usage.
    EXPECT_EQ(RunProgram(kCli, {"query"}, m_scratch).status, 2);
    EXPECT_EQ(RunProgram(kCli, {"--simulate", "--port", m_port, "query"}, m_scratch).status, 2);
    // None of the refused downloads left its output file behind.
    EXPECT_FALSE(fs::exists(File("t.kml")));
}

// A program started with 0, 1 or 2 closed never opens the port (or a file) as one of them:
// the device hears the command's own bytes and nothing else.
TEST_F(CliTest, ClosedStandardDescriptorsNeverBecomeThePort) {
    // Expected commands: 0xDD alone for a table, 0x33 for a query, 0xBB for utc, and a download
    // sends 0xDD then one 0x11 per track, so --all over three tracks is DD 11 11 11.
    const struct {
        int closed;
        std::vector<std::string> args;
        int status;
        std::vector<uint8_t> commands;
    } cases[] = {
        {1, {"table"}, 0, {0xDD}},
        {1, {"query", "--json"}, 0, {0x33}},
        {2, {"utc", "3", "30"}, 0, {0xBB}},
        {0, {"download", "0", "-o", File("a.kml")}, 0, {0xDD, 0x11}},
        {1, {"download", "0", "1", "-o", "-"}, 0, {0xDD, 0x11, 0x11}},
        {2, {"download", "--all", "-o", File("b.kml")}, 0, {0xDD, 0x11, 0x11, 0x11}},
    };
    for (const auto& c : cases) {
        m_sim.ClearReceived();
        std::vector<std::string> args = {"--port", m_port};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = RunProgram(kCli, args, m_scratch, c.closed);
        SCOPED_TRACE(std::to_string(c.closed) + " closed: " + c.args[0]);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Waits for the exact sequence, so a stray byte written through a descriptor that became
        // the port shows as a mismatch.
        EXPECT_EQ(SettledTo([&](const sim::SimReceived& got) { return got.commands == c.commands; })
                      .commands,
                  c.commands);
    }
    // The last case's file must be whole XML even though standard error was closed during that
    // run.
    EXPECT_TRUE(kml_test::XmlWellFormed(File("b.kml")));
}

TEST_F(CliTest, QueryPrintsTheAnswerOrReportsSilence) {
    Result r = Cli({"query"});
    EXPECT_EQ(r.status, 0);
    // Capability 2 is the simulator's default answer and is shown as supporting the anemometer; 5
    // gets the refusal text.
    EXPECT_EQ(r.out, "02\nПрибор поддерживает анемометр.\n");

    Fault([](auto& f) { f.capability = 5; });
    r = Cli({"query"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "05\nДанная версия прибора не поддерживает анемометр!\n");

    Fault([](auto& f) { f.silentCommands = {0x33}; });
    // The trace goes to standard error, and it must still be there when the query fails.
    r = Cli({"--trace", "query"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Прибор не отвечает"), std::string::npos);
    EXPECT_NE(r.err.find("> 33 \r\n"), std::string::npos);  // the trace also after a failure
}

TEST_F(CliTest, PortProblemsNameTheProgramAndThePort) {
    const std::string missing = "/dev/nonexistent-pelnora";
    // The message for a missing path is exactly the program name, the path and the system text for
    // ENOENT.
    Result r = RunProgram(kCli, {"--port", missing, "query"}, m_scratch);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pelnora-cli: " + missing + ": " + RussianSystemText(ENOENT) + "\n");

    // Not a terminal: said so, with the system's text.
    std::ofstream(File("plain")) << "x";
    // --port after the command works as it does before it.
    r = RunProgram(kCli, {"query", "--port", File("plain")}, m_scratch);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pelnora-cli: " + File("plain") +
                         ": Это не последовательный порт: " + RussianSystemText(ENOTTY) + "\n");

    // Another program holds the port.
    {
        // The test holds an exclusive flock on the port for the whole CLI run, since Cli waits for
        // the child; the CLI must then report EBUSY with the busy-port hint.
        const int holder = open(m_port.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        r = Cli({"query"});
        close(holder);
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("pelnora-cli: " + m_port + ": " + RussianSystemText(EBUSY)),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Порт занят другой программой"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ModemManager"), std::string::npos) << r.err;
    // Refused before a single command byte reached the device.
    EXPECT_EQ(Settled().bytesIn, 0u);
}

// No permission on the port: the dialout hint. As root the CLI runs as nobody.
TEST_F(CliTest, NoPermissionGivesTheDialoutHint) {
    struct stat before {};
    ASSERT_EQ(stat(m_port.c_str(), &before), 0);
    // Mode 0 on the pseudo-terminal; as root the open would succeed anyway, hence the unprivileged
    // run below.
    ASSERT_EQ(chmod(m_port.c_str(), 0), 0);
    std::vector<std::string> args = {"--port", m_port, "query"};
    std::string program = kCli;
    if (geteuid() == 0) {
        if (!fs::exists("/usr/bin/setpriv")) {
            // The port's mode is restored before skipping, so the fixture's simulator keeps a
            // usable device.
            chmod(m_port.c_str(), before.st_mode & 07777);
            GTEST_SKIP() << "setpriv is needed to run as a user without rights";
        }
        // nobody must reach the program and its folders, and write its captured output: a copy
        // of the program in the scratch folder, whatever folder the build is in.
        fs::permissions(m_scratch, fs::perms::all);
        const fs::path copy = fs::path(m_scratch) / "pelnora-cli";
        fs::copy_file(kCli, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        args.insert(args.begin(),
                    {"--reuid=nobody", "--regid=nogroup", "--clear-groups", copy.string()});
        program = "/usr/bin/setpriv";
    }
    const Result r = RunProgram(program, args, m_scratch);
    // Restored before any check, so the port's mode comes back whatever the expectations find; &
    // 07777 keeps only permission and special bits.
    chmod(m_port.c_str(), before.st_mode & 07777);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("pelnora-cli: " + m_port + ": " + RussianSystemText(EACCES) + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("dialout"), std::string::npos) << r.err;
}

TEST_F(CliTest, LinkFailuresAndTrace) {
    Result r = Cli({"--trace", "utc", "3", "30"});
    EXPECT_EQ(r.status, 0);
    // utc 3 30 goes out as the command byte, then hours and minutes: 30 minutes is 0x1E. Each
    // traced byte is two hex digits and a space on its own line.
    EXPECT_NE(r.err.find("> BB \r\n> 03 \r\n> 1E \r\n"), std::string::npos) << r.err;

    // An answer other than the expected confirmation makes the clear fail, and the trace shows the
    // four bytes that came back.
    Fault([](auto& f) { f.clearAnswer = std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEF}; });
    r = Cli({"clear", "--yes", "--force", "--trace"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Не удалось очистить память"), std::string::npos);
    EXPECT_NE(r.err.find("< EE EE EE EF \r\n"), std::string::npos);
}

TEST_F(CliTest, TablePrintsRowsAndMemoryFill) {
    // A copy of the fixture's tracks is edited, so m_tracks keeps the original records.
    auto tracks = m_tracks;
    tracks[2].record[6] = 0;
    tracks[2].record[7] = 0x03;
    tracks[2].record[8] = 0xE8;  // start page 1000
    tracks[2].record[10] = 0;
    tracks[2].record[11] = 100;  // 100 points: 2 pages
    tracks[0].record[9] = 0;     // zero interval: a faulty track
    m_sim.SetTracks(tracks, false);
    // Without the library: no library column.
    const Result r = Cli({"--no-library", "table"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Expected rows are built with TrackRowTexts from the edited records, so the test checks the
    // layout and separators rather than fixed dates.
    std::string expected = "№\tДата\tВремя\tПродолжительность\tИнтервал\n";
    for (uint32_t j = 0; j < tracks.size(); ++j) {
        TrackEntry entry;
        entry.record = tracks[j].record;
        const auto texts = TrackRowTexts(entry, j);
        expected +=
            texts[0] + "\t" + texts[1] + "\t" + texts[2] + "\t" + texts[3] + "\t" + texts[4] + "\n";
    }
    // The fill percentage is written with a decimal comma and six decimals.
    expected += "Заполнение памяти: 0,191000 %\n";
    EXPECT_EQ(r.out, expected);
    // Track 0's zero interval must be shown as a faulty track.
    EXPECT_NE(r.out.find("неисправный трек"), std::string::npos);
}


// Counts 0x11 bytes among the received commands: one per track asked for, as the closed-descriptor
// cases show.
std::size_t TrackRequests(const sim::SimReceived& received) {
    return static_cast<std::size_t>(
        std::count(received.commands.begin(), received.commands.end(), uint8_t{0x11}));
}

// Every whole track goes into the library; the table marks it; --new takes only the rest;
// an export from the library is the file download writes.
TEST_F(CliTest, DownloadsGoIntoTheLibraryAndNewTakesOnlyTheRest) {
    Result r = Cli({"download", "1", "--output", File("one.kml")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("В библиотеку полётов " + m_library + " сохранено треков: 1 из 1"),
              std::string::npos)
        << r.err;
    // One stored point row of 70 × 32 = 2240 bytes: track 1's points at 32 bytes each.
    EXPECT_EQ(Sqlite3(m_library, "SELECT count(*), sum(length(points)) FROM flight_points"),
              "1|" + std::to_string(70 * 32));

    r = Cli({"table", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json table = json::parse(r.out);
    ASSERT_EQ(table["tracks"].size(), 3u);
    // Only index 1 is stored, under library id 1; the other rows carry a null id.
    EXPECT_EQ(table["tracks"][0]["inLibrary"], false);
    EXPECT_TRUE(table["tracks"][0]["libraryId"].is_null());
    EXPECT_EQ(table["tracks"][1]["inLibrary"], true);
    EXPECT_EQ(table["tracks"][1]["libraryId"], 1);
    r = Cli({"table"});
    EXPECT_NE(r.out.find("Интервал\tВ библиотеке\n"), std::string::npos) << r.out;
    // In the text table the library column follows the interval, so track 1's row ends with
    // interval 2 and id 1.
    EXPECT_NE(r.out.find("\t2\t1\n"), std::string::npos) << r.out;

    // Without --output the tracks go only into the library; none is asked for twice.
    m_sim.ClearReceived();
    r = Cli({"download", "--new", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json result = json::parse(r.out);
    // --new picks the two indices not yet stored, and exactly two track requests reach the device.
    EXPECT_EQ(result["chosen"], json::parse("[0, 2]"));
    EXPECT_TRUE(result["file"].is_null());
    EXPECT_EQ(result["library"]["stored"].size(), 2u);
    EXPECT_EQ(TrackRequests(Settled()), 2u);
    // Without --output nothing new appears in scratch; one.kml is from the first download.
    EXPECT_EQ(FilesIn(m_scratch), (std::set<std::string>{"one.kml"}));
    m_sim.ClearReceived();
    r = Cli({"download", "--new"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Новых треков нет"), std::string::npos) << r.err;
    // Nothing is left to fetch: the table is still read, but no 0x11 is sent.
    EXPECT_EQ(TrackRequests(Settled()), 0u);
    // Downloaded again: stored once.
    r = Cli({"download", "--all"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Storing all three again keeps three flights, so a stored track is not added twice, and the
    // database stays consistent.
    EXPECT_EQ(Sqlite3(m_library, "PRAGMA integrity_check; SELECT count(*) FROM flights"),
              "ok\n3");

    // The same file from the library as from the device, in each format.
    fs::create_directories(m_scratch / "device");
    fs::create_directories(m_scratch / "library");
    // For each format a device download and a library export with the same offset must give
    // identical bytes; igc writes a folder of three logs, compared file by file.
    for (const std::string format : {"kml", "kml-time", "gpx", "igc"}) {
        SCOPED_TRACE(format);
        const std::string name = "flights." + format;
        r = Cli({"download", "--all", "--no-library", "--format", format, "--utc-offset", "3:00",
                 "--output", File("device/" + name)});
        ASSERT_EQ(r.status, 0) << r.err;
        r = Cli({"library", "export", "--all", "--format", format, "--utc-offset", "3:00",
                 "--output", File("library/" + name)});
        ASSERT_EQ(r.status, 0) << r.err;
        if (format == "igc") {
            std::size_t logs = 0;
            for (const auto& log : fs::directory_iterator(m_scratch / "device" / name)) {
                EXPECT_EQ(Slurp(log.path().string()),
                          Slurp((m_scratch / "library" / name / log.path().filename()).string()));
                ++logs;
            }
            EXPECT_EQ(logs, 3u);
        } else {
            EXPECT_EQ(Slurp(File("device/" + name)), Slurp(File("library/" + name)));
        }
    }
    // Ids in the order stored: 1 is track 1, then 2 and 3 are tracks 0 and 2.
    r = Cli({"library", "export", "1", "3", "--output", File("library/two.kml")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kml_test::CountOf(Slurp(File("library/two.kml")), "<LineString>"), 2u);
    // 70 + 2 points: tracks 1 and 2.
    ExpectConsumersRead(File("library/two.kml"), 70 + 2);

    // The logbook: list, note, remove.
    r = Cli({"library", "note", "2", "Термики до 1500 м"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Cli({"library", "list", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json list = json::parse(r.out);
    // The first listed flight is id 2, track 0, the earliest start; its UTC start is 09:07 minus
    // the four hours of Moscow in 2013.
    ASSERT_EQ(list["flights"].size(), 3u);
    EXPECT_EQ(list["flights"][0]["date"], "05.03.13");
    EXPECT_EQ(list["flights"][0]["time"], "09:07:00");
    EXPECT_EQ(list["flights"][0]["points"], 3);
    EXPECT_EQ(list["flights"][0]["checksumOk"], true);
    EXPECT_EQ(list["flights"][0]["startUtc"], "2013-03-05T05:07:00Z");  // Moscow: UTC+4 then
    EXPECT_EQ(list["flights"][0]["id"], 2);
    EXPECT_EQ(list["flights"][0]["note"], "Термики до 1500 м");
    r = Cli({"library", "list"});
    EXPECT_NE(r.out.find("\tТермики до 1500 м\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Полётов: 3"), std::string::npos) << r.out;
    r = Cli({"library", "remove", "2"});
    EXPECT_EQ(r.status, 1);  // not a terminal, no --yes
    r = Cli({"library", "remove", "2", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Id 2 is gone and the remaining ids keep their numbers.
    EXPECT_EQ(Sqlite3(m_library, "SELECT group_concat(id) FROM flights"), "1,3");
    // Each command on the removed id fails with the same message, and the export leaves no file.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"library", "remove", "2", "--yes"},
             {"library", "note", "2", "x"},
             {"library", "export", "2", "--output", File("x.kml")}}) {
        r = Cli(bad);
        EXPECT_EQ(r.status, 1) << bad[1];
        EXPECT_NE(r.err.find("полёта с номером 2 нет"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(File("x.kml")));
}

// Clearing reads the table first and refuses while a track is nowhere else.
TEST_F(CliTest, ClearRefusesWhileATrackIsNotInTheLibrary) {
    // Without --output this stores tracks 0 and 2 only, so track 1 exists nowhere but on the
    // device.
    Result r = Cli({"download", "0", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    m_sim.ClearReceived();
    // The refusal lists the missing track by index, date and start time and names --force, and no
    // clear is sent.
    r = Cli({"clear", "--yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("треков нет в библиотеке полётов: 1 из 3\n  1\t05.03.13\t14:07:00"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(Settled().clearCount, 0u);
    // With --no-library there is no library to consult, so all three tracks count as stored
    // nowhere.
    r = Cli({"--no-library", "clear", "--yes"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("3 из 3"), std::string::npos) << r.err;
    // --new fetches the missing track 1; with every track stored, the clear is sent once.
    r = Cli({"download", "--new"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Cli({"clear", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Settled().clearCount, 1u);
}

// A flight kept only with a wrong checksum is not safely stored: marked so, downloaded again by
// --new (a matching copy then replaces it, under the same id), and not cleared without --force.
TEST_F(CliTest, AFlightKeptWithAWrongChecksumIsNotSafelyStored) {
    // Tracks 0 and 2 get ids 1 and 2; track 1, kept despite its wrong checksum, becomes id 3 with
    // checksum_ok 0.
    Result r = Cli({"download", "0", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    Fault([](auto& f) { f.badChecksumTrack = 1; });
    r = Cli({"download", "1", "--keep-bad"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Sqlite3(m_library, "SELECT id, checksum_ok FROM flights WHERE id=3"), "3|0");

    r = Cli({"table", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json table = json::parse(r.out);
    ASSERT_EQ(table["tracks"].size(), 3u);
    EXPECT_EQ(table["tracks"][0]["libraryChecksumOk"], true);
    EXPECT_EQ(table["tracks"][1]["inLibrary"], true);
    EXPECT_EQ(table["tracks"][1]["libraryId"], 3);
    EXPECT_EQ(table["tracks"][1]["libraryChecksumOk"], false);
    r = Cli({"table"});
    EXPECT_NE(r.out.find("\t3 (контрольная сумма не совпала)\n"), std::string::npos) << r.out;

    m_sim.ClearReceived();
    r = Cli({"clear", "--yes"});
    EXPECT_EQ(r.status, 1);
    // The message counts 0 of 3 missing plus 1 stored only with a wrong checksum, and lists that
    // track with its duration 00:02:20.
    EXPECT_NE(r.err.find("треков нет в библиотеке полётов: 0 из 3, ещё 1 — там только с "
                         "несовпавшей контрольной суммой\n  1\t05.03.13\t14:07:00\t00:02:20\t"
                         "(контрольная сумма не совпала)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Settled().clearCount, 0u);

    // Still damaged on the line: asked for again, and the damaged copy is all there is.
    m_sim.ClearReceived();
    // --new asks again for the track stored only with a bad checksum; the second bad copy adds no
    // flight: still three, two of them sound.
    r = Cli({"download", "--new", "--keep-bad", "--json"});
    EXPECT_EQ(json::parse(r.out)["chosen"], json::parse("[1]")) << r.err;
    EXPECT_EQ(TrackRequests(Settled()), 1u);
    EXPECT_EQ(Sqlite3(m_library, "SELECT count(*), sum(checksum_ok) FROM flights"), "3|2");

    // Whole this time: it replaces the damaged copy, and the memory may be cleared.
    Fault([](auto&) {});
    // With the faults emptied the track arrives whole, and the sound copy replaces the damaged one
    // under id 3 instead of taking a new id.
    r = Cli({"download", "--new", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json result = json::parse(r.out);
    EXPECT_EQ(result["chosen"], json::parse("[1]"));
    EXPECT_EQ(result["library"]["stored"], json::parse(R"([{"index": 1, "id": 3}])"));
    EXPECT_EQ(Sqlite3(m_library, "SELECT count(*), sum(checksum_ok) FROM flights"), "3|3");
    r = Cli({"download", "--new"});
    EXPECT_NE(r.err.find("Новых треков нет"), std::string::npos) << r.err;
    r = Cli({"clear", "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Settled().clearCount, 1u);
}

// A library that cannot take the tracks: said, naming the file; the file is still written and
// the library file is never overwritten.
TEST_F(CliTest, LibraryProblemsNeverCostTheFile) {
    // Written as the library file for the first case: bytes that are not a database.
    const std::string noise = "not a flight library \x01\x02\x03 " + std::string(4000, 'x');
    const struct {
        const char* name;
        std::function<std::string()> make;  // the library's path
        const char* message;
        bool full = false;  // the library is sound, only full
    } cases[] = {
        {"not a database",
         [&] {
             std::ofstream(m_library, std::ios::binary) << noise;
             return m_library;
         },
         "это не файл библиотеки полётов"},
        {"a folder",
         [&] {
             fs::create_directories(m_scratch / "folder.sqlite");
             return File("folder.sqlite");
         },
         "это папка"},
        {"no room",
         [&]() -> std::string {
             // A tiny file system where the library has been made and the rest filled up.
             const fs::path mount = m_scratch.string() + "-mnt";
             fs::create_directories(mount);
             // Mounting needs privileges; when it fails the case returns an empty path and is
             // skipped.
             if (std::system(("mount -t tmpfs -o size=96k tmpfs '" + mount.string() +
                              "' 2>/dev/null")
                                 .c_str()) != 0) {
                 return "";
             }
             const std::string file = (mount / "library.sqlite").string();
             // The library is created in WAL mode before the disk fills, so the file exists but
             // cannot grow.
             Sqlite3(file, "PRAGMA journal_mode=WAL");
             // 200 KiB into a 96 KiB file system: dd stops when space runs out, leaving none free.
             std::system(("dd if=/dev/zero of='" + (mount / "filler").string() +
                          "' bs=1k count=200 2>/dev/null")
                             .c_str());
             return file;
         },
         "нет места на диске", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string library = c.make();
        if (library.empty()) {
            std::cerr << "skipped: " << c.name << " (no tmpfs)\n";
            continue;
        }
        // A folder has no contents to compare; before stays empty and the final comparison is
        // skipped.
        const std::string before = fs::is_regular_file(library) ? Slurp(library) : "";
        // With --output the file comes first: status 0, all three tracks in it, and a message
        // naming the library and its problem.
        Result r = Cli({"--library", library, "download", "--all", "--output", File("all.kml")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(library), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(kml_test::CountOf(Slurp(File("all.kml")), "<LineString>"), 3u);
        fs::remove(File("all.kml"));
        // Nowhere to keep the tracks: nothing is asked of the device.
        m_sim.ClearReceived();
        // Without --output there is nowhere to keep the tracks, so the download fails.
        r = Cli({"--library", library, "download", "--all"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A clear must not be sent while the library cannot show the tracks are stored.
        r = Cli({"--library", library, "clear", "--yes"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(Settled().clearCount, 0u);
        if (!before.empty()) {
            EXPECT_EQ(Slurp(library), before);
        }
        if (c.full) {
            // Sound once there is room again.
            fs::remove(fs::path(library).parent_path() / "filler");
            // Once the filler is gone the library must pass an integrity check, so the failed
            // writes left it consistent; the mount is removed afterwards.
            EXPECT_EQ(Sqlite3(library, "PRAGMA integrity_check"), "ok");
            std::system(("umount '" + fs::path(library).parent_path().string() + "'").c_str());
        }
    }
}

TEST_F(CliTest, DownloadWritesAFileThatConsumersRead) {
    const Result r = Cli({"download", "--all", "--output", File("Полёты.kml")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Progress counts from 1 and names the total.
    EXPECT_NE(r.err.find("Получение 1 трека из 3"), std::string::npos);
    EXPECT_NE(r.err.find("Получение 3 трека из 3"), std::string::npos);
    const std::string text = Slurp(File("Полёты.kml"));
    // The document's name element is the output file's own name, Cyrillic included.
    EXPECT_NE(text.find("<name>Полёты.kml</name>"), std::string::npos);
    EXPECT_EQ(kml_test::CountOf(text, "<LineString>"), 3u);
    ExpectConsumersRead(File("Полёты.kml"), 3 + 70 + 2);

    // Chosen indices only, in any order on the command line.
    const Result some = Cli({"download", "2", "0", "--output", File("some.kml")});
    ASSERT_EQ(some.status, 0) << some.err;
    const std::string part = Slurp(File("some.kml"));
    EXPECT_EQ(kml_test::CountOf(part, "<LineString>"), 2u);
    // Track 1 starts at 14:07:00 and was not chosen, so that time must not appear.
    EXPECT_EQ(part.find("<name>14:07:00</name>"), std::string::npos);
    ExpectConsumersRead(File("some.kml"), 3 + 2);
}

// The formats with times, each from the device to a file that xmllint and gpsbabel read back,
// with the UTC times the offset gives (device 09:07 at +3:00 is 06:07Z).
TEST_F(CliTest, DownloadInEveryFormatWithTimes) {
    const struct {
        const char* format;
        const char* file;
        const char* gpsbabelFormat;
        const char* firstTime;  // as the file writes it
        const char* perPoint;   // one per point
    } cases[] = {
        {"gpx", "f.gpx", "gpx", "<time>2013-03-05T06:07:00Z</time>", "<trkpt "},
        {"kml-time", "f.kml", "kml", "<when>2013-03-05T06:07:00Z</when>", "<when>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const Result r = Cli({"download", "--all", "--format", c.format, "--utc-offset", "3:00",
                              "-o", File(c.file)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("Смещение часов прибора от UTC: +3:00\n"), std::string::npos) << r.err;
        const std::string text = Slurp(File(c.file));
        EXPECT_NE(text.find(c.firstTime), std::string::npos);
        EXPECT_EQ(kml_test::CountOf(text, c.perPoint), 3u + 70 + 2);
        EXPECT_TRUE(kml_test::XmlWellFormed(File(c.file)));
        int status = 0;
        // -t makes gpsbabel read tracks, so the round trip counts track points.
        const std::string back =
            kml_test::Run(std::string("gpsbabel -t -i ") + c.gpsbabelFormat + " -f " +
                              kml_test::Quote(File(c.file)) + " -o gpx -F - 2>/dev/null",
                          status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(kml_test::CountOf(back, "<trkpt "), 3u + 70 + 2);
        EXPECT_NE(back.find("2013-03-05T06:07:00"), std::string::npos);
    }

    // Without --utc-offset: the computer's zone (Moscow, +4:00 in 2013), and it says so.
    Result r = Cli({"download", "0", "--format", "gpx", "-o", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("<time>2013-03-05T05:07:00Z</time>"), std::string::npos);
    EXPECT_NE(r.err.find("Смещение часов прибора от UTC: +4:00 (часовой пояс компьютера)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(kml_test::CountOf(r.out, "<trkpt "), 3u);
    // "-" means standard output, not a file of that name.
    EXPECT_FALSE(fs::exists(File("-")));
}

// IGC: one log per track in the folder (made when missing), named by the day of its first fix;
// never into a stream; an incomplete download leaves an existing folder as it was.
TEST_F(CliTest, DownloadIgcWritesAFolderOfLogs) {
    Result r = Cli(
        {"download", "--all", "--format", "igc", "--utc-offset", "3:00", "-o", File("flights")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("в папку " + File("flights")), std::string::npos) << r.err;
    // Names carry the date of the first fix and a sequence per day: two logs on 5 March, one on 6
    // March.
    const std::set<std::string> names = {"2013-03-05-XXX-000-01.IGC",
                                         "2013-03-05-XXX-000-02.IGC",
                                         "2013-03-06-XXX-000-01.IGC"};
    EXPECT_EQ(FilesIn(File("flights")), names);
    const std::string log = Slurp(File("flights") + "/2013-03-05-XXX-000-01.IGC");
    EXPECT_EQ(log.rfind("AXXX", 0), 0u);
    EXPECT_NE(log.find("\r\nHFDTEDATE:050313,01\r\n"), std::string::npos);
    // 55.75°N 37.69°E at 06:07:00 UTC, valid fix, no pressure altitude, 150 m GNSS altitude.
    EXPECT_NE(log.find("\r\nB0607005545000N03741400EA0000000150"), std::string::npos) << log;
    EXPECT_EQ(kml_test::CountOf(log, "\r\nB"), 3u);
    int status = 0;
    const std::string back = kml_test::Run(
        "gpsbabel -i igc -f " + kml_test::Quote(File("flights") + "/2013-03-05-XXX-000-02.IGC") +
            " -o gpx -F - 2>/dev/null",
        status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(kml_test::CountOf(back, "<trkpt "), 70u);

    // Standard output cannot take a folder; nothing is asked of the device.
    m_sim.ClearReceived();
    r = Cli({"download", "--all", "--format", "igc", "-o", "-"});
    EXPECT_EQ(r.status, 2);
    // An existing file where the folder should be is refused before the device is asked.
    r = Cli({"download", "--all", "--format", "igc", "-o", File("flights") + "/" + *names.begin()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("это не папка"), std::string::npos) << r.err;
    EXPECT_EQ(Settled().bytesIn, 0u);

    // Cut off in the second track: the earlier logs stay, the first track goes beside them.
    std::ofstream(File("flights") + "/" + *names.begin()) << "good";
    // 12 × 4 table bytes, the whole first track (3 × 32 + 34 = 130), then 500 bytes into the
    // second: the line is cut during track 1.
    Fault([](auto& f) { f.hangupAfterBytes = 12 * 4 + (3 * 32 + 34) + 500; });
    r = Cli(
        {"download", "--all", "--format", "igc", "--utc-offset", "3:00", "-o", File("flights")});
    // Status 3: some chosen tracks were not saved.
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(Slurp(File("flights") + "/" + *names.begin()), "good");
    EXPECT_EQ(FilesIn(File("flights")), names);
    EXPECT_EQ(FilesIn(File("flights-неполный")), std::set<std::string>{*names.begin()});
    EXPECT_NE(r.err.find(File("flights-неполный")), std::string::npos) << r.err;
}

TEST_F(CliTest, FormatAndOffsetRefusalsSendNothing) {
    // An unknown format, offsets out of range, without minutes or empty, and IGC for marks: each a
    // usage error (2), refused before the port is used and leaving no file x.
    const std::vector<std::vector<std::string>> refused = {
        {"download", "--all", "--format", "kmz", "-o", File("x")},
        {"download", "--all", "--format", "gpx", "--utc-offset", "24:00", "-o", File("x")},
        {"download", "--all", "--format", "gpx", "--utc-offset", "3", "-o", File("x")},
        {"download", "--all", "--format", "gpx", "--utc-offset", "3:60", "-o", File("x")},
        {"download", "--all", "--format", "gpx", "--utc-offset", "", "-o", File("x")},
        {"marks", "--format", "igc", "-o", File("x")},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(args[2] + " " + args[3] + " " + args[4]);
        m_sim.ClearReceived();
        const Result r = Cli(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(Settled().bytesIn, 0u);
    }
    EXPECT_TRUE(FilesIn(m_scratch).empty());
}

TEST_F(CliTest, DownloadKeepsOrDropsABadChecksum) {
    Fault([](auto& f) { f.badChecksumTrack = 1; });
    // --keep-bad keeps all three tracks; --drop-bad, and no choice at all since the question
    // cannot be asked without a terminal, leave tracks 0 and 2.
    const struct {
        std::vector<std::string> options;
        size_t tracks;
        int status;  // 3: a chosen track is not in the file
    } cases[] = {{{"--keep-bad"}, 3, 0}, {{"--drop-bad"}, 2, 3}, {{}, 2, 3}};  // not a terminal
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = File("bad" + std::to_string(n++) + ".kml");
        std::vector<std::string> args = {"download", "--all", "--output", file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = Cli(args);
        SCOPED_TRACE(c.options.empty() ? "(asked)" : c.options[0]);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(
            r.err.find("Трек 1: Ошибка при получении трека (контрольная сумма не совпадает)."),
            std::string::npos);
        const std::string text = Slurp(file);
        EXPECT_EQ(kml_test::CountOf(text, "<LineString>"), c.tracks);
        // 75 = 3 + 70 + 2 points; 5 = 3 + 2.
        ExpectConsumersRead(file, c.tracks == 3 ? 75 : 5);
    }

    // Nothing kept: failure, and the file that was there stays as it was.
    std::ofstream(File("old.kml")) << "old";
    // Only the damaged track was chosen, so nothing is saved: status 1 and the old file untouched.
    const Result none = Cli({"download", "1", "--drop-bad", "--output", File("old.kml")});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("Ошибка при получении треков"), std::string::npos);
    EXPECT_EQ(Slurp(File("old.kml")), "old");
    // No incomplete file appears for a run that saved nothing, and the runs above wrote the asked
    // names since none of them existed before.
    EXPECT_EQ(FilesIn(m_scratch),
              (std::set<std::string>{"bad0.kml", "bad1.kml", "bad2.kml", "old.kml"}));
}

TEST_F(CliTest, DownloadKeepsTracksReceivedBeforeAHangUp) {
    // The table (3 records and the end), then the first two tracks; the device hangs up.
    const uint64_t bytes = 12 * 4 + (3 * 32 + 34) + (70 * 32 + 34);
    Fault([&](auto& f) { f.hangupAfterBytes = bytes; });
    std::ofstream(File("cut.kml")) << "good";
    const Result r = Cli({"download", "--all", "--output", File("cut.kml")});
    EXPECT_EQ(r.status, 3);
    // The lost line is reported as EIO on the port.
    EXPECT_NE(r.err.find(m_port + ": " + RussianSystemText(EIO)), std::string::npos) << r.err;
    // The older file stays; the two tracks go beside it, and the message names that file.
    EXPECT_EQ(Slurp(File("cut.kml")), "good");
    const std::string beside = IncompleteFileName(File("cut.kml"));
    EXPECT_EQ(beside, File("cut-неполный.kml"));
    EXPECT_NE(r.err.find(beside), std::string::npos) << r.err;
    const std::string text = Slurp(beside);
    EXPECT_EQ(kml_test::CountOf(text, "<LineString>"), 2u);
    ExpectConsumersRead(beside, 3 + 70);
}

TEST_F(CliTest, OutputDashIsStandardOutput) {
    Result r = Cli({"download", "0", "2", "-o", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("<?xml", 0), 0u);
    EXPECT_EQ(kml_test::CountOf(r.out, "<LineString>"), 2u);
    EXPECT_NE(r.err.find("Получение 2 трека из 2"), std::string::npos);  // progress on stderr
    EXPECT_EQ(r.err.find("<?xml"), std::string::npos);
    r = Cli({"marks", "--output", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("<coordinates>37.6173,55.7558</coordinates>"), std::string::npos);
    EXPECT_TRUE(FilesIn(m_scratch).empty());  // no file named "-"
    // Both on standard output cannot be.
    m_sim.ClearReceived();
    // KML and JSON cannot share standard output: a usage error before anything is sent.
    r = Cli({"download", "--all", "-o", "-", "--json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Settled().bytesIn, 0u);
}

TEST_F(CliTest, JsonDocumentsParseBack) {
    Result r = Cli({"query", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    json doc = json::parse(r.out);
    EXPECT_EQ(doc["capability"], 2);
    EXPECT_EQ(doc["answer"], "02");
    EXPECT_EQ(doc["anemometer"], true);

    r = Cli({"table", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    doc = json::parse(r.out);
    ASSERT_EQ(doc["tracks"].size(), m_tracks.size());
    for (uint32_t j = 0; j < m_tracks.size(); ++j) {
        TrackEntry entry;
        entry.record = m_tracks[j].record;
        const auto texts = TrackRowTexts(entry, j);
        const json& row = doc["tracks"][j];
        EXPECT_EQ(row["index"], j);
        EXPECT_EQ(row["date"], texts[1]);
        EXPECT_EQ(row["time"], texts[2]);
        EXPECT_EQ(row["duration"], texts[3]);
        EXPECT_EQ(row["pointCount"], entry.PointCount());
    }
    EXPECT_TRUE(doc["memoryFillPercent"].is_number());

    Fault([](auto& f) { f.badChecksumTrack = 1; });
    r = Cli({"download", "--all", "--drop-bad", "--json", "-o", File("j.kml")});
    EXPECT_EQ(r.status, 3) << r.err;
    doc = json::parse(r.out);
    EXPECT_EQ(doc["file"], File("j.kml"));
    // Track 1 is dropped for its checksum; saved and dropped split the chosen indices, and
    // notReceived is empty because the link stayed up.
    EXPECT_EQ(doc["saved"], json::array({0, 2}));
    EXPECT_EQ(doc["dropped"], json::array({1}));
    EXPECT_EQ(doc["notReceived"], json::array());
    EXPECT_EQ(doc["complete"], false);
    EXPECT_EQ(doc["incomplete"], false);  // no older file: the asked name
    EXPECT_TRUE(doc["error"].is_null());
    EXPECT_TRUE(doc["signal"].is_null());
    EXPECT_EQ(kml_test::CountOf(Slurp(File("j.kml")), "<LineString>"), 2u);
}

// --json prints one document whatever ends the command: a failure before the first track (or
// the answer) fills error and leaves the rest empty.
TEST_F(CliTest, JsonIsOneDocumentAlsoWhenTheCommandFails) {
    const struct {
        std::function<void(sim::SimFaults&)> fault;
        std::vector<std::string> args;
        int status;
        std::string error;
    } cases[] = {
        {{}, {"--port", "/dev/nonexistent-pelnora", "table", "--json"}, 1, "nonexistent-pelnora"},
        {{}, {"--port", "/dev/nonexistent-pelnora", "query", "--json"}, 1, "nonexistent-pelnora"},
        {[](auto& f) { f.silentCommands = {0x33}; }, {"query", "--json"}, 1, "Прибор не отвечает"},
        {[](auto& f) { f.silentCommands = {0xDD}; },
         {"download", "--all", "--json", "-o", File("s.kml")},
         1,
         "Прибор не отвечает"},
        {{},
         {"download", "--all", "--json", "-o", "/nonexistent-pelnora/x.kml"},
         1,
         "/nonexistent-pelnora/x.kml"},
        {[](auto& f) { f.endlessTable = true; }, {"table", "--json"}, 1, ""},
        {{}, {"download", "--all", "--json", "-o", "-"}, 2, "--json"},
        {{}, {"download", "--all", "--json", "--format", "kmz", "-o", File("k")}, 2, "kmz"},
        {{}, {"--baud", "7", "table", "--json"}, 2, "--baud"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        sim::SimFaults faults;
        // A case without a fault function still sets default faults, clearing those of the case
        // before.
        if (c.fault) {
            c.fault(faults);
        }
        m_sim.SetFaults(faults);
        std::vector<std::string> args = c.args;
        // Cases naming their own port keep it; the others get the simulator's.
        if (args[0] != "--port") {
            args.insert(args.begin(), {"--port", m_port});
        }
        const Result r = RunProgram(kCli, args, m_scratch);
        EXPECT_EQ(r.status, c.status) << r.err;
        json doc;
        ASSERT_NO_THROW(doc = json::parse(r.out)) << r.out;
        ASSERT_TRUE(doc["error"].is_string()) << r.out;
        EXPECT_NE(doc["error"].get<std::string>().find(c.error), std::string::npos) << r.out;
        // Download documents carry the file fields, which must show nothing saved.
        if (doc.contains("file")) {
            EXPECT_TRUE(doc["file"].is_null());
            EXPECT_EQ(doc["saved"], json::array());
            EXPECT_EQ(doc["complete"], false);
        }
    }
    EXPECT_FALSE(fs::exists(File("s.kml")));
}

// What goes to standard output must arrive: a full device is a failure with a message.
TEST_F(CliTest, FailedWritesToStandardOutputAreFailures) {
    const std::vector<std::vector<std::string>> commands = {
        {"table"},
        {"table", "--json"},
        {"query"},
        {"query", "--json"},
        {"download", "--all", "--json", "-o", File("full.kml")},
        {"download", "--all", "-o", "-"},
        {"marks", "-o", "-"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0] + " " + command.back());
        // sh runs the CLI with standard output on /dev/full, where every write fails with ENOSPC;
        // $0 is the CLI path and "$@" the remaining arguments.
        std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" >/dev/full", kCli, "--port",
                                         m_port};
        args.insert(args.end(), command.begin(), command.end());
        const Result r = RunProgram("/bin/sh", args, m_scratch);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(RussianSystemText(ENOSPC)), std::string::npos) << r.err;
    }
}

TEST_F(CliTest, OptionsBeforeOrAfterTheCommandAndTheSpeedList) {
    // The global options after the command, the command's own in any order.
    Result r = RunProgram(kCli, {"query", "--baud", "9600", "--port", m_port}, m_scratch);
    EXPECT_EQ(r.status, 0) << r.err;
    r = RunProgram(kCli, {"download", "--output", File("a.kml"), "--port", m_port, "0", "--trace"},
                   m_scratch);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("> 11 \r\n"), std::string::npos);
    m_sim.ClearReceived();
    // Not in the list, zero, not a number, a fraction and empty: each refused with the full list
    // of 15 speeds.
    for (const char* baud : {"1000", "0", "x", "115200.5", ""}) {
        SCOPED_TRACE(baud);
        r = Cli({"--baud", baud, "query"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, "
                             "57600, 115200, 128000, 256000"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_EQ(Settled().bytesIn, 0u);
}

// Waits until file holds text; false after ms.
bool WaitForText(const fs::path& file, const std::string& text, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        // Rereads the whole file on each pass, every 10 ms.
        if (Slurp(file.string()).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A paced download stopped by a signal during track k: that track arrives whole and is in the
// file with the ones before it, nothing else is left in the folder, and the status tells the
// signal.
TEST(CliSignals, StopTheDownloadAndKeepWholeTracks) {
    setenv("TZ", "Europe/Moscow", 1);
    BuildDeviceCharTable();
    const fs::path scratch =
        fs::temp_directory_path() / ("pelnora-cli-signals-" + std::to_string(getpid()));
    const struct {
        int signal;
        // 1-based, matching the progress text the test waits for.
        std::size_t track;  // 1-based track during which it comes
    } cases[] = {{SIGINT, 1}, {SIGTERM, 2}, {SIGHUP, 3}, {SIGINT, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE("signal " + std::to_string(c.signal) + " in track " + std::to_string(c.track));
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        sim::DeviceSimulator device;
        // 30 points (994 bytes) at 19200 baud: half a second per track.
        device.SetTracks({Track(5, 9, 30), Track(5, 10, 30), Track(5, 11, 30), Track(5, 12, 30)});
        sim::SimFaults paced;
        // At RATE/10 bytes per second, 19200 baud gives 1920 bytes/s, so a 994-byte track (30 × 32
        // + 34) takes about 0.52 s.
        paced.pacingBaud = 19200;
        device.SetFaults(paced);
        const std::string port = device.Start();
        const std::string out = (scratch / "out.kml").string();
        const pid_t pid =
            StartProgram(kCli, {"--port", port, "download", "--all", "--json", "-o", out}, scratch);
        ASSERT_TRUE(WaitForText(scratch / "stderr",
                                "Получение " + std::to_string(c.track) + " трека из 4", 20000));
        // 150 ms into the track, well inside its half second, so the signal lands mid-transfer.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        kill(pid, c.signal);
        const Result r = Finish(pid, scratch);
        // The exit status is 128 plus the signal number, the shells' convention for a signal.
        EXPECT_EQ(r.status, 128 + c.signal) << r.err;
        const json doc = json::parse(r.out);
        EXPECT_EQ(doc["signal"], c.signal);
        EXPECT_EQ(doc["stopped"], true);
        // The track under way arrives whole and is kept with every one before it; no further
        // track is asked for (the next may have started on a busy machine).
        EXPECT_NE(r.err.find("pelnora-cli: трек дополучается, повторный сигнал — выход сразу"),
                  std::string::npos)
            << r.err;
        const std::size_t saved = doc["saved"].size();
        EXPECT_GE(saved, c.track);
        EXPECT_LE(saved, std::min<std::size_t>(c.track + 1, 4));
        // Every track is either saved or listed as not received.
        EXPECT_EQ(saved + doc["notReceived"].size(), 4u);
        // Nothing but out.kml in scratch: no temporary file is left.
        EXPECT_EQ(FilesIn(scratch), std::set<std::string>{"out.kml"});
        EXPECT_EQ(kml_test::CountOf(Slurp(out), "<LineString>"), saved);
        EXPECT_TRUE(kml_test::XmlWellFormed(out));
    }

    // A second signal ends at once: no orderly end, no file and no temporary file left.
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    sim::DeviceSimulator device;
    // A 300-point track (9634 bytes, about 5 s at 1920 bytes/s) leaves time for both signals to
    // arrive while it is under way.
    device.SetTracks({Track(5, 9, 30), Track(5, 10, 300)});
    sim::SimFaults paced;
    paced.pacingBaud = 19200;
    device.SetFaults(paced);
    const std::string port = device.Start();
    // The relative out.kml lands in scratch because StartProgram changes into it first.
    const pid_t pid = StartProgram(
        kCli, {"--port", port, "download", "--all", "--json", "-o", "out.kml"}, scratch);
    ASSERT_TRUE(WaitForText(scratch / "stderr", "Получение 2 трека из 2", 20000));
    // Two different signals, so that the second is not merged into the first while pending;
    // the status is the first one's.
    kill(pid, SIGINT);
    kill(pid, SIGTERM);
    const Result r = Finish(pid, scratch);
    EXPECT_TRUE(r.status == 128 + SIGINT || r.status == 128 + SIGTERM) << r.status;
    EXPECT_EQ(r.out, "");
    // Nothing at all in scratch: neither out.kml nor a temporary file.
    EXPECT_TRUE(FilesIn(scratch).empty());
    fs::remove_all(scratch);
}

// The device hangs up after every byte of every answer of a download, with an older good file
// in place: that file survives each run, whatever came goes beside it whole, and nothing else
// is left behind.
TEST(CliFaultSweep, HangUpAfterEveryByteKeepsTheGoodFile) {
    setenv("TZ", "Europe/Moscow", 1);
    BuildDeviceCharTable();
    const fs::path scratch =
        fs::temp_directory_path() / ("pelnora-cli-sweep-" + std::to_string(getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const std::vector<sim::SimTrack> tracks = {Track(5, 9, 3), Track(5, 14, 5), Track(6, 8, 2)};
    // The table (three records and the end), then each track's records, end and checksum.
    const uint64_t total = 4 * 12 + (3 * 32 + 34) + (5 * 32 + 34) + (2 * 32 + 34);
    const std::string good = (scratch / "good.kml").string();
    const std::string beside = IncompleteFileName(good);
    const std::string goodText = "<kml>an older good file</kml>";
    // n equal to total runs without a fault and must succeed completely, which ends the loop.
    for (uint64_t n = 0; n <= total; ++n) {
        SCOPED_TRACE("hang-up after " + std::to_string(n) + " bytes");
        // The good file is rewritten and the beside file removed on each pass, so every position
        // starts from the same state.
        std::ofstream(good, std::ios::trunc) << goodText;
        fs::remove(beside);
        // A fresh simulator per pass, so no state from the previous hang-up carries over.
        sim::DeviceSimulator device;
        device.SetTracks(tracks);
        if (n < total) {
            sim::SimFaults faults;
            faults.hangupAfterBytes = n;
            device.SetFaults(faults);
        }
        const std::string port = device.Start();
        const Result r =
            RunProgram(kCli, {"--port", port, "download", "--all", "--json", "-o", good}, scratch);
        const std::set<std::string> files = FilesIn(scratch);
        if (n == total) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(kml_test::CountOf(Slurp(good), "<LineString>"), 3u);
            EXPECT_EQ(files, std::set<std::string>{"good.kml"});
            break;
        }
        EXPECT_EQ(Slurp(good), goodText);
        if (r.out.empty()) {  // the table did not come: nothing asked, nothing written
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(files, std::set<std::string>{"good.kml"});
            continue;
        }
        const json doc = json::parse(r.out);
        const std::size_t saved = doc["saved"].size();
        // Status 1 when nothing was saved and 3 when part was; the error is filled either way.
        EXPECT_EQ(r.status, saved == 0 ? 1 : 3) << r.err;
        EXPECT_FALSE(doc["error"].is_null());
        if (saved == 0) {
            EXPECT_EQ(files, std::set<std::string>{"good.kml"});
        } else {
            EXPECT_EQ(files, (std::set<std::string>{"good.kml", fs::path(beside).filename()}));
            EXPECT_EQ(doc["file"], beside);
            EXPECT_EQ(kml_test::CountOf(Slurp(beside), "<LineString>"), saved);
        }
        if (::testing::Test::HasFailure()) {
            break;  // one position tells the fault
        }
    }
    fs::remove_all(scratch);
}

TEST_F(CliTest, DownloadRefusesAnIndexBeyondTheTable) {
    // Indices are 0-based, so 3 lies past the three tracks; the refusal comes after the table is
    // read.
    const Result r = Cli({"download", "0", "3", "--output", File("t.kml")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("3"), std::string::npos);
    EXPECT_EQ(Settled().commands, Bytes{0xDD});  // the table only, no track asked
    EXPECT_FALSE(fs::exists(File("t.kml")));
}

TEST_F(CliTest, MarksWriteAFileOrNothing) {
    Result r = Cli({"marks", "--output", File("Points.kml")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Метки получены успешно"), std::string::npos);
    const std::string text = Slurp(File("Points.kml"));
    EXPECT_NE(text.find("<name>Points3</name>"), std::string::npos);
    // Coordinates are written longitude first.
    EXPECT_NE(text.find("<coordinates>37.6173,55.7558</coordinates>"), std::string::npos);
    ExpectConsumersRead(File("Points.kml"), 3);

    // No marks: success, and an existing file is left alone.
    m_sim.SetMarks({});
    std::ofstream(File("old.kml")) << "old";
    r = Cli({"marks", "--output", File("old.kml")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Slurp(File("old.kml")), "old");

    // No count byte at all: the device did not answer.
    Fault([](auto& f) { f.silentCommands = {0x55}; });
    // With 0x55 silenced the marks request gets no answer, and no file is created.
    r = Cli({"marks", "--output", File("none.kml")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Прибор не отвечает"), std::string::npos);
    EXPECT_FALSE(fs::exists(File("none.kml")));
}

TEST_F(CliTest, MarksAsGpxWaypoints) {
    const Result r = Cli({"marks", "--format", "gpx", "--output", File("Points.gpx")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = Slurp(File("Points.gpx"));
    EXPECT_NE(text.find("<name>Points3</name>"), std::string::npos) << text;
    // GPX waypoints carry latitude and longitude with seven decimals.
    EXPECT_NE(text.find("lat=\"55.7558000\" lon=\"37.6173000\""), std::string::npos) << text;
    EXPECT_TRUE(kml_test::XmlWellFormed(File("Points.gpx")));
    int status = 0;
    const std::string back = kml_test::Run(
        "gpsbabel -i gpx -f " + kml_test::Quote(File("Points.gpx")) + " -o gpx -F - 2>/dev/null",
        status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(kml_test::CountOf(back, "<wpt "), 3u);
}

TEST_F(CliTest, MarksThatCameInPartGoBesideAnOlderFile) {
    // Only 1 of the 3 announced marks is sent.
    Fault([](auto& f) { f.marksSent = 1; });
    std::ofstream(File("m.kml")) << "old";
    const Result r = Cli({"marks", "--output", File("m.kml")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(MarksIncompleteText(1, 3)), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(File("m.kml")), "old");
    const std::string beside = IncompleteFileName(File("m.kml"));
    EXPECT_NE(r.err.find(beside), std::string::npos) << r.err;
    EXPECT_EQ(kml_test::CountOf(Slurp(beside), "<Placemark>"), 1u);
    ExpectConsumersRead(beside, 1);
}

// Marks that came whole before the device hung up are kept, beside the older file.
TEST_F(CliTest, MarksThatCameBeforeAHangUpGoBesideTheFile) {
    Fault([](auto& f) { f.hangupAfterBytes = 1 + 8 + 3; });  // count, one mark, part of one
    std::ofstream(File("m.kml")) << "old";
    const Result r = Cli({"marks", "--output", File("m.kml")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(RussianSystemText(EIO)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(MarksIncompleteText(1, 3)), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(File("m.kml")), "old");
    const std::string beside = IncompleteFileName(File("m.kml"));
    EXPECT_NE(r.err.find(beside), std::string::npos) << r.err;
    ExpectConsumersRead(beside, 1);
}

// A download without every chosen track (a dropped damaged one: no link error) goes beside
// the file asked for, and the next such download beside both: nothing earlier is replaced.
// For IGC a file in the way of the folder beside is stepped over too.
TEST_F(CliTest, IncompleteDownloadsNeverReplaceEachOther) {
    Fault([](auto& f) { f.badChecksumTrack = 1; });
    std::ofstream(File("t.kml")) << "good";
    // Each run leaves t.kml alone and takes the next free incomplete name: first -неполный, then
    // -неполный-2.
    for (const char* name : {"t-неполный.kml", "t-неполный-2.kml"}) {
        SCOPED_TRACE(name);
        const Result r = Cli({"download", "--all", "--drop-bad", "-o", File("t.kml")});
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find(File(name)), std::string::npos) << r.err;
        EXPECT_EQ(kml_test::CountOf(Slurp(File(name)), "<LineString>"), 2u);
    }
    EXPECT_EQ(Slurp(File("t.kml")), "good");

    fs::create_directory(File("logs"));
    std::ofstream(File("logs/keep.igc")) << "good";
    // A plain file holds the first incomplete name for the folder, so the logs go to -неполный-2:
    // two logs, tracks 0 and 2.
    std::ofstream(File("logs-неполный")) << "a file, not a folder";
    const Result r = Cli({"download", "--all", "--drop-bad", "--format", "igc", "--utc-offset",
                          "3:00", "-o", File("logs")});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(FilesIn(File("logs")), std::set<std::string>{"keep.igc"});
    EXPECT_EQ(Slurp(File("logs-неполный")), "a file, not a folder");
    EXPECT_EQ(FilesIn(File("logs-неполный-2")).size(), 2u);
    EXPECT_NE(r.err.find(File("logs-неполный-2")), std::string::npos) << r.err;
}

// Outside text in a message (a route file's names, a path) never reaches the terminal raw.
TEST_F(CliTest, MessagesShowControlCharactersEscaped) {
    // A placemark name carrying an ESC sequence and BEL, with a nan coordinate that makes the
    // route file fail.
    std::ofstream(File("esc.kml"))
        << "<kml><Document><Placemark><name>\x1b]0;owned\x07</name><Point><coordinates>nan,1"
           "</coordinates></Point></Placemark></Document></kml>";
    const std::vector<std::vector<std::string>> commands = {
        {"route", File("esc.kml")},
        {"route", File("no\x1b[2Jsuch.kml")},
        {"download", "--all", "-o", "/nonexistent-pelnora/\x1b[2J.kml"},
        {"marks", "-o", "/nonexistent-pelnora/\x07.kml"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        const Result r = Cli(command);
        EXPECT_EQ(r.status, 1);
        // No raw ESC or BEL reached standard error, and at least one \x escape shows the text was
        // rewritten.
        EXPECT_EQ(r.err.find_first_of("\x1b\x07"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\\x"), std::string::npos) << r.err;
    }
}

TEST_F(CliTest, RouteWithoutPointsNeedsForceAndSameNamesWarn) {
    std::ofstream(File("empty.kml")) << "<kml><Document><name>x</name></Document></kml>";
    Result r = Cli({"route", File("empty.kml")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(Settled().bytesIn, 0u);
    r = Cli({"route", "--force", File("empty.kml")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Маршрут передан успешно"), std::string::npos);

    std::ofstream(File("same.kml"))
        << "<kml><Document>"
           "<Placemark><name>Москва-1</name><Point><coordinates>37.6,55.7</coordinates></Point>"
           "</Placemark>"
           "<Placemark><name>Москва-2</name><Point><coordinates>37.7,55.8</coordinates></Point>"
           "</Placemark></Document></kml>";
    ASSERT_TRUE(m_sim.WaitForRoute(1, 3000));
    EXPECT_EQ(m_sim.Route(), Bytes{0x00});  // the device's route emptied, as asked
    m_sim.ClearReceived();
    r = Cli({"route", File("same.kml")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Device names keep four letters, as the dry-run tables below show, so Москва-1 and Москва-2
    // arrive alike; the warning names the second.
    EXPECT_NE(r.err.find("pelnora-cli: предупреждение: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Москва-2"), std::string::npos) << r.err;
    ASSERT_TRUE(m_sim.WaitForRoute(1, 3000));
    // One leading byte and 12 bytes per point (8 of position, 4 of name): 1 + 2 × 12 = 25.
    EXPECT_EQ(m_sim.Route().size(), 1 + 2 * 12u);
}

TEST_F(CliTest, RouteUploadsTheSampleAndRefusesBadFiles) {
    const Result r =
        Cli({"route", std::string(PELNORA_TEST_DATA) + "/../../examples/moscow-route.kml"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Маршрут передан успешно"), std::string::npos);
    ASSERT_TRUE(m_sim.WaitForRoute(1, 3000));
    const Bytes route = m_sim.Route();
    // Twelve points: 1 + 12 × 12 = 145 bytes.
    ASSERT_EQ(route.size(), 1 + 12 * 12u);
    EXPECT_EQ(route[0], 0x90);
    // Кремль at 37.6175 E 55.7520 N: position, then the first four letters in device codes.
    const PackedPosition kremlin = PackPositionNearest(55.7520, 37.6175);
    EXPECT_EQ(Bytes(route.begin() + 1, route.begin() + 9), Bytes(kremlin.begin(), kremlin.end()));
    EXPECT_EQ(Bytes(route.begin() + 9, route.begin() + 13), (Bytes{0x4B, 0x70, 0x65, 0xBC}));

    std::ofstream(File("broken.kml")) << "<kml><Document><Placemark><name>A</name></Document>";
    std::string many = "<kml><Document>";
    // 256 placemarks, one more than the 255 the message names.
    for (int i = 0; i < 256; ++i) {
        many +=
            "<Placemark><name>P</name><Point><coordinates>37,55</coordinates></Point>"
            "</Placemark>";
    }
    std::ofstream(File("many.kml")) << many << "</Document></kml>";
    m_sim.ClearReceived();
    const Result broken = Cli({"route", File("broken.kml")});
    EXPECT_EQ(broken.status, 1);
    EXPECT_FALSE(broken.err.empty());
    const Result tooMany = Cli({"route", File("many.kml")});
    EXPECT_EQ(tooMany.status, 1);
    EXPECT_NE(tooMany.err.find("255"), std::string::npos) << tooMany.err;
    // Neither bad file sent a byte.
    EXPECT_EQ(Settled().bytesIn, 0u);
}

// Every format through the same command; --dry-run shows what would go and sends nothing,
// without a port; --json for both; several routes need --route, a CUP task --task.
TEST_F(CliTest, RouteFormatsDryRunAndJson) {
    const std::string data = std::string(PELNORA_TEST_DATA) + "/route/";
    // A dry run needs no port, so RunProgram is called without one.
    Result r = RunProgram(kCli, {"route", "--dry-run", data + "task.cup"}, m_scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "№\tИмя\tИмя в приборе\tШирота\tДолгота\n"
              "1\tСтарт, Ивановское\tСтар\t55.7520000\t37.6175000\n"
              "2\tКремль\tКрем\t55.7520000\t37.6175000\n"
              "3\tИстра\tИстр\t55.9150000\t36.8597000\n"
              "4\tСтарт, Ивановское\tСтар\t55.7520000\t37.6175000\n");
    // task.cup holds two tasks; without --task the first is sent and a warning says so.
    EXPECT_NE(r.err.find("предупреждение: В файле заданий: 2; передаётся задание 1"),
              std::string::npos)
        << r.err;
    r = RunProgram(kCli, {"route", "--dry-run", "--json", "--task", "2", data + "task.cup"},
                   m_scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["format"], "CUP");
    EXPECT_EQ(doc["sent"], false);
    ASSERT_EQ(doc["points"].size(), 2u);
    EXPECT_EQ(doc["points"][1]["name"], "Внуково");
    EXPECT_EQ(doc["points"][1]["deviceName"], "Внук");
    EXPECT_EQ(doc["points"][1]["deviceNameBytes"], "42BD79BA");
    EXPECT_EQ(Settled().bytesIn, 0u);

    r = RunProgram(kCli, {"route", "--dry-run", data + "routes.rte"}, m_scratch);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pelnora-cli: " + data +
                         "routes.rte: В файле несколько маршрутов (2), не выбран ни один: 1 "
                         "«Северный круг» — 2 точки, 2 «Южный» — 1 точка. Выберите маршрут: "
                         "--route N. Маршрут не передан.\n");
    r = RunProgram(kCli, {"route", "--dry-run", "--json", data + "routes.gpx"}, m_scratch);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(nlohmann::json::parse(r.out)["choices"][1]["points"], 1);
    // --route counts from 1, so 0 is a usage error.
    EXPECT_EQ(RunProgram(kCli, {"route", "--dry-run", "--route", "0", data + "routes.gpx"},
                         m_scratch)
                  .status,
              2);

    // Sent: the OziExplorer route chosen, as the device receives it.
    r = Cli({"route", "--route", "1", "--json", data + "routes.rte"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["sent"], true);
    ASSERT_TRUE(m_sim.WaitForRoute(1, 3000));
    const Bytes route = m_sim.Route();
    ASSERT_EQ(route.size(), 1 + 2 * 12u);
    // The first point of route 1, packed as the device receives it.
    const PackedPosition first = PackPositionNearest(55.9726, 37.4146);
    EXPECT_EQ(Bytes(route.begin() + 1, route.begin() + 9), Bytes(first.begin(), first.end()));
}

// A route command that fails with --json prints a route's document (the file given, nothing
// sent, error filled), never a download's.
TEST_F(CliTest, RouteJsonFailureIsARouteDocument) {
    const std::string file = std::string(PELNORA_TEST_DATA) + "/../../examples/moscow-route.kml";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string error;
    } cases[] = {
        {{"--port", "/dev/nonexistent-pelnora", "route", "--json", file}, 1, "nonexistent-pelnora"},
        {{"--port", m_port, "route", "--json", "--route", "1", "--task", "1", file}, 2, "--task"},
        {{"route", "--json", file}, 2, "--simulate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const Result r = RunProgram(kCli, c.args, m_scratch);
        EXPECT_EQ(r.status, c.status) << r.err;
        json doc;
        ASSERT_NO_THROW(doc = json::parse(r.out)) << r.out;
        ASSERT_TRUE(doc["error"].is_string()) << r.out;
        EXPECT_NE(doc["error"].get<std::string>().find(c.error), std::string::npos) << r.out;
        EXPECT_EQ(doc["file"], file);
        EXPECT_EQ(doc["sent"], false);
        EXPECT_EQ(doc["points"], json::array());
        // The route document must not carry download fields.
        EXPECT_FALSE(doc.contains("saved") || doc.contains("chosen")) << r.out;
    }
    EXPECT_EQ(Settled().bytesIn, 0u);
}

TEST(CliPrograms, HelpAndVersion) {
    const fs::path scratch =
        fs::temp_directory_path() / ("pelnora-help-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    Result r = RunProgram(kCli, {"--help"}, scratch);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Every command, the global options, the top speed, the exit-code section with the signal
    // statuses 129, 130 and 143 (128 plus the signal), and --json.
    for (const char* text : {"query", "utc", "anemometer", "interval", "clear", "table", "download",
                             "marks", "route", "--port", "--simulate", "--trace", "--baud",
                             "--version", "256000", "Коды завершения", "129, 130, 143", "--json"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
    // Each command has its own help, with its own options, before or after the global ones.
    const struct {
        std::vector<std::string> args;
        std::vector<const char*> texts;
    } commands[] = {
        {{"download", "--help"},
         {"--output", "--all", "--keep-bad", "--drop-bad", "--json", "INDEX", "-неполный"}},
        {{"--simulate", "clear", "-h"}, {"--yes"}},
        {{"route", "--help", "--trace"}, {"--force", "FILE", "--dry-run", "--route", "--task"}},
        {{"query", "--help"}, {"--json"}},
        {{"table", "--help"}, {"--json", "memoryFillPercent"}},
        {{"utc", "--help"}, {"HOURS", "MINUTES"}},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.args[0]);
        r = RunProgram(kCli, c.args, scratch);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Использование: pelnora-cli "), std::string::npos) << r.out;
        for (const char* text : c.texts) {
            EXPECT_NE(r.out.find(text), std::string::npos) << text;
        }
    }
    r = RunProgram(kCli, {"download", "--help"}, scratch);
    // --yes belongs to other commands, not to download.
    EXPECT_EQ(r.out.find("--yes"), std::string::npos);

    r = RunProgram(kCli, {"--version"}, scratch);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("pelnora-cli ") + kPelnoraVersion + "\n");
    EXPECT_EQ(RunProgram(kSim, {"--help"}, scratch).status, 0);
    EXPECT_EQ(RunProgram(kSim, {"--no-such-option"}, scratch).status, 2);
    fs::remove_all(scratch);
}

// What the bash completion offers, as words.
std::vector<std::string> Completions(const std::vector<std::string>& words) {
    const std::string script =
        std::string(PELNORA_TEST_DATA) + "/../../resources/bash-completion/pelnora-cli";
    std::string line;
    for (const auto& w : words) {
        line += " " + kml_test::Quote(w);
    }
    // Sources the completion script in a fresh bash, sets COMP_WORDS to the quoted words with
    // COMP_CWORD on the last one, runs _pelnora_cli and prints each COMPREPLY entry on its own
    // line.
    const std::string command =
        "bash -c " +
        kml_test::Quote("source " + kml_test::Quote(script) + " && COMP_WORDS=(" + line +
                        ") && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && "
                        "_pelnora_cli && printf '%s\\n' \"${COMPREPLY[@]}\"");
    int status = 0;
    const std::string out = kml_test::Run(command, status);
    EXPECT_EQ(status, 0) << command;
    std::vector<std::string> result;
    std::size_t start = 0;
    // Splits on newlines; printf with no entries still prints one empty line, so an empty offer
    // comes back as a single empty word.
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        result.push_back(out.substr(start, end - start));
    }
    return result;
}

// The completion offers every command, and for each command only options its help names.
TEST(CliPrograms, CompletionOffersWhatTheHelpNames) {
    const fs::path scratch =
        fs::temp_directory_path() / ("pelnora-completion-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    const std::string help = RunProgram(kCli, {"--help"}, scratch).out;
    const std::vector<std::string> top = Completions({"pelnora-cli", ""});
    std::size_t commands = 0;
    for (const std::string& word : top) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
        // Top-level options need only appear in the main help.
        if (word[0] == '-') {
            continue;
        }
        ++commands;
        const std::string own = RunProgram(kCli, {word, "--help"}, scratch).out;
        for (const std::string& option : Completions({"pelnora-cli", word, "--"})) {
            // An option may come from the command's own help or from the global options.
            EXPECT_TRUE(own.find(option) != std::string::npos ||
                        help.find(option) != std::string::npos)
                << word << " " << option;
        }
    }
    // Nine commands are offered at the top level.
    EXPECT_EQ(commands, 9u);
    const std::vector<std::string> speeds = Completions({"pelnora-cli", "--baud", ""});
    // The 15 speeds the --baud refusal lists.
    EXPECT_EQ(speeds.size(), 15u);
    fs::remove_all(scratch);
}

TEST(CliPrograms, SimulateRunsTheDemoInProcess) {
    const fs::path scratch =
        fs::temp_directory_path() / ("pelnora-sim-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    Result r = RunProgram(kCli, {"--simulate", "query"}, scratch);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 3), "02\n");
    r = RunProgram(kCli, {"--simulate", "table"}, scratch);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(kml_test::CountOf(r.out, "\n"), 7u + 2u);  // header, 7 flights, memory fill
    fs::remove_all(scratch);
}

// pelnora-sim as a separate process: its first line is the device path; it serves the CLI.
TEST(CliPrograms, PelnoraSimServesUntilTerminated) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        // The simulator's standard output is the pipe; its first line is the device path.
        execl(kSim.c_str(), kSim.c_str(), "--capability", "7", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The write end is closed here so the parent holds only the reading end.
    close(pipeFds[1]);
    FILE* out = fdopen(pipeFds[0], "r");
    char line[256] = {};
    // fgets blocks until the simulator flushes the path line.
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    std::string path = line;
    ASSERT_EQ(path.back(), '\n');
    path.pop_back();

    const fs::path scratch =
        fs::temp_directory_path() / ("pelnora-sim2-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    const Result query = RunProgram(kCli, {"--port", path, "query"}, scratch);
    EXPECT_EQ(query.out.substr(0, 3), "07\n");
    const Result table = RunProgram(kCli, {"--port", path, "table"}, scratch);
    EXPECT_EQ(table.status, 0);
    // Header, 7 demo flights and the memory fill: 9 lines.
    EXPECT_EQ(kml_test::CountOf(table.out, "\n"), 9u);
    fs::remove_all(scratch);

    // SIGTERM ends the serving loop, and the simulator exits with status 0.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::fclose(out);
}

}  // namespace
