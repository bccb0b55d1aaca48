/*
 * Splits at the last '/' and at the last '.' after it, so "a/b.c.txt" gives "a/", "b.c" and
 * ".txt".
 */
#include "vorn/text/SplitPath.h"

namespace vorn {

SplitPath::SplitPath(const std::string& path) {
    std::string::size_type nameStart = path.rfind('/');
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    directory = path.substr(0, nameStart);
    std::string::size_type dot = path.rfind('.');
    // A dot before the last slash, as in "x.d/file", belongs to the directory, and the extension
    // stays empty.
    if (dot == std::string::npos || dot < nameStart) dot = path.size();
    fileName = path.substr(nameStart, dot - nameStart);
    extension = path.substr(dot);
}

std::string SplitPath::getFullPath() const {
    std::string path = directory;
    if (!path.empty() && path.back() != '/') path += '/';
    path += fileName;
    if (!extension.empty() && extension.front() != '.') path += '.';
    path += extension;
    return path;
}

} // namespace vorn
