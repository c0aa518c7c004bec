#pragma once

#include "core/interface/SBoardHotPlug.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "runtime/paramStore/IBaseStoreParam.h"
#include "runtime/types/SIdentifierTypes.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

class CDeviceSimulator;
class CDeviceSimulatorHelper;
class CInputPortSimulator;

// Owns every screen of the device: gives out screen ids (the smallest free one first), creates,
// revives, deletes and reorders screens, keeps the list the host sees and its order in
// outputGroup/outputGroupIds.json, and answers the screen lookups of the rest of the program.
//
// A listed screen is never destroyed: a deleted one is reset and parked in a pool, and comes back
// (with defaults) when its id is created again, so a screen pointer handed out stays valid for the
// whole run. Every list result is a copy of shared pointers.
//
// Lock order: this manager's lock, then a screen's locks, then a feature's lock.
class COutputGroupManger : public IBaseStoreParam {
public:
    // Files in the folder outputGroup of the hub's product directory.
    explicit COutputGroupManger(CDeviceSimulatorHelper* hub);
    // Files in the folder outputGroup of `productDir` (the hub may be null).
    COutputGroupManger(CDeviceSimulatorHelper* hub, const std::string& productDir);
    ~COutputGroupManger() override;
    COutputGroupManger(const COutputGroupManger&) = delete;
    COutputGroupManger& operator=(const COutputGroupManger&) = delete;

    // 20 on device 39, 5 on device 41, otherwise 10.
    int getMaxOutputGroupCnt() const { return m_maxOutputGroupCnt; }
    std::size_t getOutputGroupCnt() const;

    // A host's new screen under the smallest free id; none when the list is full (nothing is
    // created then). "MSG_OgSizeChange" is published either way.
    std::shared_ptr<COutputGroup> NewOutputGroup(EOgScreenType type);
    // A screen under `id` (loading): listed while the list has room, otherwise parked. None when a
    // live screen has that id already.
    std::shared_ptr<COutputGroup> NewOutputGroup(SScreenGroupId id, EOgScreenType type);
    // The smallest id in 0..255 that no live screen uses (pooled screens' ids count as free).
    bool findUnusedId(SScreenGroupId& id);
    // The pooled screen of that id, revived, or a new one; reset to defaults either way. Not listed.
    std::shared_ptr<COutputGroup> getNewOutputGroup(SScreenGroupId id, EOgScreenType type);

    // Resets and parks the live screen `id`, publishes "MSG_OgSizeChange" and queues the saves; an
    // id that is not live changes nothing (the manager is queued all the same).
    void DeleteOutputGroup(SScreenGroupId id);
    void DeleteAllOutputGroup();
    // Puts the screen `source` at the index the screen `target` has; unchanged unless both are live.
    // Whether the order changed.
    bool MoveOutputGroup(SScreenGroupId source, SScreenGroupId target);
    // Resets and parks every live screen, leaving the screens' files as they are (a reload reads
    // them next); the ports the screens' mappings named serve no screen any more.
    void ClearOutputGroupVector();
    // What the cards need again after a screen was deleted: the power-on set without 44, 45, 47.
    static std::set<EFpgaParam> getFpgaPramByDeleteOutputGroup();

    std::shared_ptr<COutputGroup> getOutputGroup(SScreenGroupId id) const;
    std::shared_ptr<COutputGroup> getCurrentOutputGroup() const;
    std::vector<std::shared_ptr<COutputGroup>> getVectorOutputGroup() const;
    // The live screens of `ids`, in their order; ids that are not live are left out.
    std::vector<std::shared_ptr<COutputGroup>> getVectorOutputGroup(const std::vector<SScreenGroupId>& ids) const;
    // The screens whose layers or output mapping use a board of the message, each once (ordered by address).
    std::vector<std::shared_ptr<COutputGroup>> getVectorOutputGroupByHotPlug(
        const Message::tagSBoardHotPlug& message) const;
    std::vector<std::shared_ptr<COutputGroup>> getRemovedOutputGroups() const;
    std::vector<std::shared_ptr<COutputGroup>> getOutputGroupsByScreenType(EOgScreenType type) const;
    // The screens with a layer that shows `port`, each once; none for null.
    std::vector<std::shared_ptr<COutputGroup>> getOutputGroupsByInputPort(const CInputPortSimulator* port) const;
    // The screens with a layer that shows clip `clipId` of `port`, a screen once for each such layer,
    // in the list's order; none for null.
    std::vector<std::shared_ptr<COutputGroup>> getOutputGroupsByInputPortAndClipId(const CInputPortSimulator* port,
                                                                                   uint8_t clipId) const;

    // The ids file (with its backup copies), every live screen, then the removal of the folders of
    // screens that are not live; that removal only after a load that read the screens' list. The
    // path of the ids file, or empty text.
    std::string saveParam() override;
    // Rebuilds the live list from the ids file, in its order; from the og<n> folders (in id order)
    // when no copy of the ids file can be loaded. Always true.
    bool loadParam() override;
    bool paramToJson(nlohmann::json& json) override;
    // False for a value without an "ids" array; elements that are not numbers are skipped.
    bool loadParamFromJson(const nlohmann::json& json) override;
    nlohmann::json getOutputGroupIdsJson() const;
    std::vector<SScreenGroupId> getOutputGroupIdsFormJson() const;

    CDeviceSimulatorHelper* getDevHelper() const { return m_hub; }
    CDeviceSimulator* getDeviceSimulator() const;

private:
    class CIdsFile;

    // The caller holds m_mutex exclusively.
    void moveOutputGroupToInvalideVector(const std::shared_ptr<COutputGroup>& screen);
    void publishSizeChange();
    void loadScreen(SScreenGroupId id);
    // Removes the og<n> folders whose n is not a live screen's id.
    void removeStaleFolders();

    CDeviceSimulatorHelper* m_hub;
    int m_maxOutputGroupCnt = 10;
    uint8_t m_currentIndex = 0;
    std::unique_ptr<CIdsFile> m_idsFile;
    // Stale folders are removed only once the screens' list was read from disk as a whole: after a
    // failed load the folders are all that is left of the screens.
    std::atomic<bool> m_listLoaded{false};

    // Serialises the creations, so that two cannot take the same id.
    std::mutex m_newMutex;
    mutable std::shared_mutex m_mutex;
    std::vector<std::shared_ptr<COutputGroup>> m_vectorOutputGroup;
    std::vector<std::shared_ptr<COutputGroup>> m_invalidOutputGroups;
    std::vector<SScreenGroupId> m_ids;
};
