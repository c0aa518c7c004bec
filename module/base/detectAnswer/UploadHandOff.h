#pragma once

#include "module/base/detectAnswer/EUploadMethod.h"

#include <memory>
#include <vector>

class IDataToHost;

// The one place where pushed objects leave for the active upload thread.
void handPushObjectsToUploadThread(const std::vector<std::shared_ptr<IDataToHost>>& objects, EUploadMethod method);
