// Whole-file input and output for the host tools: bad input gets a message that names the file,
// and an output file appears whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host_files {

// Reads a regular file whole; returns an error message naming the file, empty on success.
std::string read_file(const std::string& path, std::vector<uint8_t>& bytes);

// Writes through a temporary file beside the output, renamed over it once complete; returns an
// error message naming the file, empty on success. Nothing is left behind on failure, nor when a
// signal that can be caught ends the process meanwhile. One write at a time.
std::string write_file_atomically(const std::string& path, const void* data, size_t size);

inline std::string write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return write_file_atomically(path, bytes.data(), bytes.size());
}

inline std::string write_file_atomically(const std::string& path, const std::string& text)
{
    return write_file_atomically(path, text.data(), text.size());
}

} // namespace host_files
