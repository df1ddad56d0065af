/*
 * Builds the report as one line of JSON by appending to a single string, with no document tree in
 * between. Nested objects and lists write to that same string, so the order of the statements is
 * the order of the output, and each inner value must be finished before the outer object gets its
 * next key. Braces follow C++ scopes, commas a flag kept per object or list.
 */
#include "report_json.h"

#include "sha256.h"

#include <cstdio>

namespace board {
namespace {

void append_string(std::string& out, const std::string& text)
{
    out.push_back('"');
    // Unsigned, so that bytes from 0x80 up stay positive in the range test and in the four hex
    // digits.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c >= 0x20 && c < 0x7f) {
            out.push_back(static_cast<char>(c));
        } else {
            // An escape takes six characters and the terminating zero, which fits in eight.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        }
    }
    out.push_back('"');
}

// Opens its brace when constructed and closes it when destroyed, so an object's lifetime must span
// exactly its members. The string is borrowed and must outlive it.
class Object {
public:
    explicit Object(std::string& out) : out_(out) { out_.push_back('{'); }
    ~Object() { out_.push_back('}'); }

    // Leaves the output just behind the colon. The caller must append exactly one value to the
    // returned string before the next key.
    std::string& key(const char* name)
    {
        if (!first_) {
            out_.push_back(',');
        }
        first_ = false;
        append_string(out_, name);
        out_.push_back(':');
        return out_;
    }
    void number(const char* name, uint64_t value) { key(name) += std::to_string(value); }
    void text(const char* name, const std::string& value) { append_string(key(name), value); }

private:
    std::string& out_;
    bool first_ = true;
};

// Adds its members to an object already open, which lets the top level and the hand-off share the
// same names.
void append_registers(Object& object, const Registers& r)
{
    object.number("pc", r.pc);
    object.key("a") += "[" + std::to_string(r.a[0]) + "," + std::to_string(r.a[1]) + "," + std::to_string(r.a[2]) +
                       "," + std::to_string(r.a[3]) + "]";
    object.number("sp", r.sp);
    object.number("ra", r.ra);
    object.number("status", r.status);
}

// Here write only has to append one item to the same string; brackets and commas are added around
// it. An empty list gives [].
template <typename List, typename Write>
void append_list(std::string& out, const List& list, Write write)
{
    out.push_back('[');
    bool first = true;
    for (const auto& item : list) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        write(item);
    }
    out.push_back(']');
}

} // namespace

std::string report_json(const Report& report, const Board& board, const std::vector<Dump>& dumps)
{
    std::string out;
    {
        // The enclosing block ends this object's life, and so writes the last brace, before the
        // newline is appended.
        Object top(out);
        top.text("stop", stop_name(report.stop));
        top.number("exit_status", static_cast<uint64_t>(exit_status(report.stop)));
        top.text("message", report.message);
        append_registers(top, report.at_stop);
        if (report.at_handoff) {
            Object handoff(top.key("handoff"));
            append_registers(handoff, *report.at_handoff);
        } else {
            top.key("handoff") += "null";
        }
        top.text("serial", report.serial);
        append_list(top.key("events"), report.events, [&](const Event& event) {
            Object object(out);
            // Indexed by the event's kind, so the order must match the enumerators' values. A sync
            // event carries only its kind and pc.
            static const char* const kinds[] = {"cache", "sync", "cp0_write"};
            object.text("kind", kinds[event.kind]);
            object.number("pc", event.pc);
            if (event.kind == Event::cache) {
                object.number("op", event.op_or_reg);
                object.number("address", event.value_or_address);
            } else if (event.kind == Event::cp0_write) {
                object.number("reg", event.op_or_reg);
                object.number("select", event.select);
                object.number("value", event.value_or_address);
            }
        });
        append_list(top.key("uart_violations"), report.uart_violations, [&](const UartViolation& violation) {
            Object object(out);
            object.number("pc", violation.pc);
            object.number("offset", violation.offset);
            object.number("size", violation.size);
            object.key("write") += violation.write ? "true" : "false";
            object.text("reason", violation.reason);
        });
        top.number("lsr_reads", report.lsr_reads);
        if (report.fence_hit) {
            Object object(top.key("fence_hit"));
            object.number("pc", report.fence_hit->pc);
            object.number("address", report.fence_hit->address);
        } else {
            top.key("fence_hit") += "null";
        }
        if (report.stale_line) {
            Object object(top.key("stale_line"));
            object.number("line", report.stale_line->line);
            object.key("not_in_memory") += report.stale_line->not_in_memory ? "true" : "false";
            object.key("not_invalidated") += report.stale_line->not_invalidated ? "true" : "false";
        } else {
            top.key("stale_line") += "null";
        }
        top.number("fault_address", report.fault_address);
        top.number("cause", report.cause);
        top.number("instructions", report.instructions);
        append_list(top.key("dumps"), dumps, [&](const Dump& dump) {
            Object object(out);
            object.number("address", dump.address);
            object.number("length", dump.length);
            // Memory is read and hashed now, while the report is being built, so the digest shows
            // the board's state at this call.
            object.text("sha256", sha256_hex(board.read_memory(dump.address, dump.length)));
        });
    }
    out.push_back('\n');
    return out;
}

} // namespace board
