#include "module/base/detectAnswer/UploadHandOff.h"

#include <spdlog/spdlog.h>

// STAND-IN: the active upload thread does not queue push objects yet. Until it
// does, pushed objects are logged and dropped here; replace this body with the
// call that queues them on the upload thread and wakes it (or, for
// UploadMethod_Immediately, fills and sends them on the caller's thread).
void handPushObjectsToUploadThread(const std::vector<std::shared_ptr<IDataToHost>>& objects, EUploadMethod method)
{
    spdlog::warn("pushSharedPtrToHost: upload thread not available, {} push objects dropped (method {})",
                 objects.size(), static_cast<int>(method));
}
