#pragma once
// Track table texts, memory fill, start-time order.

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "link/TrackEntry.h"

// The five column texts of table row j (UTF-8): number, date, time, duration, interval.
std::array<std::string, 5> TrackRowTexts(const TrackEntry& entry, uint32_t j);
std::string TrackDurationText(const TrackEntry& entry);  // "неисправный трек" when 0
double MemoryFillPercent(const TrackEntry& entry);
// The start as the device's clock gives it, as calendar fields (tm_isdst left at 0).
std::tm TrackStartFields(const TrackEntry& entry);
// Start time by mktime with daylight saving unknown.
int64_t TrackStartTime(const TrackEntry& entry);
bool TrackStartsBefore(const TrackEntry& a, const TrackEntry& b);
// The tracks in start-time order, ties kept in the order given (table order): the one order
// of every track file.
std::vector<const TrackEntry*> TracksInStartOrder(std::vector<const TrackEntry*> tracks);
std::vector<const TrackEntry*> TracksInStartOrder(const std::vector<TrackEntry>& tracks);
// The tracks as they stand, for a writer that takes them without copying their points.
std::vector<const TrackEntry*> TrackPointers(const std::vector<TrackEntry>& tracks);
