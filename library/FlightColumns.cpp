// What the core derives from a stored flight for listing, and the texts the logbook shows.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "library/FlightLibrary.h"
#include "link/LocalTime.h"
#include "tracks/TrackTable.h"

namespace {

// The mean radius of the sphere that GroundDistance measures along.
constexpr double kEarthRadiusMetres = 6371008.8;

// Haversine great-circle distance in metres between two points given in degrees. For example, two
// points 0.01° of latitude apart come to about 1112 m.
double GroundDistance(double lat1, double lon1, double lat2, double lon2) {
    constexpr double kRad = 3.14159265358979323846 / 180.0;
    const double dLat = (lat2 - lat1) * kRad;
    const double dLon = (lon2 - lon1) * kRad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLon / 2) *
                         std::sin(dLon / 2);
    // Clamping sqrt(a) to 1 keeps asin in its domain when rounding pushes it just above 1 for
    // nearly opposite points.
    return 2 * kEarthRadiusMetres * std::asin(std::min(1.0, std::sqrt(a)));
}

}  // namespace

TrackEntry StoredFlight::Head() const {
    TrackEntry track;
    track.record = record;
    track.checksumOk = checksumOk;
    return track;
}

StoredFlight DeriveFlightColumns(const TrackEntry& track, const ClockOffset& offset) {
    StoredFlight d;
    d.record = track.record;
    d.checksumOk = track.checksumOk;
    const TrackTimeline timeline(track, offset);
    // When the offset comes from the computer, the timeline's offset is kept; otherwise the given
    // seconds are kept as they are, which is how Migrate passes stored offsets.
    d.utcOffsetSeconds = offset.fromComputer ? timeline.OffsetSeconds() : offset.seconds;
    std::tm fields = TrackStartFields(track);
    // Fields out of range are not passed to UtcTimeOf at all. A second of 60 is allowed for a leap
    // second.
    const bool plausible = track.Month() >= 1 && track.Month() <= 12 && track.Day() >= 1 &&
                           track.Day() <= 31 && track.Hour() < 24 && track.Minute() < 60 &&
                           track.Second() < 61;
    const std::time_t deviceClock = plausible ? UtcTimeOf(fields) : static_cast<std::time_t>(-1);
    if (deviceClock != static_cast<std::time_t>(-1)) {
        // The device clock minus its offset from UTC gives UTC. For example, 12:00:00 on the
        // device with an offset of 10800 gives 09:00:00 UTC. Without a valid time, startUtc stays
        // empty and List sorts the flight last.
        d.startUtc = static_cast<int64_t>(deviceClock) - d.utcOffsetSeconds;
    }
    // Duration is taken from the table's point count times interval. points counts the records
    // actually received, so the two can disagree.
    d.durationSeconds = static_cast<uint32_t>(track.PointCount()) * track.Interval();
    d.points = static_cast<uint32_t>(track.points.size());
    bool havePrevious = false;
    double lat = 0;
    double lon = 0;
    for (std::size_t i = 0; i < track.points.size(); ++i) {
        const TimedPoint p = timeline.At(i);
        // value_or seeds each maximum with the first point. Without points, both stay empty.
        d.topAltitude = std::max(d.topAltitude.value_or(p.altitude), static_cast<int>(p.altitude));
        d.topClimb = std::max(d.topClimb.value_or(p.verticalSpeed), p.verticalSpeed);
        // Points that cannot be placed still count for altitude and climb. Distance resumes from
        // the last placed point, bridging the gap in a straight line.
        if (!p.placeable) {
            continue;
        }
        if (havePrevious) {
            d.distanceMetres += GroundDistance(lat, lon, p.latitude, p.longitude);
        }
        lat = p.latitude;
        lon = p.longitude;
        havePrevious = true;
    }
    return d;
}

bool SafelyStored(const std::optional<LibraryCopy>& copy) {
    return copy && copy->checksumOk;
}

std::string DamagedCopiesClause(std::size_t damaged) {
    return damaged == 0 ? std::string()
                        : ", ещё " + std::to_string(damaged) +
                              " — там только с несовпавшей контрольной суммой";
}

std::optional<int64_t> ParseFlightId(const std::string& text) {
    // Eighteen digits stay below the int64 maximum, so stoll cannot go out of range. Digits only
    // rules out signs and spaces, and "0007" parses to 7.
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const int64_t id = std::stoll(text);
    return id > 0 ? std::optional<int64_t>(id) : std::nullopt;
}

std::array<std::string, kFlightColumnCount> FlightRowTexts(const StoredFlight& flight) {
    const TrackEntry head = flight.Head();
    const auto table = TrackRowTexts(head, 0);
    std::array<std::string, kFlightColumnCount> texts;
    texts[0] = std::to_string(flight.id);
    texts[1] = table[1];
    texts[2] = table[2];
    // A stored duration of 0 falls back to the text the track table derives from the head itself.
    texts[3] = flight.durationSeconds == 0 ? TrackDurationText(head) : table[3];
    texts[4] = std::to_string(flight.points);
    texts[5] = flight.topAltitude ? std::to_string(*flight.topAltitude) : "";
    char distance[32];
    // For example, 12345 m is printed as "12.3" and shown as "12,3".
    std::snprintf(distance, sizeof distance, "%.1f", flight.distanceMetres / 1000.0);
    texts[6] = distance;
    std::replace(texts[6].begin(), texts[6].end(), '.', ',');
    texts[7] = flight.checksumOk ? "совпала" : "не совпала";
    texts[8] = flight.note;
    return texts;
}

const std::array<const char*, kFlightColumnCount> kFlightColumnTitles = {
    "№", "Дата", "Начало", "Продолжительность", "Точек", "Высота, м", "Путь, км",
    "Контрольная сумма", "Заметка"};

std::string FlightTotalsText(std::size_t flights, uint64_t seconds) {
    char time[32];
    // For example, 50700 s gives "14:05". Leftover seconds are dropped, and hours are not wrapped
    // at 24.
    std::snprintf(time, sizeof time, "%llu:%02u", static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned>(seconds / 60 % 60));
    return "Полётов: " + std::to_string(flights) + ", время в полёте: " + time;
}
