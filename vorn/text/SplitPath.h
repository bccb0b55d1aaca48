#pragma once

#include <string>

namespace vorn {

// A file path taken apart into directory, file name and extension, with single parts replaceable.
// Paths use '/' and have no drive: the drive part is kept but never filled by splitting and never
// written by joining. No part has a length limit.
class SplitPath {
public:
    explicit SplitPath(const std::string& path);

    std::string getDrive() const { return drive; }
    // The directory with its trailing '/', or empty.
    std::string getDirectory() const { return directory; }
    // The file name without its extension, or empty.
    std::string getFileName() const { return fileName; }
    // The extension with its leading '.', or empty.
    std::string getExtension() const { return extension; }

    void setDrive(const std::string& text) { drive = text; }
    void setDirectory(const std::string& text) { directory = text; }
    void setFileName(const std::string& text) { fileName = text; }
    void setExtension(const std::string& text) { extension = text; }

    // Joins directory, file name and extension: a '/' is added after a directory that lacks one and a
    // '.' before an extension given without one.
    std::string getFullPath() const;

private:
    std::string drive;
    std::string directory;
    std::string fileName;
    std::string extension;
};

} // namespace vorn
