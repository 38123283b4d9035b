/*
 * Runs one command-line command against the device, its simulator or the flight library.
 * RunCommand finds the command in the kCommands table, checks its word count and the options that
 * entry needs, then builds a Cli whose Run calls the command, turns exceptions into failures,
 * closes the port, stops the simulator and, under --json, prints a failure document when the
 * command printed none. Fail and Usage write to standard error and keep the first failure text for
 * that document. PrintJson marks a document as printed, and FlushStdout keeps the first write
 * error. Conclude, called last, uses both: it prints a fallback document if still needed and turns
 * a failed standard output into a failed status.
 */
#include "cli/Commands.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/Interrupt.h"
#include "cli/Platform.h"
#include "cli/Progress.h"
#include "library/FlightLibrary.h"
#include "link/DataFormats.h"
#include "link/DeviceException.h"
#include "link/DeviceLink.h"
#include "link/EchoLog.h"
#include "link/KmlOutput.h"
#include "link/OutputFile.h"
#include "link/UserTexts.h"
#include "marks_route/Marks.h"
#include "marks_route/MarksExchange.h"
#include "marks_route/MarksGpx.h"
#include "marks_route/Route.h"
#include "marks_route/SettingsRules.h"
#include "sim/DeviceSimulator.h"
#include "tracks/TrackDownload.h"
#include "tracks/TrackFormats.h"
#include "tracks/TrackInterval.h"
#include "tracks/TrackTable.h"

namespace cli {

using nlohmann::json;

namespace {

// The first failure said, for the --json document of a command that ends without its own.
std::string g_firstFailure;
// Set by PrintJson. Run and Conclude print the fallback failure document only while this is false,
// so at most one document comes from these paths.
bool g_documentPrinted = false;

// Only the first text is kept. A command can call Fail more than once (Download does so and
// carries on), and the document names the failure that came first.
void NoteFailure(const std::string& text) {
    if (g_firstFailure.empty()) {
        g_firstFailure = text;
    }
}

}  // namespace

// Control characters in the text are escaped before it reaches the terminal. Callers return the
// result as the command's status; a call whose result is dropped only reports and notes the
// failure.
int Fail(const std::string& text) {
    NoteFailure(text);
    std::cerr << kProgram << ": " << UserText::EscapeControls(text, true) << "\n" << std::flush;
    return kExitFailed;
}

// Same as Fail, but followed by a pointer to --help and giving the usage status, for mistakes on
// the command line rather than failures of the work.
int Usage(const std::string& text) {
    NoteFailure(text);
    std::cerr << kProgram << ": " << UserText::EscapeControls(text, true)
              << "\nПодробнее: " << kProgram << " --help\n"
              << std::flush;
    return kExitUsage;
}

namespace {

// A byte-sized value on the command line: a whole number 0..255 written with digits only.
std::optional<uint8_t> ParseByte(const std::string& text) {
    // At most three digits, all decimal, so std::stoi can neither throw nor overflow. "256" passes
    // the digit test but is refused by the range check; "007" gives 7; "", "-1", "+5" and " 5" are
    // refused.
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int value = std::stoi(text);
    if (value > 255) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(value);
}

// Nine digits at most keeps the value under 10^9, inside uint32_t, so std::stoul never throws.
// There is no other upper bound: Download later compares indices with the table's length.
std::optional<uint32_t> ParseIndex(const std::string& text) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(std::stoul(text));
}

// Said when FlightLibrary::Available() reports that this build has no library.
constexpr char kNoLibraryBuilt[] = "библиотеки полётов нет в этой сборке программы";

// Takes the answer by value so trimming leaves the caller's text alone. Only trailing spaces and
// carriage returns are removed, so "yes\r" from a terminal sending CR LF counts as yes, while " y"
// does not; there is no partial or case-folded matching beyond the listed words.
bool IsYes(std::string answer) {
    while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\r')) {
        answer.pop_back();
    }
    for (const char* yes : {"y", "Y", "yes", "Yes", "YES", "д", "Д", "да", "Да", "ДА"}) {
        if (answer == yes) {
            return true;
        }
    }
    return false;
}

// Asks on the terminal; false when the answer is not yes or input ended.
bool AskYes(const std::string& question) {
    // The question goes to standard error so that standard output holds only the command's data or
    // JSON.
    std::cerr << question << " [y/n] " << std::flush;
    std::string answer;
    // Input ended (closed or end of file): a newline keeps the next message off the question's
    // line, and the answer counts as no.
    if (!std::getline(std::cin, answer)) {
        std::cerr << "\n";
        return false;
    }
    return IsYes(answer);
}

// True when the recorder logged at least one byte coming from the device. Commands use it to tell
// an empty answer, such as an empty track table, from no answer at all.
bool AnyReceived(EchoLog& log) {
    return std::any_of(log.Chunks().begin(), log.Chunks().end(),
                       [](const EchoChunk& c) { return c.received; });
}

// Thousandths of a percent as the memory bar shows them: six decimals, decimal comma.
std::string MemoryFillText(double percent) {
    // std::trunc drops, not rounds, everything past the third decimal, and %f then pads to six
    // decimals: 12.34567 becomes 12345 thousandths, 12.345, "12.345000", then "12,345000".
    char text[64];
    std::snprintf(text, sizeof text, "%f", std::trunc(percent * 1000) / 1000);
    std::string s = text;
    std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

// Flushes standard output; the error number of its first failure is kept for the message.
int g_stdoutError = 0;
// errno is cleared first so a value left by an earlier call is not taken for this flush. When the
// stream fails without setting errno, EIO stands in. Only the first failure is kept; Conclude
// reports it.
void FlushStdout() {
    errno = 0;
    std::cout.flush();
    if (!std::cout.good() && g_stdoutError == 0) {
        g_stdoutError = errno != 0 ? errno : EIO;
    }
}

// The flag is set before writing, so even a document whose write failed counts as printed and no
// second one follows.
void PrintJson(const json& document) {
    g_documentPrinted = true;
    // Outside text (a path, a device's error) may hold any byte: invalid UTF-8 is replaced.
    std::cout << document.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    FlushStdout();
}

// An empty vector gives an empty JSON array, never null, so the keys built from it always hold
// arrays.
json IndexList(const std::vector<uint32_t>& indices) {
    json list = json::array();
    for (const uint32_t index : indices) {
        list.push_back(index);
    }
    return list;
}

// The --json document of a download: where the chosen tracks went (file: null when none was
// written), the signal that ended it (0: none) and the library's part (null without one).
json DownloadDocument(const std::vector<uint32_t>& chosen, const TrackDownloadResult& result,
                      bool complete, const json& file, bool incomplete, int signal,
                      const json& library) {
    // "complete" is the session's own verdict on the tracks, while "incomplete" is the file
    // outcome's flag; a download can show both when the file was written without every track.
    return {{"file", file},
            {"incomplete", incomplete},
            {"complete", complete},
            {"chosen", IndexList(chosen)},
            {"saved", IndexList(result.saved)},
            {"dropped", IndexList(result.dropped)},
            {"notReceived", IndexList(result.notReceived)},
            {"stopped", result.stopped},
            {"signal", signal != 0 ? json(signal) : json(nullptr)},
            {"error", result.error.empty() ? json(nullptr) : json(result.error)},
            {"library", library}};
}

// The library's part of a download's document: the tracks stored under their flight ids.
json LibraryDocument(const std::string& file, const TrackDownloadResult& result,
                     const json& error) {
    // Each pair stored in result pairs a table index with the flight id the library gave it,
    // written as an object with both.
    json stored = json::array();
    for (const auto& [index, id] : result.stored) {
        stored.push_back({{"index", index}, {"id", id}});
    }
    return {{"file", file},
            {"stored", stored},
            {"notStored", IndexList(result.notStored)},
            {"error", error}};
}

// The document of a --json command that failed before its result: its fields empty, error
// filled.
json FailureDocument(const Invocation& args, const std::vector<uint32_t>& chosen, int signal) {
    // Picks the document shape by command name so a failed command still gives the same keys its
    // success would, with error holding the first failure noted (null if none was).
    const std::string& command = args.command;
    const json error = g_firstFailure.empty() ? json(nullptr) : json(g_firstFailure);
    // Shape of Query's document, all values null.
    if (command == "query") {
        return {{"answer", nullptr},
                {"capability", nullptr},
                {"anemometer", nullptr},
                {"error", error}};
    }
    // Shape of Table's document, with no rows.
    if (command == "table") {
        return {{"tracks", json::array()}, {"memoryFillPercent", nullptr}, {"error", error}};
    }
    // Shape of LibraryList's document, with no flights.
    if (command == "library list") {
        return {{"flights", json::array()}, {"error", error}};
    }
    // Shape of RouteUpload's document; the file is known from the first word even when nothing was
    // read.
    if (command == "route") {
        return {{"file", args.words.empty() ? json(nullptr) : json(args.words[0])},
                {"format", nullptr},
                {"points", json::array()},
                {"withoutPosition", json::array()},
                {"warning", nullptr},
                {"concern", nullptr},
                {"sent", false},
                {"error", error}};
    }
    // Every other command falls back to the download shape: each chosen track is listed as not
    // received and the error repeats the first failure. From Conclude, chosen is empty and no
    // signal is given.
    TrackDownloadResult none;
    none.notReceived = chosen;
    none.error = g_firstFailure;
    return DownloadDocument(chosen, none, false, nullptr, false, signal, nullptr);
}

// Declared ahead so CommandEntry can hold a pointer to a function taking Cli.
class Cli;

// One row of kCommands. minWords and maxWords bound the positional words, and the three flags are
// checked by RunCommand before a Cli is built.
struct CommandEntry {
    const char* name;
    // Filled by captureless lambdas in kCommands, which convert to this plain function pointer.
    int (*run)(Cli&);
    size_t minWords;
    size_t maxWords;
    bool output;  // needs --output
    bool json;    // takes --json
    bool device;  // talks to the device (--port or --simulate)
};

// Holds one invocation's state for a single command: Run closes the port and stops the simulator
// when the command ends, so a Cli runs one command.
class Cli {
public:
    // Only a reference is kept, so the Invocation must outlive the Cli; RunCommand's argument
    // does.
    explicit Cli(const Invocation& invocation) : m_args(invocation) {}
    int Run(const CommandEntry& entry);

    int Query();
    int Utc();
    int Anemometer();
    int Interval();
    int Clear();
    int Table();
    int Download();
    int Marks();
    int RouteUpload();
    int LibraryList();
    int LibraryExport();
    int LibraryRemove();
    int LibraryNote();

private:
    // Whether the command works with the library (not --no-library, and the build has one).
    bool LibraryWanted() const { return !m_args.noLibrary && FlightLibrary::Available(); }
    // Opens the library: true, or false with the reason in error (naming the file).
    bool OpenLibrary(std::string* error);
    // The library for a command that needs it: 0, or the status after saying why not.
    int NeedLibrary();
    // The flights given as ID words (or all): 0, or the status after saying why not.
    int ChosenFlights(std::vector<int64_t>* ids);
    // Flight id's entry in the library, when it could not be read: the library's error, or
    // that there is no such flight (and then tail).
    std::string NoFlight(int64_t id, const std::string& error, const std::string& tail = {});
    // The flight id of each row of table (none for a row not in the library), or nothing with
    // the reason in error when the library is not used or cannot be read.
    std::optional<LibraryMarks> FindInLibrary(
        const std::vector<TrackEntry>& table, std::string* error);
    // --format and --utc-offset of a command that writes tracks: 0, or the status after
    // saying what is wrong.
    int TrackFileChoice(TrackFormat* format, ClockOffset* offset);

    // Opens the port (or starts the simulator): 0, or the status after saying why not.
    int Connect();
    // A link error during the command, named by the port.
    int LinkFailure(const MCommunication::DeviceException& error);

    const Invocation& m_args;
    std::vector<uint32_t> m_chosen;  // download: the tracks chosen so far
    int m_signal = 0;                // the signal that ended the command early
    std::string m_path;              // what the link talks to
    // Opened on demand by OpenLibrary, from the command that needs it.
    FlightLibrary m_library;
    // Started only by Connect under --simulate; Run stops it whatever happened.
    sim::DeviceSimulator m_simulator;
    // Connect points m_link.m_terminal at this recorder. Being declared before m_link, it is
    // destroyed after the link that refers to it.
    EchoLogRecorder m_recorder;
    DeviceLink m_link;  // goes first: closes the port before the simulator stops
};

// With --simulate the simulator starts first and its path replaces --port. Signals are unblocked
// on both the failure and success paths, so the main thread gets them back before opening the
// port.
int Cli::Connect() {
    m_path = m_args.port;
    if (m_args.simulate) {
        // The simulator's thread never takes the signals: the main thread handles them.
        BlockSignals();
        try {
            m_simulator.LoadDemoScenario();
            m_path = m_simulator.Start();
        } catch (const std::exception& e) {
            UnblockSignals();
            return Fail(std::string("не удалось запустить имитатор прибора: ") + e.what());
        }
        UnblockSignals();
    }
    // The recorder is attached before the port opens, so every byte, the drained leftovers
    // included, is logged; AnyReceived and --trace rely on that.
    m_link.m_terminal = &m_recorder;
    try {
        m_link.m_port.Open(m_path, m_args.baud, 0, 8, 0);
    } catch (const MCommunication::LLDevException& e) {
        // The port-open error text is prefixed with the path the link was given, which is the
        // simulator's path under --simulate.
        return Fail(m_path + ": " + UserText::PortOpenFailure(e, "\n"));
    }
    m_link.m_port.SetTimeouts(1000, 1000);
    // Whatever an earlier program left on the line is read off (and logged) first.
    m_link.DrainInput();
    return kExitOk;
}

// Without a path, which means Connect did not set one, the message is the error text alone.
int Cli::LinkFailure(const MCommunication::DeviceException& error) {
    return Fail((m_path.empty() ? std::string() : m_path + ": ") +
                MCommunication::ErrorText(error));
}

// Three ways to get nothing: the library is not wanted (with the reason chosen by --no-library or
// the build), it cannot be opened, or Find fails. Otherwise the result has one entry per row of
// table.
std::optional<LibraryMarks> Cli::FindInLibrary(
    const std::vector<TrackEntry>& table, std::string* error) {
    if (!LibraryWanted()) {
        *error = m_args.noLibrary ? "библиотека полётов не используется (--no-library)"
                                  : kNoLibraryBuilt;
        return std::nullopt;
    }
    if (!OpenLibrary(error)) {
        return std::nullopt;
    }
    return m_library.Find(table, error);
}

// --library wins over the default path. An empty default means no place could be found, and that
// is reported without trying to open anything.
bool Cli::OpenLibrary(std::string* error) {
    const std::string path = m_args.library.empty() ? FlightLibrary::DefaultPath() : m_args.library;
    if (path.empty()) {
        *error =
            "Библиотека полётов: не удалось определить, где она лежит (нет HOME); "
            "укажите --library FILE";
        return false;
    }
    return m_library.Open(path, error);
}

// For a command that only works on the library, --no-library is a usage mistake, while a build
// without a library or a file that will not open is a failure.
int Cli::NeedLibrary() {
    if (m_args.noLibrary) {
        return Usage(m_args.command + ": с --no-library библиотеки нет");
    }
    if (!FlightLibrary::Available()) {
        return Fail(kNoLibraryBuilt);
    }
    std::string error;
    if (!OpenLibrary(&error)) {
        return Fail(error);
    }
    return kExitOk;
}

// LLDevException is caught before std::exception so a link error is named by the port. Whatever
// the command's result, the trace is printed, the port closed and the simulator stopped, and then
// under --json a failure document is printed if the command printed none.
int Cli::Run(const CommandEntry& entry) {
    int status = kExitOk;
    try {
        status = entry.run(*this);
    } catch (const MCommunication::LLDevException& e) {
        status = LinkFailure(e);
    } catch (const std::exception& e) {
        status = Fail(std::string("ошибка: ") + e.what());
    }
    // The trace is shown on failure too, which is when the device's bytes matter most.
    if (m_args.trace) {
        std::cerr << m_recorder.Log().Render() << std::flush;
    }
    // The link lets go of the port before the simulator behind it stops. Both happen even when
    // Connect was never called.
    m_link.m_port.Close();
    m_simulator.Stop();
    if (m_args.json && !g_documentPrinted) {
        PrintJson(FailureDocument(m_args, m_chosen, m_signal));
    }
    return status;
}

// QueryDevice returns a byte whether or not the device answered, so the recorder decides. An
// answer of 2 is taken as anemometer support; the answer is shown as two uppercase hex digits, for
// example 2 as "02".
int Cli::Query() {
    if (int status = Connect()) {
        return status;
    }
    const uint8_t answer = m_link.QueryDevice();
    if (!AnyReceived(m_recorder.Log())) {
        return Fail(m_path + ": " + UserText::kNoAnswer);
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", answer);
    const bool anemometer = answer == 2;
    if (m_args.json) {
        PrintJson({{"answer", hex}, {"capability", answer}, {"anemometer", anemometer}});
    } else {
        std::cout << hex << "\n"
                  << (anemometer ? "Прибор поддерживает анемометр." : UserText::kNoAnemometer)
                  << "\n";
    }
    return kExitOk;
}

// Both numbers must be checked and refused before Connect, so a wrong value never opens the port.
// The two words are there because the command table asks for exactly two.
int Cli::Utc() {
    // Hours are read first; a refused field stops there, as on the UTC page.
    const auto hours = ParseByte(m_args.words[0]);
    if (!hours) {
        return Fail(UserText::kEnterByte);
    }
    const auto minutes = ParseByte(m_args.words[1]);
    if (!minutes) {
        return Fail(UserText::kEnterByte);
    }
    // UtcOffsetRefusal gives a text only when the pair is refused; null lets the command go on.
    if (const char* refusal = UtcOffsetRefusal(*hours, *minutes)) {
        return Fail(refusal);
    }
    if (int status = Connect()) {
        return status;
    }
    m_link.SetUtcOffset(*hours, *minutes);
    // The confirmation goes to standard error; this command writes nothing on standard output.
    std::cerr << kUtcOffsetSent << "\n";
    return kExitOk;
}

// Same order as Utc: both bytes parsed, then the pair checked by CalibrationRefusal, and only then
// the port opened and the calibration sent.
int Cli::Anemometer() {
    const auto reference = ParseByte(m_args.words[0]);
    if (!reference) {
        return Fail(UserText::kEnterByte);
    }
    const auto onboard = ParseByte(m_args.words[1]);
    if (!onboard) {
        return Fail(UserText::kEnterByte);
    }
    if (const char* refusal = CalibrationRefusal(*reference, *onboard)) {
        return Fail(refusal);
    }
    if (int status = Connect()) {
        return status;
    }
    m_link.SendAnemometerCalibration(*reference, *onboard);
    std::cerr << kCalibrationSent << "\n";
    return kExitOk;
}

// An interval name that TrackIntervalForName does not know is a usage mistake, found before the
// port is opened.
int Cli::Interval() {
    const std::string& text = m_args.words[0];
    const auto value = TrackIntervalForName(text);
    if (!value) {
        return Usage("интервал может быть 2, 3, 4, 5, 10 или off, а не \"" + text + "\"");
    }
    if (int status = Connect()) {
        return status;
    }
    m_link.SetTrackInterval(*value);
    std::cerr << kTrackIntervalSent << "\n";
    return kExitOk;
}

// Without --yes the question below must be asked, which needs a terminal. A redirected standard
// input is refused before the device is touched.
int Cli::Clear() {
    if (!m_args.yes && !StdinIsTerminal()) {
        return Fail(
            "очистка памяти треков не подтверждена: стандартный ввод не терминал, "
            "добавьте --yes.");
    }
    if (int status = Connect()) {
        return status;
    }
    // The table first: a track that is nowhere else is not cleared without --force.
    const std::vector<TrackEntry> table = m_link.ReadTrackTable();
    // An empty table with bytes received means the device holds no tracks; no bytes at all means
    // no answer.
    if (table.empty() && !AnyReceived(m_recorder.Log())) {
        return Fail(m_path + ": " + UserText::kNoAnswer);
    }
    std::vector<uint32_t> unsaved;
    std::size_t damaged = 0;  // of those, kept only with a wrong checksum
    std::string libraryError;
    std::optional<LibraryMarks> ids;
    // A row counts as unsaved when the library could not be read (every row then), or its copy is
    // missing or not safely stored. damaged counts the unsaved rows that do have a copy. Table of
    // 5, rows 1 and 3 unsafe, only row 3 copied: unsaved is {1, 3}, damaged is 1, and the text
    // says 1 of 5 plus the damaged clause.
    if (!table.empty()) {
        ids = FindInLibrary(table, &libraryError);
        for (uint32_t j = 0; j < table.size(); ++j) {
            if (!ids || !SafelyStored((*ids)[j])) {
                unsaved.push_back(j);
                damaged += ids && (*ids)[j] ? 1 : 0;
            }
        }
    }
    if (!unsaved.empty()) {
        std::string names;
        for (const uint32_t j : unsaved) {
            const auto texts = TrackRowTexts(table[j], j);
            names += "\n  " + texts[0] + "\t" + texts[1] + "\t" + texts[2] + "\t" + texts[3];
            if (ids && (*ids)[j]) {
                names += std::string("\t(") + kDamagedCopyMark + ")";
            }
        }
        const std::string what = "треков нет в библиотеке полётов: " +
                                 std::to_string(unsaved.size() - damaged) + " из " +
                                 std::to_string(table.size()) + DamagedCopiesClause(damaged) +
                                 names;
        // The library's own error comes first, as it explains why every row is listed.
        if (!libraryError.empty()) {
            std::cerr << kProgram << ": " << libraryError << "\n";
        }
        // Without --force unsaved tracks stop the clearing; with it they are only a warning and
        // the confirmation follows.
        if (!m_args.force) {
            return Fail(what +
                        "\nПамять не очищена; получите их (download --new) или добавьте "
                        "--force.");
        }
        std::cerr << kProgram << ": предупреждение: " << what << "\n";
    }
    // Reached without --yes only when standard input is a terminal, checked at the top.
    if (!m_args.yes && !AskYes("Очистить память треков прибора?")) {
        return Fail("очистка памяти треков отменена.");
    }
    // The device refused or did not confirm; nothing in the log tells which.
    if (!m_link.ClearTrackMemory()) {
        return Fail(m_path + ": " + UserText::kClearFailed);
    }
    std::cerr << "Память треков очищена\n";
    return kExitOk;
}

// Table output goes to standard output; the notes on library trouble and an empty table go to
// standard error so they do not mix with the rows or JSON.
int Cli::Table() {
    if (int status = Connect()) {
        return status;
    }
    const auto& tracks = m_link.ReadTrackTable();
    if (tracks.empty() && !AnyReceived(m_recorder.Log())) {
        return Fail(m_path + ": " + UserText::kNoAnswer);
    }
    // The fill comes from the last row of the table; an empty table shows 0.
    const double fill = tracks.empty() ? 0.0 : MemoryFillPercent(tracks.back());
    // Which rows are in the library: none known when it cannot be read (said, not guessed).
    std::optional<LibraryMarks> ids;
    // A library that cannot be read is reported but not fatal: the table is still printed, with
    // the library columns left out of the text and null in JSON.
    if (LibraryWanted()) {
        std::string error;
        ids = FindInLibrary(tracks, &error);
        if (!ids) {
            std::cerr << kProgram << ": " << error << "\n";
        }
    }
    if (m_args.json) {
        json rows = json::array();
        for (uint32_t j = 0; j < tracks.size(); ++j) {
            const auto texts = TrackRowTexts(tracks[j], j);
            rows.push_back({{"index", j},
                            {"date", texts[1]},
                            {"time", texts[2]},
                            {"duration", texts[3]},
                            {"interval", texts[4]},
                            {"intervalSeconds", tracks[j].Interval()},
                            {"pointCount", tracks[j].PointCount()},
                            {"startPage", tracks[j].StartPage()}});
            // inLibrary is three-valued: true or false when the library was read, null when it was
            // not, so a reader can tell "not stored" from "not known".
            if (ids) {
                const auto& copy = (*ids)[j];
                rows.back()["inLibrary"] = copy.has_value();
                rows.back()["libraryId"] = copy ? json(copy->id) : json(nullptr);
                rows.back()["libraryChecksumOk"] = copy ? json(copy->checksumOk) : json(nullptr);
            } else {
                rows.back()["inLibrary"] = nullptr;
                rows.back()["libraryId"] = nullptr;
                rows.back()["libraryChecksumOk"] = nullptr;
            }
        }
        // Truncated to three decimals like MemoryFillText, but as a number with a decimal point.
        PrintJson({{"tracks", rows}, {"memoryFillPercent", std::trunc(fill * 1000) / 1000}});
    } else {
        std::cout << "№\tДата\tВремя\tПродолжительность\tИнтервал"
                  << (ids ? "\tВ библиотеке\n" : "\n");
        for (uint32_t j = 0; j < tracks.size(); ++j) {
            const auto texts = TrackRowTexts(tracks[j], j);
            std::cout << texts[0] << '\t' << texts[1] << '\t' << texts[2] << '\t' << texts[3]
                      << '\t' << texts[4];
            if (ids) {
                const auto& copy = (*ids)[j];
                // A row with no library copy shows "нет" in place of a flight id.
                std::cout << '\t' << (copy ? std::to_string(copy->id) : "нет");
                if (copy && !SafelyStored(copy)) {
                    std::cout << " (" << kDamagedCopyMark << ")";
                }
            }
            std::cout << '\n';
        }
        std::cout << "Заполнение памяти: " << MemoryFillText(fill) << " %\n";
    }
    // An empty table still exits with success; the note explains why no rows were printed.
    if (tracks.empty()) {
        std::cerr << UserText::kNoTrackTable << "\n";
    }
    return kExitOk;
}

// The download's questions and progress on the terminal.
class DownloadObserver : public TrackDownloadObserver {
public:
    // ask means the decision on a damaged track is asked on the terminal; otherwise keepBad alone
    // decides, without a question.
    DownloadObserver(ProgressReporter& progress, bool ask, bool keepBad)
        : m_progress(progress), m_ask(ask), m_keepBad(keepBad) {}

    // Each track's start and end only move the progress display on; the two numbers are not used.
    void OnTrackStarted(std::size_t, std::size_t) override { m_progress.TrackStarted(); }
    void OnTrackEnded(std::size_t, std::size_t) override { m_progress.TrackEnded(); }
    // The progress display is told to interrupt before any text is written, then the damaged track
    // is named. When asked, an ended input means the track is not kept.
    bool KeepDamagedTrack(uint32_t index) override {
        m_progress.Interrupt();
        const std::string what =
            "Трек " + std::to_string(index) + ": " + UserText::kChecksumMismatch;
        if (m_ask) {
            std::cerr << what << "\n";
            return AskYes("Сохранить трек?");
        }
        // Without asking, the message says which way keepBad decided: kept with --keep-bad,
        // dropped otherwise.
        std::cerr << what << (m_keepBad ? " Трек сохранён." : " Трек не сохранён.") << "\n";
        return m_keepBad;
    }

private:
    ProgressReporter& m_progress;
    const bool m_ask;
    const bool m_keepBad;
};

// The saved tracks of result, for the text that names the offsets their times were made with.
std::vector<TrackEntry> SavedTracks(const std::vector<TrackEntry>& table,
                                    const TrackDownloadResult& result) {
    // Only the record of each saved track is copied, not its points, because the offset text needs
    // only start and interval.
    std::vector<TrackEntry> saved;
    for (const TrackEntry* track : SelectTracks(table, result.saved)) {
        TrackEntry head;
        head.record = track->record;  // the start and interval name the offset
        saved.push_back(std::move(head));
    }
    return saved;
}

// No --format means kml. A folder-writing format cannot go to "-" as standard output. The offset
// is the computer's unless --utc-offset is given and parses.
int Cli::TrackFileChoice(TrackFormat* format, ClockOffset* offset) {
    const std::optional<TrackFormat> chosen =
        m_args.format.empty() ? TrackFormat::Kml : TrackFormatByCliName(m_args.format);
    if (!chosen) {
        return Usage(m_args.command + ": --format: \"" + m_args.format +
                     "\" — не из списка: kml, kml-time, gpx, igc");
    }
    if (TrackFormatOf(*chosen).folder && m_args.output == "-") {
        return Usage(m_args.command + ": igc пишется в папку, --output - не подходит");
    }
    *format = *chosen;
    *offset = ClockOffset::Computer();
    if (m_args.utcOffsetGiven) {
        const std::optional<ClockOffset> given = ParseUtcOffset(m_args.utcOffset);
        if (!given) {
            return Usage(m_args.command + ": --utc-offset: \"" + m_args.utcOffset +
                         "\" — нужно H:MM, часы 0-23, минуты 0-59");
        }
        *offset = *given;
    }
    return kExitOk;
}

// Order: checks of the command line, the file check without tracks, the library, the device's
// table, the choice of tracks, the file check with them, the session, then results and status.
// Each check that can fail cheaply runs before the slower steps.
int Cli::Download() {
    // Exactly one way of choosing: --all together with numbers sums to 2, nothing at all to 0, and
    // both are usage mistakes.
    if ((m_args.all ? 1 : 0) + (m_args.onlyNew ? 1 : 0) + (m_args.words.empty() ? 0 : 1) != 1) {
        return Usage("download: укажите одно из: --all, --new или номера треков");
    }
    const bool toLibrary = LibraryWanted();
    if (m_args.onlyNew && !toLibrary) {
        return Usage("download: --new сверяется с библиотекой полётов, а её нет (--no-library)");
    }
    if (m_args.output.empty() && !toLibrary) {
        return Usage("download: без библиотеки полётов нужен --output FILE");
    }
    if (m_args.keepBad && m_args.dropBad) {
        return Usage("download: --keep-bad и --drop-bad исключают друг друга");
    }
    // Both would write to standard output and mix the document with the track file.
    if (m_args.json && m_args.output == "-") {
        return Usage("download: --json и --output - оба пишут в стандартный вывод");
    }
    TrackFormat format = TrackFormat::Kml;
    ClockOffset offset;
    if (int status = TrackFileChoice(&format, &offset)) {
        return status;
    }
    // Numbers are parsed before connecting; whether they exist is known only once the table is
    // read.
    std::vector<uint32_t> chosen;
    for (const auto& word : m_args.words) {
        const auto index = ParseIndex(word);
        if (!index) {
            return Usage("download: номер трека должен быть целым числом от 0, а не \"" + word +
                         "\"");
        }
        chosen.push_back(*index);
    }
    const bool toFile = !m_args.output.empty();
    std::string error;
    // Checked first with no tracks, so a path that cannot be written fails before the device is
    // asked for anything.
    if (toFile && !CheckTrackOutput(m_args.output, {}, {}, &error, format)) {
        return Fail(error);
    }
    // The library before the device: without a file it is the only place the tracks go.
    bool libraryOpen = false;
    std::string libraryOpenError;
    // A library that will not open ends the command when it was the only place to keep tracks or
    // --new needs it; with a file as well, the tracks go to the file only.
    if (toLibrary) {
        libraryOpen = OpenLibrary(&libraryOpenError);
        if (!libraryOpen) {
            if (!toFile || m_args.onlyNew) {
                return Fail(libraryOpenError + "\nТреки не запрошены.");
            }
            std::cerr << kProgram << ": " << libraryOpenError
                      << "\nТреки будут записаны только в файл.\n";
        }
    }
    if (int status = Connect()) {
        return status;
    }
    // Signals during the download go through this object, which can set the link's cancel flag;
    // its Signal is checked after each stage.
    DownloadInterrupt interrupt(&m_link.m_cancel);
    const uint32_t count = static_cast<uint32_t>(m_link.ReadTrackTable().size());
    // A signal during the table read ends the command with 128 plus its number, so a signal
    // numbered 2 gives 130. m_signal carries it into the fallback document printed by Run.
    if (interrupt.Signal() != 0) {
        m_signal = interrupt.Signal();
        return 128 + interrupt.Signal();
    }
    // An empty table ends the download, named as either no tracks in the device or no answer.
    if (count == 0) {
        return Fail(
            m_path + ": " +
            (AnyReceived(m_recorder.Log()) ? UserText::kNoTrackTable : UserText::kNoAnswer));
    }
    if (m_args.all) {
        for (uint32_t i = 0; i < count; ++i) {
            chosen.push_back(i);
        }
    }
    // The library is open here, since an open failure with --new returned earlier. Rows not safely
    // stored are chosen, damaged copies included.
    if (m_args.onlyNew) {
        const auto ids = m_library.Find(m_link.m_tracks, &error);
        if (!ids) {
            return Fail(error + "\nТреки не запрошены.");
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (!SafelyStored((*ids)[i])) {
                chosen.push_back(i);
            }
        }
        // Nothing new is a success. The document shows a complete download of nothing, with the
        // library's empty part.
        if (chosen.empty()) {
            std::cerr << "Новых треков нет: все " << count << " уже в библиотеке полётов "
                      << m_library.Path() << "\n";
            if (m_args.json) {
                const TrackDownloadResult none;
                PrintJson(DownloadDocument({}, none, true, nullptr, false, 0,
                                           LibraryDocument(m_library.Path(), none, nullptr)));
            }
            return kExitOk;
        }
    }
    // Sorted and deduplicated, so "3 1 3" becomes {1, 3} and no track is fetched twice.
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    // Kept before the bound check so that a failure document from Run lists what was asked for.
    m_chosen = chosen;
    // chosen is not empty here and is sorted, so only its last value needs checking. With 4 tracks
    // and {1, 7}, 7 is named and the range 0 to 3 given.
    if (chosen.back() >= count) {
        return Fail("трека с номером " + std::to_string(chosen.back()) +
                    " нет: в таблице треки от 0 до " + std::to_string(count - 1) + ".");
    }
    // The file must take what the chosen tracks make before the first of them is asked for.
    if (toFile && !CheckTrackOutput(m_args.output, m_link.m_tracks, chosen, &error, format)) {
        return Fail(error);
    }

    TrackDownload session(m_link, chosen);
    // The library gets the tracks only when it opened; offset fixes the times it stores.
    if (libraryOpen) {
        session.SetLibrary(&m_library, offset);
    }
    TrackDownloadResult result;
    {
        // Progress and observer live only for the session's run, and the interrupt holds the
        // session only while it runs, so they are gone before the outcome messages are written.
        ProgressReporter progress(session);
        // Questions are asked only when neither --keep-bad nor --drop-bad decides and standard
        // input is a terminal.
        DownloadObserver observer(progress, !m_args.keepBad && !m_args.dropBad && StdinIsTerminal(),
                                  m_args.keepBad);
        interrupt.Attach(&session);
        result = session.Run(observer);
        interrupt.Attach(nullptr);
    }
    // A session error is reported but does not end the command: tracks received before it are
    // still saved and counted.
    if (!result.error.empty()) {
        Fail(m_path + ": " + result.error);
    }
    if (libraryOpen) {
        const std::string text = LibraryOutcomeText(result, m_library.Path());
        if (!text.empty()) {
            // The program's name prefixes the library's text only when it reports a library error.
            std::cerr << (result.libraryError.empty() ? "" : std::string(kProgram) + ": ") << text
                      << "\n";
        }
    }
    TrackSaveOutcome outcome;
    if (toFile) {
        // The Hold is kept for the whole save of the file.
        DownloadInterrupt::Hold hold;
        outcome = SaveDownloadedTracks(m_link.m_tracks, result, m_args.output, format, offset);
    }
    // Formats other than kml name the UTC offset their times used, and only when a track was
    // written.
    if (toFile && format != TrackFormat::Kml && outcome.tracks != 0) {
        std::cerr << UtcOffsetUsedText(SavedTracks(m_link.m_tracks, result), offset) << "\n";
    }
    // Written is reported as information; a failure gives its own error when there is one, and any
    // other result its outcome text, both as failures.
    const bool written = outcome.result == KmlWriteResult::Written;
    if (toFile) {
        const std::string text = SaveOutcomeText(outcome, m_args.output);
        if (written) {
            std::cerr << UserText::EscapeControls(text, true) << "\n";
        } else if (outcome.result == KmlWriteResult::Failed) {
            Fail(outcome.error.empty() ? text : outcome.error);
        } else {
            Fail(text);
        }
    }
    // Where each kept track went: the file, the library, or both.
    const bool keptSomewhere = toFile ? written : !result.stored.empty();
    // Without a file the library was the only destination; storing nothing there is a failure
    // noted for the document.
    if (!toFile && result.stored.empty()) {
        Fail("Ошибка при получении треков");
    }
    if (m_args.json) {
        json library = nullptr;
        // The library part appears only when it was wanted. Its error is the open error when it
        // never opened, else the session's library error or null.
        if (toLibrary) {
            library = LibraryDocument(
                m_library.Path(), result,
                libraryOpen
                    ? (result.libraryError.empty() ? json(nullptr) : json(result.libraryError))
                    : json(libraryOpenError));
        }
        PrintJson(DownloadDocument(chosen, result, result.Complete(),
                                   written ? json(outcome.path) : json(nullptr), outcome.incomplete,
                                   interrupt.Signal(), library));
    }
    // A signal decides the status before any other outcome, even after tracks were kept.
    if (interrupt.Signal() != 0) {
        return 128 + interrupt.Signal();
    }
    if (!keptSomewhere) {
        return kExitFailed;
    }
    // Without a file, a track the library could not take is a track not kept.
    const bool complete = result.Complete() && (toFile || result.notStored.empty());
    // Tracks kept but not all of them end with the incomplete status, not failure.
    return complete ? kExitOk : kExitIncomplete;
}

// The format and output path are checked before the device is opened. The marks are read in one
// call that reports whether the device answered, how many it announced and any link error.
int Cli::Marks() {
    const std::optional<MarksFormat> format =
        m_args.format.empty() ? MarksFormat::Kml : MarksFormatByCliName(m_args.format);
    if (!format) {
        return Usage("marks: --format: \"" + m_args.format + "\" — не из списка: kml, gpx");
    }
    std::string error;
    if (!CheckOutputPath(m_args.output, 0, &error)) {
        return Fail(error);
    }
    if (int status = Connect()) {
        return status;
    }
    bool answered = false;
    unsigned announced = 0;
    std::string linkError;
    const auto marks = m_link.ReadMarks(&answered, &announced, &linkError);
    if (!answered) {
        return Fail(m_path + ": " + UserText::kNoAnswer);
    }
    // Complete when at least the announced count arrived and the link reported no error.
    const bool complete = marks.size() >= announced && linkError.empty();
    const std::string what = m_path + ": " +
                             (linkError.empty() ? std::string() : linkError + "\n") +
                             MarksIncompleteText(marks.size(), announced);
    // With no marks there is nothing to write: a failure when marks were announced or the link
    // failed, otherwise success with no file.
    if (marks.empty()) {
        if (!complete) {
            return Fail(what + " Файл не записан.");
        }
        std::cerr << UserText::kMarksReceived << "\nВ приборе нет меток, файл не записан.\n";
        return kExitOk;
    }
    // Marks that came only in part never replace an older file: they go beside it.
    const std::string path = TrackOutputPath(m_args.output, complete);
    if (WriteMarks(*format, path, marks, &error) != KmlWriteResult::Written) {
        return Fail(error.empty() ? "не удалось записать файл \"" + path + "\"." : error);
    }
    // Even when written, marks that came only in part end as a failure naming the file they went
    // to.
    if (!complete) {
        return Fail(what + " Записаны в файл " + path);
    }
    std::cerr << UserText::kMarksReceived << "\nМеток записано: " << marks.size() << ", файл "
              << UserText::EscapeControls(path) << "\n";
    return kExitOk;
}

// A position as the device gets it, in degrees with seven decimals.
std::string DegreesText(double degrees) {
    // Seven decimals, so 55.5 is written "55.5000000".
    char text[32];
    std::snprintf(text, sizeof text, "%.7f", degrees);
    return text;
}

// Two uppercase hex digits per byte with no separator, so bytes 0x0A and 0xFF give "0AFF"; four
// chars hold two digits and the terminator.
std::string HexBytes(const uint8_t* bytes, std::size_t count) {
    std::string out;
    char hex[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        out += hex;
    }
    return out;
}

// Points are numbered from 1, as on the text listing. Each point carries both its file name and
// device name, the raw bytes in hex and the position decoded. Warning and concern are null when
// empty.
json RouteJson(const std::string& file, const RouteReading& reading, bool sent) {
    json points = json::array();
    for (std::size_t i = 0; i < reading.points.size(); ++i) {
        const RoutePoint& point = reading.points[i];
        const DeviceName name = DeviceNameOf(point);
        points.push_back({{"number", i + 1},
                          {"name", point.name},
                          {"deviceName", DeviceNameText(point)},
                          {"deviceNameBytes", HexBytes(name.data(), name.size())},
                          {"latitude", PositionLatitude(point.position.data())},
                          {"longitude", PositionLongitude(point.position.data())},
                          {"positionBytes", HexBytes(point.position.data(), point.position.size())}});
    }
    json without = json::array();
    for (const RouteEntry& entry : reading.withoutPosition) {
        without.push_back({{"number", entry.number}, {"name", entry.name}});
    }
    const std::string warning = reading.Warning();
    const std::string concern = reading.Concern();
    return {{"file", file},
            {"format", reading.format},
            {"points", points},
            {"withoutPosition", without},
            {"warning", warning.empty() ? json(nullptr) : json(warning)},
            {"concern", concern.empty() ? json(nullptr) : json(concern)},
            {"sent", sent}};
}

// Order: the choice options, reading the file, refusal, warning, dry run, confirmation, and only
// then the device. A refused or dry-run route never opens the port.
int Cli::RouteUpload() {
    const std::string& file = m_args.words[0];
    if (!m_args.routeChoice.empty() && !m_args.taskChoice.empty()) {
        return Usage("route: --route и --task исключают друг друга");
    }
    const std::string& choiceText =
        m_args.routeChoice.empty() ? m_args.taskChoice : m_args.routeChoice;
    RouteOptions options;
    if (!choiceText.empty()) {
        const auto choice = ParseIndex(choiceText);
        // Route and task numbers count from 1, so 0 is refused with the rest.
        if (!choice || *choice == 0) {
            return Usage("route: номер маршрута или задания — целое число от 1, а не \"" +
                         choiceText + "\"");
        }
        options.choice = *choice;
    }
    const RouteReading reading = ReadRouteFile(file, options);
    // A refused file prints its own document with the choices it offers, so Run prints no failure
    // document after it. The hint says --task for a CUP file and --route otherwise.
    if (reading.Refused()) {
        if (m_args.json) {
            json choices = json::array();
            for (const RouteChoice& choice : reading.choices) {
                choices.push_back({{"name", choice.name}, {"points", choice.points}});
            }
            PrintJson({{"file", file}, {"refusal", reading.refusal}, {"choices", choices}});
        }
        std::string text = file + ": " + reading.refusal;
        if (!reading.choices.empty()) {
            text += reading.format == "CUP" ? " Выберите задание: --task N." :
                                              " Выберите маршрут: --route N.";
        }
        return Fail(text + " Маршрут не передан.");
    }
    const std::string warning = reading.Warning();
    if (!warning.empty()) {
        std::cerr << kProgram << ": предупреждение: " << warning << "\n";
    }
    // RunCommand lets a dry run through without --port or --simulate. The concern is shown only as
    // a warning here, since nothing is sent.
    if (m_args.dryRun) {
        if (!reading.Concern().empty()) {
            std::cerr << kProgram << ": предупреждение: " << reading.Concern() << "\n";
        }
        if (m_args.json) {
            PrintJson(RouteJson(file, reading, false));
        } else {
            std::cout << "№\tИмя\tИмя в приборе\tШирота\tДолгота\n";
            for (std::size_t i = 0; i < reading.points.size(); ++i) {
                const RoutePoint& point = reading.points[i];
                std::cout << i + 1 << '\t' << point.name << '\t' << DeviceNameText(point) << '\t'
                          << DegreesText(PositionLatitude(point.position.data())) << '\t'
                          << DegreesText(PositionLongitude(point.position.data())) << '\n';
            }
        }
        std::cerr << "Маршрут не передан (--dry-run). Точек маршрута: " << reading.points.size()
                  << "\n";
        return kExitOk;
    }
    // A route that needs confirmation is sent only with --force, and then with the concern as a
    // warning.
    if (reading.NeedsConfirmation()) {
        if (!m_args.force) {
            return Fail(reading.Concern() + " Маршрут не передан; чтобы передать его всё же, " +
                        "добавьте --force.");
        }
        std::cerr << kProgram << ": предупреждение: " << reading.Concern() << "\n";
    }
    if (int status = Connect()) {
        return status;
    }
    // UploadRoute refuses only a route with more than kMaxRoutePoints points, and the message says
    // so.
    if (!m_link.UploadRoute(reading.points)) {
        return Fail("маршрут не передан: в нём больше " + std::to_string(kMaxRoutePoints) +
                    " точек.");
    }
    std::cerr << UserText::kRouteSent << "\nТочек маршрута: " << reading.points.size() << "\n";
    if (m_args.json) {
        PrintJson(RouteJson(file, reading, true));
    }
    return kExitOk;
}

// Exactly one of --all or numbers: --all with no words passes, while both or neither make all
// equal to !empty and are refused. Under --all, ids stays empty for the caller to fill.
int Cli::ChosenFlights(std::vector<int64_t>* ids) {
    if (m_args.all == !m_args.words.empty()) {
        return Usage(m_args.command + ": укажите --all или номера полётов (но не то и другое)");
    }
    for (const auto& word : m_args.words) {
        const auto id = ParseFlightId(word);
        if (!id) {
            return Usage(m_args.command + ": номер полёта должен быть целым числом от 1, а не \"" +
                         word + "\"");
        }
        ids->push_back(*id);
    }
    return kExitOk;
}

// An empty error means the load found no such flight, and the library phrases that; any other
// error is the library's own and passes through.
std::string Cli::NoFlight(int64_t id, const std::string& error, const std::string& tail) {
    return error.empty() ? m_library.ErrorText("полёта с номером " + std::to_string(id) + " нет" +
                                               tail)
                         : error;
}

// The JSON form gives each flight's data as values, with startUtc, topAltitude and topClimb null
// when the flight lacks them and the distance rounded to whole metres. The text form prints the
// column titles, one row per flight and a totals line with the summed duration.
int Cli::LibraryList() {
    if (int status = NeedLibrary()) {
        return status;
    }
    std::string error;
    const auto flights = m_library.List(&error);
    if (!flights) {
        return Fail(error);
    }
    if (m_args.json) {
        json rows = json::array();
        for (const StoredFlight& f : *flights) {
            const auto texts = FlightRowTexts(f);
            std::string startUtc;
            if (f.startUtc) {
                AppendIsoUtc(startUtc, *f.startUtc);
            }
            std::string downloaded;
            AppendIsoUtc(downloaded, f.downloadedAt);
            rows.push_back({{"id", f.id},
                            {"date", texts[1]},
                            {"time", texts[2]},
                            {"startUtc", f.startUtc ? json(startUtc) : json(nullptr)},
                            {"utcOffset", FormatUtcOffset(f.utcOffsetSeconds)},
                            {"durationSeconds", f.durationSeconds},
                            {"points", f.points},
                            {"topAltitude", f.topAltitude ? json(*f.topAltitude) : json(nullptr)},
                            {"topClimb", f.topClimb ? json(*f.topClimb) : json(nullptr)},
                            {"distanceMetres", std::round(f.distanceMetres)},
                            {"checksumOk", f.checksumOk},
                            {"downloadedAt", downloaded},
                            {"note", f.note}});
        }
        PrintJson({{"flights", rows}});
        return kExitOk;
    }
    for (std::size_t k = 0; k < kFlightColumnCount; ++k) {
        std::cout << (k == 0 ? "" : "\t") << kFlightColumnTitles[k];
    }
    std::cout << "\n";
    uint64_t seconds = 0;
    for (const StoredFlight& f : *flights) {
        const auto texts = FlightRowTexts(f);
        for (std::size_t k = 0; k < texts.size(); ++k) {
            std::cout << (k == 0 ? "" : "\t") << texts[k];
        }
        std::cout << "\n";
        seconds += f.durationSeconds;
    }
    std::cout << FlightTotalsText(flights->size(), seconds) << "\n";
    return kExitOk;
}

// The choice and format are checked before the library opens. --all takes every stored flight, and
// none at all is a failure. Every flight loads before the file check, so one missing id stops the
// command before anything is written.
int Cli::LibraryExport() {
    std::vector<int64_t> ids;
    if (int status = ChosenFlights(&ids)) {
        return status;
    }
    TrackFormat format = TrackFormat::Kml;
    ClockOffset offset;
    if (int status = TrackFileChoice(&format, &offset)) {
        return status;
    }
    if (int status = NeedLibrary()) {
        return status;
    }
    std::string error;
    if (m_args.all) {
        const auto flights = m_library.List(&error);
        if (!flights) {
            return Fail(error);
        }
        for (const StoredFlight& f : *flights) {
            ids.push_back(f.id);
        }
        if (ids.empty()) {
            return Fail(m_library.ErrorText("полётов нет, файл не записан"));
        }
    }
    // Ascending ids, duplicates dropped: "5 2 5" exports flights 2 and 5 once each.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // In the order they were stored: the order of the device's table for one download.
    std::vector<TrackEntry> tracks(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) {
        if (!m_library.Load(ids[k], &tracks[k], nullptr, &error)) {
            return Fail(NoFlight(ids[k], error));
        }
    }
    // Every loaded track is exported, so the index list is 0 to n-1 in the order loaded.
    std::vector<uint32_t> all(tracks.size());
    for (uint32_t k = 0; k < all.size(); ++k) {
        all[k] = k;
    }
    if (!CheckTrackOutput(m_args.output, tracks, all, &error, format)) {
        return Fail(error);
    }
    TrackSaveOutcome outcome;
    {
        DownloadInterrupt::Hold hold;
        outcome = SaveTracks(SelectTracks(tracks, all), tracks.size(), true, m_args.output, format,
                             offset);
    }
    // As after a download, formats other than kml name the UTC offset used when a track was
    // written.
    if (format != TrackFormat::Kml && outcome.tracks != 0) {
        std::cerr << UtcOffsetUsedText(tracks, offset) << "\n";
    }
    const std::string text = SaveOutcomeText(outcome, m_args.output);
    if (outcome.result != KmlWriteResult::Written) {
        return Fail(outcome.error.empty() ? text : outcome.error);
    }
    std::cerr << text << "\n";
    return kExitOk;
}

// Numbers must be given, so --all alone is refused here, and ChosenFlights refuses --all with
// numbers: removal never takes --all.
int Cli::LibraryRemove() {
    std::vector<int64_t> ids;
    if (m_args.words.empty()) {
        return Usage(m_args.command + ": укажите номера полётов");
    }
    if (int status = ChosenFlights(&ids)) {
        return status;
    }
    if (!m_args.yes) {
        if (!StdinIsTerminal()) {
            return Fail(
                "удаление полётов не подтверждено: стандартный ввод не терминал, "
                "добавьте --yes.");
        }
    }
    if (int status = NeedLibrary()) {
        return status;
    }
    std::string error;
    // Every id is checked to exist before anything is removed, so a wrong number removes nothing.
    for (const int64_t id : ids) {
        if (!m_library.Load(id, nullptr, nullptr, &error)) {
            return Fail(NoFlight(id, error, "; ничего не удалено"));
        }
    }
    // The question states how many flights will go; without --yes standard input is a terminal
    // here.
    if (!m_args.yes &&
        !AskYes("Удалить из библиотеки полётов: " + std::to_string(ids.size()) + "?")) {
        return Fail("удаление отменено.");
    }
    // Remove returns the number of flights removed, which is what is reported.
    const auto removed = m_library.Remove(ids, &error);
    if (!removed) {
        return Fail(error);
    }
    std::cerr << "Удалено полётов: " << *removed << "\n";
    return kExitOk;
}

// The id is parsed before the library opens; the second word is the note, passed to SetNote as
// given.
int Cli::LibraryNote() {
    const auto id = ParseFlightId(m_args.words[0]);
    if (!id) {
        return Usage(m_args.command + ": номер полёта должен быть целым числом от 1, а не \"" +
                     m_args.words[0] + "\"");
    }
    if (int status = NeedLibrary()) {
        return status;
    }
    std::string error;
    if (!m_library.SetNote(*id, m_args.words[1], &error)) {
        return Fail(NoFlight(*id, error));
    }
    std::cerr << "Заметка записана\n";
    return kExitOk;
}

// Columns: name, runner, least and most words, needs --output, takes --json, talks to the device.
// download and the library commands allow up to 65535 words.
const CommandEntry kCommands[] = {
    {"query", [](Cli& c) { return c.Query(); }, 0, 0, false, true, true},
    {"utc", [](Cli& c) { return c.Utc(); }, 2, 2, false, false, true},
    {"anemometer", [](Cli& c) { return c.Anemometer(); }, 2, 2, false, false, true},
    {"interval", [](Cli& c) { return c.Interval(); }, 1, 1, false, false, true},
    {"clear", [](Cli& c) { return c.Clear(); }, 0, 0, false, false, true},
    {"table", [](Cli& c) { return c.Table(); }, 0, 0, false, true, true},
    {"download", [](Cli& c) { return c.Download(); }, 0, 65535, false, true, true},
    {"marks", [](Cli& c) { return c.Marks(); }, 0, 0, true, false, true},
    {"route", [](Cli& c) { return c.RouteUpload(); }, 1, 1, false, true, true},
    {"library list", [](Cli& c) { return c.LibraryList(); }, 0, 0, false, true, false},
    {"library export", [](Cli& c) { return c.LibraryExport(); }, 0, 65535, true, false, false},
    {"library remove", [](Cli& c) { return c.LibraryRemove(); }, 0, 65535, false, false, false},
    {"library note", [](Cli& c) { return c.LibraryNote(); }, 2, 2, false, false, false},
};

}  // namespace

// Checks run before any Cli exists: a known name, the word count, --output when needed, and
// exactly one of --port or --simulate for device commands. A failure here leaves the fallback
// document to Conclude.
int RunCommand(const Invocation& args) {
    const CommandEntry* entry = nullptr;
    // The loop does not stop at a match, so a repeated name would take the last row; each name in
    // kCommands appears once.
    for (const auto& c : kCommands) {
        if (args.command == c.name) {
            entry = &c;
        }
    }
    if (entry == nullptr) {
        return Usage("неизвестная команда \"" + args.command + "\"");
    }
    const auto n = args.words.size();
    if (n < entry->minWords || n > entry->maxWords) {
        return Usage("неверное число аргументов команды " + args.command);
    }
    if (entry->output && args.output.empty()) {
        return Usage("команде " + args.command + " нужен --output FILE");
    }
    // A dry run of a route talks to nothing.
    const bool offline = args.command == "route" && args.dryRun;
    // Both --simulate and --port make the two sides true, and neither makes both false; either way
    // it is refused. A route dry run skips this check.
    if (entry->device && !offline && args.simulate == !args.port.empty()) {
        return Usage("укажите либо --port DEVICE, либо --simulate");
    }
    Cli cli(args);
    return cli.Run(*entry);
}

// Call last, with the status RunCommand gave. A usage failure before Cli was built gets its
// document here, without chosen tracks or a signal.
int Conclude(const Invocation& args, int status) {
    if (args.json && !g_documentPrinted) {
        PrintJson(FailureDocument(args, {}, 0));
    }
    // What went to standard output must have arrived: a full disk or a closed pipe is a failure.
    FlushStdout();
    if (g_stdoutError != 0) {
        std::cerr << kProgram << ": стандартный вывод: " << std::strerror(g_stdoutError) << "\n"
                  << std::flush;
        // A write error on standard output turns success or an incomplete result into failure;
        // usage and signal statuses stay as they were.
        if (status == kExitOk || status == kExitIncomplete) {
            status = kExitFailed;
        }
    }
    return status;
}

}  // namespace cli
