#include "library/LibraryQueue.h"

LibraryQueue::LibraryQueue(std::string path)
    : m_path(std::move(path)), m_thread([this] { Loop(); }) {}

LibraryQueue::~LibraryQueue() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void LibraryQueue::Post(Job job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void LibraryQueue::Drain() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

void LibraryQueue::Loop() {
    FlightLibrary library;
    std::string openError;
    bool tried = false;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                return;  // stopped, nothing left
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
        }
        // A library that could not be opened is tried again by the next job (the file may
        // have been mended meanwhile).
        if (!library.IsOpen() && (!tried || !openError.empty())) {
            tried = true;
            openError.clear();
            if (!library.Open(m_path, &openError) && openError.empty()) {
                // A failed Open that left no text still gets a reason, so openError is non-empty
                // and the next job tries to open again.
                openError = library.ErrorText("не открыта");
            }
        }
        job(library, openError);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // m_busy is cleared under the lock before notifying, so Drain's predicate sees the
            // finished state.
            m_busy = false;
        }
        m_idle.notify_all();
    }
}
