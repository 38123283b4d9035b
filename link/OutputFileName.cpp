// The names of output files, the same rule on every platform.

#include "link/OutputFile.h"

namespace {

#ifdef _WIN32
constexpr const char* kFolderSeparators = "/\\";
#else
constexpr const char* kFolderSeparators = "/";
#endif

// Where the extension's dot stands in path, npos when the name has none. An extension is a
// dot inside the name, not its first character ("./.hidden" has none).
std::size_t ExtensionDot(std::string_view path) {
    const std::size_t separator = path.find_last_of(kFolderSeparators);
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const std::size_t dot = path.find_last_of('.');
    return dot == std::string::npos || dot <= nameStart ? std::string::npos : dot;
}

}  // namespace

std::string FileExtensionLower(std::string_view path) {
    const std::size_t dot = ExtensionDot(path);
    if (dot == std::string::npos) {
        return {};
    }
    std::string extension(path.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}

std::string IncompleteFileName(const std::string& path, unsigned number, bool folder) {
    const std::string mark = number <= 1
                                 ? std::string(kIncompleteMark)
                                 : std::string(kIncompleteMark) + "-" + std::to_string(number);
    const std::size_t dot = folder ? std::string::npos : ExtensionDot(path);
    if (dot == std::string::npos) {
        return path + mark;
    }
    return path.substr(0, dot) + mark + path.substr(dot);
}

std::string FreeIncompleteFileName(const std::string& path, bool folder) {
    unsigned number = 1;
    std::string name = IncompleteFileName(path, number, folder);
    while (OutputPathExists(name) && number < kMostIncompleteNumber) {
        name = IncompleteFileName(path, ++number, folder);
    }
    return name;
}
