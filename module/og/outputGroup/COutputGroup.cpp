/*
 * Builds one screen out of feature objects, resets, saves and loads them as a group, and passes
 * frame-rate changes on to the screen's video output cards. The constructor creates the base
 * parameters first, since the id and the type are read through them, and collects the features to
 * be stored in m_storeList; saving, loading and the save switch walk that list and handle the
 * presets after it. A save and a load exclude each other through one mutex. For the frame rate,
 * SyncInOut picks the source and checks the range, then syncLcdModifyFreq updates the cards that
 * differ and the screen's bit width.
 */
#include "module/og/outputGroup/COutputGroup.h"

#include "module/base/paramStore/CDualBackupParamStore.h"
#include "module/base/paramStore/SStoreParamItem.h"
#include "module/base/simulator/CBasicData.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/og/3D/COutputGroup3D.h"
#include "module/og/backgroundImage/COutputGroupBackgroundImage.h"
#include "module/og/fade/COutputGroupFade.h"
#include "module/og/freqMult/COutputGroupFreqMult.h"
#include "module/og/networkPort/COutputGroupNetworkPort.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outputGroup/CDetect0057.h"
#include "module/og/outputGroup/COutputGroupManger.h"
#include "module/og/presetScenes/COutputGroupPreset.h"
#include "module/og/splitLine/COutputGroupSplitLine.h"
#include "module/og/virtualPixel/OutputGroupVirtualPixel.h"
#include "module/og/vsync/COutputGroupVsync.h"
#include "module/progress/CQuickFile.h"
#include "module/subBoard/IO/CIOBoardSimluator.h"
#include "module/subBoard/IO/input/CInputBoardSimulator.h"
#include "module/subBoard/IO/input/port/CInputPortSimulator.h"
#include "module/subBoard/IO/input/videoSource/CVideoSource.h"
#include "module/subBoard/IO/output/detectAnswer/COutputCardAnswers.h"
#include "module/toFpgaFrame/CArmToFpgaFrame.h"
#include "module/toFpgaFrame/EFpgaParam.h"
#include "runtime/app/CCenterManager.h"
#include "runtime/configure/CConfigure.h"
#include "runtime/worker/CWorkerManager.h"

#include <spdlog/spdlog.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <typeinfo>

COutputGroup::COutputGroup(SScreenGroupId id, EOgScreenType type, COutputGroupManger* manager) : m_manager(manager)
{
    // Without a manager, or with one that has no folder, both paths stay empty, and the empty
    // m_storeDir is what later makes saveParam and loadParam return before they touch a file.
    if (manager != nullptr && !manager->getStoreDir().empty()) {
        m_storeDir = manager->getStoreDir() + "/og" + std::to_string(id.getValue());
        CConfigure::createDirectorys(m_storeDir);
        m_storePath = m_storeDir + "/ogParam.json";
    }
    setSaveEnabled(true);

    // Id and type are set before the other features are built: each of them gets a pointer to this
    // screen, and getOutputGroupIdx reads through m_basePara. Being first in m_storeList, the base
    // parameters are also saved and loaded ahead of the rest.
    m_basePara = std::make_unique<COutputGroupBasePara>(this);
    m_basePara->setOutputGroupIdx(id);
    m_basePara->SetOGScreenType(type);
    m_basePara->SetLayoutMode(0);
    m_storeList.push_back(m_basePara.get());
    m_osd = std::make_unique<COutputGroupOsd>(this);
    m_storeList.push_back(m_osd.get());
    m_layer = std::make_unique<COutputGroupLayer>(this);
    m_storeList.push_back(m_layer.get());
    m_color = std::make_unique<COutputGroupColor>(this);
    m_storeList.push_back(m_color.get());
    m_vsync = std::make_unique<COutputGroupVsync>(this);
    m_storeList.push_back(m_vsync.get());
    m_fade = std::make_unique<COutputGroupFade>(this);
    m_storeList.push_back(m_fade.get());
    m_realTimeParam = std::make_unique<COutputGroupRealTimeParam>(this);
    m_image = std::make_unique<COutputGroupBackgroundImage>(this);
    m_storeList.push_back(m_image.get());
    // The presets stay out of m_storeList, so whatever walks that list has to treat them
    // separately, as saveParam, loadParam and setSavesEnabled do.
    m_preset = std::make_unique<COutputGroupPreset>(this);
    m_freqMult = std::make_unique<COutputGroupFreqMult>(this);
    m_storeList.push_back(m_freqMult.get());
    m_outputPort = std::make_unique<COutputGroupOutPort>(this);
    m_storeList.push_back(m_outputPort.get());
    m_splitLine = std::make_unique<COutputGroupSplitLine>(this);
    m_storeList.push_back(m_splitLine.get());
    m_3D = std::make_unique<COutputGroup3D>(this);
    m_storeList.push_back(m_3D.get());
    m_osdPic = std::make_unique<COutputGroupOsdPicture>(this);
    m_storeList.push_back(m_osdPic.get());
    m_virtualPixel = std::make_unique<OutputGroupVirtualPixel>(this);
    m_storeList.push_back(m_virtualPixel.get());
    m_networkPort = std::make_unique<COutputGroupNetworkPort>(this);
    m_storeList.push_back(m_networkPort.get());

    spdlog::info("COutputGroup::COutputGroup id{}", id.getValue());
    // Possible only once all features exist, since init calls each one through its pointer.
    // weak_from_this is still empty during construction, so nothing reached from here can get a
    // shared pointer to the screen.
    init();
}

COutputGroup::~COutputGroup()
{
    // The presets go first: their playback thread loads scenes into the other features until it
    // is joined.
    m_preset.reset();
    // The base parameters go last: the other features may read the id while they go.
    m_networkPort.reset();
    m_virtualPixel.reset();
    m_osdPic.reset();
    m_3D.reset();
    m_splitLine.reset();
    m_outputPort.reset();
    m_freqMult.reset();
    m_image.reset();
    m_realTimeParam.reset();
    m_fade.reset();
    m_vsync.reset();
    m_color.reset();
    m_layer.reset();
    m_osd.reset();
    m_basePara.reset();
}

// Besides the constructor, the manager calls this when it creates, revives, deletes or parks a
// screen, so each step must be repeatable on an object already in use. No feature is recreated,
// which keeps the raw pointers in m_storeList valid.
void COutputGroup::init()
{
    m_basePara->init();
    m_color->init();
    m_realTimeParam->init();
    m_outputPort->init();
    m_vsync->init();
    m_layer->init();
    m_fade->init();
    m_freqMult->init();
    m_splitLine->init();
    m_3D->init();
    m_osd->init();
    m_osdPic->init();
    m_image->init();
    m_basePara->EnableLayout(0);
    m_preset->init();
    m_virtualPixel->init();
    m_networkPort->init();
}

std::string COutputGroup::saveParam()
{
    // A std::shared_mutex cannot be locked twice by one thread, so no feature may call back into
    // the screen's saveParam or loadParam while it is being saved.
    std::unique_lock lock(m_saveLoadMutex);
    spdlog::info("COutputGroup::saveParam() m_saveDirPath{}", m_storeDir);
    if (m_storeDir.empty()) {
        return {};
    }
    // ogParam.json is written by the base parameters alone: an empty write of it first would lose
    // the screen's name and type to a power cut between the two writes.
    std::string saved;
    for (IBaseStoreParam* feature : m_storeList) {
        // The loop goes on whatever path a feature returns; only that of the base parameters is
        // kept, so a failed save of the layer, for instance, does not show in the result.
        const std::string path = CDualBackupParamStore(feature).saveParam();
        if (feature == m_basePara.get()) {
            saved = path;
        }
    }
    CDualBackupParamStore(m_preset.get()).saveParam();
    return saved;
}

bool COutputGroup::loadParam()
{
    std::unique_lock lock(m_saveLoadMutex);
    spdlog::info("tarvik COutputGroup::loadParam m_saveDirPath{}", m_storeDir);
    if (m_storeDir.empty()) {
        return false;
    }
    bool ownFileRead = false;
    for (IBaseStoreParam* feature : m_storeList) {
        const char* name = typeid(*feature).name();
        spdlog::info("tarvik COutputGroup::loadParam m_storeList {} start", name);
        const bool loaded = CDualBackupParamStore(feature).loadParam();
        if (feature == m_basePara.get()) {
            ownFileRead = loaded;
        }
        spdlog::info("tarvik COutputGroup::loadParam m_storeList {} end", name);
    }
    m_preset->unpackPresetInfoFromZip();
    CDualBackupParamStore(m_preset.get()).loadParam();
    spdlog::info("load output group finish");
    return ownFileRead;
}

void COutputGroup::setSavesEnabled(bool enabled)
{
    setSaveEnabled(enabled);
    for (IBaseStoreParam* feature : m_storeList) {
        feature->setSaveEnabled(enabled);
    }
    // The presets are not in m_storeList and would keep their old flag without this line.
    m_preset->setSaveEnabled(enabled);
}

bool COutputGroup::paramToJson(nlohmann::json& /*json*/)
{
    return true;
}

bool COutputGroup::loadParamFromJson(const nlohmann::json& /*json*/)
{
    return true;
}

void COutputGroup::fitlerOutPosByScreenType(std::set<EFpgaParam>& params) const
{
    // erase returns how many entries it removed, so a kind is swapped in only when its counterpart
    // was asked for. On a video-port screen {ogNetPortArea, pllConfig} becomes {ogVideoOutputArea,
    // pllConfig}; on any other type {ogVideoOutputArea, pllConfig} becomes {ogNetPortArea}.
    if (GetOGScreenType() == OgScreenType_VideoPort) {
        if (params.erase(ogNetPortArea) != 0) {
            params.insert(ogVideoOutputArea);
        }
        return;
    }
    if (params.erase(ogVideoOutputArea) != 0) {
        params.insert(ogNetPortArea);
    }
    params.erase(pllConfig);
}

void COutputGroup::clearQuickFile()
{
    std::unique_lock lock(m_quickFileMutex);
    // When no shared pointer owns the screen, this yields an empty pointer, where shared_from_this
    // would throw.
    std::shared_ptr<COutputGroup> self = weak_from_this().lock();
    if (!self) {
        spdlog::error("COutputGroup::clearQuickFile id{}: the screen is not shared, its quick files stay",
                      getOutputGroupIdx().getValue());
        return;
    }
    CWorkerManager* workers = CCenterManager::getInstance()->getWorkerManager();
    for (CQuickFile& file : CQuickFile::getAffectedFilesForOg(self)) {
        if (workers == nullptr) {
            break;
        }
        try {
            // Each file is moved into a task of its own for the pool. A throw while queuing is
            // caught per file, so the remaining files still get their tasks.
            workers->run(std::make_shared<CQuickFileOpProcess>(std::move(file), 0, tagSInterface{}, nullptr),
                         EventRunMode_Pool);
        } catch (const std::exception& e) {
            spdlog::error("COutputGroup::clearQuickFile id{}: delete not queued: {}", getOutputGroupIdx().getValue(),
                          e.what());
        }
    }
}

void COutputGroup::SyncInOut(const tagSOGVsyncInfo& vsync)
{
    if (GetOGScreenType() != OgScreenType_VideoPort) {
        return;
    }
    // Stays 0 for any other vsync source and for an input whose card, port or video source is
    // missing; 0 passes the range check and is stopped by the test before syncLcdModifyFreq.
    float frameRate = 0.0F;
    if (vsync.vsync == from_genlock) {
        // The rate in hundredths of a hertz, the unit of the cards' EDID records.
        frameRate =
            CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getBasicData()->GetGenlockInfo().frameRate100;
    } else if (vsync.vsync == from_input) {
        auto* card = CDeviceSimulator::getInstance()->getSubBoardSimulator<CInputBoardSimulator*>(
            vsync.source.slot, static_cast<ESubBoardID>(vsync.source.boardType), 0);
        auto* port = card != nullptr ? card->getPortSimulator<CInputPortSimulator*>(vsync.source.videoIdx) : nullptr;
        if (port != nullptr && port->getVideoSource() != nullptr) {
            frameRate = port->getVideoSource()->GetSignalInfo().freq;
        }
    }
    // The cards' EDID records hold the rate in 16 bits: a larger one would wrap (700 Hz would become
    // 44.64 Hz) and be stored, sent and pushed so.
    constexpr float kLargestRate = std::numeric_limits<uint16_t>::max();
    // NaN would pass both comparisons, hence the isfinite test; converting it or an out-of-range
    // value to uint16_t is undefined. The bound is 65536 rather than 65535 because the conversion
    // cuts the fraction: 65535.5 still becomes 65535, and 5994.7 becomes 5994.
    if (!std::isfinite(frameRate) || frameRate < 0.0F || frameRate >= kLargestRate + 1.0F) {
        spdlog::error(
            "COutputGroup::SyncInOut id{}: the frame rate {} (x 100) does not fit the cards' EDID "
            "records, nothing changed",
            getOutputGroupIdx().getValue(), frameRate);
        return;
    }
    const auto rate = static_cast<uint16_t>(frameRate);
    spdlog::debug("qmd_lcd SyncInOut infreq: {}", rate);
    // A value such as 0.4 has been cut to 0 by now and counts as no rate.
    if (rate != 0) {
        syncLcdModifyFreq(rate);
    }
}

void COutputGroup::syncLcdModifyFreq(uint16_t rate)
{
    // Checked ahead of the loop, so that no card's record changes when this object is absent.
    if (CDeviceSimulator::getInstance()->getDeviceSimulatorHelper()->getArmToFpgaFrame() == nullptr) {
        spdlog::warn("getArmToFpgaFrame nullptr");
        return;
    }
    if (rate == 0) {
        return;
    }
    for (CVideoOutputBoardSimulator* card :
         CDeviceSimulator::getInstance()->getSubBoardSimulators<CVideoOutputBoardSimulator*>(
             m_outputPort->getOutputBoardKeys(), 1)) {
        // Only the rate in this copy is edited; the other fields go back to SetEDID as they were
        // read.
        tagSAnsVobVideoEDIDData record = card->getVideoEDID();
        spdlog::info("qmd_lcd out board slot is {} boardtype is {} change freq to {}", card->GetSlotToFPGA(),
                     static_cast<unsigned>(card->GetBoardType()), rate);
        // A card already at this rate gets no frames, push or save, so repeated calls with one
        // rate cost little.
        if (record.edid.freq == rate) {
            continue;
        }
        record.edid.freq = rate;
        const bool stored = card->SetEDID(record);
        // The list holds this card alone, which limits the frames and the push to it.
        const std::list<SBoard> key{card->getBoardKey()};
        CArmToFpgaFrame::sendNormalComposistSerialFrames(CArmToFpgaFrame::setOGOutputBitWidth_ex(key));
        auto push = std::make_shared<CUpload0096>("CUpload0096");
        push->setSubBoards(key);
        IDataToHost::pushSharedPtrToHost({push}, UploadMethod_Active);
        SStoreParamItem::activeSaveThread({card});
        if (!stored) {
            continue;
        }
        // Read back from the card after a successful SetEDID, not taken from the local record. The
        // mask keeps the low two bits, 0 to 3: a flag of 0x06 gives 2.
        const auto bitWidth = static_cast<uint8_t>(card->getVideoEDID().edid.flag & 0x03);
        // The screen has one bit width for all its cards, so a later card in the loop can replace
        // what an earlier one set. Push and save follow only when SetOGBitWidth returns true.
        if (m_color->SetOGBitWidth(bitWidth)) {
            auto colorPush = std::make_shared<CUpload0057>("CUpload0057");
            colorPush->setOutputGroups({getOutputGroupIdx()});
            IDataToHost::pushSharedPtrToHost({colorPush}, UploadMethod_Active);
            SStoreParamItem::activeSaveThread({m_color.get()});
            spdlog::info("{}, {}, murvo, OGBitWidth={}", "syncLcdModifyFreq", 605, bitWidth);
        }
    }
}
