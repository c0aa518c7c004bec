/*
 * Builds zip archives in memory field by field, parses central directories back out of such bytes,
 * and wraps the file, timestamp and process calls that tests need around them. All multi-byte
 * fields pass through the little-endian put and get helpers, so writer and reader share one byte
 * order. The archive writer grows local records and central headers side by side in one pass, then
 * joins them with the end record. The process runner collects a tool's output in memory and saves
 * it through the same file writer that tests can call directly.
 */
#include "ZipTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ziptest {
namespace {
void put16(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x04034b50 comes out as the bytes 50 4B 03 04, the "PK" mark of a local
// header.
void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
std::uint32_t get16(const std::string& s, std::size_t at)
{
    // Each char goes through uint8_t first: where char is signed, a byte such as 0x9C would
    // otherwise sign-extend and set the upper bits of the result.
    return static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 8);
}
std::uint32_t get32(const std::string& s, std::size_t at)
{
    return get16(s, at) | (get16(s, at + 2) << 16);
}
}  // namespace

std::uint32_t crcOf(const std::string& data)
{
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string rawDeflate(const std::string& data, int level)
{
    z_stream zs{};
    // Negative window bits make zlib emit a bare deflate stream without its own header and
    // checksum, the form zip method 8 stores.
    deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Sized from zlib's upper bound so that one Z_FINISH call can take the whole input; the string
    // is cut to the bytes really produced afterwards.
    std::string out(deflateBound(&zs, data.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

Built buildZip(const std::vector<Entry>& entries, const std::string& comment, const std::string& prefix)
{
    Built built;
    std::string body;
    std::string central;
    for (const Entry& e : entries) {
        // Given bytes win over everything; otherwise only method 8 compresses, and any other
        // method number is written over the plain content.
        const std::string data = e.compressed ? *e.compressed : (e.method == 8 ? rawDeflate(e.data) : e.data);
        // Taken over the uncompressed content, even when the stored bytes are overridden.
        const std::uint32_t crc = e.crc ? *e.crc : crcOf(e.data);
        const std::uint32_t usize =
            e.uncompressedSize ? *e.uncompressedSize : static_cast<std::uint32_t>(e.data.size());
        const bool descriptor = (e.flags & 0x0008) != 0;
        const std::size_t offset = body.size();
        // Counts the prefix, unlike the offset stored in the central header: after a 10-byte
        // prefix the first entry is listed here at 10 but recorded in the archive as 0.
        built.localOffsets.push_back(prefix.size() + offset);
        put32(body, 0x04034b50);
        put16(body, 20);
        put16(body, e.flags);
        put16(body, e.method);
        put32(body, e.dosDateTime);
        put32(body, descriptor ? 0 : crc);
        put32(body, descriptor ? 0 : static_cast<std::uint32_t>(data.size()));
        put32(body, descriptor ? 0 : usize);
        put16(body, static_cast<std::uint32_t>(e.name.size()));
        put16(body, static_cast<std::uint32_t>(e.localExtra.size()));
        body += e.name + e.localExtra + data;
        if (descriptor) {
            put32(body, 0x08074b50);
            put32(body, crc);
            put32(body, static_cast<std::uint32_t>(data.size()));
            put32(body, usize);
        }
        // The central header carries the real CRC and sizes even when the local one has zeros.
        put32(central, 0x02014b50);
        put16(central, e.versionMadeBy);
        put16(central, 20);
        put16(central, e.flags);
        put16(central, e.method);
        put32(central, e.dosDateTime);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(data.size()));
        put32(central, usize);
        put16(central, static_cast<std::uint32_t>(e.name.size()));
        // No extra field, even if the local header has one, then no comment, disk 0 and no
        // internal attributes.
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.externalAttributes);
        put32(central, static_cast<std::uint32_t>(offset));
        central += e.name;
    }
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<std::uint32_t>(entries.size()));
    put16(end, static_cast<std::uint32_t>(entries.size()));
    put32(end, static_cast<std::uint32_t>(central.size()));
    // The directory's offset also leaves out the prefix, so readCentral refuses a prefixed
    // archive.
    put32(end, static_cast<std::uint32_t>(body.size()));
    put16(end, static_cast<std::uint32_t>(comment.size()));
    built.bytes = prefix + body + central + end + comment;
    return built;
}

std::optional<Central> readCentral(const std::string& a)
{
    // The size test must come first, since the unsigned subtraction would wrap on shorter input.
    if (a.size() < 22 || get32(a, a.size() - 22) != 0x06054b50) {
        return std::nullopt;
    }
    const std::size_t endAt = a.size() - 22;
    Central c;
    c.entriesHere = static_cast<std::uint16_t>(get16(a, endAt + 8));
    c.entriesTotal = static_cast<std::uint16_t>(get16(a, endAt + 10));
    const std::uint32_t size = get32(a, endAt + 12);
    std::size_t at = get32(a, endAt + 16);
    // The directory has to end exactly where the end record starts; the sum is made in 64 bits so
    // that large values cannot wrap into a match.
    if (static_cast<std::uint64_t>(at) + size != endAt) {
        return std::nullopt;
    }
    // Walks by position, not by the recorded counts, so a caller can compare those counts with the
    // entries found.
    while (at < endAt) {
        if (at + 46 > endAt || get32(a, at) != 0x02014b50) {
            return std::nullopt;
        }
        CentralEntry e;
        e.versionMadeBy = static_cast<std::uint16_t>(get16(a, at + 4));
        e.flags = static_cast<std::uint16_t>(get16(a, at + 8));
        e.method = static_cast<std::uint16_t>(get16(a, at + 10));
        e.dosDateTime = get32(a, at + 12);
        e.crc = get32(a, at + 16);
        e.compressedSize = get32(a, at + 20);
        e.uncompressedSize = get32(a, at + 24);
        const std::size_t n = get16(a, at + 28);
        const std::size_t x = get16(a, at + 30);
        const std::size_t k = get16(a, at + 32);
        e.externalAttributes = get32(a, at + 38);
        e.localOffset = get32(a, at + 42);
        // Checked before the name and extra are cut out, so lengths that run into the end record
        // are refused.
        if (at + 46 + n + x + k > endAt) {
            return std::nullopt;
        }
        e.name = a.substr(at + 46, n);
        e.extra = a.substr(at + 46 + n, x);
        c.entries.push_back(e);
        // A header with a 5-byte name and nothing else advances by 51; an entry comment is
        // skipped, not kept.
        at += 46 + n + x + k;
    }
    return c;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& p, const std::string& data)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void setModifyTime(const std::filesystem::path& p, std::int64_t seconds)
{
    // The first element is the access time, the second the modification time; both get the same
    // whole second.
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    utimensat(AT_FDCWD, p.c_str(), times, 0);
}

std::int64_t modifyTimeOf(const std::filesystem::path& p)
{
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) {
        return -1;
    }
    return st.st_mtime;
}

std::string findTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

int runTool(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
            const std::filesystem::path& stdoutFile)
{
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    // execvp needs the closing null; the pointers borrow from argv, which outlives the call.
    args.push_back(nullptr);
    // Output goes through a pipe, so the tool sees a stream it cannot seek in.
    int fds[2] = {-1, -1};
    if (pipe(fds) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(fds[1], STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) {
            // _exit leaves without running the exit handlers or flushing the stdio buffers copied
            // from the test process. 126 marks a failed setup, 127 a tool that could not be
            // started.
            _exit(126);
        }
        close(fds[0]);
        // Done before the exec, so an argv[0] like "./tool" is looked up in the new folder.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    // While the parent held its write end open, the read loop would never see end of file.
    close(fds[1]);
    std::string output;
    char buffer[4096];
    // Drained before waiting: a tool that fills the pipe blocks until someone reads, and waiting
    // first would then hang both.
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        output.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // A tool ended by a signal gives -1 and writes no output file; a nonzero exit still writes it.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    if (!stdoutFile.empty()) {
        writeFile(stdoutFile, output);
    }
    return WEXITSTATUS(status);
}

std::vector<std::pair<std::string, std::string>> snapshot(const std::filesystem::path& root)
{
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string rel = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            items.emplace_back(rel, "<dir>");
        } else if (entry.is_regular_file()) {
            items.emplace_back(rel, readFile(entry.path()));
        }
    }
    // Directory iteration has no fixed order; sorting lets two snapshots be compared with ==.
    std::sort(items.begin(), items.end());
    return items;
}

}  // namespace ziptest
