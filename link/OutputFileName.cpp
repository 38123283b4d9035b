// The names of output files, the same rule on every platform.

#include "link/OutputFile.h"

namespace {

#ifdef _WIN32
constexpr const char* kFolderSeparators = "/\\";
#else
constexpr const char* kFolderSeparators = "/";
#endif

// Where the extension's dot is, npos for none: a dot inside the name, not its first character
// ("./.hidden" has none).
std::size_t ExtensionDot(std::string_view path) {
    const std::size_t separator = path.find_last_of(kFolderSeparators);
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    const std::size_t dot = path.find_last_of('.');
    return dot == std::string::npos || dot <= nameStart ? std::string::npos : dot;
}

}  // namespace

std::string FileExtensionLower(std::string_view path) {
    const std::size_t dot = ExtensionDot(path);
    std::string extension(dot == std::string::npos ? std::string_view() : path.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension;
}

std::string IncompleteFileName(const std::string& path) {
    const std::size_t dot = ExtensionDot(path);
    if (dot == std::string::npos) {
        return path + "-неполный";
    }
    return path.substr(0, dot) + "-неполный" + path.substr(dot);
}
