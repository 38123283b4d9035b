// Track table texts, memory fill, start-time order.

#include "tracks/TrackTable.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

// The duration is points times interval in seconds. For example, 1000 points at 4 s give d = 4000:
// 4000 / 3600 = 1 hour, 400 / 60 = 6 minutes, 400 % 60 = 40 seconds, shown as "01:06:40". A zero
// count or interval gives the faulty-track text.
std::string TrackDurationText(const TrackEntry& entry) {
    const uint32_t d = static_cast<uint32_t>(entry.PointCount()) * entry.Interval();
    if (d == 0) {
        return "неисправный трек";
    }
    const uint32_t hours = d / 3600;
    const uint32_t minutes = (d - hours * 3600) / 60;
    const uint32_t seconds = (d - hours * 3600) % 60;
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", hours, minutes, seconds);
    return text;
}

std::array<std::string, 5> TrackRowTexts(const TrackEntry& entry, uint32_t j) {
    char number[16];
    char date[16];
    char time[16];
    char interval[8];
    std::snprintf(number, sizeof number, "%u", j);
    std::snprintf(date, sizeof date, "%02u.%02u.%02u", unsigned{entry.Day()},
                  unsigned{entry.Month()}, unsigned{entry.Year()});
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", unsigned{entry.Hour()},
                  unsigned{entry.Minute()}, unsigned{entry.Second()});
    std::snprintf(interval, sizeof interval, "%u", unsigned{entry.Interval()});
    return {number, date, time, TrackDurationText(entry), interval};
}

double MemoryFillPercent(const TrackEntry& entry) {
    const uint32_t bytes = static_cast<uint32_t>(entry.PointCount()) * kPointBytes;
    // Pages are rounded up: any bytes beyond a whole page take one more page.
    const uint32_t pages = bytes / kPageBytes + (bytes % kPageBytes != 0 ? 1 : 0);
    // The track's start page plus its own pages gives how far into memory it reaches, shown as a
    // percentage of kMemoryPages.
    const uint32_t used = entry.StartPage() + pages;
    return static_cast<double>(used) / kMemoryPages * 100.0;
}

std::tm TrackStartFields(const TrackEntry& entry) {
    std::tm t{};
    t.tm_sec = entry.Second();
    t.tm_min = entry.Minute();
    t.tm_hour = entry.Hour();
    t.tm_mday = entry.Day();
    t.tm_mon = entry.Month() - 1;
    // tm_year counts from 1900, while the device's two-digit year counts from 2000.
    t.tm_year = entry.Year() + 100;
    return t;
}

int64_t TrackStartTime(const TrackEntry& entry) {
    std::tm t = TrackStartFields(entry);
    // -1 lets mktime decide whether daylight saving applied on that date; a failure gives -1.
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t));
}

bool TrackStartsBefore(const TrackEntry& a, const TrackEntry& b) {
    return TrackStartTime(a) < TrackStartTime(b);
}

std::vector<const TrackEntry*> TracksInStartOrder(std::vector<const TrackEntry*> tracks) {
    // stable_sort keeps tracks with equal start times in the order given.
    std::stable_sort(tracks.begin(), tracks.end(), [](const TrackEntry* a, const TrackEntry* b) {
        return TrackStartsBefore(*a, *b);
    });
    return tracks;
}

std::vector<const TrackEntry*> TracksInStartOrder(const std::vector<TrackEntry>& tracks) {
    return TracksInStartOrder(TrackPointers(tracks));
}

std::vector<const TrackEntry*> TrackPointers(const std::vector<TrackEntry>& tracks) {
    std::vector<const TrackEntry*> pointers;
    // The pointers stay valid only while tracks is neither changed in size nor destroyed.
    pointers.reserve(tracks.size());
    for (const TrackEntry& track : tracks) {
        pointers.push_back(&track);
    }
    return pointers;
}
