#pragma once
// The save path of tracks in the window, for a download and for an export from the flight
// library alike: the format and file (a folder for IGC) the user chooses, remembered for next
// time, and the UTC page's offset for the formats with times.

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "link/TrackEntry.h"
#include "tracks/TrackFormats.h"
#include "tracks/TrackTimeline.h"

class UserInterface;

struct TrackSaveTarget {
    std::string file;  // in the file system's encoding
    TrackFormat format = TrackFormat::Kml;
    ClockOffset offset = ClockOffset::Computer();
};

// Asks for the file; tracks give the suggested name. nullopt when the user cancelled, or when
// the UTC page's offset is wrong for a format with times: then refusal (when given) is the
// rule it breaks.
std::optional<TrackSaveTarget> ChooseTrackSave(UserInterface& ui,
                                               const std::vector<TrackEntry>& tracks,
                                               QString* refusal);
