#pragma once

#include "core/interface/EUploadMethod.h"

#include <memory>
#include <vector>

class IDataToHost;

// The one place where pushed objects leave for the active upload thread.
void handPushObjectsToUploadThread(const std::vector<std::shared_ptr<IDataToHost>>& objects, EUploadMethod method);
