/*
 * Runs a download session over chosen rows of the link's track table. Each track is sorted into
 * saved, dropped or not received, and each saved one is stored in a flight library. Every track
 * weighs its point count plus one, so OverallFraction can blend the finished tracks with the
 * link's progress on the current one. RequestStopAfterTrack and RequestStop set atomic flags that
 * Run reads on the worker, and RequestStop also sets the link's cancel flag. CheckTrackOutput
 * estimates the output size and checks the target before any transfer. SaveDownloadedTracks writes
 * the saved tracks, and SaveOutcomeText and LibraryOutcomeText word the results.
 */
#include "tracks/TrackDownload.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>

#include "library/FlightLibrary.h"
#include "link/DeviceException.h"
#include "link/DeviceLink.h"
#include "link/LinkFailure.h"
#include "link/OutputFile.h"
#include "tracks/TrackKml.h"

namespace {

// The Russian noun form for a count: 1 трек, 2 трека, 5 треков (11..14 треков).
const char* TrackWord(std::size_t count) {
    // Examples: 112 has lastTwo 12 and takes the first form, 22 ends in 2 and takes the second,
    // and 21 ends in 1 and takes the singular.
    const std::size_t lastTwo = count % 100;
    const std::size_t last = count % 10;
    if (lastTwo >= 11 && lastTwo <= 14) {
        return "треков";
    }
    if (last == 1) {
        return "трек";
    }
    if (last >= 2 && last <= 4) {
        return "трека";
    }
    return "треков";
}

}  // namespace

void SetLinkCancel(DeviceLink& link, bool cancel) {
    link.m_cancel.store(cancel);
}

TrackDownload::TrackDownload(DeviceLink& link, std::vector<uint32_t> indices)
    : m_link(link), m_indices(std::move(indices)) {
    // Point counts as the table gives them; the session never changes the records.
    for (const uint32_t index : m_indices) {
        // An index beyond the table weighs as zero points. The +1 gives every track some weight;
        // for example, counts 100 and 0 give weights 101 and 1, for a total of 102.
        const uint64_t points =
            index < m_link.m_tracks.size() ? m_link.m_tracks[index].PointCount() : 0;
        m_weights.push_back(points + 1);
        m_totalWeight += points + 1;
    }
}

TrackDownload::~TrackDownload() = default;

TrackDownloadResult TrackDownload::Run(TrackDownloadObserver& observer) {
    TrackDownloadResult result;
    // The exchange makes a concurrent second Run fail, and m_finished makes a later rerun fail.
    // Both cases return only the error text.
    if (m_finished.load() || m_running.exchange(true)) {
        result.error = "download session already run";
        return result;
    }
    // When no library was given through SetLibrary but a path was, the session opens its own. If
    // opening fails, m_library stays null, the reason goes into libraryError, and the download
    // goes on without storing.
    if (m_library == nullptr && !m_libraryPath.empty()) {
        m_ownLibrary = std::make_unique<FlightLibrary>();
        if (m_ownLibrary->Open(m_libraryPath, &result.libraryError)) {
            m_library = m_ownLibrary.get();
        }
    }
    // A RequestStop made before Run has already set m_cut, and copying it to the link cuts the
    // first transfer at once.
    SetLinkCancel(m_link, m_cut.load());
    const std::size_t n = m_indices.size();
    std::size_t k = 0;
    bool handled = false;  // track k is in one of the lists already
    try {
        // m_stop is checked before each track, so a stop after the track lets the current one
        // finish and then ends the loop.
        for (; k < n && !m_stop.load(); ++k, handled = false) {
            const uint32_t index = m_indices[k];
            m_current.store(k + 1);
            observer.OnTrackStarted(k + 1, n);
            // The start value lets CurrentTrackFraction ignore what the link still shows from the
            // previous track.
            m_progressAtStart.store(m_link.m_progress.load());
            m_transferring.store(true);
            // Only the verdict is taken here; the points stay in the link's table.
            const bool whole = m_link.DownloadTrack(index).checksumOk;
            m_transferring.store(false);
            if (!whole && m_cut.load()) {
                // Cut off by the stop: what came is not a track.
                result.notReceived.push_back(index);
            } else if (whole || observer.KeepDamagedTrack(index)) {
                result.saved.push_back(index);
                StoreInLibrary(index, result);
            } else {
                result.dropped.push_back(index);
            }
            // After an exception, handled tells whether track k was already sorted into a list. On
            // normal exit, the loop's step has reset it to false.
            handled = true;
            m_doneWeight.fetch_add(m_weights[k]);
            observer.OnTrackEnded(k + 1, n);
        }
    } catch (const MCommunication::LLDevException& e) {
        const LinkFailure failure = DescribeLinkFailure(e);
        result.error = failure.text;
        result.lineLost = failure.lineLost;
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    m_transferring.store(false);
    // The track under way when the session ended, and every one after it.
    for (k += handled && k < n ? 1 : 0; k < n; ++k) {
        result.notReceived.push_back(m_indices[k]);
    }
    // stopped is true after either kind of stop request, even one that came during the last track.
    result.stopped = m_stop.load();
    SetLinkCancel(m_link, false);
    m_running.store(false);
    // m_finished is set last, after the link's cancel flag is cleared and m_running is dropped.
    m_finished.store(true, std::memory_order_release);
    return result;
}

void TrackDownload::SetLibrary(FlightLibrary* library, const ClockOffset& offset) {
    m_library = library;
    m_offset = offset;
}

void TrackDownload::SetLibraryFile(const std::string& path, const ClockOffset& offset) {
    m_libraryPath = path;
    m_offset = offset;
}

// A null library or an index beyond the table stores nothing and lists the track in neither list.
// Each failure is listed, but only the first error text is kept. The current time, in seconds,
// goes to Store.
void TrackDownload::StoreInLibrary(uint32_t index, TrackDownloadResult& result) {
    if (m_library == nullptr || index >= m_link.m_tracks.size()) {
        return;
    }
    std::string error;
    const auto id = m_library->Store(m_link.m_tracks[index], m_offset,
                                     static_cast<int64_t>(std::time(nullptr)), nullptr, &error);
    if (id) {
        result.stored.emplace_back(index, *id);
    } else {
        result.notStored.push_back(index);
        if (result.libraryError.empty()) {
            result.libraryError = error;
        }
    }
}

// The link's cancel flag is set only while Run is going. Before Run, Run itself copies m_cut to
// the link.
void TrackDownload::RequestStop() {
    m_cut.store(true);
    m_stop.store(true);
    if (m_running.load()) {
        SetLinkCancel(m_link, true);
    }
}

void TrackDownload::RequestStopAfterTrack() {
    m_stop.store(true);
}

// Example: if the previous track left the link at 1.0, the current track counts 0 until the link
// moves off 1.0.
double TrackDownload::CurrentTrackFraction() const {
    const double current = m_link.m_progress.load();
    // The link's fraction is not reset between tracks: it counts only once the current track
    // has moved it.
    if (!m_transferring.load() || !std::isfinite(current) || current == m_progressAtStart.load()) {
        return 0.0;
    }
    return std::clamp(current, 0.0, 1.0);
}

// Example with weights 101 and 1: while the first track is half done, partial is 0.5 × 100 = 50,
// so the share is 50 / 102, about 0.49. A finished session, or one with no tracks, gives 1.
double TrackDownload::OverallFraction() const {
    if (m_totalWeight == 0 || Finished()) {
        return 1.0;
    }
    const std::size_t k = m_current.load();
    const uint64_t done = m_doneWeight.load();
    double partial = 0.0;
    if (k >= 1 && k <= m_weights.size()) {
        partial = CurrentTrackFraction() * static_cast<double>(m_weights[k - 1] - 1);
    }
    return std::clamp((static_cast<double>(done) + partial) / static_cast<double>(m_totalWeight),
                      0.0, 1.0);
}

// Indices beyond the table are skipped. The pointers are into table and stay valid only while the
// table is unchanged.
std::vector<const TrackEntry*> SelectTracks(const std::vector<TrackEntry>& table,
                                            const std::vector<uint32_t>& indices) {
    std::vector<const TrackEntry*> tracks;
    tracks.reserve(indices.size());
    for (const uint32_t index : indices) {
        if (index < table.size()) {
            tracks.push_back(&table[index]);
        }
    }
    return tracks;
}

namespace {

// Bytes per point of the formats with times, at the low side of what their writers make: the
// free-space check refuses only what surely cannot fit.
uint64_t EstimateBytes(TrackFormat format, const std::vector<uint32_t>& counts) {
    uint64_t perPoint = 0;
    switch (format) {
        case TrackFormat::Kml:
            return EstimateTrackKmlBytes(counts);
        case TrackFormat::KmlTime:
            perPoint = 90;
            break;
        case TrackFormat::Gpx:
            perPoint = 200;
            break;
        case TrackFormat::Igc:
            perPoint = 50;
            break;
    }
    uint64_t bytes = 1024;
    for (const uint32_t points : counts) {
        bytes += 512 + perPoint * points;
    }
    return bytes;
}

// A lone "/" is kept, since only paths longer than one character are trimmed.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The name an incomplete result may take beside path: refused in the words of path.
bool CheckBesideName(const std::string& path, const std::string& beside, uint64_t bytes,
                     std::string* error) {
    std::string why;
    if (CheckOutputPath(beside, bytes, &why)) {
        return true;
    }
    if (error != nullptr) {
        *error = path + ": неполную загрузку нельзя будет записать рядом: " + why;
    }
    return false;
}

}  // namespace

// Single-file formats check the path itself, and, when a regular file already exists there, also
// the incomplete name beside it. Folder formats refuse an empty path, "-" and an existing
// non-folder. An existing folder is checked by a file inside it and by the incomplete folder
// beside it. A missing folder is checked at its own path.
bool CheckTrackOutput(const std::string& path, const std::vector<TrackEntry>& table,
                      const std::vector<uint32_t>& indices, std::string* error,
                      TrackFormat format) {
    std::vector<uint32_t> counts;
    counts.reserve(indices.size());
    for (const uint32_t index : indices) {
        counts.push_back(index < table.size() ? table[index].PointCount() : 0);
    }
    const uint64_t bytes = EstimateBytes(format, counts);
    if (!TrackFormatOf(format).folder) {
        // Beside an existing file the name with kIncompleteMark must fit too.
        return CheckOutputPath(path, bytes, error) &&
               (!IsRegularOutputFile(path) ||
                CheckBesideName(path, IncompleteFileName(path, kMostIncompleteNumber), bytes,
                                error));
    }
    if (path.empty() || path == "-") {
        if (error != nullptr) {
            *error = path.empty() ? "Не указана папка" : "IGC пишется в папку, не в поток \"-\"";
        }
        return false;
    }
    const std::string folder = WithoutTrailingSlashes(path);
    if (OutputPathExists(folder)) {
        if (!IsOutputFolder(folder)) {
            if (error != nullptr) {
                *error = folder + ": это не папка";
            }
            return false;
        }
        // A file made in the folder: the folder can be written and has the room; and the
        // folder beside it that an incomplete download makes.
        return CheckOutputPath(folder + "/pelnora.igc", bytes, error) &&
               CheckBesideName(folder, IncompleteFileName(folder, kMostIncompleteNumber, true),
                               bytes, error);
    }
    // The folder is made at the end: its parent must take it.
    return CheckOutputPath(folder, bytes, error);
}

// A complete download and the "-" stream keep the asked path. An incomplete one moves to a free
// incomplete name beside an existing folder or regular file.
std::string TrackOutputPath(const std::string& path, bool complete, bool folder) {
    if (complete || path == "-") {
        return path;
    }
    if (folder) {
        // The logs of an earlier download stay as they were; a new folder beside takes these.
        const std::string name = WithoutTrailingSlashes(path);
        return IsOutputFolder(name) ? FreeIncompleteFileName(name, true) : path;
    }
    // A link to a regular file counts as that file.
    if (IsRegularOutputFile(path)) {
        return FreeIncompleteFileName(path);
    }
    return path;
}

// With no tracks, the result keeps its default and the path is the one asked. incomplete is set
// only when the output path moved. The comparison without trailing slashes keeps a folder written
// under its trimmed name from counting as incomplete.
TrackSaveOutcome SaveTracks(const std::vector<const TrackEntry*>& tracks, std::size_t chosen,
                            bool complete, const std::string& path, TrackFormat format,
                            const ClockOffset& offset) {
    TrackSaveOutcome outcome;
    outcome.chosen = chosen;
    outcome.tracks = tracks.size();
    if (tracks.empty()) {
        outcome.path = path;
        return outcome;
    }
    const TrackFormatInfo& info = TrackFormatOf(format);
    outcome.path = TrackOutputPath(path, complete, info.folder);
    outcome.incomplete = outcome.path != path && outcome.path != WithoutTrailingSlashes(path);
    std::vector<std::string> written;
    outcome.result = WriteTracksFrom(format, outcome.path, tracks, offset, &outcome.error,
                                     &outcome.notes, &written);
    if (format == TrackFormat::Igc) {
        // Tracks without a fix are left out of the folder, each with its note.
        outcome.tracks = written.size();
    }
    if (outcome.result != KmlWriteResult::Written) {
        outcome.tracks = 0;
    }
    return outcome;
}

TrackSaveOutcome SaveDownloadedTracks(const std::vector<TrackEntry>& table,
                                      const TrackDownloadResult& result, const std::string& path,
                                      TrackFormat format, const ClockOffset& offset) {
    // chosen counts every requested track, whether saved, dropped or not received.
    return SaveTracks(SelectTracks(table, result.saved),
                      result.saved.size() + result.dropped.size() + result.notReceived.size(),
                      result.Complete(), path, format, offset);
}

// When nothing was stored or refused, only the error text is returned; for example, the reason a
// library failed to open.
std::string LibraryOutcomeText(const TrackDownloadResult& result, const std::string& file) {
    if (result.stored.empty() && result.notStored.empty()) {
        return result.libraryError;
    }
    std::string text = "В библиотеку полётов " + file + " сохранено треков: " +
                       std::to_string(result.stored.size()) + " из " +
                       std::to_string(result.stored.size() + result.notStored.size());
    if (!result.libraryError.empty()) {
        text += "\n" + result.libraryError;
    }
    return text;
}

std::string OutputRefusedText(const std::string& why) {
    return "Файл не может быть записан, треки не запрошены:\n" + why;
}

std::string SaveOutcomeText(const TrackSaveOutcome& outcome, const std::string& askedPath) {
    if (outcome.result == KmlWriteResult::NothingToWrite) {
        std::string text = "Ошибка при получении треков";
        for (const std::string& note : outcome.notes) {
            text += "\n" + note;
        }
        return text;
    }
    if (outcome.result == KmlWriteResult::Failed) {
        return "Не удалось записать файл " + outcome.path + ":\n" + outcome.error;
    }
    // The singular form is used for counts ending in 1 other than those ending in 11; for example,
    // 21 takes it and 11 does not.
    const char* verb =
        outcome.tracks % 10 == 1 && outcome.tracks % 100 != 11 ? "Сохранён" : "Сохранено";
    const bool folder = outcome.path != "-" && IsOutputFolder(outcome.path);
    std::string text = std::string(verb) + " " + std::to_string(outcome.tracks) + " " +
                       TrackWord(outcome.tracks) + " из " + std::to_string(outcome.chosen) +
                       (folder ? " в папку " : " в файл ") + outcome.path;
    if (outcome.incomplete) {
        text += folder ? "\nЗагрузка неполная, папка " + askedPath + " не изменена."
                       : "\nЗагрузка неполная, файл " + askedPath + " не изменён.";
    }
    for (const std::string& note : outcome.notes) {
        text += "\n" + note;
    }
    return text;
}
