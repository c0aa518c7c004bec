#include "core/upload/UploadHandOff.h"

#include "core/upload/CActiveUploadDataThread.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/thread/CThreadManager.h"

#include <spdlog/spdlog.h>

void handPushObjectsToUploadThread(const std::vector<std::shared_ptr<IDataToHost>>& objects, EUploadMethod method)
{
    CThreadManager* threads = CCenterManager::getInstance()->getThreadManager();
    CActiveUploadDataThread* upload = threads != nullptr ? threads->getActiveUploadDataThread() : nullptr;
    if (upload == nullptr) {
        // Before the event loop has made the upload thread there is nobody to send to.
        spdlog::warn("pushSharedPtrToHost: upload thread not available, {} push objects dropped (method {})",
                     objects.size(), static_cast<int>(method));
        return;
    }
    upload->addSharedPtrPushObjAndActive(objects, method);
}
