#pragma once
// The flight library on a thread of its own: jobs run one after the other on that thread, so
// that whoever posts them (the window's interface thread) never waits on the disk.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "library/FlightLibrary.h"

class LibraryQueue {
public:
    // The library at path, opened by the first job that needs it.
    explicit LibraryQueue(std::string path);
    // Runs the jobs already posted, then ends the thread.
    ~LibraryQueue();
    LibraryQueue(const LibraryQueue&) = delete;
    LibraryQueue& operator=(const LibraryQueue&) = delete;

    // A job gets the library (opened, or not when opening failed) and the reason it is not
    // open ("" when it is). Called on the queue's thread.
    using Job = std::function<void(FlightLibrary& library, const std::string& openError)>;
    void Post(Job job);
    // Blocks until every job posted before has run (for tests and for closing).
    void Drain();

    const std::string& Path() const { return m_path; }

private:
    void Loop();

    const std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};
