// Whole-file input and output for the host tools: bad input gets a message that names the file,
// and an output file appears whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host_files {

// Reads a regular file whole, unless it is larger than max_size (checked before reading, so that such
// a file is not read); returns an error message naming the file, empty on success.
std::string read_file(const std::string& path, std::vector<uint8_t>& bytes, uint64_t max_size = UINT64_MAX);

// Writes through a temporary file beside the output, renamed over it once complete; returns an
// error message naming the file, empty on success. Nothing is left behind on failure, nor when a
// signal that can be caught ends the process meanwhile. One write at a time.
std::string write_file_atomically(const std::string& path, const void* data, size_t size);

// Whether write_file_atomically could write the path, found before any work: a temporary file can be
// made beside it and the path is no directory. Returns the error it would give, empty when it could.
std::string check_writable(const std::string& path);

inline std::string write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return write_file_atomically(path, bytes.data(), bytes.size());
}

inline std::string write_file_atomically(const std::string& path, const std::string& text)
{
    return write_file_atomically(path, text.data(), text.size());
}

} // namespace host_files
