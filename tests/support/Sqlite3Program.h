#pragma once
// The sqlite3 program as the tests' independent reader of a library file.

#include <sys/wait.h>

#include <cstdio>
#include <string>

// What sqlite3 prints for sql on file, trailing newlines cut (its exit status in status).
inline std::string Sqlite3(const std::string& file, const std::string& sql,
                           int* status = nullptr) {
    const std::string command = "sqlite3 -batch '" + file + "' \"" + sql + "\" 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    std::size_t n = 0;
    while (pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    const int rc = pipe != nullptr ? pclose(pipe) : -1;
    if (status != nullptr) {
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}
