// The image builder, the ELF wrapper and the simulator given input they cannot use: files that
// cannot be read as the tools expect (even by root), output places that cannot be written, files
// that are not images of ours, and, for the builder, inputs that break a limit of the memory map. Each time one line that names the trouble, a non-zero exit, and the
// output place as it was before: a previous image in it kept byte for byte, and no new or temporary
// file left. Likewise when a signal ends the builder or the wrapper halfway.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "image_support.h"
#include "mkimage_inputs.h"

extern char** environ;

namespace {

using image_test::Bytes;
using image_test::ScratchDirectory;
using mkimage_test::encoded_in_ram;
using mkimage_test::kernel_of;
using mkimage_test::mib;
using mkimage_test::put;
using mkimage_test::ram_needed_by;
using mkimage_test::stream_encoded_with;
using mkimage_test::stream_length_ending_at;
using mkimage_test::stream_of;
using mkimage_test::with_ram_size;
using mkimage_test::workspace_end;
using mkimage_test::EncodedStream;

// Every entry under a directory, by its path relative to it: a file's bytes, or its kind for the
// rest ("/" a directory, "|" a FIFO, "->" and its target for a link, "?" anything else).
std::map<std::string, Bytes> snapshot(const std::string& directory)
{
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const std::string name = std::filesystem::relative(entry.path(), directory).string();
        const auto kind = entry.symlink_status().type();
        if (kind == std::filesystem::file_type::symlink) {
            const std::string target = "->" + std::filesystem::read_symlink(entry.path()).string();
            files[name] = Bytes(target.begin(), target.end());
        } else if (kind == std::filesystem::file_type::regular) {
            files[name] = image_test::read_file(entry.path().string());
        } else {
            files[name] = Bytes{kind == std::filesystem::file_type::directory ? uint8_t('/')
                                : kind == std::filesystem::file_type::fifo    ? uint8_t('|')
                                                                              : uint8_t('?')};
        }
    }
    return files;
}

// Sets or clears a file's immutable attribute, which even root cannot rename over.
bool set_immutable(const std::string& path, bool immutable)
{
    const int fd = open(path.c_str(), O_RDONLY);
    int flags = 0;
    bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return ok;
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
    ~Scratch()
    {
        for (const std::string& path : immutable) {
            set_immutable(path, false);
        }
    }
    std::string out;
    mutable std::vector<std::string> immutable;  // files a case made immutable, to be removable again
};

using Command = std::vector<std::string>;

struct BadInput {
    const char* what;
    // An empty command: the case cannot be set up here (it needs root or a file system that can).
    std::function<Command(const Scratch&)> command;
    const char* message;  // a part of the one line on stderr
};

void PrintTo(const BadInput& input, std::ostream* out) { *out << input.what; }

// A command run with a limit on the size of every file it writes, as a full disk would stop it: the
// write fails with EFBIG, or, when the signal is left as it is, SIGXFSZ ends the process.
Command with_file_size_limit(unsigned kib, Command command, bool signal = false)
{
    const std::string script = std::string("ulimit -f \"$0\" && ") + (signal ? "" : "trap '' XFSZ && ") + "exec \"$@\"";
    command.insert(command.begin(), {"/bin/bash", "-c", script, std::to_string(kib)});
    return command;
}

// A command run in a working directory of its own, for relative paths.
Command in_directory(const std::string& directory, Command command)
{
    command.insert(command.begin(), {"/usr/bin/env", "-C", directory});
    return command;
}

// more: what else a tool's refusal must show.
void expect_refused(const BadInput& input, const char* prefix,
                    const std::function<void(const image_test::CommandResult&)>& more = {})
{
    Scratch scratch;
    const Command command = input.command(scratch);
    if (command.empty()) {
        GTEST_SKIP() << "this case cannot be set up here";
    }
    const auto before = snapshot(scratch.out);
    const auto result = image_test::run_command(command);

    EXPECT_NE(result.exit_status, 0);
    const std::string& error = result.standard_error;
    EXPECT_TRUE(image_test::is_one_line_starting(error, prefix)) << error;
    EXPECT_NE(error.find(input.message), std::string::npos) << error;
    EXPECT_TRUE(snapshot(scratch.out) == before) << "the output directory changed";
    if (more) {
        more(result);
    }
}

// ---- The image builder --------------------------------------------------------------------------

Command mkimage(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), VANDREL_MKIMAGE);
    return arguments;
}

Command kernel_into(const std::string& kernel, const std::string& out) { return mkimage({"--kernel", kernel, "--out", out}); }

// A case given as the builder's arguments for a build into out/ (mkimage_inputs.h).
std::function<Command(const Scratch&)> builder(mkimage_test::Arguments arguments)
{
    return [arguments](const Scratch& s) { return mkimage(arguments(s, s.out)); };
}

// A kernel the builder takes, for the cases about the output place: not the previous image's, so
// that a file of the previous image replaced shows.
std::string good_kernel(const Scratch& s)
{
    image_test::write_file(s.file("kernel.bin"), image_test::test_kernel(5000));
    return s.file("kernel.bin");
}

// A good build into out/, where a directory stands in place of one of the output files.
Command into_output_taken_by_a_directory(const Scratch& s, const std::string& name)
{
    std::filesystem::remove(s.out + "/" + name);
    std::filesystem::create_directory(s.out + "/" + name);
    return kernel_into(good_kernel(s), s.out);
}

// A build into out/ whose previous linked loader cannot be moved, the last of the three files to go
// in; none if the file system cannot make it so.
Command into_output_with_a_fixed_linked_loader(const Scratch& s)
{
    const std::string linked = s.out + "/loader-linked.elf";
    if (!set_immutable(linked, true)) {
        return Command{};
    }
    s.immutable.push_back(linked);
    return kernel_into(good_kernel(s), s.out);
}

// A ready stream in the scratch directory.
std::string stream_file(const Scratch& s, const Bytes& bytes)
{
    image_test::write_file(s.file("kernel.lzma"), bytes);
    return s.file("kernel.lzma");
}

// The builder with one of the paths it was configured with changed, written into the scratch
// directory.
std::string mkimage_with(const Scratch& s, const std::string& variable, const std::string& value)
{
    const Bytes configured = image_test::read_file(VANDREL_MKIMAGE);
    std::string script(configured.begin(), configured.end());
    const std::string line = "\n" + variable + "='" + image_test::builder_setting(variable) + "'";
    script.replace(script.find(line), line.size(), "\n" + variable + "='" + value + "'");
    image_test::write_file(s.file("vandrel-mkimage"), Bytes(script.begin(), script.end()));
    std::filesystem::permissions(s.file("vandrel-mkimage"), std::filesystem::perms::owner_all);
    return s.file("vandrel-mkimage");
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
     "image.elf: it exists and is not a regular file"},
    {"linked loader's name taken by a directory",
     [](auto& s) { return into_output_taken_by_a_directory(s, "loader-linked.elf"); },
     "loader-linked.elf: it exists and is not a regular file"},
    {"raw image's name taken by a link",
     [](auto& s) {
         std::filesystem::remove(s.out + "/loader.bin");
         std::filesystem::create_symlink("image.elf", s.out + "/loader.bin");
         return kernel_into(good_kernel(s), s.out);
     },
     "loader.bin: it exists and is not a regular file"},
    // The old files are moved aside one by one; when the last cannot be, the others come back.
    {"previous linked loader that cannot be replaced",
     [](auto& s) { return into_output_with_a_fixed_linked_loader(s); },
     "cannot replace"},
    // A new file that had no old one to put back is taken out again.
    {"previous set without its raw image, linked loader that cannot be replaced",
     [](auto& s) {
         std::filesystem::remove(s.out + "/loader.bin");
         return into_output_with_a_fixed_linked_loader(s);
     },
     "cannot replace"},
    // Files that users mistake for a kernel or a stream.
    {"kernel an ELF file", [](auto& s) { return kernel_into(s.out + "/loader-linked.elf", s.out); },
     "is an ELF file: give the kernel's raw binary"},
    {"stream an ELF file", [](auto& s) { return mkimage({"--stream", s.out + "/image.elf", "--out", s.out}); },
     "is an ELF file, not an LZMA stream"},
    {"stream an xz file",
     [](auto& s) {
         Bytes xz = {0xfd, '7', 'z', 'X', 'Z', 0, 0, 4, 0xe6, 0xd6, 0xb4, 0x46, 2, 0, 0x21, 1};
         return mkimage({"--stream", stream_file(s, xz), "--out", s.out});
     },
     "is an .xz file"},
    // Nothing is made of it: objcopy would take a minute to write an object that holds no stream.
    {"stream of 4 GiB with a valid header",
     [](auto& s) {
         const std::string stream = stream_file(s, image_test::stream_with_header(0x6d, 6000));
         std::filesystem::resize_file(stream, (1ull << 32) + 13);
         return mkimage({"--stream", stream, "--out", s.out});
     },
     "is 4294967309 bytes, more than the 24772608"},
    // Relative paths that begin with '-' go through every tool up to the RAM test after the link.
    {"kernel and output directory named like options",
     [](auto& s) {
         good_kernel(s);
         std::filesystem::rename(s.file("kernel.bin"), s.file("-k.bin"));
         std::filesystem::create_directory_symlink("out", s.file("-out"));
         return in_directory(s.path(), mkimage({"--kernel", "-k.bin", "--out", "-out", "--ram-size", "0x1800000"}));
     },
     "the decoder workspace (lc 1, lp 2)"},
    // What the tools say themselves stays behind our one line.
    {"build tree without its linker script",
     [](auto& s) {
         return Command{mkimage_with(s, "linker_script", s.file("none/loader.ld")), "--kernel", good_kernel(s), "--out", s.out};
     },
     "loader.ld yet: build it first (cmake --build "},
    // A tool that fails and says nothing still gets its line.
    {"symbol lister that fails",
     [](auto& s) { return Command{mkimage_with(s, "nm", "/bin/false"), "--kernel", good_kernel(s), "--out", s.out}; },
     "nm could not read the linked loader in"},
    {"output place full while the kernel is compressed",
     [](auto& s) { return with_file_size_limit(1, kernel_into(good_kernel(s), s.out)); },
     "lzma_alone could not compress kernel"},
    {"output place full while a ready stream is copied",
     [](auto& s) {
         return with_file_size_limit(1, mkimage({"--stream", stream_file(s, image_test::kernel_image().stream()), "--out", s.out}));
     },
     "cannot copy stream"},
    {"output place full while the loader is linked",
     [](auto& s) { return with_file_size_limit(40, kernel_into(good_kernel(s), s.out)); },
     "the loader could not be linked into"},
    // The limits of the memory map, which the loader does not test.
    {"missing kernel", builder([](auto& s, auto& out) { return std::vector<std::string>{"--kernel", s.file("none"), "--out", out}; }),
     "does not exist"},
    {"kernel is a directory", builder([](auto& s, auto& out) { return std::vector<std::string>{"--kernel", s.path(), "--out", out}; }),
     "is not a regular file"},
    {"kernel one byte over the limit", builder([](auto& s, auto& out) { return kernel_of(s, out, KERNEL_SIZE_LIMIT + 1); }),
     "is 24772609 bytes, more than the 24772608"},
    {"stream shorter than its header", builder([](auto& s, auto& out) {
         const Bytes stream = image_test::kernel_image().stream();
         return stream_of(s, out, Bytes(stream.begin(), stream.begin() + 12));
     }),
     "shorter than the 13-byte header"},
    {"stream stating one byte over the limit", builder([](auto& s, auto& out) { return stream_of(s, out, image_test::stream_with_header(0x6d, KERNEL_SIZE_LIMIT + 1)); }),
     "more than the 24772608"},
    {"stream stating a size beyond 32 bits", builder([](auto& s, auto& out) { return stream_of(s, out, image_test::stream_with_header(0x6d, 1ull << 32 | 6000)); }),
     "more than the 24772608"},
    {"stream not stating its size", builder([](auto& s, auto& out) { return stream_of(s, out, image_test::stream_with_header(0x6d, ~0ull)); }),
     "does not state the kernel's size"},
    {"copy one byte beyond the limit", builder([](auto& s, auto& out) {
         return stream_of(s, out, image_test::stream_of_length(stream_length_ending_at(LINK_ADDRESS + KERNEL_SIZE_LIMIT) + 1),
                          {"--ram-size", std::to_string(64 * mib)});
     }),
     "copy of 24772640 bytes"},
    {"workspace beyond a small RAM", builder([](auto& s, auto& out) { return stream_of(s, out, image_test::kernel_image().stream(), {"--ram-size", "0x1800000"}); }),
     "the decoder workspace (lc 1, lp 2)"},
    {"workspace one byte beyond RAM", builder([](auto& s, auto& out) {
         const uint32_t exact = workspace_end(image_test::kernel_image().stack_top, 3) - KSEG0_BASE;
         return stream_of(s, out, image_test::kernel_image().stream(), {"--ram-size", std::to_string(exact - 1)});
     }),
     "beyond the end of RAM"},
    // lp differs from pb, and lc + lp from what the default stream has, so that a builder that took
    // one field for another would miss by far more than a byte.
    {"workspace of lc 0 and lp 4 one byte beyond RAM", builder([](auto& s, auto& out) {
         const EncodedStream& stream = stream_encoded_with(0, 4, 0);
         return encoded_in_ram(s, out, stream, ram_needed_by(stream) - 1);
     }),
     "the decoder workspace (lc 0, lp 4)"},
    {"workspace of lc 3 and lp 0 one byte beyond RAM", builder([](auto& s, auto& out) {
         const EncodedStream& stream = stream_encoded_with(3, 0, 2);
         return encoded_in_ram(s, out, stream, ram_needed_by(stream) - 1);
     }),
     "the decoder workspace (lc 3, lp 0)"},
    {"workspace of lc 8 and lp 4 beyond the default RAM", builder([](auto& s, auto& out) { return stream_of(s, out, image_test::stream_with_header(0xe0, 6000)); }),
     "the decoder workspace (lc 8, lp 4)"},
    {"stack beyond RAM with an invalid properties byte", builder([](auto& s, auto& out) {
         const uint32_t stack_end = image_test::kernel_image().stack_top - KSEG0_BASE;
         return stream_of(s, out, image_test::stream_with_header(225, 6000), {"--ram-size", std::to_string(stack_end - 1)});
     }),
     "the stack would end at"},
    {"kernel and stream both given", builder([](auto& s, auto& out) {
         return std::vector<std::string>{"--kernel", put(s, "kernel.bin", Bytes(8)), "--stream", put(s, "k.lzma", Bytes(20)),
                                         "--out", out};
     }),
     "not both"},
    {"no input", builder([](auto&, auto& out) { return std::vector<std::string>{"--out", out}; }),
     "no kernel given"},
    {"RAM size not a number", builder([](auto& s, auto& out) { return stream_of(s, out, image_test::kernel_image().stream(), {"--ram-size", "32M"}); }),
     "is not a number of bytes"},
    // The one rule for numbers: digits, or 0x and hexadecimal digits, and nothing else.
    {"RAM size with a sign", builder(with_ram_size("+33554432")),
     "'+33554432' is not a number of bytes"},
    {"RAM size with a space", builder(with_ram_size("33554432 ")),
     "'33554432 ' is not a number of bytes"},
    {"RAM size 0x without digits", builder(with_ram_size("0x")),
     "'0x' is not a number of bytes"},
    // 010 would be 10 to one reader and 8 to another.
    {"RAM size with a leading zero", builder(with_ram_size("010")),
     "--ram-size 010 is ambiguous"},
    // KSEG0 reaches 512 MiB of RAM, and no value wraps around to a small one.
    {"RAM size beyond KSEG0 in hexadecimal", builder(with_ram_size("0xffffffff")),
     "--ram-size 0xffffffff is out of range: 1 to 536870912 (0x20000000)"},
    {"RAM size one byte beyond KSEG0", builder(with_ram_size("536870913")),
     "out of range: 1 to 536870912"},
    {"RAM size beyond 32 bits", builder(with_ram_size("9999999999")),
     "out of range: 1 to 536870912"},
    {"RAM size beyond 64 bits", builder(with_ram_size("0x10000000000000020000000")),
     "out of range: 1 to 536870912"},
    // 2^64 + 32 MiB: taken modulo 2^64 it would be the default size.
    {"RAM size beyond 64 bits in decimal", builder(with_ram_size("18446744073742106048")),
     "out of range: 1 to 536870912"},
    {"RAM size 0", builder(with_ram_size("0")),
     "out of range: 1 to 536870912"},
    {"output directory missing", builder([](auto& s, auto&) { return std::vector<std::string>{"--kernel", put(s, "kernel.bin", Bytes(8)), "--out", s.file("none")}; }),
     "output directory"},
    {"output directory is a file", builder([](auto& s, auto&) {
         return std::vector<std::string>{"--kernel", put(s, "kernel.bin", Bytes(8)), "--out", s.file("kernel.bin")};
     }),
     "is not a directory"},
    // Not even root can create anything there.
    {"output directory unwritable", builder([](auto& s, auto&) { return std::vector<std::string>{"--kernel", put(s, "kernel.bin", Bytes(8)), "--out", "/proc"}; }),
     "cannot write to output directory /proc"},
};

INSTANTIATE_TEST_SUITE_P(BadInput, ImageBuilder, testing::ValuesIn(builder_inputs),
                         [](const auto& info) { return image_test::test_name(info.param.what); });

// ---- The ELF wrapper ------------------------------------------------------------------------------

// The wrapper around the previous raw image in out/, into an image file named there.
Command elfwrap_into(const Scratch& s, const std::string& name)
{
    return {VANDREL_ELFWRAP, s.out + "/loader.bin", s.out + "/" + name};
}

class ElfWrapper : public testing::TestWithParam<BadInput> {};

TEST_P(ElfWrapper, RefusesWithOneLineAndKeepsWhatWasThere)
{
    expect_refused(GetParam(), "vandrel-elfwrap: error: ");
}

// A rename would put a regular file in place of each of these.
const BadInput wrapper_inputs[] = {
    {"image file a link to the previous one",
     [](auto& s) {
         std::filesystem::create_symlink("image.elf", s.out + "/link.elf");
         return elfwrap_into(s, "link.elf");
     },
     "link.elf: it exists and is not a regular file"},
    {"image file a FIFO",
     [](auto& s) {
         if (mkfifo((s.out + "/fifo.elf").c_str(), 0644) != 0) {
             throw std::runtime_error("cannot make a FIFO");
         }
         return elfwrap_into(s, "fifo.elf");
     },
     "fifo.elf: it exists and is not a regular file"},
    {"image file a device node",
     [](auto& s) {
         // A node of its own, as /dev/full is: the real one must not be put at risk.
         if (mknod((s.out + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
             return Command{};
         }
         return elfwrap_into(s, "full");
     },
     "full: it exists and is not a regular file"},
    {"image file on a full disk", [](auto& s) { return with_file_size_limit(4, elfwrap_into(s, "image.elf")); },
     "image.elf: File too large"},
};

INSTANTIATE_TEST_SUITE_P(BadInput, ElfWrapper, testing::ValuesIn(wrapper_inputs),
                         [](const auto& info) { return image_test::test_name(info.param.what); });

// ---- Signals --------------------------------------------------------------------------------------

// A command started in a process group of its own, as a shell starts a job, so that a signal can
// reach the tool and everything it runs, as the terminal's interrupt key does.
pid_t start(const Command& command)
{
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    // The test runner may ignore or block signals; the tool must meet them as a shell would start it.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        throw std::runtime_error("cannot run " + command[0]);
    }
    return pid;
}

int wait_for(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// The builder's work directories in a directory.
std::vector<std::string> work_directories(const std::string& directory)
{
    std::vector<std::string> found;
    for (const std::string& name : image_test::directory_entries(directory)) {
        if (name.rfind(".vandrel-mkimage.", 0) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

// A build that runs long enough to be interrupted: a kernel of noise takes lzma_alone seconds.
struct BuildUnderWay : testing::Test {
    pid_t start_build()
    {
        Bytes kernel(4 << 20);
        uint32_t noise = 0x12345678;
        for (uint8_t& byte : kernel) {
            noise = noise * 1664525 + 1013904223;
            byte = static_cast<uint8_t>(noise >> 24);
        }
        image_test::write_file(scratch.file("noise.bin"), kernel);
        const pid_t pid = start(kernel_into(scratch.file("noise.bin"), scratch.out));
        // The build is under way once lzma_alone writes into its work directory.
        const auto compressing = [&] {
            const auto found = work_directories(scratch.out);
            return !found.empty() && std::filesystem::exists(scratch.out + "/" + found[0] + "/kernel.lzma");
        };
        while (!compressing()) {
            if (waitpid(pid, nullptr, WNOHANG) != 0) {
                throw std::runtime_error("the build ended before it could be interrupted");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pid;
    }
    Scratch scratch;
};

struct Interrupted : BuildUnderWay, testing::WithParamInterface<int> {};

TEST_P(Interrupted, BuilderLeavesThePreviousImageAndNoWorkDirectory)
{
    const auto before = snapshot(scratch.out);
    const pid_t pid = start_build();
    killpg(pid, GetParam());
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << "status " << status;
    EXPECT_TRUE(snapshot(scratch.out) == before) << "the output directory changed";
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGRTMIN + 2),
                         [](const auto& info) { return "signal_" + std::to_string(info.param); });

// SIGKILL cannot be caught: the run that comes next removes what it left.
TEST_F(BuildUnderWay, NextBuildRemovesTheWorkDirectoryOfAKilledOne)
{
    const pid_t pid = start_build();
    killpg(pid, SIGKILL);
    wait_for(pid);
    ASSERT_EQ(work_directories(scratch.out).size(), 1u);
    // One that a running build owns stays: this process stands for it.
    const std::string live = ".vandrel-mkimage." + std::to_string(getpid()) + ".running";
    std::filesystem::create_directory(scratch.out + "/" + live);

    const auto result = image_test::run_command(kernel_into(good_kernel(scratch), scratch.out));
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
    EXPECT_EQ(work_directories(scratch.out), std::vector<std::string>{live});
}

// The wrapper met by a signal while it writes its temporary file, where a signal would leave it
// behind: the file size limit sends SIGXFSZ in the middle of the write, and strace sends the others
// as the first write begins.
Command signalled_in_write(int number, Command command)
{
    if (number == SIGXFSZ) {
        return with_file_size_limit(4, command, true);
    }
    const std::string strace = "/usr/bin/strace";
    if (access(strace.c_str(), X_OK) != 0) {
        return Command{};
    }
    const std::string injection = std::string("inject=write:signal=") + sigabbrev_np(number) + ":when=1";
    command.insert(command.begin(), {strace, "-qq", "-o", "/dev/null", "-e", "trace=write", "-e", injection});
    return command;
}

class SignalDuringWrite : public testing::TestWithParam<int> {};

TEST_P(SignalDuringWrite, WrapperLeavesNoTemporaryFile)
{
    Scratch scratch;
    const Command command = signalled_in_write(GetParam(), elfwrap_into(scratch, "image.elf"));
    if (command.empty()) {
        GTEST_SKIP() << "strace is not installed";
    }
    const auto before = snapshot(scratch.out);
    const int status = wait_for(start(command));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << "status " << status;
    EXPECT_TRUE(snapshot(scratch.out) == before) << "the output directory changed";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringWrite, testing::Values(SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE),
                         [](const auto& info) { return std::string("SIG") + sigabbrev_np(info.param); });

// ---- The simulator --------------------------------------------------------------------------------

Command sim(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), VANDREL_SIM);
    return arguments;
}

// The image that the builder left in out/, which boots.
std::string good_image(const Scratch& s) { return s.out + "/image.elf"; }

class Simulator : public testing::TestWithParam<BadInput> {};

// Refused before anything runs: nothing on stdout, where the serial output would have gone, and the
// status of bad input.
TEST_P(Simulator, RefusesWithOneLineAndWritesNoReport)
{
    expect_refused(GetParam(), "vandrel-sim: ", [](const image_test::CommandResult& result) {
        EXPECT_EQ(result.exit_status, 2);
        EXPECT_EQ(result.standard_output, "");
    });
}

// The simulator with these options after the good image, and a report asked for in out/.
Command sim_good(const Scratch& s, std::vector<std::string> options)
{
    options.insert(options.begin(), good_image(s));
    options.insert(options.end(), {"--json", s.out + "/report.json"});
    return sim(options);
}

// The simulator's RAM when no --ram-size is given, as its --help states.
constexpr uintmax_t default_ram = 64 << 20;

// A file of RAM's size and one byte more: read whole, it would need as much memory again.
std::string larger_than_ram(const Scratch& s)
{
    const std::string path = s.file("huge.bin");
    image_test::write_file(path, {});
    std::filesystem::resize_file(path, default_ram + 1);
    return path;
}

const BadInput simulator_inputs[] = {
    {"image missing", [](auto& s) { return sim({s.file("none.elf"), "--json", s.out + "/report.json"}); },
     "none.elf: cannot open"},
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
    // Its size is known before a byte of it is read.
    {"raw image larger than RAM",
     [](auto& s) { return sim({larger_than_ram(s), "--raw", "0x80000000", "--json", s.out + "/report.json"}); },
     "more than the 67108864 bytes"},
    {"raw image placed outside RAM",
     [](auto& s) { return sim({s.out + "/loader.bin", "--raw", "0x90000000", "--json", s.out + "/report.json"}); },
     "0x90000000"},
    {"symbols a directory", [](auto& s) { return sim_good(s, {"--symbols", s.out}); }, "not a regular file"},
    {"stop at a symbol without symbols", [](auto& s) { return sim_good(s, {"--stop-at", "startup"}); },
     "a symbol needs --symbols"},
    {"stop at a symbol the loader lacks",
     [](auto& s) { return sim_good(s, {"--symbols", s.out + "/loader-linked.elf", "--stop-at", "no_such_place"}); },
     "no such symbol"},
    {"dump running past RAM's end", [](auto& s) { return sim_good(s, {"--dump", "0x83fffff0:32"}); },
     "--dump range outside RAM"},
    // One rule for numbers, the image builder's.
    {"number with a trailing letter", [](auto& s) { return sim_good(s, {"--a0", "12z"}); }, "--a0 '12z' is not a number"},
    {"number with a sign", [](auto& s) { return sim_good(s, {"--a1", "-1"}); }, "--a1 '-1' is not a number"},
    {"number with a plus sign", [](auto& s) { return sim_good(s, {"--a2", "+1"}); }, "--a2 '+1' is not a number"},
    {"number with a space", [](auto& s) { return sim_good(s, {"--a3", " 1"}); }, "--a3 ' 1' is not a number"},
    {"hexadecimal prefix alone", [](auto& s) { return sim_good(s, {"--status", "0x"}); }, "--status '0x' is not a number"},
    {"octal-looking decimal", [](auto& s) { return sim_good(s, {"--config", "010"}); }, "--config 010 is ambiguous"},
    {"size with a suffix", [](auto& s) { return sim_good(s, {"--ram-size", "32M"}); }, "--ram-size '32M' is not a number"},
    {"word beyond 32 bits", [](auto& s) { return sim_good(s, {"--a0", "0x100000000"}); },
     "--a0 0x100000000 is out of range: 0 to 4294967295 (0xffffffff)"},
    {"number beyond 64 bits", [](auto& s) { return sim_good(s, {"--budget", "18446744073709551616"}); },
     "--budget 18446744073709551616 is out of range: 1 to 18446744073709551615"},
    {"budget of no instructions", [](auto& s) { return sim_good(s, {"--budget", "0"}); }, "--budget 0 is out of range"},
    {"RAM beyond the SoC's registers", [](auto& s) { return sim_good(s, {"--ram-size", "0x18001000"}); },
     "--ram-size 0x18001000 is out of range: 4096 to 402653184 (0x18000000)"},
    {"RAM not whole pages", [](auto& s) { return sim_good(s, {"--ram-size", "0x2000800"}); }, "multiple of 4 KiB"},
    {"stop-at address beyond 32 bits", [](auto& s) { return sim_good(s, {"--stop-at", "0x180000000"}); },
     "--stop-at 0x180000000 is out of range"},
    {"fence end not a number", [](auto& s) { return sim_good(s, {"--fence", "0x80000000:end"}); },
     "--fence 'end' is not a number"},
    // Found before the boot, which would otherwise run first.
    {"report in a directory that does not exist", [](auto& s) { return sim({good_image(s), "--json", s.out + "/none/report.json"}); },
     "cannot write"},
    {"report in place of a directory", [](auto& s) { return sim({good_image(s), "--json", s.out}); }, "cannot write"},
    {"report where no file can be made", [](auto& s) { return sim({good_image(s), "--json", "/proc/report.json"}); },
     "cannot write /proc/report.json"},
};

INSTANTIATE_TEST_SUITE_P(BadInput, Simulator, testing::ValuesIn(simulator_inputs),
                         [](const auto& info) { return image_test::test_name(info.param.what); });

} // namespace
