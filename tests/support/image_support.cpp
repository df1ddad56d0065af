/*
 * Runs the image builder as a command and reads its results back from the files it wrote. The
 * bytes of test_kernel() are built once into the base image, and the other helpers start from a
 * copy of that image's stream: padded, given another header, or handed to the builder again as a
 * ready stream. Addresses come from the symbols of the linked loader and are turned into offsets
 * in the raw image by taking LINK_ADDRESS off. Built images stay in function-local statics, so
 * later callers get the same object and must not expect a new build. Trouble is thrown as an
 * exception.
 */
#include "image_support.h"

#include "board_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "memory_map.h"
#include "cache.h"

extern char** environ;

namespace image_test {

CommandResult run_mkimage(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{VANDREL_MKIMAGE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_command(command);
}

std::string builder_setting(const std::string& variable)
{
    const Bytes configured = read_file(VANDREL_MKIMAGE);
    const std::string script(configured.begin(), configured.end());
    // The newline in front ties the match to the start of a line, so that a short name such as nm
    // is not found at the end of a longer one. The value then runs up to the next single quote.
    const std::string line = "\n" + variable + "='";
    const size_t at = script.find(line);
    if (at == std::string::npos) {
        throw std::runtime_error("the builder has no " + variable);
    }
    const size_t begin = at + line.size();
    return script.substr(begin, script.find('\'', begin) - begin);
}


namespace {

// A string that runs off the end of the file throws from at(); the unchecked access below uses the
// offset just tested.
std::string string_at(const Bytes& bytes, size_t offset)
{
    std::string text;
    while (bytes.at(offset) != 0) {
        text.push_back(static_cast<char>(bytes[offset++]));
    }
    return text;
}

} // namespace

// Works in three passes: all section headers first, then their names, then the symbols. A name
// needs the offset of the names section, which may stand later in the table than the section being
// named.
ElfFile::ElfFile(const std::string& path) : bytes(read_file(path))
{
    const uint32_t section_table = big_endian_32(bytes, 32);
    const uint16_t section_count = big_endian_16(bytes, 48);
    const uint16_t names_index = big_endian_16(bytes, 50);
    for (uint16_t i = 0; i < section_count; ++i) {
        // Section headers are taken as 40 bytes each: with the table at 0x1000, header 3 starts at
        // 0x1078.
        const size_t at = section_table + 40u * i;
        ElfSection s{};
        s.name_offset = big_endian_32(bytes, at);
        s.type = big_endian_32(bytes, at + 4);
        s.flags = big_endian_32(bytes, at + 8);
        s.address = big_endian_32(bytes, at + 12);
        s.offset = big_endian_32(bytes, at + 16);
        s.size = big_endian_32(bytes, at + 20);
        s.link = big_endian_32(bytes, at + 24);
        s.info = big_endian_32(bytes, at + 28);
        s.alignment = big_endian_32(bytes, at + 32);
        s.entry_size = big_endian_32(bytes, at + 36);
        sections.push_back(s);
    }
    for (auto& s : sections) {
        s.name = string_at(bytes, sections.at(names_index).offset + s.name_offset);
    }
    for (const auto& table : sections) {
        if (table.type != 2 /* SHT_SYMTAB */) {
            continue;
        }
        // A symbol table's link field is the index of the section that holds its names. The
        // reference stays valid because sections no longer grows here.
        const ElfSection& names = sections.at(table.link);
        // Symbol entries are 16 bytes, so a table of 48 bytes gives three symbols.
        for (uint32_t at = table.offset; at < table.offset + table.size; at += 16) {
            ElfSymbol symbol{};
            symbol.name_offset = big_endian_32(bytes, at);
            symbol.value = big_endian_32(bytes, at + 4);
            symbol.size = big_endian_32(bytes, at + 8);
            symbol.info = bytes.at(at + 12);
            symbol.other = bytes.at(at + 13);
            symbol.section = big_endian_16(bytes, at + 14);
            symbol.name = string_at(bytes, names.offset + symbol.name_offset);
            symbols.push_back(symbol);
        }
    }
}

// The first section of that name wins. The reference is good only as long as this ElfFile and its
// sections are left in place.
const ElfSection& ElfFile::section(const std::string& name) const
{
    for (const auto& s : sections) {
        if (s.name == name) {
            return s;
        }
    }
    throw std::runtime_error("no section " + name);
}

Bytes Image::stream() const
{
    // Byte 0 of raw stands at LINK_ADDRESS, so an address 0x2000 above it is raw[0x2000]. Both
    // addresses must lie within raw, as the iterators are not checked; image_end itself is
    // excluded.
    return Bytes(raw.begin() + (stream_start - LINK_ADDRESS), raw.begin() + (image_end - LINK_ADDRESS));
}

Image read_image(const std::string& directory)
{
    Image image;
    // Must be set before the reads below, since raw_path() and linked_path() are made from it.
    image.directory = directory;
    image.raw = read_file(image.raw_path());
    const auto symbol = [&](const char* name) { return test_support::elf_symbol(image.linked_path(), name); };
    image.stream_start = symbol("__stream_start");
    image.image_end = symbol("__image_end");
    image.bss_start = symbol("__bss_start");
    image.bss_end = symbol("__bss_end");
    image.stack_top = symbol("__stack_top");
    image.boot_kernel = symbol("boot_kernel");
    return image;
}

Bytes test_kernel(size_t length)
{
    // Repeated words, as in code, mixed with noise, so that the stream has both matches and literals.
    Bytes kernel(length);
    uint32_t noise = 0x2545f491;
    for (size_t i = 0; i < length; ++i) {
        // Steps for every byte, used or not, so a byte depends on its index alone and a shorter
        // kernel is a prefix of a longer one.
        noise = noise * 1664525 + 1013904223;
        // Of every three 64-byte blocks the first is noise: bytes 0 to 63 are noise, 64 to 191 run
        // through 0x24 to 0x2b. Byte 70 is 0x24 + 6 = 0x2a.
        kernel[i] = (i / 64) % 3 == 0 ? static_cast<uint8_t>(noise >> 24) : static_cast<uint8_t>(0x24 + i % 8);
    }
    return kernel;
}

namespace {

const ScratchDirectory& shared_scratch()
{
    static const ScratchDirectory scratch;
    return scratch;
}

// input picks the kernel or the stream; name must differ for each image, because it becomes the
// output directory under the shared scratch directory.
Image build_shared(const std::string& name, const std::vector<std::string>& input)
{
    const std::string out = shared_scratch().directory(name);
    std::vector<std::string> arguments = input;
    arguments.insert(arguments.end(), {"--out", out});
    const CommandResult result = run_mkimage(arguments);
    if (result.exit_status != 0) {
        throw std::runtime_error("vandrel-mkimage failed: " + result.standard_error);
    }
    return read_image(out);
}

} // namespace

const Image& kernel_image()
{
    // If the build throws, the static stays uninitialised and the next call tries again.
    static const Image image = [] {
        const std::string kernel = shared_scratch().file("kernel.bin");
        write_file(kernel, test_kernel());
        return build_shared("kernel", {"--kernel", kernel});
    }();
    return image;
}

Bytes stream_of_length(size_t length)
{
    Bytes stream = kernel_image().stream();
    if (length < stream.size()) {
        throw std::runtime_error("a ready stream cannot be shorter than its data");
    }
    stream.resize(length, 0xa5);
    return stream;
}

Bytes stream_with_header(uint8_t properties, uint64_t size)
{
    Bytes stream = kernel_image().stream();
    stream[0] = properties;
    for (int i = 0; i < 8; ++i) {
        // The size field is little-endian at bytes 5 to 12: 6000 (0x1770) is stored as 0x70, 0x17
        // and six zeros. Bytes 1 to 4 and the coded data stay as they were.
        stream[5 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    return stream;
}

const Image& stream_image_with_gap(unsigned gap)
{
    // A map keeps its elements in place, so references returned earlier survive the insertion of
    // further gaps.
    static std::map<unsigned, Image> images;
    auto found = images.find(gap);
    if (found == images.end()) {
        const Image& base = kernel_image();
        const uint32_t base_end = base.stream_start + static_cast<uint32_t>(base.stream().size());
        // The first image end at or after the base stream's end that lies gap bytes below a boundary.
        uint32_t end = base_end;
        // With 32-byte lines, a base end of 0x1005 and a gap of 4, end stops at 0x101c, which
        // means 23 bytes of padding. This counts on the new image placing its stream at the base
        // image's stream_start.
        while ((end + gap) % CACHE_LINE_SIZE != 0) {
            ++end;
        }
        const std::string name = "gap-" + std::to_string(gap);
        const std::string stream = shared_scratch().file(name + ".lzma");
        write_file(stream, stream_of_length(end - base.stream_start));
        found = images.emplace(gap, build_shared(name, {"--stream", stream})).first;
    }
    return found->second;
}

} // namespace image_test
