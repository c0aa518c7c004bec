#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The programs a package upgrade runs on the package itself: the archive tools that list and
// unpack it, and the package's own script once its checks passed. They work on the program's own
// folders, so they run for real (by argument vector, never through a shell) where the machine-wide
// commands are only recorded.
class CPackageCommands {
public:
    enum class EArchiveKind { TarGz, Zip };

    // A listing longer than this is refused as a whole.
    static constexpr std::size_t kMaxListingBytes = 8U << 20;

    // Runs argv[0] (looked up on PATH) in `workingDir` (empty: the caller's) and waits for it: its
    // exit status, or -1 when it could not be started or did not exit normally.
    static int run(const std::vector<std::string>& argv, const std::string& workingDir = {});
    // Runs the program and keeps its standard output as lines; false when it could not be
    // started, did not exit with 0 or printed more than kMaxListingBytes.
    static bool readLines(const std::vector<std::string>& argv, std::vector<std::string>& lines);

    // Lists the archive before anything is unpacked: empty when every member stays inside the
    // folder it is unpacked to, else why the package is refused (an absolute member, a ".."
    // component, a link, or an archive that cannot be listed).
    static std::string checkArchive(EArchiveKind kind, const std::string& archive);
    // Unpacks the archive into `staging`, created afresh; true on success.
    static bool unpack(EArchiveKind kind, const std::string& archive, const std::string& staging);
    // Replaces `target` (and everything in it) by `staging`.
    static bool moveInPlace(const std::string& staging, const std::string& target);
    // Moves each top-level member of `staging` into `target`, replacing a member of the same name
    // there and leaving every other file of `target` as it was (the folder may hold files that are
    // not the package's, the firmware package being read by other upgrades among them). A member
    // named in `keep` is refused: false, and nothing of `target` is replaced.
    static bool moveMembersInPlace(const std::string& staging, const std::string& target,
                                   const std::vector<std::string>& keep);
    // Whether a member name could reach outside the folder it is unpacked to.
    static bool isUnsafeMemberName(const std::string& name);
};
