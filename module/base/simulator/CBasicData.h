#pragma once

#include "module/base/network/SNetworkSetting.h"
#include "module/base/simulator/CIpData.h"
#include "module/base/simulator/CIpcListData.h"
#include "module/base/simulator/EDeviceWorkStatus.h"
#include "module/base/simulator/SBasicDataTypes.h"
#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/types/SIdentifierTypes.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CAbstractPortSimulator;
class CDeviceSimulatorHelper;
namespace Message {
struct tagSBoardHotPlug;
}

// The device-wide record of basic settings: name, network settings of the host interface and the
// fixed ones of the internal interface, output EDID, miscellaneous and function flags, net-port
// groups, conversion coefficients, UART parameters, input groups and bindings, the IP camera list,
// and the run-time status records that one module produces and another reports.
//
// One object, owned by the hub. Setters return whether the stored value changed; callers save and
// push only then. The settings are stored in "basicParam" in the product directory, the
// host-interface network setting in "ipConfig.json" in the save root (CIpData); the status records
// are not stored.
//
// Locks: the save lock serialises saveParam and loadParam; the data lock guards the members and is
// held only while they are compared, copied or changed; the import/export status has a lock of
// its own.
class CBasicData : public IBaseStoreParam {
public:
    static constexpr std::size_t kFunctionSupportLength = 23;
    static constexpr std::size_t kConvertCoefficientBytes = 9 * sizeof(float);
    using FunctionSupport = std::array<uint8_t, kFunctionSupportLength>;

    // Stores in the hub's product directory.
    explicit CBasicData(CDeviceSimulatorHelper* hub);
    // Stores in `productDir` (the hub passes its own); tests give a directory of their own.
    CBasicData(CDeviceSimulatorHelper* hub, const std::string& productDir);
    ~CBasicData() override;
    CBasicData(const CBasicData&) = delete;
    CBasicData& operator=(const CBasicData&) = delete;

    // Back to the defaults; non-zero arguments keep the host-interface network setting and the
    // output EDID. The status records, the UART map and the genlock record are left alone.
    void BasicDataInit(int keepNetwork, int keepEdid);

    // ---- Simple settings.
    bool SetDeviceName(tagSDeviceName& name);
    std::string GetDeviceName();
    bool SetDeviceOutputEdid(tagSDeviceEDID& edid);
    tagSDeviceEDID GetDeviceOutputEdid();
    bool SetColorTemperatureBrightnessConstEable(unsigned char& enable);
    bool SetSimpleEDID(unsigned char& enable);
    uint8_t GetVpMiscellaneous();
    bool EnableNetportGroup(unsigned char enable);
    // Batches of `count` records (1 to 16) as the host sends them: index (16 bits) and 32 name
    // bytes, index and 32 content bytes, index and brightness (16 bits). An index above 15 ends
    // the batch. True when any entry changed.
    bool SetNetportGroupName(unsigned short count, const unsigned char* data);
    bool SetNetportGroupName(unsigned short index, const std::string& name);
    bool SetNetportGroupContent(unsigned short count, const unsigned char* data);
    bool SetNetportGroupBright(unsigned short count, const unsigned char* data);
    void GetNetPortGroups(tagSNetportGroups& groups);
    bool SetUartParam(unsigned char uart, tagSUartParam& param);
    // Copy min(bytes, 36) bytes; nothing for a null pointer.
    void SetConvertCoefficient(const float* source, unsigned char bytes);
    void GetConvertCoefficient(float* destination, unsigned char bytes);
    bool SetOutputNetport(unsigned char enable);
    uint8_t GetFunctionSwitchFlag();
    FunctionSupport GetFunctionSupportFlag();
    // The support bytes are fixed; only tests of the answers that read them change them.
    void setFunctionSupportFlagForTesting(const FunctionSupport& flags);

    // ---- Network settings.
    tagSNetworkSetting GetDeviceNetWork();
    bool SetDeviceNetwork(const tagSNetworkSetting& setting);
    tagSNetworkSetting GetEth1NetworkSetting();
    CIpcListData& getIpcListData() { return m_ipcListData; }

    // ---- Input groups and bindings.
    bool NewInputGroup(unsigned char& id);
    bool DeleteInputGroup(unsigned char id);
    // Resolves and de-duplicates the setting's inputs in place; true when the group's inputs changed.
    bool SetInputGroupInputInfo(unsigned char id, tagSInputGroupInputInfoSetting& setting);
    bool SetInputGroupName(unsigned char id, tagSInputGroupNameSetting& setting);
    bool GetInputGroup(unsigned char id, tagSInputGroup& group);
    std::vector<tagSInputGroup> GetInputGroups();
    void GetInputGroupNumAndIds(uint8_t& count, std::vector<uint8_t>& ids);
    // Moves entries of dual-connector cards to the active connector of their pair; true when any
    // entry was resolved (even to itself). The list stays as it was when a four-port HDBaseT
    // card cannot pair its ports.
    bool filterInputGroup(std::vector<tagSIGInputInfo>& inputs);
    // Keeps the first of equal entries, in order.
    template <typename T>
    static void remove_duplicates(std::vector<T>& list)
    {
        std::vector<T> kept;
        for (const T& entry : list) {
            bool seen = false;
            for (const T& other : kept) {
                if (other == entry) {
                    seen = true;
                    break;
                }
            }
            if (!seen) {
                kept.push_back(entry);
            }
        }
        list = std::move(kept);
    }
    // Resolves every group again after the active connector of `port` (an input port of a
    // dual-connector card) may have changed; true when any group changed. The port is taken as a
    // port of the base class until the input-port class lands.
    bool updateInputGroup(CAbstractPortSimulator* port);
    bool DeleteInputBinding(unsigned char id);
    // True for a known id, changed or not.
    bool SetInputBindingInputInfo(unsigned char id, tagSInputBindingInputInfoSetting& setting);
    bool GetInputBinding(unsigned char id, tagSInputBinding& binding);
    void GetInputBindingNumAndIds(uint8_t& count, std::vector<uint8_t>& ids);

    // ---- Run-time status records (never stored).
    void setDeviceWorkStatusInfo(EDeviceWorkStatus status, tagSDeviceWorkProcessInfo info);
    bool getDeviceWorkStatusInfo(EDeviceWorkStatus status, tagSDeviceWorkProcessInfo& info);
    void setImageStatusInfo(SScreenGroupId screen, tagSImageProcessInfo info);
    bool getImageStatusInfo(SScreenGroupId screen, tagSImageProcessInfo& info);
    void setOsdStatusInfo(SScreenGroupId screen, tagSOsdProcessInfo info);
    bool getOsdStatusInfo(SScreenGroupId screen, tagSOsdProcessInfo& info);
    void resetImportExportStatus();
    void setImportExportFileType(EFileImportExportType type);
    void setExoprtFileType(EFileImportExportType type);
    void setCopyStatusAndProcess(unsigned char status, unsigned short progress);
    void setExportCopyStatusAndProcess(unsigned char status, unsigned short progress);
    void setImportStatusAndProcess(unsigned char status, unsigned short progress);
    void setImportOsdPicSpecificInfo(SScreenGroupId screen, SOsdId osd);
    void setImportStationLogoPicProcessInfo(tagSStationLogoProgressInfo info);
    tagSImportExportStatus getImportExportStatus();
    void setSignalSource(tagSSignalSource source);
    tagSSignalSource getSignalSource();
    void setStationLogo(tagSStationLogoVideoSourceInfo source);
    tagSStationLogoVideoSourceInfo getStationLogoInfo();
    // False while the new state is within the tolerances of the stored one.
    bool SetGenlockInfo(tagSGenlockInfo info);
    tagSGenlockInfo GetGenlockInfo();
    uint16_t GetRealTimeChangeFlag();
    void SetObtainFrontInfo(unsigned char obtained);
    void setUDiskConnectInfo(int connected, EUSBID usb);
    bool getUDiskConnectInfo(EUSBID usb);
    bool SetAutoBright(tagSDeviceStatusAutoBright autoBright);

    // ---- Persistence.
    bool paramToJson(nlohmann::json& json) override;
    bool loadParamFromJson(const nlohmann::json& json) override;
    // Writes "basicParam", then "ipConfig.json" with its backups; the path of "basicParam" or empty.
    std::string saveParam() override;
    // Loads "ipConfig.json" (restored from a backup when damaged), then "basicParam"; the result of
    // the latter.
    bool loadParam() override;

private:
    // The "board_hot_plug" handler: an inserted dual-connector card moves the group entries that
    // name its ports to their active connectors, and the new list is pushed.
    void onBoardHotPlug(const Message::tagSBoardHotPlug& message);
    void moveLegacyFiles();
    void SaveEdid(nlohmann::json& json);
    void SaveBasic(nlohmann::json& json);
    void SaveMisc(nlohmann::json& json);
    void SaveInputBind(nlohmann::json& json);
    void SaveInputGroup(nlohmann::json& json);
    void SaveIpcListData(nlohmann::json& json);
    void LoadEdid(const nlohmann::json& json);
    void LoadBasic(const nlohmann::json& json);
    void LoadMisc(const nlohmann::json& json);
    void LoadInputBind(const nlohmann::json& json);
    void LoadInputGroup(const nlohmann::json& json);
    void LoadIpcListData(const nlohmann::json& json);
    // The batch walk shared by the net-port setters: `apply` takes the entry and the record's
    // bytes after the index and returns whether it changed the entry.
    template <typename Apply>
    bool applyNetportBatch(unsigned short count, const unsigned char* data, std::size_t recordBytes, Apply apply);

    tagSNetworkSetting m_network;
    tagSNetworkSetting m_eth1Network;
    std::string m_deviceName;
    tagSDeviceEDID m_edid;
    tagSStationLogoVideoSourceInfo m_stationLogo;
    uint8_t m_miscellaneous = 0;
    tagSNetportGroups m_netportGroups;
    tagSGenlockInfo m_genlock;
    std::map<uint8_t, tagSUartParam> m_uartParams;
    std::vector<tagSInputBinding> m_inputBindings;
    std::vector<tagSInputGroup> m_inputGroups;
    tagSSignalSource m_signalSource;
    CIpcListData m_ipcListData;
    FunctionSupport m_functionSupport{};
    uint16_t m_realTimeChangeFlag = 0x0010;
    uint8_t m_functionSwitchFlag = 0;
    tagSDeviceStatusAutoBright m_autoBright;
    std::array<float, 9> m_convertCoefficient{};
    std::mutex m_importExportMutex;
    tagSImportExportStatus m_importExportStatus;
    std::unordered_map<uint8_t, tagSDeviceWorkProcessInfo> m_workStatus;
    std::unordered_map<uint8_t, tagSImageProcessInfo> m_imageStatus;
    std::unordered_map<uint8_t, tagSOsdProcessInfo> m_osdStatus;
    CIpData m_ipData;
    std::mutex m_saveMutex;
    std::mutex m_dataMutex;
    CDeviceSimulatorHelper* m_hub;
};
