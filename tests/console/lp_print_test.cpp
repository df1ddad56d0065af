// lp_Print through console_printf, watched at its one output: this file stands in for console_write
// and records every call (address, length, bytes), so the tests see runs sent in place, one call per
// field, the final NUL buffer and the overflow message by address.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "fake_hardware.h"

using namespace std::string_literals;

namespace {

struct Write {
    const char* buffer;
    int32_t length;
    std::string bytes;
};

std::vector<Write> writes;
std::function<void(const char*, int32_t)> on_write;

} // namespace

extern "C" void console_write(const char* buffer, int32_t length)
{
    writes.push_back({buffer, length, length > 0 ? std::string(buffer, length) : std::string()});
    if (on_write) {
        on_write(buffer, length);
    }
}

namespace {

enum class Argument { none, word, string };

struct Case {
    std::string format;
    Argument argument;
    uint32_t word;
    std::string string;
    std::string sent; // the bytes handed to console_write before the final NUL buffer
};

Case none(std::string format, std::string sent)
{
    return {std::move(format), Argument::none, 0, "", std::move(sent)};
}

Case word(std::string format, uint32_t word, std::string sent)
{
    return {std::move(format), Argument::word, word, "", std::move(sent)};
}

Case text(std::string format, std::string string, std::string sent)
{
    return {std::move(format), Argument::string, 0, std::move(string), std::move(sent)};
}

// Test names show the format, cut short and with every byte outside printable ASCII as \xNN.
std::ostream& operator<<(std::ostream& out, const Case& c)
{
    out << "format \"";
    for (size_t i = 0; i < c.format.size() && i < 40; ++i) {
        const unsigned char byte = static_cast<unsigned char>(c.format[i]);
        if (byte >= 0x20 && byte < 0x7f) {
            out << c.format[i];
        } else {
            static const char hex[] = "0123456789abcdef";
            out << "\\x" << hex[byte >> 4] << hex[byte & 0xf];
        }
    }
    out << (c.format.size() > 40 ? "...\"" : "\"");
    if (c.argument == Argument::word) {
        out << " word " << c.word;
    } else if (c.argument == Argument::string) {
        out << " string of " << c.string.size() << " bytes";
    }
    return out;
}

void print(const Case& c)
{
    switch (c.argument) {
    case Argument::none:
        console_printf(c.format.c_str());
        break;
    case Argument::word:
        console_printf(c.format.c_str(), c.word);
        break;
    case Argument::string:
        console_printf(c.format.c_str(), c.string.c_str());
        break;
    }
}

std::string repeat(size_t count, char character)
{
    return std::string(count, character);
}

class LpPrint : public testing::Test {
protected:
    void SetUp() override
    {
        writes.clear();
        on_write = nullptr;
        fake_hardware::reset();
    }

    // What was sent, after checking that the format ended with the NUL buffer itself and nothing after it.
    static std::string sent_before_end()
    {
        EXPECT_FALSE(writes.empty());
        if (writes.empty()) {
            return "";
        }
        EXPECT_EQ(writes.back().buffer, console_nul_buffer);
        EXPECT_EQ(writes.back().length, 1);
        std::string sent;
        for (size_t i = 0; i + 1 < writes.size(); ++i) {
            sent += writes[i].bytes;
        }
        return sent;
    }

    // Nothing but the overflow message was sent (an empty run before a field may have been), and it came last.
    static void expect_only_overflow_message()
    {
        ASSERT_FALSE(writes.empty());
        for (size_t i = 0; i + 1 < writes.size(); ++i) {
            EXPECT_EQ(writes[i].length, 0) << "call " << i;
        }
        EXPECT_EQ(writes.back().buffer, console_overflow_message);
        EXPECT_EQ(writes.back().length, 24);
        EXPECT_EQ(writes.back().bytes, "fatal error in lp_Print!");
        EXPECT_EQ(fake_hardware::halts(), 1u);
    }
};

class LpPrintFormats : public LpPrint, public testing::WithParamInterface<Case> {};

TEST_P(LpPrintFormats, SendsTheBytes)
{
    const Case& c = GetParam();
    print(c);
    EXPECT_EQ(sent_before_end(), c.sent);
    EXPECT_EQ(fake_hardware::halts(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Conversions, LpPrintFormats,
    testing::Values(word("%d", 42, "42"), word("%d", static_cast<uint32_t>(-42), "-42"),
                    word("%D", static_cast<uint32_t>(-42), "-42"), word("%d", 0x80000000, "-2147483648"),
                    word("%u", UINT32_MAX, "4294967295"), word("%U", UINT32_MAX, "4294967295"),
                    word("%o", 8, "10"), word("%O", 8, "10"), word("%x", 0xab, "ab"), word("%X", 0xab, "AB"),
                    word("%b", 5, "101"), word("%b", 0, "0"), word("%c", 0x141, "A"), text("%s", "abc", "abc"),
                    none("%%", "%"), none("%i", "i"), none("%p", "p"), none("%B", "B"), none("%S", "S"),
                    // Bytes from 0x80 up are ordinary characters, in runs and as conversion characters.
                    none("\x80\xff%\xfe", "\x80\xff\xfe"),
                    none("Starting kernel at 80060000...\n\n", "Starting kernel at 80060000...\n\n"),
                    word("Starting kernel at %08x...\n\n", 0x80060000, "Starting kernel at 80060000...\n\n")));

// Each part at most once and in order; anything out of order is the conversion character.
INSTANTIATE_TEST_SUITE_P(
    FieldOrder, LpPrintFormats,
    testing::Values(none("%5%", "%"), none("%0-5d", "-5d"), none("%5-d", "-d"), none("%--5d", "-5d"),
                    none("%08lx", "lx"), none("%lld", "ld"), none("%-l5d", "l5d"), word("%l04x", 0x12, "0012"),
                    word("%l-5d", 7, "7    "), word("%5.2d", 42, "   42"), none("%5.2.3d", ".3d"),
                    word("%5.d", 42, "   42"), word("%005d", 3, "00003"),
                    word("%05d", static_cast<uint32_t>(-42), "-0042"),
                    word("%-05d", static_cast<uint32_t>(-42), "-42  "), word("%2d", static_cast<uint32_t>(-42), "-42"),
                    word("%-5x", 0xab, "ab   "), word("%5c", 'A', "    A"), word("%03c", 0x41, "  A"),
                    word("%0c", 0x41, "A"), word("%1c", 0x41, "A"), word("%-3c", 'A', "A  "),
                    word("%c", 0, "\0"s), word("%1c", 0, "\0"s), word("%2c", 0, " \0"s), word("%-2c", 0, "\0 "s),
                    text("%05s", "abc", "  abc"), text("%-5s", "ab", "ab   "), text("%2s", "abc", "abc"),
                    text("%.1s", "abc", "abc"), text("%s", "", ""), text("%3s", "", "   ")));

// A format that ends inside a conversion ends there, whatever of it was parsed.
INSTANTIATE_TEST_SUITE_P(Ends, LpPrintFormats,
                         testing::Values(none("abc%", "abc"), none("abc%l", "abc"), none("abc%-", "abc"),
                                         none("abc%05", "abc"), none("abc%5.", "abc"), none("%", ""),
                                         none("", "")));

// Width digits wrap modulo 2^32; a width that is then negative counts as 0.
INSTANTIATE_TEST_SUITE_P(WidthWrap, LpPrintFormats,
                         testing::Values(word("%4294967301d", 7, "    7"), word("%-4294967298c", 'A', "A "),
                                         word("%08589934597x", 0xf, "0000f"), word("%2147483648d", 42, "42"),
                                         word("%4294967295d", 42, "42"), word("%2147483648c", 'A', "A"),
                                         text("%3000000000s", "abc", "abc")));

// At the limit: runs and fields of 256 characters go out whole, each in one call.
INSTANTIATE_TEST_SUITE_P(Limits, LpPrintFormats,
                         testing::Values(none(repeat(256, 'a'), repeat(256, 'a')),
                                         word("%256d", 1, repeat(255, ' ') + "1"),
                                         word("%-256c", 'A', "A" + repeat(255, ' ')),
                                         text("%256s", "abc", repeat(253, ' ') + "abc"),
                                         text("%s", repeat(256, 's'), repeat(256, 's')),
                                         // The limit is per run, not per format.
                                         text(repeat(256, 'a') + "%s" + repeat(256, 'b'), "",
                                              repeat(256, 'a') + repeat(256, 'b'))));

class LpPrintOverflows : public LpPrint, public testing::WithParamInterface<Case> {};

TEST_P(LpPrintOverflows, SendOnlyTheMessageAndHalt)
{
    EXPECT_THROW(print(GetParam()), fake_hardware::Halted);
    expect_only_overflow_message();
}

INSTANTIATE_TEST_SUITE_P(Limits, LpPrintOverflows,
                         testing::Values(none(repeat(257, 'a'), ""), none(repeat(257, 'a') + "%d", ""),
                                         word("%257d", 1, ""), word("%-257d", 1, ""), word("%0257x", 1, ""),
                                         word("%257c", 'A', ""), text("%-257s", "abc", ""),
                                         text("%s", repeat(257, 's'), "")));

// Runs are sent in place from the format, fields from a buffer of lp_Print's own, one call each.
TEST_F(LpPrint, SendsEachRunFieldAndCharacterInOneCall)
{
    const char* format = "ab%5dxy%q";
    console_printf(format, 7);

    ASSERT_EQ(writes.size(), 6u);
    EXPECT_EQ(writes[0].buffer, format);
    EXPECT_EQ(writes[0].length, 2);
    EXPECT_EQ(writes[1].bytes, "    7");
    EXPECT_TRUE(writes[1].buffer < format || writes[1].buffer > format + 9) << "a field is not built in the format";
    EXPECT_EQ(writes[2].buffer, format + 5);
    EXPECT_EQ(writes[2].length, 2);
    EXPECT_EQ(writes[3].buffer, format + 8);
    EXPECT_EQ(writes[3].length, 1);
    EXPECT_EQ(writes[4].buffer, format + 9);
    EXPECT_EQ(writes[4].length, 0);
    EXPECT_EQ(writes[5].buffer, console_nul_buffer);
    EXPECT_EQ(writes[5].length, 1);
}

TEST_F(LpPrint, FormatEndingInAConversionSendsAnEmptyRunFromItsNul)
{
    const char* format = "abc%";
    console_printf(format);

    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].buffer, format);
    EXPECT_EQ(writes[0].length, 3);
    EXPECT_EQ(writes[1].buffer, format + 4);
    EXPECT_EQ(writes[1].length, 0);
    EXPECT_EQ(writes[2].buffer, console_nul_buffer);
}

TEST_F(LpPrint, TakesOneWordPerConversionInFormatOrder)
{
    console_printf("%d %d %d %d %d", 1, 2, 3, 4, 5);
    EXPECT_EQ(sent_before_end(), "1 2 3 4 5");

    writes.clear();
    console_printf("%q%d", 3);
    EXPECT_EQ(sent_before_end(), "q3");

    writes.clear();
    console_printf("%s=%c%%%X%s", "key", 'v', 0xbeefu, "");
    EXPECT_EQ(sent_before_end(), "key=v%BEEF");
}

TEST_F(LpPrint, OverflowLeavesWhatCameBefore)
{
    EXPECT_THROW(console_printf(("xy%d" + repeat(257, 'z') + "%d").c_str(), 5, 6), fake_hardware::Halted);

    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].bytes, "xy");
    EXPECT_EQ(writes[1].bytes, "5");
    EXPECT_EQ(writes[2].buffer, console_overflow_message);
    EXPECT_EQ(writes[2].length, 24);
    EXPECT_EQ(fake_hardware::halts(), 1u);
}

// The field buffer is looked at while lp_Print is still running, from the overflow's call: the first
// field is still there, so the oversized one was refused before anything of it was written.
TEST_F(LpPrint, OverflowWritesNothingIntoTheFieldBuffer)
{
    for (const Case& second : {word("%257c", 'A', ""), word("%257d", 9, ""), text("%-257s", "ab", "")}) {
        SetUp();
        std::string field_at_overflow;
        on_write = [&](const char* buffer, int32_t) {
            if (buffer == console_overflow_message) {
                field_at_overflow.assign(writes[1].buffer, 8);
            }
        };
        Case c = second;
        c.format = "%08x" + c.format;
        EXPECT_THROW(c.argument == Argument::word ? console_printf(c.format.c_str(), 0xabcdef01u, c.word)
                                                  : console_printf(c.format.c_str(), 0xabcdef01u, c.string.c_str()),
                     fake_hardware::Halted);
        EXPECT_EQ(field_at_overflow, "abcdef01") << second;
    }
}

} // namespace
