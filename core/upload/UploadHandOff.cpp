#include "core/upload/UploadHandOff.h"

#include "core/upload/CActiveUploadDataThread.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/thread/CThreadManager.h"

#include <spdlog/spdlog.h>

void handPushObjectsToUploadThread(const std::vector<std::shared_ptr<IDataToHost>>& objects, EUploadMethod method)
{
    CThreadManager* threads = CCenterManager::getInstance()->getThreadManager();
    bool handed = false;
    if (threads != nullptr) {
        // Pushes come from any thread, also while a stop deletes the upload thread.
        threads->useActiveUploadDataThread([&](CActiveUploadDataThread* upload) {
            if (upload != nullptr) {
                upload->addSharedPtrPushObjAndActive(objects, method);
                handed = true;
            }
        });
    }
    if (!handed) {
        // Before the event loop has made the upload thread, or after a stop, there is nobody to send to.
        spdlog::warn("pushSharedPtrToHost: upload thread not available, {} push objects dropped (method {})",
                     objects.size(), static_cast<int>(method));
    }
}
