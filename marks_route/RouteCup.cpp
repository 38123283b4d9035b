// CUP waypoint files: the waypoints (name, code, country, lat, lon as DDMM.mmmN and
// DDDMM.mmmE, …; fields in double quotes may hold commas), and the tasks below the line
// "-----Related Tasks-----": each task's line names its points, "???" standing for none.
// A file with tasks gives the first task, or the chosen one; one without, its waypoints.

#include <algorithm>
#include <cctype>
#include <map>

#include "marks_route/RouteReaders.h"

using namespace route_reader;

namespace {

// SplitFields refuses a line when a comma would start field 1025, so a line holds at most 1024
// fields.
constexpr std::size_t kMaxFields = 1024;  // of one line: a task names at most a few hundred
// Kept to look the tasks' points up in; more are no file of a pilot's.
constexpr std::size_t kMaxWaypoints = 100000;
// Like kMaxWaypoints, enforced by refusing the whole file at the line that would go past it.
constexpr std::size_t kMaxTasks = 1000;

struct Line {
    std::size_t number = 0;
    std::vector<std::string> fields;
};

// Splits one line into its fields; false with the problem when it cannot be read.
bool SplitFields(std::string_view line, std::vector<std::string>& fields, std::string& problem) {
    // Quoting state: quoted while inside quotes; wasQuoted once a quoted field has closed, after
    // which characters up to the next comma are dropped.
    fields.clear();
    std::string field;
    bool quoted = false;
    bool wasQuoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && Trimmed(field).empty() && !wasQuoted) {
            field.clear();
            quoted = true;
            wasQuoted = true;
        } else if (c == ',') {
            // Quoted fields keep their spaces; unquoted fields are trimmed.
            fields.push_back(wasQuoted ? field : std::string(Trimmed(field)));
            field.clear();
            wasQuoted = false;
            if (fields.size() >= kMaxFields) {
                problem = "больше " + std::to_string(kMaxFields) + " полей";
                return false;
            }
        } else if (!wasQuoted) {
            field += c;
        }
    }
    // Each line is split alone, so a quoted field cannot run on to the next line; a quote left
    // open refuses the line.
    if (quoted) {
        problem = "не закрыты кавычки";
        return false;
    }
    // The last field is always added, so a line without commas gives one field.
    fields.push_back(wasQuoted ? field : std::string(Trimmed(field)));
    return true;
}

// "4621.379N" (two digits of degrees) or "01410.467E" (three) in degrees, signed by the
// hemisphere; the problem when the field is not of that form.
std::optional<double> CupAngle(const std::string& field, bool longitude, const char* what,
                               Entry& entry) {
    const std::size_t degreeDigits = longitude ? 3 : 2;
    const char plus = longitude ? 'E' : 'N';
    const char minus = longitude ? 'W' : 'S';
    const auto bad = [&]() -> std::optional<double> {
        entry.problem = field.empty()
                            ? std::string(": не указана ") + what
                            : std::string(": ") + what + " " + Quoted(field) + " не в виде " +
                                  (longitude ? "ГГГММ.мммE" : "ГГММ.мммN");
        return std::nullopt;
    };
    // The shortest form accepted is the degree digits, two minute digits and the hemisphere, as in
    // "4601N".
    if (field.size() < degreeDigits + 3) {
        return bad();
    }
    // The hemisphere letter is read in any case.
    const char hemisphere = static_cast<char>(std::toupper(static_cast<unsigned char>(field.back())));
    if (hemisphere != plus && hemisphere != minus) {
        return bad();
    }
    const std::string digits = field.substr(0, field.size() - 1);
    for (std::size_t i = 0; i < degreeDigits; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(digits[i]))) {
            return bad();
        }
    }
    // The minutes must start with a digit and hold only digits and dots; DecimalNumber then
    // decides what several dots mean.
    const std::string_view minutesText = std::string_view(digits).substr(degreeDigits);
    if (minutesText.empty() || !std::isdigit(static_cast<unsigned char>(minutesText.front())) ||
        minutesText.find_first_not_of("0123456789.") != std::string_view::npos) {
        return bad();
    }
    const std::optional<double> minutes = DecimalNumber(minutesText);
    if (!minutes || *minutes >= 60) {
        return bad();
    }
    // For example, "4621.379N" gives 46 + 21.379/60 = 46.35632, and "01410.467W" gives −(14 +
    // 10.467/60) = −14.17445; stoi only sees digits checked above.
    const double degrees = std::stoi(digits.substr(0, degreeDigits)) + *minutes / 60.0;
    return hemisphere == minus ? -degrees : degrees;
}

struct Waypoint {
    std::string name;
    std::string latitude;
    std::string longitude;
    std::size_t line = 0;
};

Entry ReadWaypoint(const Waypoint& waypoint) {
    Entry entry;
    entry.point.name = waypoint.name;
    entry.line = waypoint.line;
    const std::optional<double> latitude = CupAngle(waypoint.latitude, false, "широта", entry);
    const std::optional<double> longitude =
        latitude ? CupAngle(waypoint.longitude, true, "долгота", entry) : std::nullopt;
    if (latitude && longitude) {
        // SetPosition takes the longitude first; an entry with a bad field keeps no position and
        // carries its problem instead.
        SetPosition(entry, *longitude, *latitude);
    }
    return entry;
}

struct Task {
    std::string name;
    std::size_t line = 0;
    std::vector<std::string> points;  // the waypoints' names, placeholders left out
};

std::string LineProblem(std::size_t line, const std::string& problem) {
    return "Файл CUP, строка " + std::to_string(line) + ": " + problem + ".";
}

}  // namespace

namespace route_reader {

Draft ReadCupRoute(const std::string& bytes, const RouteOptions& options) {
    Draft draft;
    draft.format = "CUP";
    std::string text;
    // When PlainText gives false, the draft goes back as PlainText left it.
    if (!PlainText(bytes, draft, text)) {
        return draft;
    }

    // Column positions: from the header when there is one.
    std::size_t nameColumn = 0;
    // The default columns follow the usual order: name, code, country, lat, lon.
    std::size_t codeColumn = 1;
    std::size_t latColumn = 3;
    std::size_t lonColumn = 4;
    std::vector<Waypoint> waypoints;
    std::vector<Task> tasks;
    bool inTasks = false;
    std::vector<std::string> fields;
    std::string problem;
    TextLines lines(text);
    for (std::string_view line; lines.Next(line);) {
        const std::size_t number = lines.Number();
        // Blank lines are skipped but still counted by the line reader, so the numbers in messages
        // match the file.
        if (Trimmed(line).empty()) {
            continue;
        }
        // The section line is compared trimmed and in any case; every line after it is read as a
        // task or a task's detail.
        if (AsciiLower(std::string(Trimmed(line))) == "-----related tasks-----") {
            inTasks = true;
            continue;
        }
        // A line that cannot be split refuses the whole file, whether it is a waypoint or a task.
        if (!SplitFields(line, fields, problem)) {
            draft.refusal = LineProblem(number, problem);
            return draft;
        }
        if (inTasks) {
            // Options, observation zones and points of a task belong to the task above.
            const std::string head = AsciiLower(fields[0]);
            // These detail lines are skipped, so they never count as tasks.
            if (head == "options" || head.rfind("obszone=", 0) == 0 ||
                head.rfind("point=", 0) == 0 || head.rfind("starts=", 0) == 0) {
                continue;
            }
            if (tasks.size() == kMaxTasks) {
                draft.refusal = LineProblem(number, "больше " + std::to_string(kMaxTasks) + " заданий");
                return draft;
            }
            Task task;
            task.name = fields[0];
            task.line = number;
            for (std::size_t i = 1; i < fields.size(); ++i) {
                if (fields[i] != "???" && !fields[i].empty()) {
                    task.points.push_back(fields[i]);
                }
            }
            tasks.push_back(std::move(task));
            continue;
        }
        if (number == 1 || waypoints.empty()) {
            const std::string first = AsciiLower(fields[0]);
            if (first == "name" || first == "title") {
                for (std::size_t i = 0; i < fields.size(); ++i) {
                    const std::string column = AsciiLower(fields[i]);
                    if (column == "name" || column == "title") {
                        nameColumn = i;
                    } else if (column == "code") {
                        codeColumn = i;
                    } else if (column == "lat" || column == "latitude") {
                        latColumn = i;
                    } else if (column == "lon" || column == "longitude") {
                        lonColumn = i;
                    }
                }
                continue;
            }
        }
        if (waypoints.size() == kMaxWaypoints) {
            draft.refusal = LineProblem(number, "больше " + std::to_string(kMaxWaypoints) + " точек");
            return draft;
        }
        Waypoint waypoint;
        waypoint.line = number;
        // A missing column gives an empty string, which CupAngle reports as not given.
        const auto field = [&](std::size_t column) {
            return column < fields.size() ? fields[column] : std::string();
        };
        waypoint.name = field(nameColumn);
        // A waypoint with no name takes its code.
        if (waypoint.name.empty()) {
            waypoint.name = field(codeColumn);
        }
        waypoint.latitude = field(latColumn);
        waypoint.longitude = field(lonColumn);
        waypoints.push_back(std::move(waypoint));
    }

    if (tasks.empty()) {
        // With no tasks, choice 1 is taken as the only one; anything above 1 is refused.
        if (options.choice > 1) {
            draft.refusal = ChoiceProblem({}, options.choice, "заданий", "--task");
            return draft;
        }
        // The limit is checked before any position is read.
        if (waypoints.size() > kMaxRoutePoints) {
            draft.refusal = TooManyPoints(waypoints.size());
            return draft;
        }
        for (const Waypoint& waypoint : waypoints) {
            draft.entries.push_back(ReadWaypoint(waypoint));
        }
        return draft;
    }

    for (const Task& task : tasks) {
        draft.choices.push_back({task.name, task.points.size()});
    }
    // Choice 0 and choice 1 both take the first task.
    if (options.choice > tasks.size()) {
        draft.refusal = ChoiceProblem(draft.choices, options.choice, "заданий", "--task");
        return draft;
    }
    // Once the choice is valid, the choices are dropped, so only refused drafts carry them.
    draft.choices.clear();
    const std::size_t chosen = options.choice == 0 ? 0 : options.choice - 1;
    const Task& task = tasks[chosen];
    if (task.points.size() > kMaxRoutePoints) {
        draft.refusal = TooManyPoints(task.points.size());
        return draft;
    }
    // emplace keeps the first waypoint of a name and ignores later ones; the lookup is exact and
    // case-sensitive.
    std::map<std::string, const Waypoint*> byName;
    for (const Waypoint& waypoint : waypoints) {
        byName.emplace(waypoint.name, &waypoint);
    }
    // A point the task names twice gives two entries; a name not found refuses the whole file,
    // pointing to the task's line.
    for (const std::string& name : task.points) {
        const auto found = byName.find(name);
        if (found == byName.end()) {
            draft.refusal = LineProblem(task.line, "в задании " + Quoted(task.name) + " точка " +
                                                       Quoted(name) + " не найдена среди точек файла");
            return draft;
        }
        draft.entries.push_back(ReadWaypoint(*found->second));
    }
    // The note says which task is sent only when there are several to choose from.
    if (tasks.size() > 1) {
        draft.notes.push_back("В файле заданий: " + std::to_string(tasks.size()) +
                              "; передаётся задание " + EntryTitle({chosen + 1, task.name}) + ".");
    }
    return draft;
}

}  // namespace route_reader
