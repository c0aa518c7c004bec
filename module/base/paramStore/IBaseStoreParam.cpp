#include "module/base/paramStore/IBaseStoreParam.h"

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

bool writeFileAtomically(const std::string& path, const std::string& content)
{
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself is only durable once the folder is synced.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int dirFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

std::string IBaseStoreParam::saveParam()
{
    if (m_storePath.empty()) {
        spdlog::warn("cant saveParam path{} class{} ", m_storePath, typeid(*this).name());
        return {};
    }
    std::error_code ec;
    std::filesystem::create_directories(m_storeDir, ec);

    std::lock_guard<std::mutex> lock(m_storeMutex);
    nlohmann::json json;
    if (!paramToJson(json)) {
        return {};
    }
    if (!writeFileAtomically(m_storePath, json.dump())) {
        spdlog::error("tarvik test load open error {}", m_storePath);
        return {};
    }
    spdlog::info("tarvik {}::{} IBaseStoreParam::saveParam{} ", typeid(*this).name(), "saveParam", m_storePath);
    return m_storePath;
}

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
