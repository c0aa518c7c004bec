#include "core/interface/CObjectFactory.h"

#include <spdlog/spdlog.h>

#include <cstdint>
#include <mutex>
#include <typeinfo>

namespace {
// getUniqueObject is reached from handlers on the main loop thread and on the
// UDP thread; creation may itself ask for another unique object.
std::recursive_mutex& instanceMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}
}  // namespace

std::map<std::string, CObjectFactory::CreateFunction>& CObjectFactory::getMap()
{
    static std::map<std::string, CreateFunction> map;
    return map;
}

std::map<std::string, CObject*>& CObjectFactory::getInstanceMap()
{
    // Never destroyed, like the objects it holds: they may still be in use
    // while other statics are torn down at exit.
    static auto* map = new std::map<std::string, CObject*>;
    return *map;
}

std::vector<std::string>& CObjectFactory::getDuplicateRegistrations()
{
    static std::vector<std::string> names;
    return names;
}

void CObjectFactory::RegisterClass(const char* name, CreateFunction function)
{
    auto [it, added] = getMap().insert_or_assign(name, function);
    if (!added) {
        getDuplicateRegistrations().emplace_back(it->first);
        spdlog::error("className = {} is registered twice; the later registration replaces the earlier", name);
    }
}

void CObjectFactory::logRegistered(const char* name)
{
    spdlog::debug("  Register1 {}", name);
}

CObject* CObjectFactory::create(const std::string& name, const char* what)
{
    const auto& map = getMap();
    auto it = map.find(name);
    if (it == map.end()) {
        spdlog::error("find className = {} failed", name);
        return nullptr;
    }
    CObject* object = it->second(name);
    if (object != nullptr) {
        spdlog::info("{} obj Addr{} name{}", what, reinterpret_cast<std::uintptr_t>(object), typeid(*object).name());
    }
    return object;
}

CObject* CObjectFactory::CreateObject(const std::string& name)
{
    return create(name, "CreateObject");
}

CObject* CObjectFactory::uniqueObject(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(instanceMutex());
    auto& map = getInstanceMap();
    auto it = map.find(name);
    if (it != map.end()) {
        return it->second;
    }
    CObject* object = CreateObject(name);
    map.emplace(name, object);
    return object;
}

void CObjectFactory::reportTypeMismatch(const std::string& name, const char* wanted)
{
    spdlog::error("className = {} is not a {}", name, wanted);
}
