// Files and directories for the tests' own fixtures. Failures throw, which fails the test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
// The names in a directory, hidden ones included.
std::vector<std::string> directory_entries(const std::string& path);

// A new, empty directory for the running test's files, left behind after the run for a look:
// <work root>/<test program>/<suite>.<test>/<name> under the build tree (outside a test, "shared" in
// place of the test). Whatever an earlier run left there is removed first.
std::string fresh_directory(const std::string& name);

// A fresh directory of a name of its own, removed with everything in it when the object goes.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // A new empty subdirectory.
    std::string directory(const std::string& name) const;

private:
    std::string path_;
};

} // namespace test_support
