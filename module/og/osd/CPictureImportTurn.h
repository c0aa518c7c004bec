#pragma once

#include <functional>
#include <memory>
#include <string>

struct SFrameWrapper;

// The costly step of a picture import, whether the file decodes whole, taken off the thread that
// takes every host's commands: an import reads the header there, after its cheap refusals, and
// decodes the file on a pool thread as a drawing of the device's drawing budget, holding what the
// header says decoding will hold. The import's answer is sent when the check ends, to the
// connection that asked (a closed one's is dropped on the way).
class CPictureImportTurn {
public:
    enum class EStart {
        NoFile,     // no file at the path: nothing to check
        Refused,    // the header refuses it, or its check could never fit the drawing budget
        NotQueued,  // the drawing queue takes no more work now
        Started,    // `done` runs once, on the thread that ends the check
    };
    enum class EResult {
        Decodes,  // the picture decodes whole
        Fails,    // it does not: refused
        Dropped,  // the check never ran (no thread took it)
    };
    using Done = std::function<void(EResult)>;

    // Plans the check of `path` and, when there is one to run, hands it to the drawing budget.
    // `who` names the import in the log lines.
    static EStart start(const std::string& who, const std::string& path, Done done);

    // Sends an answer built while the command was taken; nothing for a request that wanted none.
    static void send(const std::shared_ptr<SFrameWrapper>& answer);

    // Takes the answers in place of the road to the hosts (an empty function restores it).
    using Sender = std::function<void(const std::shared_ptr<SFrameWrapper>&)>;
    static void setSenderForTesting(Sender sender);
};
