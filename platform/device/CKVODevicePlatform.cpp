/*
 * Keeps one shared device library for the process behind a mutex, creating the file-backed one on
 * demand unless another has been set.
 */
#include "platform/device/CKVODevicePlatform.h"

#include "platform/device/CKVODeviceLibrary.h"

#include <mutex>

namespace {

struct SKVODevicePlatformState {
    std::mutex mutex;
    std::shared_ptr<IKVODevice> library;
};

SKVODevicePlatformState& state()
{
    static SKVODevicePlatformState instance;
    return instance;
}

}  // namespace

std::shared_ptr<IKVODevice> CKVODevicePlatform::library()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    if (!state().library) {
        // A library created here has run no search yet, so it reports no device until one is made.
        state().library = std::make_shared<CKVODeviceLibrary>();
    }
    return state().library;
}

void CKVODevicePlatform::setLibrary(std::shared_ptr<IKVODevice> library)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().library = std::move(library);
}
