// vandrel-sim: boots an image on the emulated board, shows its serial console as a terminal would,
// and ends with one line that says why the run stopped; the exit status tells the stop apart.

#include "sim/board.h"
#include "sim/elf_file.h"
#include "sim/report_json.h"
#include "sim/sha256.h"
#include "host_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int usage_status = 2;

const char usage[] =
    "usage: vandrel-sim IMAGE [--raw ADDRESS] [--symbols LINKED.elf] [--a0..--a3 VALUE]\n"
    "                   [--status VALUE] [--config VALUE] [--ram-size BYTES] [--stop-at ADDRESS|SYMBOL]\n"
    "                   [--budget INSTRUCTIONS] [--follow-kernel] [--count] [--fence BEGIN:END]...\n"
    "                   [--json FILE|-] [--dump ADDRESS:LENGTH]...\n";

// Thrown for bad arguments and for errors that the board, the ELF reader or the file writer return
// as text. main catches it and adds the program's name, so the message goes without one.
struct Failure {
    std::string message;
};

// A number in C notation (0x.. hexadecimal or decimal); for sizes also with a K or M suffix.
std::optional<uint64_t> parse_number(const std::string& text, bool size_suffix = false)
{
    // strtoull accepts a minus sign and wraps the result, so -1 would come back as the largest
    // 64-bit number.
    if (text.empty() || text[0] == '-') {
        return std::nullopt;
    }
    // strtoull reports overflow through errno and does not clear it on success, so a value left
    // from earlier would make a good number fail.
    errno = 0;
    char* end = nullptr;
    uint64_t value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str()) {
        return std::nullopt;
    }
    // A shift by 10 multiplies by 1024, so 64K is 65536 and 64M is 67108864. end moves past the
    // letter, and the test below then still rejects text such as 64MB.
    if (size_suffix && (*end == 'K' || *end == 'M')) {
        value <<= *end == 'K' ? 10 : 20;
        ++end;
    }
    if (*end != '\0') {
        return std::nullopt;
    }
    return value;
}

// Narrows parse_number to options that hold a 32-bit value; without the upper limit, 0x100000000
// would be cut to 0 by the cast.
uint32_t parse_word(const std::string& option, const std::string& text)
{
    const std::optional<uint64_t> value = parse_number(text);
    if (!value || *value > 0xffffffffu) {
        throw Failure{option + " takes a 32-bit number, not '" + text + "'"};
    }
    return static_cast<uint32_t>(*value);
}

// Splits at the first colon and gives each half to parse_word. A second colon stays in the right
// half and is refused there: 1:2:3 leaves 2:3, which is not a number. An empty half is refused
// too.
std::pair<uint32_t, uint32_t> parse_pair(const std::string& option, const std::string& text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        throw Failure{option + " takes two numbers joined by ':', not '" + text + "'"};
    }
    return {parse_word(option, text.substr(0, colon)), parse_word(option, text.substr(colon + 1))};
}

// What the command line asks for. stop_at stays text because --symbols may come later in the
// arguments; run turns it into settings.stop_at. raw_address is optional so that address 0 can be
// told from no --raw.
struct Options {
    std::string image;
    std::optional<uint32_t> raw_address;
    std::string symbols;
    std::string stop_at;
    std::string json;
    std::vector<board::Dump> dumps;
    board::Settings settings;
};

// Walks the arguments once, in any order. For an option given twice the last value wins, except
// --fence and --dump, which add up. Checks made here need only the text; those that need a symbol
// table or the board's RAM wait for run.
Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Takes the next argument and moves i past it, so that the loop does not read it as an
        // option. The value may start with a dash, which lets --json - through. Each call uses up
        // an argument, so an option must call it only once.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw Failure{option + " needs a value"};
            }
            return argv[++i];
        };
        if (option == "--raw") {
            options.raw_address = parse_word(option, value());
        } else if (option == "--symbols") {
            options.symbols = value();
        } else if (option.size() == 4 && option.compare(0, 3, "--a") == 0 && option[3] >= '0' && option[3] <= '3') {
            options.settings.a[option[3] - '0'] = parse_word(option, value());
        } else if (option == "--status") {
            options.settings.status = parse_word(option, value());
        } else if (option == "--config") {
            options.settings.config = parse_word(option, value());
        } else if (option == "--ram-size") {
            const std::string text = value();
            const std::optional<uint64_t> size = parse_number(text, true);
            if (!size || *size > 0xffffffffu) {
                throw Failure{"--ram-size takes a size in bytes (or with K or M), not '" + text + "'"};
            }
            options.settings.ram_size = static_cast<uint32_t>(*size);
        } else if (option == "--stop-at") {
            options.stop_at = value();
        } else if (option == "--budget") {
            const std::string text = value();
            const std::optional<uint64_t> budget = parse_number(text);
            if (!budget) {
                throw Failure{"--budget takes a number of instructions, not '" + text + "'"};
            }
            options.settings.budget = *budget;
        } else if (option == "--follow-kernel") {
            options.settings.stop_at_handoff = false;
        } else if (option == "--count") {
            options.settings.count_instructions = true;
        } else if (option == "--fence") {
            const auto [begin, end] = parse_pair(option, value());
            if (end <= begin) {
                throw Failure{"--fence needs BEGIN below END"};
            }
            options.settings.write_fence.push_back({begin, end});
        } else if (option == "--json") {
            options.json = value();
        } else if (option == "--dump") {
            const auto [address, length] = parse_pair(option, value());
            options.dumps.push_back({address, length});
        } else if (option == "--help" || option == "-h") {
            std::fputs(usage, stdout);
            std::exit(0);
        } else if (!option.empty() && option[0] == '-' && option != "-") {
            throw Failure{"unknown option " + option};
        } else if (options.image.empty()) {
            options.image = option;
        } else {
            throw Failure{"more than one image: " + options.image + " and " + option};
        }
    }
    if (options.image.empty()) {
        throw Failure{"no image given"};
    }
    return options;
}

// Written whole or not at all: a reader never sees half a report.
void write_file_atomically(const std::string& path, const std::string& text)
{
    if (std::string error = host_files::write_file_atomically(path, text); !error.empty()) {
        throw Failure{error};
    }
}

int run(const Options& options)
{
    board::Settings settings = options.settings;
    std::map<std::string, uint32_t> symbols;
    if (!options.symbols.empty()) {
        board::ElfFile linked;
        if (std::string error = board::read_elf(options.symbols, linked); !error.empty()) {
            throw Failure{error};
        }
        symbols = linked.symbols;
    }
    if (!options.stop_at.empty()) {
        // A number is tried first, so a symbol whose name reads as a 32-bit number cannot be
        // chosen. Other text goes on to the symbol lookup.
        if (const std::optional<uint64_t> number = parse_number(options.stop_at); number && *number <= 0xffffffffu) {
            settings.stop_at = static_cast<uint32_t>(*number);
        } else if (options.symbols.empty()) {
            throw Failure{"--stop-at " + options.stop_at + ": a symbol needs --symbols"};
        } else if (const auto found = symbols.find(options.stop_at); found != symbols.end()) {
            settings.stop_at = found->second;
        } else {
            throw Failure{"--stop-at " + options.stop_at + ": no such symbol in " + options.symbols};
        }
    }
    board::Board booted(settings);
    const std::string error = options.raw_address ? booted.load_raw(options.image, *options.raw_address)
                                                  : booted.load_elf(options.image);
    if (!error.empty()) {
        throw Failure{error};
    }
    // Tested before the run, so that a wrong range fails at once and not after billions of
    // instructions. read_memory gives an empty result outside RAM, so its size differs from a
    // length other than 0.
    for (const board::Dump& dump : options.dumps) {
        if (booted.read_memory(dump.address, dump.length).size() != dump.length) {
            throw Failure{"--dump range outside RAM"};
        }
    }

    const board::Report report = booted.run();

    // With --json - standard output holds the JSON alone, so the console text and the closing line
    // are left out. UART violations go to standard error either way.
    const bool json_to_stdout = options.json == "-";
    if (!json_to_stdout) {
        std::fwrite(report.serial.data(), 1, report.serial.size(), stdout);
        // Keeps the closing line from running on after an unfinished line of console text.
        if (!report.serial.empty() && report.serial.back() != '\n' && report.serial.back() != '\r') {
            std::fputc('\n', stdout);
        }
        std::string line = std::string("vandrel-sim: ") + board::stop_name(report.stop) + ": " + report.message;
        if (settings.count_instructions) {
            line += " (" + std::to_string(report.instructions) + " instructions)";
        }
        std::puts(line.c_str());
    }
    for (const board::UartViolation& violation : report.uart_violations) {
        std::fprintf(stderr, "vandrel-sim: UART violation: %s (%u-byte %s at offset 0x%x, pc 0x%08x)\n",
                     violation.reason.c_str(), violation.size, violation.write ? "store" : "load", violation.offset,
                     violation.pc);
    }
    if (options.json.empty()) {
        // Dumps are read from the board's memory as the run left it. Without --json each becomes a
        // hash on standard error; with it the ranges go to report_json.
        for (const board::Dump& dump : options.dumps) {
            std::fprintf(stderr, "vandrel-sim: dump 0x%08x %u sha256 %s\n", dump.address, dump.length,
                         board::sha256_hex(booted.read_memory(dump.address, dump.length)).c_str());
        }
    } else {
        const std::string json = board::report_json(report, booted, options.dumps);
        if (json_to_stdout) {
            std::fwrite(json.data(), 1, json.size(), stdout);
        } else {
            write_file_atomically(options.json, json);
        }
    }
    std::fflush(stdout);
    return board::exit_status(report.stop);
}

} // namespace

// Turns a Failure from parse or run into a message and the usage status. The usage text follows
// only two messages, recognised by their wording, so rewording either where it is thrown means
// changing the test here.
int main(int argc, char** argv)
{
    try {
        return run(parse(argc, argv));
    } catch (const Failure& failure) {
        std::fprintf(stderr, "vandrel-sim: %s\n", failure.message.c_str());
        if (failure.message == "no image given" || failure.message.rfind("unknown option", 0) == 0) {
            std::fputs(usage, stderr);
        }
        return usage_status;
    }
}
