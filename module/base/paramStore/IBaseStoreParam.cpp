/*
 * Moves an object's parameters to and from its JSON file, leaving the content to two hooks of the
 * derived class. Saving goes from paramToJson through a text dump to CAtomicFile; loading goes
 * from the file's bytes through the parser to loadParamFromJson. saveParam and loadParam hold
 * m_storeMutex while the hooks run, and that mutex is not recursive, so a hook must not call
 * either on the same object.
 */
#include "module/base/paramStore/IBaseStoreParam.h"

#include "runtime/utils/CAtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <typeinfo>

std::string IBaseStoreParam::saveParam()
{
    if (m_storePath.empty()) {
        spdlog::warn("cant saveParam path{} class{} ", m_storePath, typeid(*this).name());
        return {};
    }
    std::error_code ec;
    // This form reports through ec instead of throwing; ec is not examined, so the write below
    // decides the result.
    std::filesystem::create_directories(m_storeDir, ec);

    std::lock_guard<std::mutex> lock(m_storeMutex);
    nlohmann::json json;
    // A refusal by the hook ends here, before the existing file is touched.
    if (!paramToJson(json)) {
        return {};
    }
    if (!CAtomicFile::write(m_storePath, json.dump())) {
        spdlog::error("tarvik test load open error {}", m_storePath);
        return {};
    }
    spdlog::info("tarvik {}::{} IBaseStoreParam::saveParam{} ", typeid(*this).name(), "saveParam", m_storePath);
    return m_storePath;
}

// Takes no lock itself, because loadParam calls it with m_storeMutex held.
bool IBaseStoreParam::loadParamFromFile(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        spdlog::warn("cant loadParamFromFile path{} class{} ", path, typeid(*this).name());
        return false;
    }
    nlohmann::json json;
    if (!readParamFileToJson(path, json) || !loadParamFromJson(json)) {
        spdlog::error("tarvik {}::{} readParamFileToJson{} faild!! ", typeid(*this).name(), "loadParamFromFile", path);
        return false;
    }
    return true;
}

bool IBaseStoreParam::loadParam()
{
    std::lock_guard<std::mutex> lock(m_storeMutex);
    spdlog::warn("tarvik {}::{}  ", typeid(*this).name(), "loadParam");
    return loadParamFromFile(m_storePath);
}

bool IBaseStoreParam::readParamFileToJson(const std::string& path, nlohmann::json& json)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        spdlog::error("readParamFileToJson cannot open {}", path);
        return false;
    }
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The false argument turns parse exceptions off: bad text, an empty file included, yields a
    // discarded value.
    json = nlohmann::json::parse(content, nullptr, false);
    if (json.is_discarded()) {
        spdlog::error("readParamFileToJson cannot parse {}", path);
        return false;
    }
    return true;
}

void IBaseStoreParam::notifySaveThread()
{
    spdlog::info("{} saved at once: the parameter-save thread takes no requests yet", typeid(*this).name());
    saveParam();
}
