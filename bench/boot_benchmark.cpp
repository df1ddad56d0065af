// vandrel-bench: boots an image on the board simulator with every block of code counted, then puts
// each instruction down to a stage of the boot by the loader's symbols and prints the table, and
// writes it as CSV for comparison between runs. The boot runs twice, with the cache model and
// without it, and both run times are shown. It measures; it passes or fails on nothing but an
// unusable image or a boot that does not reach the kernel.
//
//   vandrel-bench IMAGE_DIR KERNEL CSV
//
// IMAGE_DIR holds the image builder's files (image.elf, loader-linked.elf, loader.bin); KERNEL is the
// kernel the image was built around, for its size; CSV is written whole or not at all.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host_files.h"
#include "memory_map.h"
#include "sim/big_endian.h"
#include "sim/board.h"
#include "sim/elf_file.h"
#include "sim/mips.h"

namespace {

// Turns the simulator's count of block runs into instruction counts per boot stage. A Loader first
// cuts the linked code into address ranges by symbol and gives each a stage; benchmark then runs
// the board, looks up each executed instruction's address in those ranges and adds the block's
// runs to its stage. The totals become rows that feed both the printed table and the CSV. Errors
// on the way are thrown as Failure and end in main as one message and exit code 1, and since the
// CSV is written last, a failed boot leaves an earlier CSV as it was.
struct Failure {
    std::string message;
};

// The values index stage_names, stage_keys and the per-stage vectors, so stage_count stays last
// and a new stage needs an entry at the same position in both arrays.
enum Stage { startup_stage, header_stage, decoding_stage, cache_stage, console_stage, rest_stage, stage_count };
const char* const stage_names[] = {"entry and relocation", "header", "decoding", "cache maintenance", "console output",
                                   "rest of boot_kernel"};
// These go into the CSV's quantity names, as in stage_header_instructions, so changing one breaks
// the match with earlier runs.
const char* const stage_keys[] = {"startup", "header", "decoding", "cache", "console", "rest"};

// Routines by a part of their (mangled) names. A symbol that matches none, such as a label inside
// the entry's assembly, belongs to the routine before it.
struct Rule {
    const char* name_part;
    Stage stage;
};
// The first rule whose part occurs anywhere in the name wins, so order matters as soon as one name
// can hold two of the parts.
const Rule rules[] = {
    {"startup", startup_stage},
    {"read_stream_byte", header_stage},
    {"read_stream_header", header_stage},
    {"decompress_kernel", decoding_stage},
    {"LzmaDec_", decoding_stage},
    // Only the decoder copies and clears memory.
    {"memcpy", decoding_stage},
    {"memset", decoding_stage},
    {"make_kernel_executable", cache_stage},
    {"uart_put_char", console_stage},
    {"console_write", console_stage},
    {"console_printf", console_stage},
    {"lp_Print", console_stage},
    {"format_number", console_stage},
    {"boot_kernel", rest_stage},
    {"stop_with", rest_stage},
};

// No end is stored: a routine reaches to the next one's begin, or to messages_begin for the last,
// which holds only while the vector is sorted.
struct Routine {
    uint32_t begin;
    std::string name;
    Stage stage;
};

uint32_t word_at(const std::vector<uint8_t>& raw, uint32_t address)
{
    // The raw image's first byte stands at LINK_ADDRESS, so callers pass link addresses, not load
    // addresses.
    const size_t offset = address - LINK_ADDRESS;
    if (offset + 4 > raw.size()) {
        // Past the end of the file the word reads as 0, which is a nop in MIPS.
        return 0;
    }
    return board::load_big_endian_32(&raw[offset]);
}

class Loader {
public:
    Loader(const std::string& linked, const std::string& raw_path)
    {
        board::ElfFile elf;
        if (std::string error = board::read_elf(linked, elf); !error.empty()) {
            throw Failure{error};
        }
        if (std::string error = host_files::read_file(raw_path, raw); !error.empty()) {
            throw Failure{error};
        }
        symbols = elf.symbols;
        // The three bounds are looked up first because the loop below needs messages_begin to keep
        // data symbols out of the routines.
        messages_begin = symbol("console_nul_buffer");
        stream_begin = symbol("__stream_start");
        image_end = symbol("__image_end");
        for (const auto& [name, address] : symbols) {
            if (address >= LINK_ADDRESS && address < messages_begin) {
                routines.push_back({address, name, rest_stage});
            }
        }
        // Equal addresses are ordered by name, so the result is the same on each run. Of several
        // symbols at one address, the last gets the instructions and the others are empty ranges.
        std::sort(routines.begin(), routines.end(), [](const Routine& a, const Routine& b) {
            return a.begin != b.begin ? a.begin < b.begin : a.name < b.name;
        });
        // Must follow the sort and go upwards: a name without a rule copies the stage just settled
        // for its predecessor, so a row of labels after startup all become startup_stage. Before
        // the first match the stage is rest_stage.
        for (size_t index = 0; index < routines.size(); ++index) {
            const Rule* rule = std::find_if(std::begin(rules), std::end(rules), [&](const Rule& r) {
                return routines[index].name.find(r.name_part) != std::string::npos;
            });
            routines[index].stage = rule != std::end(rules) ? rule->stage : index > 0 ? routines[index - 1].stage : rest_stage;
        }
    }

    uint32_t symbol(const std::string& name) const
    {
        const auto found = symbols.find(name);
        if (found == symbols.end()) {
            throw Failure{"the linked loader has no symbol " + name};
        }
        return found->second;
    }

    // The stage of the instruction at an address. The cache maintenance over the kernel may stand
    // inside boot_kernel: there the blocks that hold a cache instruction are that stage.
    Stage stage_of(uint32_t address, const std::vector<uint32_t>& block) const
    {
        // Addresses outside the loader's code, such as the kernel's, have no routine to look up.
        if (address < LINK_ADDRESS || address >= messages_begin) {
            return rest_stage;
        }
        // upper_bound finds the first routine that begins after the address, and the one before it
        // holds the address. With begins at offsets 0x00, 0x40 and 0x90, offset 0x44 finds 0x90
        // and steps back to 0x40. This needs a routine that begins at or below the address.
        const Routine& routine = *std::prev(std::upper_bound(routines.begin(), routines.end(), address,
                                                              [](uint32_t a, const Routine& r) { return a < r.begin; }));
        // The whole block moves to the cache stage, so the address steps and the branch around the
        // cache instructions count with them.
        if (routine.stage == rest_stage && std::any_of(block.begin(), block.end(), board::mips::is_cache)) {
            return cache_stage;
        }
        return routine.stage;
    }

    // Code bytes per stage, each routine up to the next one.
    std::vector<uint32_t> code_bytes() const
    {
        std::vector<uint32_t> bytes(stage_count);
        for (size_t index = 0; index < routines.size(); ++index) {
            const uint32_t end = index + 1 < routines.size() ? routines[index + 1].begin : messages_begin;
            // This goes by routine alone, so cache blocks inside boot_kernel count their bytes
            // under rest although their instructions count under cache.
            bytes[routines[index].stage] += end - routines[index].begin;
        }
        return bytes;
    }

    std::vector<uint8_t> raw;
    std::map<std::string, uint32_t> symbols;
    std::vector<Routine> routines;
    // In address order: code up to messages_begin, messages up to stream_begin, the kernel stream
    // up to image_end. The sizes in the table are differences of these.
    uint32_t messages_begin = 0, stream_begin = 0, image_end = 0;
};

struct Row {
    std::string key;    // for the CSV
    std::string label;  // for the table
    // A double holds whole counts exactly up to 2^53.
    double value;
    std::string unit;
};

std::string grouped(uint64_t value)
{
    std::string digits = std::to_string(value);
    // Working from the right keeps the positions still to come valid: 1234567 becomes 1234,567 at
    // place 4, then 1,234,567 at place 1.
    for (int place = static_cast<int>(digits.size()) - 3; place > 0; place -= 3) {
        digits.insert(static_cast<size_t>(place), ",");
    }
    return digits;
}

std::string shown(const Row& row)
{
    char text[64];
    // Whole values print as grouped integers, but shares and per-byte figures keep four decimals
    // even when whole, so 50 % shows as 50.0000 %. The cast needs a value that is not negative and
    // fits 64 bits.
    if (row.value == static_cast<double>(static_cast<uint64_t>(row.value)) && row.unit != "%" && row.unit != "per byte") {
        return grouped(static_cast<uint64_t>(row.value)) + " " + row.unit;
    }
    std::snprintf(text, sizeof text, "%.4f %s", row.value, row.unit.c_str());
    return text;
}

void write_csv(const std::string& path, const std::vector<Row>& rows)
{
    std::string text = "quantity,value,unit\n";
    for (const Row& row : rows) {
        char value[64];
        // Whole values are written without a fraction or grouping, since a comma would split the
        // field. Keys and units go out unquoted and must hold no comma either.
        if (row.value == static_cast<double>(static_cast<uint64_t>(row.value))) {
            std::snprintf(value, sizeof value, "%" PRIu64, static_cast<uint64_t>(row.value));
        } else {
            std::snprintf(value, sizeof value, "%.6f", row.value);
        }
        text += row.key + "," + value + "," + row.unit + "\n";
    }
    if (std::string error = host_files::write_file_atomically(path, text); !error.empty()) {
        throw Failure{error};
    }
}

int benchmark(const std::string& image_dir, const std::string& kernel, const std::string& csv)
{
    std::error_code error;
    const uintmax_t kernel_bytes = std::filesystem::file_size(kernel, error);
    if (error || kernel_bytes == 0) {
        throw Failure{kernel + ": cannot read its size"};
    }
    const Loader loader(image_dir + "/loader-linked.elf", image_dir + "/loader.bin");

    // The same boot with the cache model and without it; the profile comes from the first.
    struct Timed {
        board::Report report;
        double seconds;
    };
    auto timed_boot = [&](bool cache_model) {
        board::Settings settings;
        settings.profile_blocks = true;
        settings.cache_model = cache_model;
        board::Board board(settings);
        if (std::string message = board.load_elf(image_dir + "/image.elf"); !message.empty()) {
            throw Failure{message};
        }
        const auto started = std::chrono::steady_clock::now();
        Timed run{board.run(), 0};
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (run.report.stop != board::Stop::handoff) {
            throw Failure{std::string("the boot did not reach the kernel: ") + board::stop_name(run.report.stop) + ": " +
                          run.report.message};
        }
        return run;
    };
    const Timed with_model = timed_boot(true);
    const Timed without_model = timed_boot(false);
    if (with_model.report.instructions != without_model.report.instructions) {
        throw Failure{"the cache model changed the instruction count"};
    }
    const board::Report& report = with_model.report;

    // The loader runs first where it was loaded, then at its link address: both count for its code.
    std::vector<uint64_t> stage_instructions(stage_count);
    uint64_t attributed = 0;
    const uint32_t image_bytes = loader.image_end - LINK_ADDRESS;
    for (const board::BlockRuns& block : report.profile) {
        uint32_t address = block.begin;
        if (address - LOAD_ADDRESS < image_bytes) {
            address = address - LOAD_ADDRESS + LINK_ADDRESS;
        }
        std::vector<uint32_t> words;
        for (uint32_t n = 0; n < block.instructions; ++n) {
            words.push_back(word_at(loader.raw, address + 4 * n));
        }
        for (uint32_t n = 0; n < block.instructions; ++n) {
            stage_instructions[loader.stage_of(address + 4 * n, words)] += block.runs;
        }
        attributed += uint64_t(block.instructions) * block.runs;
    }
    if (attributed != report.instructions) {
        throw Failure{"the profile holds " + std::to_string(attributed) + " instructions, the count " +
                      std::to_string(report.instructions)};
    }

    const double per_byte = 1.0 / static_cast<double>(kernel_bytes);
    const uint64_t own = report.instructions - stage_instructions[decoding_stage];
    const std::vector<uint32_t> code = loader.code_bytes();
    const uint32_t code_bytes = loader.messages_begin - LINK_ADDRESS;
    const uint32_t stream_bytes = loader.image_end - loader.stream_begin;

    std::vector<Row> rows;
    rows.push_back({"kernel_bytes", "kernel", double(kernel_bytes), "bytes"});
    rows.push_back({"instructions", "instructions, entry to hand-off", double(report.instructions), "instructions"});
    rows.push_back({"instructions_per_kernel_byte", "instructions per kernel byte", double(report.instructions) * per_byte,
                    "per byte"});
    for (int stage = 0; stage < stage_count; ++stage) {
        const std::string key = std::string("stage_") + stage_keys[stage];
        rows.push_back({key + "_instructions", std::string(stage_names[stage]) + ": instructions",
                        double(stage_instructions[stage]), "instructions"});
        rows.push_back({key + "_per_kernel_byte", std::string(stage_names[stage]) + ": per kernel byte",
                        double(stage_instructions[stage]) * per_byte, "per byte"});
        rows.push_back({key + "_code_bytes", std::string(stage_names[stage]) + ": code", double(code[stage]), "bytes"});
    }
    rows.push_back({"own_stages_share_of_decoding", "loader's own stages, share of decoding",
                    100.0 * double(own) / double(stage_instructions[decoding_stage]), "%"});
    rows.push_back({"code_bytes", "code", double(code_bytes), "bytes"});
    rows.push_back({"message_bytes", "message block", double(loader.stream_begin - loader.messages_begin), "bytes"});
    rows.push_back({"stream_bytes", "kernel stream", double(stream_bytes), "bytes"});
    rows.push_back({"stream_ratio", "kernel stream / kernel", 100.0 * double(stream_bytes) * per_byte, "%"});
    rows.push_back({"simulator_seconds", "simulator run time, cache model on", with_model.seconds, "s"});
    rows.push_back({"simulator_seconds_without_cache_model", "simulator run time, cache model off",
                    without_model.seconds, "s"});
    rows.push_back({"cache_model_cost", "cache model: run time on / off", with_model.seconds / without_model.seconds,
                    "times"});
    rows.push_back({"simulator_instructions_per_second", "simulator speed, cache model on",
                    double(report.instructions) / with_model.seconds, "instructions/s"});

    std::printf("Boot benchmark: %s\n", image_dir.c_str());
    for (const Row& row : rows) {
        std::printf("  %-42s %28s\n", row.label.c_str(), shown(row).c_str());
    }
    write_csv(csv, rows);
    std::printf("  written to %s\n", csv.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: vandrel-bench IMAGE_DIR KERNEL CSV\n");
        // Wrong usage exits with 2, which keeps it apart from a failed benchmark's 1.
        return 2;
    }
    try {
        return benchmark(argv[1], argv[2], argv[3]);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "vandrel-bench: %s\n", failure.message.c_str());
        return 1;
    }
}
