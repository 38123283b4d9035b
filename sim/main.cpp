// pelnora-sim: the device simulator on a pseudo-terminal.

#include <signal.h>

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "link/DataFormats.h"
#include "link/StandardDescriptors.h"
#include "link/Version.h"
#include "sim/DeviceSimulator.h"

namespace {

// Parses the command line into a content choice and a sim::SimFaults set, starts a DeviceSimulator
// on a pseudo-terminal and prints the device path it returns, then waits until a signal arrives or
// the simulator reports a hang-up. Options that take a value go through the shared number lambda,
// which steps past the value only when it parses. A value that fails falls through the chain to
// the last branches, which look the option up in the help text to choose between "needs a value",
// "bad value" and "unknown option". Signals are blocked before the simulator starts and are
// collected synchronously by the main loop.
const char kHelp[] =
    "Usage: pelnora-sim [OPTIONS]\n"
    "Simulates the navigation device on a pseudo-terminal. Prints the device path on its\n"
    "first line, then serves until interrupted (SIGINT or SIGTERM).\n"
    "\n"
    "Contents:\n"
    "  --demo                 the demonstration scenario: 7 flights over 4 days near\n"
    "                         Moscow, 12 marks (the default)\n"
    "  --empty                no tracks and no marks\n"
    "  --big-track N          add one track of N points (65535 points: 2 MiB)\n"
    "\n"
    "Line:\n"
    "  --baud RATE            send at RATE/10 bytes per second, as the line would\n"
    "\n"
    "Faults:\n"
    "  --bad-checksum K       send a wrong checksum for track K (0-based)\n"
    "  --silence-after K      a track download stops after K records\n"
    "  --short-record K       record K of a track download has only 20 bytes\n"
    "  --short-pause MS       quiet time after the short record (default 1200)\n"
    "  --extra-record         one record beyond the track's point count\n"
    "  --marks-sent N         announce every mark but send only N of them\n"
    "  --clear-answer HEX     answer HEX (8 hex digits) to a memory clear\n"
    "  --clear-delay MS       answer a memory clear after MS milliseconds\n"
    "  --hangup-after N       hang up after N bytes of answers\n"
    "  --capability B         answer B (0-255) to the device query instead of 2\n"
    "  --silent CMD           give no answer to command CMD (hex, e.g. 33); repeatable\n"
    "  --drop-pending         a new command discards the unread rest of the last answer\n"
    "  --endless-table        the track table never ends: records without the terminator\n"
    "  --junk-after HEX       send the bytes HEX (e.g. 0102FF) after every answer\n"
    "  --byte-interval MS     send each answer byte alone, MS milliseconds apart\n"
    "  --garbage-records      table and point records arrive as random bytes\n"
    "  --help                 this text\n"
    "  --version              the version\n";

// Prints the message and a pointer to --help on standard error, then returns 2, the status main
// passes on for every command-line error.
int Usage(const std::string& message) {
    std::cerr << "pelnora-sim: " << message << "\nTry 'pelnora-sim --help'.\n";
    return 2;
}

bool ParseNumber(const char* text, unsigned long long max, unsigned long long& value, int base) {
    // A sign is refused up front because strtoull accepts "-1" and wraps it to the largest value,
    // which would then pass a check such as --hangup-after's ~0ULL limit.
    if (text == nullptr || *text == '\0' || *text == '-' || *text == '+') {
        return false;
    }
    char* end = nullptr;
    // Cleared first because strtoull sets errno only on overflow (ERANGE), so a value left over
    // from an earlier call would otherwise fail a good number.
    errno = 0;
    value = std::strtoull(text, &end, base);
    // The whole text must be consumed and fit the limit: "12x" stops at 'x' and fails, and
    // --capability 256 exceeds its max of 255.
    return errno == 0 && *end == '\0' && value <= max;
}

// An even number of hex digits, one byte per pair.
bool ParseHexBytes(const char* text, std::vector<uint8_t>& bytes) {
    const size_t length = text ? std::strlen(text) : 0;
    // Every character is checked with strspn before converting, so stoul below cannot throw; an
    // odd length such as "102" fails because it would leave half a byte.
    if (length == 0 || length % 2 != 0 || std::strspn(text, "0123456789abcdefABCDEF") != length) {
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < length; i += 2) {
        // Each pair converts on its own, so "0102FF" yields 0x01, 0x02 and 0xFF in that order.
        bytes.push_back(static_cast<uint8_t>(std::stoul(std::string(text + i, 2), nullptr, 16)));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    EnsureStandardDescriptors();
    sim::SimFaults faults;
    bool demo = true;
    std::optional<uint16_t> bigTrack;

    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Null when the option is the last word, which ParseNumber and ParseHexBytes both treat as
        // a failed value.
        const char* argument = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long long v = 0;
        // Parses the following argument and consumes it by advancing i only on success; on failure
        // i stays put, so the option falls through to the error branches at the end.
        const auto number = [&](unsigned long long max, int base = 10) {
            if (!ParseNumber(argument, max, v, base)) {
                return false;
            }
            ++i;
            return true;
        };
        if (option == "--help" || option == "-h") {
            std::cout << kHelp;
            return 0;
        } else if (option == "--version") {
            std::cout << "pelnora-sim " << kPelnoraVersion << "\n";
            return 0;
        } else if (option == "--demo") {
            demo = true;
        } else if (option == "--empty") {
            demo = false;
        } else if (option == "--extra-record") {
            faults.extraRecord = true;
        } else if (option == "--drop-pending") {
            faults.dropPendingAnswer = true;
        } else if (option == "--endless-table") {
            faults.endlessTable = true;
        } else if (option == "--garbage-records") {
            faults.garbageRecords = true;
        } else if (option == "--byte-interval" && number(600000)) {
            faults.byteIntervalMs = static_cast<uint32_t>(v);
        } else if (option == "--junk-after" && ParseHexBytes(argument, faults.junkAfterAnswer)) {
            // ParseHexBytes has already filled the junk bytes, so the value is consumed by hand
            // here.
            ++i;
        } else if (option == "--big-track" && number(65535)) {
            bigTrack = static_cast<uint16_t>(v);
        } else if (option == "--baud" && number(4000000)) {
            faults.pacingBaud = static_cast<uint32_t>(v);
        } else if (option == "--bad-checksum" && number(0xFFFFFFFF)) {
            faults.badChecksumTrack = static_cast<uint32_t>(v);
        } else if (option == "--silence-after" && number(0xFFFFFFFF)) {
            faults.silenceAfterRecords = static_cast<uint32_t>(v);
        } else if (option == "--short-record" && number(0xFFFFFFFF)) {
            faults.shortRecordAt = static_cast<uint32_t>(v);
        } else if (option == "--short-pause" && number(600000)) {
            faults.shortRecordPauseMs = static_cast<uint32_t>(v);
        } else if (option == "--marks-sent" && number(255)) {
            faults.marksSent = static_cast<uint32_t>(v);
        } else if (option == "--clear-answer" && argument && std::strlen(argument) == 8 &&
                   number(0xFFFFFFFF, 16)) {
            // The eight hex digits are split most significant byte first, so EEEEEEEF becomes EE
            // EE EE EF. The length is checked before parsing so that a short value such as "EF" is
            // refused instead of being padded with zeros.
            faults.clearAnswer =
                std::array<uint8_t, 4>{static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                       static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        } else if (option == "--clear-delay" && number(600000)) {
            faults.clearDelayMs = static_cast<uint32_t>(v);
        } else if (option == "--hangup-after" && number(~0ULL)) {
            faults.hangupAfterBytes = v;
        } else if (option == "--capability" && number(255)) {
            faults.capability = static_cast<uint8_t>(v);
        } else if (option == "--silent" && number(255, 16)) {
            // The value is read as hex, so "33" is 0x33; each use of the option adds one more
            // command to the list.
            faults.silentCommands.push_back(static_cast<uint8_t>(v));
        } else if (option.rfind("--", 0) == 0 && argument == nullptr &&
                   std::string(kHelp).find(option + " ") != std::string::npos) {
            // Reached when the option is the last word and the help text contains it followed by a
            // space, which is how every listed option appears there, so a known option that lacks
            // its value is named as such.
            return Usage("option " + option + " needs a value");
        } else if (std::string(kHelp).find(option + " ") != std::string::npos) {
            // A known option whose value did not parse, such as --capability 300 or --silent zz;
            // the value is echoed back.
            return Usage("bad value for " + option + ": " + (argument ? argument : ""));
        } else {
            // Anything absent from the help text, including a word without the -- prefix.
            return Usage("unknown option " + option);
        }
    }

    // The serving thread inherits the mask; this thread takes the signals with sigtimedwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // SIGHUP joins the set so that losing the controlling terminal also ends the loop below
    // through the same path as SIGINT and SIGTERM.
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Ignored so that a write to a peer that has gone away fails with EPIPE instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    // Built before the simulator and its content are made.
    BuildDeviceCharTable();
    sim::DeviceSimulator simulator;
    if (demo) {
        simulator.LoadDemoScenario();
    }
    if (bigTrack) {
        // The current tracks are copied out, the big one is appended after any demo tracks, and
        // the whole list is set back; with --empty it becomes the only track.
        auto tracks = simulator.Tracks();
        tracks.push_back(sim::DeviceSimulator::MakeBigTrack(*bigTrack));
        simulator.SetTracks(std::move(tracks));
    }
    // Set before Start, so the faults are in place before the device path is published.
    simulator.SetFaults(faults);
    try {
        // std::endl flushes the path at once; with standard output on a pipe the line would
        // otherwise stay buffered and a reader waiting for the first line would block.
        std::cout << simulator.Start() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "pelnora-sim: " << e.what() << "\n";
        return 1;
    }

    // 200 ms is the longest a hang-up can go unnoticed, since HungUp is only looked at between
    // waits.
    const timespec tick = {0, 200 * 1000 * 1000};
    while (!simulator.HungUp()) {
        // Returns the number of a pending signal from the set, or -1 on timeout or interruption,
        // which simply repeats the loop.
        const int sig = sigtimedwait(&signals, nullptr, &tick);
        if (sig > 0) {
            break;
        }
    }
    // Taken before Stop, so the state examined is the one that ended the loop.
    const bool hungUp = simulator.HungUp();
    simulator.Stop();
    if (hungUp) {
        std::cerr << "pelnora-sim: hung up as told\n";
    }
    // A signal and a hang-up both end with status 0; only a usage error (2) and a failed start (1)
    // differ.
    return 0;
}
