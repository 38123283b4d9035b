// KML with time: gx:Track per track in the day folders of the track KML.

#include "tracks/TrackKmlTime.h"

#include "tracks/TrackKml.h"

namespace {

// Longitude comes before latitude, both with seven decimals, and altitude is written as a whole
// number. The separator is ' ' inside gx:coord and ',' in a LineString.
void AppendCoord(std::string& out, const TimedPoint& p, char separator) {
    AppendFixed(out, p.longitude, 7);
    out += separator;
    AppendFixed(out, p.latitude, 7);
    out += separator;
    AppendUnsigned(out, p.altitude);
}

// One pass over the placeable points of a track; false when writing has failed.
template <typename Each>
bool ForPlaceable(const TrackTimeline& track, std::string& out, const KmlPieceWriter& write,
                  Each each) {
    // Points that are not placeable are skipped. The spill check runs only after a point has been
    // appended.
    for (std::size_t i = 0; i < track.Size(); ++i) {
        const TimedPoint p = track.At(i);
        if (p.placeable) {
            each(p);
            if (!SpillIfLarge(out, write)) {
                return false;
            }
        }
    }
    return true;
}

// Every pass over the points uses the same placeable filter. This keeps the when, gx:coord and
// each speed array at equal counts and in step point by point, as a gx:Track needs. The times and
// the coordinates are therefore written in two separate passes, not interleaved.
bool EmitTimedTrack(std::string& out, const TrackTimeline& track, const KmlPieceWriter& write) {
    out += "<gx:Track>\n<altitudeMode>absolute</altitudeMode>\n";
    const bool written = ForPlaceable(track, out, write,
                                      [&out](const TimedPoint& p) {
                                          out += "<when>";
                                          AppendIsoUtc(out, p.utc);
                                          out += "</when>\n";
                                      }) &&
                         ForPlaceable(track, out, write, [&out](const TimedPoint& p) {
                             out += "<gx:coord>";
                             AppendCoord(out, p, ' ');
                             out += "</gx:coord>\n";
                         });
    if (!written) {
        return false;
    }
    out += "<ExtendedData>\n<SchemaData schemaUrl=\"#speeds\">\n";
    // A name paired with a plain function pointer; the captureless lambdas below convert to that
    // pointer type.
    struct Array {
        const char* name;
        void (*append)(std::string&, const TimedPoint&);
    };
    const Array arrays[] = {
        {"groundSpeed",
         [](std::string& o, const TimedPoint& p) { AppendUnsigned(o, p.groundSpeed); }},
        {"airSpeed", [](std::string& o, const TimedPoint& p) { AppendUnsigned(o, p.airSpeed); }},
        {"verticalSpeed",
         [](std::string& o, const TimedPoint& p) { o += FormatKmlNumber(p.verticalSpeed); }},
    };
    for (const Array& array : arrays) {
        out += "<gx:SimpleArrayData name=\"";
        out += array.name;
        out += "\">\n";
        // Each array is a further full pass over the track, so a track is walked five times in
        // all.
        const bool ok = ForPlaceable(track, out, write, [&out, &array](const TimedPoint& p) {
            out += "<gx:value>";
            array.append(out, p);
            out += "</gx:value>\n";
        });
        if (!ok) {
            return false;
        }
        out += "</gx:SimpleArrayData>\n";
    }
    out += "</SchemaData>\n</ExtendedData>\n</gx:Track>\n";
    return true;
}

// A faulty track: its points as a line without times, or no geometry when it has none.
bool EmitUntimedTrack(std::string& out, const TrackTimeline& track, const KmlPieceWriter& write) {
    // With no points the Placemark keeps only its name.
    if (track.Size() == 0) {
        return true;
    }
    out += "<LineString>\n<altitudeMode>absolute</altitudeMode>\n<coordinates>\n";
    if (!ForPlaceable(track, out, write, [&out](const TimedPoint& p) {
            AppendCoord(out, p, ',');
            out += '\n';
        })) {
        return false;
    }
    out += "</coordinates>\n</LineString>\n";
    return true;
}

// Builds the document in out and hands it to write in pieces through SpillIfLarge. Tracks are
// ordered here by start time, so callers may pass them in any order. Returns false as soon as a
// write fails.
bool EmitKmlTime(const std::vector<const TrackEntry*>& tracks, const std::string& title,
                 const ClockOffset& offset, const KmlPieceWriter& write,
                 std::vector<std::string>* notes) {
    std::string out;
    out.reserve(kSpillBytes);
    out +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
        "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n<Document>\n<name>";
    // The title is escaped as it stands, without the Windows-1251 round trip that TrackKml applies
    // to its title.
    out += EscapeXml(title);
    out +=
        "</name>\n<Schema id=\"speeds\">\n"
        "<gx:SimpleArrayField name=\"groundSpeed\" type=\"int\">"
        "<displayName>Путевая скорость</displayName></gx:SimpleArrayField>\n"
        "<gx:SimpleArrayField name=\"airSpeed\" type=\"int\">"
        "<displayName>Воздушная скорость</displayName></gx:SimpleArrayField>\n"
        "<gx:SimpleArrayField name=\"verticalSpeed\" type=\"float\">"
        "<displayName>Вертикальная скорость</displayName></gx:SimpleArrayField>\n"
        "</Schema>\n";
    const auto folder = [&out](const std::string& date, bool first) {
        out += first ? "<Folder>\n<name>" : "</Folder>\n<Folder>\n<name>";
        out += date;
        out += "</name>\n";
        return true;
    };
    const auto placemark = [&out, &offset, &write, notes](const TrackEntry& entry) {
        const TrackTimeline track(entry, offset);
        out += "<Placemark>\n<name>";
        out += FormatTrackTime(entry);
        out += "</name>\n";
        // A track without times is noted before its geometry is written, so the note stands even
        // when writing then fails.
        if (!track.Timed() && notes != nullptr) {
            notes->push_back(FaultyTrackNote(track, false));
        }
        if (!(track.Timed() ? EmitTimedTrack(out, track, write)
                            : EmitUntimedTrack(out, track, write))) {
            return false;
        }
        out += "</Placemark>\n";
        // Counts the points left out of the geometry above by walking the whole track once more.
        const std::size_t unplaceable = UnplaceableCount(track);
        if (unplaceable != 0 && notes != nullptr) {
            notes->push_back(UnplaceablePointsNote(track, unplaceable));
        }
        return true;
    };
    if (!ForEachTrackByDay(TracksInStartOrder(tracks), folder, placemark)) {
        return false;
    }
    // ForEachTrackByDay opens no folder for an empty list, so nothing is closed then; the result
    // is a Document with no Folder.
    if (!tracks.empty()) {
        out += "</Folder>\n";
    }
    out += "</Document>\n</kml>\n";
    // The rest of the text is written whatever its size.
    return write(out);
}

}  // namespace

// Every piece is joined into one string. Unlike WriteTracksKmlTime, empty input still gives a
// document, and notes go straight to the caller's list.
std::string BuildTracksKmlTime(const std::vector<TrackEntry>& tracks, const std::string& title,
                               const ClockOffset& offset, std::vector<std::string>* notes) {
    return CollectPieces([&](const KmlPieceWriter& write) {
        return EmitKmlTime(TrackPointers(tracks), title, offset, write, notes);
    });
}

KmlWriteResult WriteTracksKmlTime(const std::vector<const TrackEntry*>& tracks,
                                  const std::string& path, const ClockOffset& offset,
                                  std::string* error, std::vector<std::string>* notes) {
    // Returns before any file is opened, so nothing on disk changes.
    if (tracks.empty()) {
        return KmlWriteResult::NothingToWrite;
    }
    std::string title = FileTitle(path);
    if (title.empty()) {
        title = path;
    }
    std::vector<std::string> found;
    const auto fill = [&](const KmlPieceWriter& write) {
        // found is cleared at each call of fill, so notes are never doubled if it runs more than
        // once.
        found.clear();
        return EmitKmlTime(tracks, title, offset, write, &found);
    };
    if (!WriteFileAtomically(path, fill, error)) {
        return KmlWriteResult::Failed;
    }
    // Notes reach the caller only after the file was written.
    if (notes != nullptr) {
        notes->insert(notes->end(), found.begin(), found.end());
    }
    return KmlWriteResult::Written;
}
