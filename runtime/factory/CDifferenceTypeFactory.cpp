#include "runtime/factory/CDifferenceTypeFactory.h"

#include "platform/file/CAtomicFile.h"

#include "platform/CPlatformPaths.h"
#include "platform/fd/UniqueFd.h"
#include "platform/gpio/IGpioDevice.h"
#include "platform/properties/CSystemProperties.h"
#include "runtime/configure/CGpioOpt.h"
#include "runtime/utils/CFileHandler.h"
#include "runtime/utils/Cutils.h"

#include <fcntl.h>
#include <unistd.h>

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace {

constexpr SHardwareId kHardwareIdF{0xF};
constexpr SHardwareId kHardwareId7{0x7};
constexpr SHardwareId kHardwareIdB{0xB};
constexpr SHardwareId kHardwareIdD{0xD};
constexpr SHardwareId kHardwareId9{0x9};

// Strapping pins, most significant bit first.
constexpr int kHardwareIdGpios[] = {83, 84, 85, 86};

const char* const kPcbVersionProperty = "rw.kvo.back_board_pcb_version";

std::string deviceIdFilePath()
{
    return CPlatformPaths::rootPath("/data/local/videoProcessor/defaultConfig.json");
}

// One byte shared by every thread that asks for the device id; 0 until known.
std::atomic<EDeviceID>& deviceIdCache()
{
    static std::atomic<EDeviceID> cache{EDeviceID::Unknown};
    return cache;
}

// The tools daemon reads this file too: it is replaced whole (temporary file,
// sync, rename), so a reader never sees it half written and a failed write
// leaves the old content. Failures are not reported: the caller goes on with
// the id it has.
void writeDeviceIdFile(EDeviceID id)
{
    const std::string target = deviceIdFilePath();
    nlohmann::json content = nlohmann::json::object();
    content["deviceId"] = static_cast<int>(id);
    const std::string text = content.dump();

    CAtomicFile::write(target, text);
}

bool readWholeFile(const std::string& path, std::string& content)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return false;
    }
    char buffer[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof(buffer));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return ok;
}

// "deviceId" of any JSON number type, kept to its low 8 bits. A floating value
// is cut to its whole part first; one beyond the whole-number range (or not
// finite) cannot be cut and counts as no number.
bool deviceIdFromJson(const nlohmann::json& value, EDeviceID& id)
{
    std::int64_t whole = 0;
    if (value.is_number_unsigned()) {
        whole = static_cast<std::int64_t>(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
        whole = value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        constexpr double kLimit = 9.2e18;
        if (!std::isfinite(number) || number >= kLimit || number <= -kLimit) {
            return false;
        }
        whole = static_cast<std::int64_t>(number);
    } else {
        return false;
    }
    id = static_cast<EDeviceID>(static_cast<std::uint8_t>(whole & 0xFF));
    return true;
}

}  // namespace

CDifferenceTypeFactory::CDifferenceTypeFactory()
{
    m_hardwareId = SHardwareId{};
    m_configFlag = false;
    m_hardwareIdMap = {
        {kHardwareIdF, {EDeviceID::Moraine, "Moraine"}}, {kHardwareId7, {EDeviceID::Moraine, "Moraine"}},
        {kHardwareIdB, {EDeviceID::Tessel, "Tessel"}},   {kHardwareIdD, {EDeviceID::Quillon, "Quillon"}},
        {kHardwareId9, {EDeviceID::Larkin, "Larkin"}},
    };
    m_backPcbMap = {{kHardwareIdF, 1}, {kHardwareId7, 2}, {kHardwareIdD, 1}, {kHardwareId9, 1}};

    // A pin that cannot be read gives -1, whose bit 0 is set.
    std::uint8_t hardwareId = 0;
    for (const int gpio : kHardwareIdGpios) {
        const int level = CGpioOpt::gpioGet(gpio);
        m_hardwareIdReadFailed = m_hardwareIdReadFailed || level < 0;
        hardwareId = static_cast<std::uint8_t>((hardwareId << 1) | (level & 1));
    }
    m_hardwareId = SHardwareId{hardwareId};

    CSystemProperties::set(kPcbVersionProperty, getBackActualPCBId());

    const auto entry = m_hardwareIdMap.find(m_hardwareId);
    const EDeviceID deviceId = entry == m_hardwareIdMap.end() ? EDeviceID::Moraine : entry->second.first;

    m_configFlag = false;
    if (m_hardwareIdReadFailed) {
        // A pin read once as a 1 bit could switch the product and, stored, keep it switched at
        // every later start. Run as the default product this time and leave the record alone.
        m_hardwareIdNodeAbsent = IGpioDevice::absent();
        spdlog::log(m_hardwareIdNodeAbsent ? spdlog::level::info : spdlog::level::err,
                    "CDifferenceTypeFactory a strapping pin could not be read (hardId{}), running as deviceId {} "
                    "and keeping the recorded one",
                    static_cast<unsigned>(hardwareId), static_cast<unsigned>(EDeviceID::Moraine));
        deviceIdCache().store(EDeviceID::Moraine);
    } else {
        updateConfigJson(deviceId, false);
    }
    m_configFlag = true;

    const EDeviceID cached = getNowDeviceIDByJson();
    spdlog::info("CDifferenceTypeFactory getDeviceIDByHardId:{},getNowDeviceIDByJson:{} hardId{}",
                 static_cast<unsigned>(deviceId), static_cast<unsigned>(cached), static_cast<unsigned>(hardwareId));
}

CDifferenceTypeFactory::ConstructorMap& CDifferenceTypeFactory::getConstructorMap1()
{
    static ConstructorMap constructors;
    return constructors;
}

EDeviceID CDifferenceTypeFactory::getNowDeviceIDByJson()
{
    std::atomic<EDeviceID>& cache = deviceIdCache();
    if (cache.load() != EDeviceID::Unknown) {
        return cache.load();
    }

    const std::string path = deviceIdFilePath();
    if (!CFileHandler::FileExist(path)) {
        writeDeviceIdFile(EDeviceID::Moraine);
        cache.store(EDeviceID::Moraine);
        return EDeviceID::Moraine;
    }

    std::string content;
    if (!readWholeFile(path, content)) {
        return cache.load();
    }
    const nlohmann::json parsed = nlohmann::json::parse(content, nullptr, false);
    if (parsed.is_discarded()) {
        // Only a failed write at start-up leaves a damaged file behind; start
        // over as for a missing one rather than stay without a product.
        spdlog::error("CDifferenceTypeFactory {} is not valid JSON, written again with deviceId 35", path);
        writeDeviceIdFile(EDeviceID::Moraine);
        cache.store(EDeviceID::Moraine);
        return EDeviceID::Moraine;
    }
    if (parsed.is_object()) {
        const auto member = parsed.find("deviceId");
        EDeviceID id = EDeviceID::Unknown;
        if (member != parsed.end() && deviceIdFromJson(*member, id)) {
            cache.store(id);
        }
    }
    return cache.load();
}

void CDifferenceTypeFactory::updateConfigJson(EDeviceID id, bool restart)
{
    writeDeviceIdFile(id);
    getNowDeviceIDByJson();
    deviceIdCache().store(id);
    if (restart) {
        Cutils::killPorcess("VoraService");
    }
}

std::unique_ptr<IDifferenceTypeItem> CDifferenceTypeFactory::createItem(const std::string& className)
{
    const EDeviceID deviceId = getNowDeviceIDByJson();
    const ConstructorMap& constructors = getConstructorMap1();
    const auto device = constructors.find(deviceId);
    if (device != constructors.end()) {
        const auto create = device->second.find(className);
        if (create != device->second.end()) {
            return create->second(deviceId);
        }
    }
    spdlog::error("cant find deviceID:{} className:{} {} {}", static_cast<unsigned>(deviceId), className,
                  std::filesystem::path(__FILE__).filename().string(), __LINE__);
    return nullptr;
}

void CDifferenceTypeFactory::logWrongKind(const std::string& className)
{
    spdlog::error("deviceID:{} className:{} is registered with a class of another kind",
                  static_cast<unsigned>(getNowDeviceIDByJson()), className);
}

std::string CDifferenceTypeFactory::getDeviceName()
{
    const EDeviceID deviceId = getNowDeviceIDByJson();
    for (const auto& [hardwareId, product] : m_hardwareIdMap) {
        if (product.first == deviceId) {
            return product.second;
        }
    }
    return "P";
}

std::vector<EDeviceID> CDifferenceTypeFactory::getSupportDevices()
{
    std::vector<EDeviceID> devices;
    devices.reserve(m_hardwareIdMap.size());
    for (const auto& [hardwareId, product] : m_hardwareIdMap) {
        devices.push_back(product.first);
    }
    return devices;
}

std::string CDifferenceTypeFactory::getBackActualPCBId()
{
    return std::to_string(getBackActualPCBId_int());
}

int CDifferenceTypeFactory::getBackActualPCBId_int()
{
    // A hardware id without an entry reads 0. The table is not extended, so
    // it stays unchanged after construction and needs no lock.
    const auto entry = m_backPcbMap.find(m_hardwareId);
    return entry == m_backPcbMap.end() ? 0 : entry->second;
}

CDifferenceTypeFactory::HardwareIdMap CDifferenceTypeFactory::getHardwareIdMap()
{
    return m_hardwareIdMap;
}
