// The image builder and the simulator given input they cannot use: files that cannot be read as the
// tools expect (even by root), output places that cannot be written, and files that are not images
// of ours. Each time one line that names the trouble, a non-zero exit, and the output place as it
// was before: a previous image in it kept byte for byte, and no new or temporary file left.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>

#include "image_support.h"

namespace {

using image_test::Bytes;
using image_test::ScratchDirectory;

// Every file under a directory, by its path relative to it, with its bytes ("/" for a directory).
std::map<std::string, Bytes> snapshot(const std::string& directory)
{
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const std::string name = std::filesystem::relative(entry.path(), directory).string();
        files[name] = entry.is_regular_file() ? image_test::read_file(entry.path().string()) : Bytes{'/'};
    }
    return files;
}

// The scratch directory of a case holds out/, the output place, with the image a build before left
// there, a plain file and a FIFO.
struct Scratch : ScratchDirectory {
    Scratch()
    {
        out = directory("out");
        const image_test::Image& previous = image_test::kernel_image();
        for (const char* name : {"loader.bin", "image.elf", "loader-linked.elf"}) {
            std::filesystem::copy_file(previous.directory + "/" + name, out + "/" + name);
        }
        image_test::write_file(file("plain"), Bytes(100, 1));
        if (mkfifo(file("fifo").c_str(), 0644) != 0) {
            throw std::runtime_error("cannot make a FIFO");
        }
    }
    std::string out;
};

using Command = std::vector<std::string>;

struct BadInput {
    const char* what;
    std::function<Command(const Scratch&)> command;
    const char* message;  // a part of the one line on stderr
};

void PrintTo(const BadInput& input, std::ostream* out) { *out << input.what; }

void expect_refused(const BadInput& input, const char* prefix)
{
    Scratch scratch;
    const Command command = input.command(scratch);
    const auto before = snapshot(scratch.out);
    const auto result = image_test::run_command(command);

    EXPECT_NE(result.exit_status, 0);
    const std::string& error = result.standard_error;
    EXPECT_TRUE(image_test::is_one_line_starting(error, prefix)) << error;
    EXPECT_NE(error.find(input.message), std::string::npos) << error;
    EXPECT_TRUE(snapshot(scratch.out) == before) << "the output directory changed";
}

// ---- The image builder --------------------------------------------------------------------------

Command mkimage(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), VANDREL_MKIMAGE);
    return arguments;
}

Command kernel_into(const std::string& kernel, const std::string& out) { return mkimage({"--kernel", kernel, "--out", out}); }

// A kernel the builder takes, for the cases about the output place.
std::string good_kernel(const Scratch& s)
{
    image_test::write_file(s.file("kernel.bin"), image_test::test_kernel());
    return s.file("kernel.bin");
}

// A good build into out/, where a directory stands in place of one of the output files.
Command into_output_taken_by_a_directory(const Scratch& s, const std::string& name)
{
    std::filesystem::remove(s.out + "/" + name);
    std::filesystem::create_directory(s.out + "/" + name);
    return kernel_into(good_kernel(s), s.out);
}

class ImageBuilder : public testing::TestWithParam<BadInput> {};

TEST_P(ImageBuilder, RefusesWithOneLineAndKeepsThePreviousImage)
{
    expect_refused(GetParam(), "vandrel-mkimage: error: ");
}

const BadInput builder_inputs[] = {
    {"kernel behind a path through a plain file", [](auto& s) { return kernel_into(s.file("plain") + "/kernel", s.out); },
     "does not exist"},
    {"kernel a dangling link",
     [](auto& s) {
         std::filesystem::create_symlink(s.file("nowhere"), s.file("link"));
         return kernel_into(s.file("link"), s.out);
     },
     "does not exist"},
    // Without the check the builder would wait for a writer on the FIFO.
    {"kernel a FIFO", [](auto& s) { return kernel_into(s.file("fifo"), s.out); }, "is not a regular file"},
    {"kernel that cannot be read", [](auto& s) { return kernel_into("/proc/self/mem", s.out); }, "kernel /proc/self/mem"},
    {"stream a FIFO", [](auto& s) { return mkimage({"--stream", s.file("fifo"), "--out", s.out}); },
     "is not a regular file"},
    {"empty kernel over a previous image",
     [](auto& s) {
         image_test::write_file(s.file("empty"), {});
         return kernel_into(s.file("empty"), s.out);
     },
     "is empty"},
    {"stream with a size of 0 over a previous image",
     [](auto& s) {
         image_test::write_file(s.file("kernel.lzma"), image_test::stream_with_header(0x6d, 0));
         return mkimage({"--stream", s.file("kernel.lzma"), "--out", s.out});
     },
     "states a kernel of 0 bytes"},
    {"output directory behind a path through a plain file",
     [](auto& s) { return kernel_into(good_kernel(s), s.file("plain") + "/out"); }, "does not exist"},
    {"output directory on a file system that takes no files",
     [](auto& s) { return kernel_into(good_kernel(s), "/sys"); }, "cannot write to output directory /sys"},
    // The output names are looked at before any file is moved in: none of the three is replaced.
    {"image file's name taken by a directory", [](auto& s) { return into_output_taken_by_a_directory(s, "image.elf"); },
     "image.elf: it exists and is not a file"},
    {"linked loader's name taken by a directory",
     [](auto& s) { return into_output_taken_by_a_directory(s, "loader-linked.elf"); },
     "loader-linked.elf: it exists and is not a file"},
};

INSTANTIATE_TEST_SUITE_P(BadInput, ImageBuilder, testing::ValuesIn(builder_inputs),
                         [](const auto& info) { return image_test::test_name(info.param.what); });

// ---- The simulator --------------------------------------------------------------------------------

Command sim(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), VANDREL_SIM);
    return arguments;
}

// The image that the builder left in out/, which boots.
std::string good_image(const Scratch& s) { return s.out + "/image.elf"; }

class Simulator : public testing::TestWithParam<BadInput> {};

TEST_P(Simulator, RefusesWithOneLineAndWritesNoReport)
{
    expect_refused(GetParam(), "vandrel-sim: ");
}

const BadInput simulator_inputs[] = {
    {"image a directory", [](auto& s) { return sim({s.out, "--json", s.out + "/report.json"}); }, "not a regular file"},
    {"image a FIFO", [](auto& s) { return sim({s.file("fifo"), "--json", s.out + "/report.json"}); }, "not a regular file"},
    {"image that cannot be read", [](auto& s) { return sim({"/proc/self/mem", "--json", s.out + "/report.json"}); },
     "/proc/self/mem: cannot read"},
    {"image behind a path through a plain file",
     [](auto& s) { return sim({s.file("plain") + "/image.elf", "--json", s.out + "/report.json"}); }, "cannot open"},
    {"image a program of the host", [](auto& s) { return sim({"/bin/sh", "--json", s.out + "/report.json"}); },
     "not a 32-bit big-endian ELF file"},
    {"image the raw image, not its ELF file",
     [](auto& s) { return sim({s.out + "/loader.bin", "--json", s.out + "/report.json"}); }, "not an ELF file"},
    {"symbols a directory",
     [](auto& s) { return sim({good_image(s), "--symbols", s.out, "--json", s.out + "/report.json"}); },
     "not a regular file"},
    // The boot runs; only its report cannot be written, and no part of it stays behind.
    {"report in a directory that does not exist",
     [](auto& s) { return sim({good_image(s), "--json", s.out + "/none/report.json"}); }, "cannot write"},
    {"report in place of a directory", [](auto& s) { return sim({good_image(s), "--json", s.out}); }, "cannot write"},
    {"report where no file can be made", [](auto& s) { return sim({good_image(s), "--json", "/proc/report.json"}); },
     "cannot write /proc/report.json"},
};

INSTANTIATE_TEST_SUITE_P(BadInput, Simulator, testing::ValuesIn(simulator_inputs),
                         [](const auto& info) { return image_test::test_name(info.param.what); });

} // namespace
