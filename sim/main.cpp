// vandrel-sim: boots an image on the emulated board, shows its serial console as a terminal would,
// and ends with one line that says why the run stopped; the exit status tells the stop apart.

#include "sim/board.h"
#include "sim/elf_file.h"
#include "sim/memory.h"
#include "sim/report_json.h"
#include "sim/sha256.h"
#include "host_files.h"

#include <memory_map.h>

#include <cctype>
#include <cinttypes>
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
    "                   [--budget INSTRUCTIONS] [--follow-kernel] [--no-cache-model] [--count]\n"
    "                   [--fence BEGIN:END]... [--json FILE|-] [--dump ADDRESS:LENGTH]...\n";

// Thrown for bad arguments and for errors that the board, the ELF reader or the file writer return
// as text. main catches it and adds the program's name, so the message goes without one.
struct Failure {
    std::string message;
};

std::string help()
{
    const board::Settings defaults;
    auto status = [](board::Stop stop) { return std::to_string(board::exit_status(stop)); };
    return std::string(usage) + R"(
Boots IMAGE on the emulated board as its boot firmware does: the ELF file's one segment placed at its
address, a0-a3 set, a jump to its entry. The serial output goes to stdout as the program sends it;
one line on stderr then says why the run stopped, and the exit status tells the stops apart.

  --raw ADDRESS          IMAGE is a raw image: place it at ADDRESS and enter its first byte
  --symbols LINKED.elf   the linked loader's symbols, for --stop-at and the messages
  --a0..--a3 VALUE       the boot arguments (default 0)
  --status VALUE         what the program reads from CP0 Status until it writes it (default )" +
           board::hex(defaults.status) + R"()
  --config VALUE         what it reads from CP0 Config (default )" + board::hex(defaults.config) + R"()
  --ram-size BYTES       RAM from physical 0, a multiple of 4 KiB up to )" + board::hex(board::ram_limit) +
           R"( (default )" + board::hex(defaults.ram_size) + R"()
  --stop-at ADDRESS|SYMBOL  stop when the program reaches this address (a symbol needs --symbols)
  --budget INSTRUCTIONS  stop after this many instructions, 1 or more (default )" +
           std::to_string(defaults.budget) + R"()
  --follow-kernel        run on into the kernel after the hand-off instead of stopping there
  --no-cache-model       treat the caches as memory: stale lines are not looked for
  --count                add the exact instruction count to the stop line
  --fence BEGIN:END      stop at a write into [BEGIN, END) (may be given more than once)
  --json FILE|-          write a report for tools (registers, serial bytes, events, counts, dumps)
                         to FILE, whole or not at all, or to stdout in place of the serial output
  --dump ADDRESS:LENGTH  the SHA-256 of this memory after the run, on stderr or in the report
  -h, --help             this text

A number is decimal digits, or "0x"/"0X" followed by hexadecimal digits; no sign, no spaces, no
other prefix or suffix; a decimal number with a leading zero (such as 010) is refused as ambiguous; a
value beyond the option's range is refused, and the error says the range. Addresses are KSEG0 or
KSEG1 addresses of RAM.

Exit status:
  )" + status(board::Stop::handoff) + R"(   the hand-off: control reached the kernel's entry at )" + board::hex(LOAD_ADDRESS) + R"(
  )" + status(board::Stop::halt) + R"(  a halt: a branch to itself (the loader's error halt, or a kernel's end)
  )" + status(board::Stop::fault) + R"(  a fault: an access outside RAM and the UART
  )" + status(board::Stop::exception) + R"(  any other exception the core raised
  )" + status(board::Stop::stop_at) + R"(  the --stop-at address was reached
  )" + status(board::Stop::budget) + R"(  the instruction budget ran out
  )" + status(board::Stop::fence) + R"(  a write into a --fence range
  )" + status(board::Stop::stale_cache) + R"(  a stale cache line: fetched, or left over the kernel at the hand-off, or over
      the moved image when it first runs at its link address
  )" + std::to_string(usage_status) + R"(   bad command line, an image or symbol file that cannot be used, or a report that
      cannot be written: nothing was run, or no report was written
)";
}

// The one rule for numbers that the image builder follows too. A decimal number with a leading zero
// is refused because C reads it as octal and people as decimal.
uint64_t parse_number(const std::string& option, const std::string& text, uint64_t low, uint64_t high)
{
    const bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hexadecimal ? text.substr(2) : text;
    const unsigned base = hexadecimal ? 16 : 10;
    auto digit = [&](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (base == 16 && c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (base == 16 && c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    const auto not_a_number = [&] {
        return Failure{option + " '" + text + "' is not a number: give decimal digits, or 0x and hexadecimal digits"};
    };
    if (digits.empty()) {
        throw not_a_number();
    }
    uint64_t value = 0;
    bool beyond = false;
    for (const char c : digits) {
        const int d = digit(c);
        if (d < 0) {
            throw not_a_number();
        }
        beyond = beyond || value > (UINT64_MAX - static_cast<uint64_t>(d)) / base;
        value = value * base + static_cast<uint64_t>(d);
    }
    if (!hexadecimal && digits.size() > 1 && digits[0] == '0') {
        throw Failure{option + " " + text +
                      " is ambiguous: a decimal number has no leading zero, and a hexadecimal one begins with 0x"};
    }
    if (beyond || value < low || value > high) {
        char range[80];
        std::snprintf(range, sizeof range, "%" PRIu64 " to %" PRIu64 " (0x%" PRIx64 ")", low, high, high);
        throw Failure{option + " " + text + " is out of range: " + range};
    }
    return value;
}

uint32_t parse_word(const std::string& option, const std::string& text)
{
    return static_cast<uint32_t>(parse_number(option, text, 0, UINT32_MAX));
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

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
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
            options.settings.ram_size =
                static_cast<uint32_t>(parse_number(option, value(), board::page_size, board::ram_limit));
        } else if (option == "--stop-at") {
            options.stop_at = value();
        } else if (option == "--budget") {
            options.settings.budget = parse_number(option, value(), 1, UINT64_MAX);
        } else if (option == "--follow-kernel") {
            options.settings.stop_at_handoff = false;
        } else if (option == "--no-cache-model") {
            options.settings.cache_model = false;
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
            std::fputs(help().c_str(), stdout);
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
        const std::string& place = options.stop_at;
        if (std::isdigit(static_cast<unsigned char>(place[0]))) {
            settings.stop_at = parse_word("--stop-at", place);
        } else if (options.symbols.empty()) {
            throw Failure{"--stop-at " + place + ": a symbol needs --symbols"};
        } else if (const auto found = symbols.find(place); found != symbols.end()) {
            settings.stop_at = found->second;
        } else {
            throw Failure{"--stop-at " + place + ": no such symbol in " + options.symbols};
        }
    }
    const bool json_to_stdout = options.json == "-";
    // Found before a long run rather than after it.
    if (!options.json.empty() && !json_to_stdout) {
        if (std::string error = host_files::check_writable(options.json); !error.empty()) {
            throw Failure{error};
        }
    }
    // Each byte as it comes, so that a long boot, a kernel that runs for ever or a run that is
    // interrupted has shown all it printed.
    if (!json_to_stdout) {
        settings.serial_output = [](char c) {
            std::fputc(c, stdout);
            std::fflush(stdout);
        };
    }
    board::Board booted(settings);
    const std::string error = options.raw_address ? booted.load_raw(options.image, *options.raw_address)
                                                  : booted.load_elf(options.image);
    if (!error.empty()) {
        throw Failure{error};
    }
    for (const board::Dump& dump : options.dumps) {
        if (booted.read_memory(dump.address, dump.length).size() != dump.length) {
            throw Failure{"--dump range outside RAM"};
        }
    }

    const board::Report report = booted.run();

    // The stop line begins a line of its own where the terminal shows both streams, while stdout
    // holds exactly the serial bytes.
    if (!json_to_stdout && !report.serial.empty() && report.serial.back() != '\n' && report.serial.back() != '\r') {
        std::fputc('\n', stderr);
    }
    std::string line = std::string("vandrel-sim: ") + board::stop_name(report.stop) + ": " + report.message;
    if (settings.count_instructions) {
        line += " (" + std::to_string(report.instructions) + " instructions)";
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    for (const board::UartViolation& violation : report.uart_violations) {
        std::fprintf(stderr, "vandrel-sim: UART violation: %s (%u-byte %s at offset 0x%x, pc 0x%08x)\n",
                     violation.reason.c_str(), violation.size, violation.write ? "store" : "load", violation.offset,
                     violation.pc);
    }
    if (options.json.empty()) {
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
