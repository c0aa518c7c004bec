// Arbitrary bytes from a host, taken the whole road a host's frames take: cut into frames as the
// event loop cuts a TCP stream, joined by the host parser when split into packets, and driven
// through the handler of their command, with the device model of the demo chassis behind them
// (its parameters ready, every card family in service) and a scratch root for what they save.
//
// What one input changes does not reach the next: after each input the queued saves are written
// (unflushed), every message it posted is delivered as the event loop would deliver them, the
// packets of a split command still waiting for the rest are dropped (as when the connection
// closes), and the model is reset to its factory settings.
//
// Run with VORA_FUZZ_SEEDS_OUT=<folder>, the target writes one well-formed frame of every
// registered host command there and ends: the seed corpus follows the registry by itself.
#include "FuzzDemoChassis.h"
#include "core/interface/CObjectFactory.h"
#include "core/interface/SFrameWrapper.h"
#include "core/libevent/CHostFrameCutter.h"
#include "core/parser/CHtaBuilder.h"
#include "core/parser/CHtaParser.h"
#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/subBoard/IO/input/IPx2/CIpcOnvifProcess.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/message/CMessageCenter.h"
#include "runtime/worker/CWorkerManager.h"
#include "runtime/worker/ThreadPool.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr char kHostHandlerPrefix[] = "CHostToArmFrame";
constexpr std::size_t kSeedPayload = 64;

// The save requests of one input, written when the input is done (the save thread of the
// service writes them a quiet second later; there is no such thread here).
FuzzScratch* g_scratch = nullptr;

std::mutex g_savesMutex;
std::set<IBaseStoreParam*> g_saves;
std::set<std::shared_ptr<IBaseStoreParam>> g_sharedSaves;

void keepSaveRequest(const SStoreParamItem& request)
{
    std::lock_guard lock(g_savesMutex);
    g_saves.insert(request.m_params.begin(), request.m_params.end());
    g_sharedSaves.insert(request.m_sharedParams.begin(), request.m_sharedParams.end());
}

struct SSaveRequests {
    std::set<IBaseStoreParam*> params;
    std::set<std::shared_ptr<IBaseStoreParam>> sharedParams;
    bool empty() const { return params.empty() && sharedParams.empty(); }
};

SSaveRequests takeSaveRequests()
{
    SSaveRequests requests;
    std::lock_guard lock(g_savesMutex);
    requests.params.swap(g_saves);
    requests.sharedParams.swap(g_sharedSaves);
    return requests;
}

void write(const SSaveRequests& requests)
{
    for (IBaseStoreParam* param : requests.params) {
        CDualBackupParamStore(param).saveParam();
    }
    for (const auto& param : requests.sharedParams) {
        CDualBackupParamStore(param.get()).saveParam();
    }
}

// "CHostToArmFrame" and six hex digits: command group, command, sub-command.
bool hostCommandOf(const std::string& name, uint8_t& group, uint8_t& command, uint8_t& sub)
{
    const std::size_t prefix = std::strlen(kHostHandlerPrefix);
    if (name.size() != prefix + 6 || name.compare(0, prefix, kHostHandlerPrefix) != 0) {
        return false;
    }
    unsigned value = 0;
    for (std::size_t i = prefix; i < name.size(); ++i) {
        const char c = name[i];
        const int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return false;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    group = static_cast<uint8_t>(value >> 16);
    command = static_cast<uint8_t>(value >> 8);
    sub = static_cast<uint8_t>(value);
    return true;
}

// One frame of every registered host command: the 16-byte header (answer wanted, UTF-8 texts)
// and a zero payload.
void writeSeeds(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    int written = 0;
    for (const auto& [name, create] : CObjectFactory::getMap()) {
        (void)create;
        uint8_t group = 0;
        uint8_t command = 0;
        uint8_t sub = 0;
        if (!hostCommandOf(name, group, command, sub)) {
            continue;
        }
        std::vector<uint8_t> frame(16 + kSeedPayload, 0);
        frame[0] = command;
        frame[1] = group;
        frame[2] = sub;
        frame[3] = static_cast<uint8_t>(frame.size());
        frame[4] = static_cast<uint8_t>(frame.size() >> 8);
        frame[7] = 0xFF;
        frame[8] = 0xFF;
        frame[9] = 0x04;
        frame[10] = 0x01;
        std::ofstream out(std::filesystem::path(folder) / name.substr(std::strlen(kHostHandlerPrefix)),
                          std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
        ++written;
    }
    std::printf("host_command_fuzz: %d seeds in %s\n", written, folder.c_str());
}

// A file of the scratch root as it was once the device was ready.
struct SBaselineFile {
    std::string content;
    std::filesystem::file_time_type written;
};

std::map<std::string, SBaselineFile>& baselineFiles()
{
    static std::map<std::string, SBaselineFile> files;
    return files;
}

// The parameter files under the root (the logs are the program's own and only grow).
std::vector<std::filesystem::path> filesUnder(const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entryEc;
        if (it->is_directory(entryEc) && it->path().filename() == "logs") {
            it.disable_recursion_pending();
        } else if (it->is_regular_file(entryEc)) {
            files.push_back(it->path());
        }
    }
    return files;
}

void takeBaseline()
{
    auto& baseline = baselineFiles();
    for (const auto& path : filesUnder(std::getenv("VORA_ROOT"))) {
        std::ifstream in(path, std::ios::binary);
        std::error_code ec;
        baseline[path.string()] = {std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                                   std::filesystem::last_write_time(path, ec)};
    }
}

void putBack(const std::string& path, const SBaselineFile& file)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file.content;
    std::filesystem::last_write_time(path, file.written, ec);
}

// Puts the scratch root back as the baseline had it: files an input added go, files it wrote
// (every write replaces a file whole, so its time changes) get their baseline bytes again.
void restoreFiles()
{
    const auto& baseline = baselineFiles();
    std::set<std::string> seen;
    for (const auto& path : filesUnder(std::getenv("VORA_ROOT"))) {
        const auto kept = baseline.find(path.string());
        std::error_code ec;
        if (kept == baseline.end()) {
            std::filesystem::remove(path, ec);
            continue;
        }
        seen.insert(kept->first);
        if (std::filesystem::last_write_time(path, ec) != kept->second.written ||
            std::filesystem::file_size(path, ec) != kept->second.content.size()) {
            putBack(kept->first, kept->second);
        }
    }
    for (const auto& [path, file] : baseline) {
        if (seen.count(path) == 0) {
            putBack(path, file);
        }
    }
}

// The centre asks for a turn of the event loop after each publication and after each delivery
// that leaves messages behind; here the turns are taken at the end of an input.
std::atomic<bool> g_messagesWaiting{false};

// Delivers every queued message, and those their handlers post in turn.
void deliverMessages()
{
    while (g_messagesWaiting.exchange(false)) {
        CMessageCenter::instance()->processMessage();
    }
}

void setUpDevice()
{
    spdlog::set_level(spdlog::level::off);
    g_scratch = &fuzzchassis::prepareProcess("host-command-fuzz");
    SStoreParamItem::setRequestHandOffForTesting(&keepSaveRequest);
    // Camera searches and checks run on the worker pool, in rounds a second apart; here they run
    // to their end within the input that started them, without the pauses.
    CIpcOnvifProcess::setSleepForTesting([](std::chrono::milliseconds) {});
    CIpcOnvifProcess::setStarterForTesting([](const std::shared_ptr<CProcessBase>& operation) {
        CCenterManager::getInstance()->getWorkerManager()->run(operation, EventRunMode_Inline);
    });
    CCenterManager::getInstance();
    // The centre manager gives the message centre the service's event loop, which never turns here.
    CMessageCenter::setLoopWake([] { g_messagesWaiting = true; });
    g_messagesWaiting = true;
    fuzzchassis::putInService(fuzzchassis::fullChassis());
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    hub->SetDeviceParamReady(1);
    deliverMessages();
    write(takeSaveRequests());
    // Every object of the model with a file of its own, so that each can be loaded back.
    hub->saveParam();
    takeBaseline();
    // At the end, work still running on the pool finishes, the scratch root goes, and the process
    // ends without destroying the program's singletons: the service stops its threads in an order
    // of its own before they go, which nothing runs after libFuzzer's last input, and threads
    // would meet objects already destroyed. Registered last, so that it runs before the
    // destructors of the singletons made above (a factory reset still on the pool met the basic
    // data destroyed).
    std::atexit([] {
        CCenterManager::getInstance()->getWorkerManager()->getThreadPool().stop();
        std::error_code ec;
        std::filesystem::remove_all(g_scratch->folder, ec);
        std::_Exit(0);
    });
}

// What an input changed asked to be saved (the rule for every change a host makes): those
// objects are written, as the save thread writes them, and then loaded again from the files as
// they were before the input.
void resetDevice()
{
    deliverMessages();
    const SSaveRequests changed = takeSaveRequests();
    write(changed);
    restoreFiles();
    if (changed.empty()) {
        return;
    }
    for (IBaseStoreParam* param : changed.params) {
        param->loadParam();
    }
    for (const auto& param : changed.sharedParams) {
        param->loadParam();
    }
    deliverMessages();
    // What the loads asked to save is what the files hold already.
    takeSaveRequests();
}

void drive(const uint8_t* bytes, std::size_t length)
{
    auto frame = std::make_shared<SFrameWrapper>();
    frame->channelType = FrameChannelType_HTA_LAN;
    frame->setData(bytes, length);
    CHtaParser::getInstance()->setInputFrame(frame);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    if (const char* folder = std::getenv("VORA_FUZZ_SEEDS_OUT")) {
        writeSeeds(folder);
        std::exit(0);
    }
    setUpDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::size_t consumed = 0;
    while (consumed < size) {
        const auto step = CHostFrameCutter::next(data + consumed, size - consumed);
        if (step.action == CHostFrameCutter::EAction::Wait || step.action == CHostFrameCutter::EAction::DropAll ||
            step.length == 0) {
            break;
        }
        if (step.action == CHostFrameCutter::EAction::Frame) {
            drive(data + consumed, step.length);
        }
        consumed += step.length;
    }
    CHtaBuilder::releaseInstance();
    resetDevice();
    return 0;
}
