// Serving the protocol on the pty: commands in, answers out, with the faults that were asked.

#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "link/CommandByte.h"
#include "link/WireRecords.h"
#include "sim/DeviceSimulator.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kDownloadTrack = CommandByte[kCmdDownloadTrack];
constexpr uint8_t kAnemometer = CommandByte[kCmdAnemometer];
constexpr uint8_t kQueryDevice = CommandByte[kCmdQueryDevice];
constexpr uint8_t kReadMarks = CommandByte[kCmdReadMarks];
constexpr uint8_t kUploadRoute = CommandByte[kCmdUploadRoute];
constexpr uint8_t kSetUtcOffset = CommandByte[kCmdSetUtcOffset];
constexpr uint8_t kReadTrackTable = CommandByte[kCmdReadTrackTable];
constexpr uint8_t kClearTrackMemory = CommandByte[kCmdClearTrackMemory];

constexpr uint8_t kCapability = 2;  // answer to 0x33: anemometer calibration supported
// The route buffer is closed at this size even while bytes keep arriving, without waiting for the
// quiet period.
constexpr size_t kMaxRouteBytes = 1 + 255 * 12;
constexpr int kStuckWriteMs = 5000;           // a client that stopped reading loses the rest
// Bytes per write are 256 times the record size, so each write of the endless table carries 256
// whole records.
constexpr size_t kEndlessBatchRecords = 256;  // records per write of an endless table

}  // namespace

// One loop polls the pty master, the wake pipe and, when it exists, the inotify watch. While a
// route is being received, each fed byte pushes the quiet deadline back. Reaching the deadline
// with no new byte finishes the route. Any event on the wake pipe ends the loop.
void DeviceSimulator::Serve() {
    uint8_t buffer[4096];
    Clock::time_point routeDeadline{};
    while (!m_stopping) {
        int timeout = -1;
        if (m_state == State::Route) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(routeDeadline - Clock::now())
                    .count();
            if (left <= 0) {
                FinishRoute();
                continue;
            }
            // duration_cast truncates the time left. One more millisecond keeps the poll from
            // waking just before the deadline and finishing the route a fraction early.
            timeout = static_cast<int>(left) + 1;
        }
        pollfd fds[3] = {{m_master, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}, {m_watch, POLLIN, 0}};
        // With only two entries the watch slot is not passed to poll, and its revents stays 0 from
        // the initializer.
        const int ready = poll(fds, m_watch >= 0 ? 3 : 2, timeout);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        // Timeouts and EINTR both restart the loop, which re-evaluates the route deadline first.
        if (ready <= 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            break;
        }
        // Before the line: a client that closed did so before anything a later one wrote.
        if (fds[2].revents & POLLIN) {
            WatchClients();
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(m_master, buffer, sizeof buffer);
            // Bytes are fed one at a time. A command byte that switches state, such as the route
            // upload, then governs the very next byte of the same read. m_stopping is checked per
            // byte because an answer may hang up the line.
            for (ssize_t i = 0; i < n && !m_stopping; ++i) {
                Feed(buffer[i]);
                if (m_state == State::Route) {
                    std::lock_guard lock(m_mutex);
                    // m_routeQuietMs is read under the mutex, like the other settings and faults
                    // in this file.
                    routeDeadline = Clock::now() + std::chrono::milliseconds(m_routeQuietMs);
                }
            }
        } else if (fds[0].revents != 0) {
            // No client on the line right now; look again shortly.
            poll(&fds[1], 1, 20);
        }
    }
}

// The inotify descriptor is drained. One read may hold several events of varying length, each
// stepped over by header size plus name length. Opens raise the client count and closes lower it,
// never below zero. A queue overflow means events were lost, so the count starts again from zero.
void DeviceSimulator::WatchClients() {
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t n = read(m_watch, events, sizeof events);
        if (n <= 0) {
            return;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_OPEN) {
                ++m_clients;
            } else if (event->mask & (IN_CLOSE | IN_Q_OVERFLOW)) {
                m_clients = (event->mask & IN_Q_OVERFLOW) ? 0 : std::max(0, m_clients - 1);
                if (m_clients == 0 && m_slave >= 0) {
                    // A serial line is no longer exclusive once its last user has closed it;
                    // the slave this side holds open would otherwise keep the flag for ever.
                    ioctl(m_slave, TIOCNXCL);
                }
            }
        }
    }
}

// The list is searched under the mutex. A silent command is still logged by BeginCommand and still
// consumes its arguments.
bool DeviceSimulator::Silent(uint8_t command) const {
    std::lock_guard lock(m_mutex);
    const auto& silent = m_faults.silentCommands;
    return std::find(silent.begin(), silent.end(), command) != silent.end();
}

// Idle takes a command byte. Arguments collects a fixed count and dispatches when it is complete.
// Route collects bytes until the quiet deadline or the size cap. The state is set back to Idle
// before FinishArguments, so the byte after the last argument is read as a command.
void DeviceSimulator::Feed(uint8_t byte) {
    {
        std::lock_guard lock(m_mutex);
        // Every byte is counted, including arguments and route bytes.
        ++m_received.bytesIn;
    }
    switch (m_state) {
        case State::Idle:
            BeginCommand(byte);
            break;
        case State::Arguments:
            m_arguments.push_back(byte);
            if (m_arguments.size() == m_argumentsNeeded) {
                m_state = State::Idle;
                FinishArguments();
            }
            break;
        case State::Route:
            m_routeBuffer.push_back(byte);
            if (m_routeBuffer.size() >= kMaxRouteBytes) {
                FinishRoute();
            }
            break;
    }
}

// Every byte met in Idle is logged as a command, including unknown ones. The drop fault then
// discards what the client left unread, before any new answer is written.
void DeviceSimulator::BeginCommand(uint8_t command) {
    bool drop = false;
    {
        std::lock_guard lock(m_mutex);
        m_received.commands.push_back(command);
        drop = m_faults.dropPendingAnswer;
    }
    if (drop) {
        DiscardUnread();  // what the client has not read of the last answer
    }
    // The argument counts are fixed per command. Download-track takes 3 bytes, read as a
    // big-endian page. Anemometer and UTC offset take 2 bytes, and the interval takes 1.
    const auto expect = [this, command](size_t count) {
        m_command = command;
        m_arguments.clear();
        m_argumentsNeeded = count;
        m_state = State::Arguments;
    };
    switch (command) {
        case kDownloadTrack:
            expect(3);
            break;
        case kAnemometer:
        case kSetUtcOffset:
            expect(2);
            break;
        case kTrackIntervalCommand:
            expect(1);
            break;
        case kUploadRoute:
            // A route has no known length. Serve ends it after the quiet period, or Feed ends it
            // at kMaxRouteBytes.
            m_routeBuffer.clear();
            m_state = State::Route;
            break;
        case kQueryDevice: {
            if (Silent(command)) {
                break;
            }
            uint8_t answer = kCapability;
            {
                std::lock_guard lock(m_mutex);
                // The capability fault replaces the byte answered. With no fault, kCapability is
                // sent.
                answer = m_faults.capability.value_or(kCapability);
            }
            Reply({answer});
            break;
        }
        case kReadTrackTable: {
            if (Silent(command)) {
                break;
            }
            // The answer is the stored table records in order, then the terminator. Garbling works
            // record by record and never yields the terminator pattern, so the table keeps its
            // length.
            bool endless = false;
            bool garble = false;
            std::vector<uint8_t> answer;
            {
                std::lock_guard lock(m_mutex);
                endless = m_faults.endlessTable;
                garble = m_faults.garbageRecords;
                for (const auto& track : m_tracks) {
                    answer.insert(answer.end(), track.record.begin(), track.record.end());
                }
            }
            if (endless) {
                AnswerEndlessTable();
                break;
            }
            if (garble) {
                for (size_t at = 0; at < answer.size(); at += TrackTableRecord::kSize) {
                    Garble(answer.data() + at, TrackTableRecord::kSize,
                           kTrackTableTerminator.data());
                }
            }
            answer.insert(answer.end(), kTrackTableTerminator.begin(), kTrackTableTerminator.end());
            Reply(answer);
            break;
        }
        case kReadMarks: {
            if (Silent(command)) {
                break;
            }
            std::vector<uint8_t> answer;
            {
                std::lock_guard lock(m_mutex);
                // The count byte is capped at 255. The marksSent fault sends fewer records than
                // that byte announces, leaving the client with a short answer.
                const size_t count = std::min<size_t>(m_marks.size(), 255);
                const size_t sent = std::min<size_t>(count, m_faults.marksSent.value_or(count));
                answer.push_back(static_cast<uint8_t>(count));
                for (size_t i = 0; i < sent; ++i) {
                    answer.insert(answer.end(), m_marks[i].begin(), m_marks[i].end());
                }
            }
            Reply(answer);
            break;
        }
        // clearCount rises even when the command is silent. The stored tracks are cleared only
        // when the whole answer was written and it is the done answer. A faulted answer leaves
        // them in place. The junk goes in a separate write after the answer.
        case kClearTrackMemory: {
            std::array<uint8_t, 4> answer = kClearTrackMemoryDone;
            uint32_t delay = 0;
            {
                std::lock_guard lock(m_mutex);
                ++m_received.clearCount;
                answer = m_faults.clearAnswer.value_or(kClearTrackMemoryDone);
                delay = m_faults.clearDelayMs;
            }
            // A stop during the delay ends the command with no answer.
            if (Silent(command) || !WaitMs(delay)) {
                break;
            }
            BeginAnswer();
            if (Answer(answer.data(), answer.size()) && answer == kClearTrackMemoryDone) {
                std::lock_guard lock(m_mutex);
                m_tracks.clear();
            }
            SendJunk();
            break;
        }
        default:
            break;  // not a command of this device
    }
}

// The arguments hold exactly m_argumentsNeeded bytes here, so a[0] and a[1] are in range for the
// two-byte commands.
void DeviceSimulator::FinishArguments() {
    const auto& a = m_arguments;
    switch (m_command) {
        case kDownloadTrack:
            if (!Silent(kDownloadTrack)) {
                BigEndianField<3> page;
                std::copy(a.begin(), a.end(), page.bytes);
                AnswerTrack(page.Get());
            }
            break;
        case kAnemometer: {
            std::lock_guard lock(m_mutex);
            m_received.calibration = std::array<uint8_t, 2>{a[0], a[1]};
            break;
        }
        case kSetUtcOffset: {
            std::lock_guard lock(m_mutex);
            m_received.utcOffset = std::array<uint8_t, 2>{a[0], a[1]};
            break;
        }
        case kTrackIntervalCommand: {
            std::lock_guard lock(m_mutex);
            m_received.interval = a[0];
            break;
        }
        default:
            break;
    }
}

// This is reached from Serve on quiet and from Feed at the size cap. Idle is set first so the
// following bytes are read as commands. The copy, the counter and the notify happen under the
// lock, so a waiter on m_routeDone sees the finished bytes.
void DeviceSimulator::FinishRoute() {
    m_state = State::Idle;
    std::lock_guard lock(m_mutex);
    m_received.routeBytes = m_routeBuffer;
    ++m_received.routeCount;
    m_routeDone.notify_all();
}

// The lookup makes two passes. The first skips tracks without points and the second takes any
// match. A page shared by an empty track and the next track therefore resolves to the one with
// points. With no match, the default-constructed track is answered.
void DeviceSimulator::AnswerTrack(uint32_t startPage) {
    SimTrack track;
    SimFaults faults;
    bool found = false;
    size_t index = 0;
    {
        std::lock_guard lock(m_mutex);
        faults = m_faults;
        // An empty track shares its page with the next one; the page's records are that one's.
        for (size_t pass = 0; pass < 2 && !found; ++pass) {
            for (size_t i = 0; i < m_tracks.size(); ++i) {
                if (StartPage(m_tracks[i].record) == startPage &&
                    (pass == 1 || !m_tracks[i].points.empty())) {
                    track = m_tracks[i];
                    index = i;
                    found = true;
                    break;
                }
            }
        }
    }
    if (faults.extraRecord) {
        // The extra record is a copy of the last one, or a zeroed record, with its final byte
        // altered. The checksum is computed after this, so it covers the extra record.
        auto extra = track.points.empty() ? std::array<uint8_t, 32>{} : track.points.back();
        extra[31] ^= 0x5A;
        track.points.push_back(extra);
    }
    uint16_t checksum = Checksum(track);
    if (found && faults.badChecksumTrack && *faults.badChecksumTrack == index) {
        ++checksum;
    }
    std::vector<uint8_t> stream;
    stream.reserve(track.points.size() * TrackPointRecord::kSize + kTrackTerminator.size() + 2);
    for (auto point : track.points) {
        if (faults.garbageRecords) {
            Garble(point.data(), point.size(), kTrackTerminator.data());
        }
        stream.insert(stream.end(), point.begin(), point.end());
    }
    bool ends = true;
    // N is the number of records to send when N is at most the record count. The stream is then
    // cut to N records, with no terminator and no checksum. With 5 records and N = 5, all five
    // records go out and nothing follows. N = 0 sends nothing.
    if (faults.silenceAfterRecords && *faults.silenceAfterRecords < track.points.size() + 1) {
        stream.resize(size_t{*faults.silenceAfterRecords} * TrackPointRecord::kSize);
        ends = false;
    }
    if (ends) {
        stream.insert(stream.end(), kTrackTerminator.begin(), kTrackTerminator.end());
        stream.push_back(static_cast<uint8_t>(checksum >> 8));
        stream.push_back(static_cast<uint8_t>(checksum));
    }
    constexpr size_t kRecord = TrackPointRecord::kSize;
    // This applies only when the whole record at that index lies inside the stream. At index 2,
    // bytes [0, 2·kRecord + 20) go out first. After the pause, bytes from 3·kRecord to the end
    // follow, so that record arrives short. Junk follows only the second part.
    if (faults.shortRecordAt &&
        size_t{*faults.shortRecordAt} * kRecord + kRecord <= stream.size()) {
        const size_t at = size_t{*faults.shortRecordAt} * kRecord;
        BeginAnswer();
        if (!Answer(stream.data(), at + 20) || !WaitMs(faults.shortRecordPauseMs)) {
            return;
        }
        BeginAnswer();
        if (Answer(stream.data() + at + kRecord, stream.size() - at - kRecord)) {
            SendJunk();
        }
        return;
    }
    Reply(stream);
}

// The stored records go out first. After them come made-up records whose fields vary with n and
// whose start page is n, with no terminator ever sent. Each batch is one Answer call, so pacing
// and hang-up faults apply to it.
void DeviceSimulator::AnswerEndlessTable() {
    std::vector<SimTrack> stored = Tracks();
    BeginAnswer();
    std::vector<uint8_t> batch;
    for (uint64_t n = 0;;) {
        batch.clear();
        for (size_t i = 0; i < kEndlessBatchRecords; ++i, ++n) {
            std::array<uint8_t, 12> record{};
            if (n < stored.size()) {
                record = stored[n].record;
            } else {
                record = MakeRecord(static_cast<int>(n % 28 + 1), static_cast<int>(n / 28 % 12 + 1),
                                    24, 12, 0, 0, 1, 64);
                SetStartPage(record, static_cast<uint32_t>(n));
            }
            batch.insert(batch.end(), record.begin(), record.end());
        }
        // Ends only when the client stops reading, hangs up or the simulator stops.
        if (!Answer(batch)) {
            return;
        }
    }
}

// The record is refilled with noise until it differs from avoid. A garbled record can therefore
// never read as the terminator. avoid must hold at least size bytes.
void DeviceSimulator::Garble(uint8_t* record, size_t size, const uint8_t* avoid) {
    do {
        for (size_t i = 0; i < size; ++i) {
            record[i] = static_cast<uint8_t>(m_noise());
        }
    } while (std::equal(record, record + size, avoid));
}

void DeviceSimulator::DiscardUnread() {
    // Read off this side: a flush alone leaves what the line has not yet handed to the reader.
    uint8_t buffer[4096];
    pollfd slave = {m_slave, POLLIN, 0};
    // A zero timeout makes this loop only while the slave side already has bytes, so it never
    // blocks.
    while (m_slave >= 0 && poll(&slave, 1, 0) > 0 && (slave.revents & POLLIN) &&
           read(m_slave, buffer, sizeof buffer) > 0) {
    }
}

// Pacing restarts with each answer. m_paceSent counts the bytes written since m_paceStart.
void DeviceSimulator::BeginAnswer() {
    m_paceStart = Clock::now();
    m_paceSent = 0;
}

std::vector<uint8_t> DeviceSimulator::Junk() const {
    std::lock_guard lock(m_mutex);
    return m_faults.junkAfterAnswer;
}

bool DeviceSimulator::Reply(std::vector<uint8_t> answer) {
    const std::vector<uint8_t> junk = Junk();
    answer.insert(answer.end(), junk.begin(), junk.end());
    BeginAnswer();
    // The junk rides in the same pacing as the answer.
    return Answer(answer);  // one write: the junk follows the answer at once
}

bool DeviceSimulator::SendJunk() {
    const std::vector<uint8_t> junk = Junk();
    return junk.empty() || Answer(junk);
}

// With a baud rate, each byte takes 10 bit times, and bursts are baud/10/200 bytes. At 9600 baud
// that is 4 bytes, and each burst is due at start + sent·10/9600 s, so the first is due after
// about 4.17 ms. byteInterval sends one byte per write, with a wait before each. With
// hangupAfterBytes, chunks are cut so the fault byte count reaches the limit exactly, and then the
// line is hung up.
bool DeviceSimulator::Answer(const uint8_t* data, size_t count) {
    uint32_t baud = 0;
    uint32_t byteInterval = 0;
    std::optional<uint64_t> hangup;
    {
        std::lock_guard lock(m_mutex);
        baud = m_faults.pacingBaud;
        byteInterval = m_faults.byteIntervalMs;
        hangup = m_faults.hangupAfterBytes;
    }
    // Bursts of about 5 ms of line time, each released when the line would have carried it.
    size_t burst = baud ? std::max<size_t>(1, baud / 10 / 200) : count;
    if (byteInterval) {
        burst = 1;
    }
    size_t offset = 0;
    while (offset < count) {
        size_t chunk = std::min(burst, count - offset);
        if (hangup) {
            const uint64_t sent = m_faultBytes.load();
            if (sent >= *hangup) {
                HangUp();
                return false;
            }
            chunk = static_cast<size_t>(std::min<uint64_t>(chunk, *hangup - sent));
        }
        if (byteInterval && !WaitMs(byteInterval)) {
            return false;
        }
        if (baud) {
            const auto due = m_paceStart + std::chrono::nanoseconds(static_cast<int64_t>(
                                               (m_paceSent + chunk) * 10 * 1e9 / baud));
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            // The wait is made on the wake pipe, so a stop is noticed, and it is made only when
            // more than 2 ms remain. sleep_until then covers the last part precisely.
            if (left > 2 && !WaitMs(static_cast<uint32_t>(left - 1))) {
                return false;
            }
            std::this_thread::sleep_until(due);
        }
        if (!WriteAll(data + offset, chunk)) {
            return false;
        }
        offset += chunk;
        m_paceSent += chunk;
        // The fault count first: whoever sees AnswerBytes() cover these bytes and then sets
        // new faults must find them counted already, or they would count again after the reset.
        m_faultBytes += chunk;
        m_answerBytes += chunk;
        if (hangup && m_faultBytes.load() >= *hangup) {
            HangUp();
            return false;
        }
    }
    return true;
}

// Partial writes, EAGAIN and EINTR are retried. After kStuckWriteMs without progress the answer is
// dropped. While waiting for room, opens and closes from the watch are still counted. The wake
// pipe stops the write.
bool DeviceSimulator::WriteAll(const uint8_t* data, size_t count) {
    auto lastProgress = Clock::now();
    while (count > 0) {
        const ssize_t n = write(m_master, data, count);
        if (n > 0) {
            data += n;
            count -= static_cast<size_t>(n);
            lastProgress = Clock::now();
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        if (Clock::now() - lastProgress > std::chrono::milliseconds(kStuckWriteMs)) {
            DiscardUnread();  // nobody reads: drop this answer
            return false;
        }
        pollfd fds[3] = {{m_master, POLLOUT, 0}, {m_wakePipe[0], POLLIN, 0}, {m_watch, POLLIN, 0}};
        if (poll(fds, m_watch >= 0 ? 3 : 2, 100) > 0) {
            if (fds[1].revents != 0) {
                m_stopping = true;
                return false;
            }
            if (fds[2].revents & POLLIN) {
                WatchClients();
            }
        }
    }
    return true;
}

// Zero returns at once. A readable wake pipe sets m_stopping, and nothing here clears it, so every
// later wait returns false at once.
bool DeviceSimulator::WaitMs(uint32_t ms) {
    if (ms == 0) {
        return !m_stopping;
    }
    pollfd wake = {m_wakePipe[0], POLLIN, 0};
    if (poll(&wake, 1, static_cast<int>(ms)) > 0) {
        m_stopping = true;
    }
    return !m_stopping;
}

void DeviceSimulator::HangUp() {
    // Let the client read what was sent: a hang-up discards the line's unread input.
    const auto limit = Clock::now() + std::chrono::seconds(3);
    int pending = 0;
    // The wait lasts up to 3 s, in 5 ms steps, while the slave side still holds unread bytes. A
    // stop during the wait cuts it short.
    while (Clock::now() < limit && ioctl(m_slave, FIONREAD, &pending) == 0 && pending > 0) {
        if (!WaitMs(5)) {
            break;
        }
    }
    WaitMs(20);
    // Both ends are closed under the lock, and waiters on m_routeDone are woken. They then find
    // m_hungUp set rather than waiting on for a route that can no longer come.
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_hungUp = true;  // before the close, so whoever sees the line gone sees this too
    close(m_master);
    m_master = -1;
    close(m_slave);
    m_slave = -1;
    m_routeDone.notify_all();
}

}  // namespace sim
