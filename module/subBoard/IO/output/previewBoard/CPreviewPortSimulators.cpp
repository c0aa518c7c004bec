/*
 * Turns the preview card's ports into JSON and back, and keeps the network port's address
 * settings. A video port saves its CPortDisplay under the shared lock and loads it under the
 * exclusive one; a network port saves only its index and DHCP flag. Both loaders walk the entries
 * they are given and apply those whose portIdx equals the port's own board index. Absent or null
 * values leave defaults or present values in place, except that a matching entry first clears the
 * video port's lists. Saving and loading must use the same key names.
 */
#include "module/subBoard/IO/output/previewBoard/CPreviewPortSimulators.h"

#include "module/subBoard/IO/output/previewBoard/CPortDisplay.h"

#include <nlohmann/json.hpp>

#include <type_traits>

using json = nlohmann::json;
using namespace previewboard;

namespace {

// Stores a present number (or, for a flag byte, a boolean) of `object` into `field`; anything
// else leaves the field as it is.
template <class T>
void take(const json& object, const char* key, T& field)
{
    if (!object.is_object()) {
        return;
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        return;
    }
    // Booleans need their own branch because the library does not count them as numbers. Flags are
    // saved as true or false and come back as 1 or 0.
    if (it->is_boolean()) {
        field = static_cast<T>(it->get<bool>() ? 1 : 0);
    } else if (it->is_number()) {
        // Goes through a 64-bit integer and is then narrowed to the field's type, which also lets
        // enum fields be read from their numbers.
        field = static_cast<T>(it->get<int64_t>());
    }
}

// Treats a null value like an absent key, so callers need one check only. The pointer leads into
// the given object and is valid only while that object lives unchanged.
const json* child(const json& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it != object.end() && !it->is_null() ? &*it : nullptr;
}

json guideToJson(const SSingleGuide& guide)
{
    return {{"direction", static_cast<unsigned>(guide.direction)}, {"position", guide.position}};
}

SSingleGuide guideFromJson(const json& in)
{
    // A guide without a direction gets direction 0; one without a position keeps the default of
    // SSingleGuide.
    SSingleGuide guide;
    uint8_t direction = 0;
    take(in, "direction", direction);
    guide.direction = static_cast<EGuideDirection>(direction);
    take(in, "position", guide.position);
    return guide;
}

json sourceToJson(const SLayerSource& s)
{
    return {{"type", static_cast<int>(s.type)},
            {"boardSlot", s.boardSlot},
            {"boardType", s.boardType},
            {"boardNum", s.boardNum},
            {"portType", s.portType},
            {"portNum", s.portNum},
            {"ogId", s.ogId}};
}

// Overwrites only the fields present in the entry, so the caller decides what the others hold
// beforehand.
void sourceFromJson(const json& in, SLayerSource& s)
{
    take(in, "type", s.type);
    take(in, "boardSlot", s.boardSlot);
    take(in, "boardType", s.boardType);
    take(in, "boardNum", s.boardNum);
    take(in, "portType", s.portType);
    take(in, "portNum", s.portNum);
    take(in, "ogId", s.ogId);
}

json positionToJson(const SLayerPosition& p)
{
    return {{"x", p.x}, {"y", p.y}, {"width", p.width}, {"height", p.height}};
}

void positionFromJson(const json& in, SLayerPosition& p)
{
    take(in, "x", p.x);
    take(in, "y", p.y);
    take(in, "width", p.width);
    take(in, "height", p.height);
}

// The starting point for every layer read from a file: a layer saved without a border, or with
// only some of its keys, keeps the default border for the rest.
SLayer defaultLayer()
{
    SLayer layer;
    layer.layerBorder = SLayerBorder::defaultBorder();
    return layer;
}

// For an object the loop visits its values, so a list may also come as an object with arbitrary
// keys. A single bare entry is not recognised: its fields would be visited one by one, and the
// port loaders skip them because none has a portIdx.
template <class F>
void forEachElement(const json& in, F&& visit)
{
    if (in.is_array() || in.is_object()) {
        for (const json& element : in) {
            visit(element);
        }
    }
}

// Adds to the container without emptying it; the caller must clear it first if the file is to
// replace its content.
void loadLayers(const json& entry, const char* key, CDataContainerWithId<SLayer>& into)
{
    const json* list = child(entry, key);
    if (list == nullptr || !list->is_array()) {
        return;
    }
    for (const json& element : *list) {
        SLayer layer = defaultLayer();
        CPreviewVideoOutputPortSimulator::loadVideoPortDisplayLayer(element, layer);
        into.addData(layer);
    }
}

}  // namespace

// ---- Video output port.

CPreviewVideoOutputPortSimulator::CPreviewVideoOutputPortSimulator(EVideoPortType portType, SAllChipIdx chipIdx,
                                                                   SFpgaChipPort chipPort, CSubBoardSimulator* card)
    : CVideoOutputPortSimulator(portType, chipIdx, chipPort, card),
      m_display(std::make_unique<CPortDisplay>(
          this, chipPort.getValue() == 1 ? DefaultDisplaySource_Echo : DefaultDisplaySource_Preview))
{
    // The display has been given its default source by now: the echo for chip port 1, the preview
    // for any other chip port.
    m_display->init();
}

// Defined here because destroying the owned display needs the complete CPortDisplay type, which
// this file includes.
CPreviewVideoOutputPortSimulator::~CPreviewVideoOutputPortSimulator() = default;

void CPreviewVideoOutputPortSimulator::init()
{
    // Sets up the base part only; the display was already initialised in the constructor.
    CVideoOutputPortSimulator::init();
}

// Writes the object that loadVideoPortDisplayLayer reads. The out value must be null or an object,
// since assigning by key throws on any other JSON type; the callers here pass a fresh null value.
void CPreviewVideoOutputPortSimulator::saveVideoPortDisplayLayer(json& out, const SLayer& layer)
{
    const SLayerGeometry& g = layer.layerGeometry;
    out["layerSource"] = sourceToJson(layer.layerSource);
    out["layerGeometry"]["layerCurrPosition"] = positionToJson(g.layerCurrPosition);
    out["layerGeometry"]["layerAspectRatio"] = {{"isEnabled", g.layerAspectRatio.isEnabled != 0},
                                                {"width", g.layerAspectRatio.width},
                                                {"height", g.layerAspectRatio.height}};
    out["layerGeometry"]["layerZoomState"] = g.layerZoomState;
    out["layerGeometry"]["layerOriginalPosition"] = positionToJson(g.layerOriginalPosition);
    out["layerBorder"] = {{"isVisible", layer.layerBorder.isVisible != 0},
                          {"color-r", layer.layerBorder.red},
                          {"color-g", layer.layerBorder.green},
                          {"color-b", layer.layerBorder.blue},
                          {"width", layer.layerBorder.width}};
}

// Updates the layer in place and leaves alone whatever the entry lacks, at every level of nesting.
// Pass a layer that already holds sensible values, as defaultLayer does for the lists of a port.
void CPreviewVideoOutputPortSimulator::loadVideoPortDisplayLayer(const json& in, SLayer& layer)
{
    if (!in.is_object()) {
        return;
    }
    if (const json* source = child(in, "layerSource")) {
        sourceFromJson(*source, layer.layerSource);
    }
    if (const json* geometry = child(in, "layerGeometry")) {
        SLayerGeometry& g = layer.layerGeometry;
        if (const json* p = child(*geometry, "layerCurrPosition")) {
            positionFromJson(*p, g.layerCurrPosition);
        }
        if (const json* a = child(*geometry, "layerAspectRatio")) {
            take(*a, "isEnabled", g.layerAspectRatio.isEnabled);
            take(*a, "width", g.layerAspectRatio.width);
            take(*a, "height", g.layerAspectRatio.height);
        }
        take(*geometry, "layerZoomState", g.layerZoomState);
        if (const json* p = child(*geometry, "layerOriginalPosition")) {
            positionFromJson(*p, g.layerOriginalPosition);
        }
    }
    if (const json* border = child(in, "layerBorder")) {
        take(*border, "isVisible", layer.layerBorder.isVisible);
        take(*border, "color-r", layer.layerBorder.red);
        take(*border, "color-g", layer.layerBorder.green);
        take(*border, "color-b", layer.layerBorder.blue);
        take(*border, "width", layer.layerBorder.width);
    }
}

bool CPreviewVideoOutputPortSimulator::paramToJson(json& out)
{
    // Built aside and moved into out at the end, so out keeps its old value if building the JSON
    // throws.
    json port = json::object();
    port["portIdx"] = GetPortIdxToBoard();
    CPortDisplay& d = *m_display;
    d.lockShared();
    // Releases the shared lock on every way out, including an exception from the JSON library. The
    // lock is held over the whole save so that the lists and modes written belong together.
    struct Unlock {
        CPortDisplay& d;
        ~Unlock() { d.unlockShared(); }
    } unlock{d};

    port["displayModeInfo"] = {{"displayMode", static_cast<int>(d.displayModeInfo().displayMode)},
                               {"cycleDisplayInterval", d.displayModeInfo().cycleDisplayInterval}};
    const SMultiPageModeInfo& pages = d.multiPageModeInfo();
    port["multiPageModeInfo"] = {{"currPageNum", pages.currPageNum},
                                 {"echoSourceId", pages.echoSourceId},
                                 {"pageCnt", pages.pageCnt},
                                 {"isCarouselEnabled", pages.isCarouselEnabled != 0},
                                 {"carouselInterval", pages.carouselInterval}};
    port["globalLogo"] = {{"isVisible", d.globalLogo().isVisible != 0}, {"position", d.globalLogo().position}};
    port["currGuides"]["isVisible"] = d.currGuides().isVisible != 0;
    // The first push_back creates the array, so without guides the key guidesVector is missing.
    // The loader copes with that because it clears the guides before it looks for the key.
    for (const SSingleGuide& guide : d.currGuides().guides) {
        port["currGuides"]["guidesVector"].push_back(guideToJson(guide));
    }
    // The ids are not written, here or for custom layers and scenes; only the order is kept, and
    // loading adds the sets anew.
    for (const auto& [id, set] : d.customGuides().getOrderedRawData()) {
        json guides = json::array();
        for (const SSingleGuide& guide : set->guides) {
            guides.push_back(guideToJson(guide));
        }
        port["customGuidesVector"].push_back(guides);
    }
    const SLayerExclusiveDisplay& exclusive = d.exclusiveDisplay();
    port["exclusiveDisplay"] = {{"isEnabled", exclusive.isEnabled != 0},
                                {"source", sourceToJson(exclusive.source)},
                                {"isSceneIdValid", exclusive.isSceneIdValid != 0},
                                {"sceneId", exclusive.sceneId}};
    // Like the guides, an empty list writes no key at all.
    const auto putLayers = [&port](const char* key, const std::vector<SLayer>& layers) {
        for (const SLayer& layer : layers) {
            json object;
            saveVideoPortDisplayLayer(object, layer);
            port[key].push_back(object);
        }
    };
    // What these two calls return is what gets saved, and the loader puts it into the preview and
    // echo layout containers.
    putLayers("previewLayersVector", d.getModifiedBorderPreviewLayers());
    putLayers("echoLayersVector", d.getModifiedBorderEchoLayers());
    std::vector<SLayer> custom;
    for (const auto& [id, layer] : d.customLayers().getOrderedRawData()) {
        custom.push_back(*layer);
    }
    putLayers("customLayersVector", custom);
    for (const auto& [id, scene] : d.scenes().getOrderedRawData()) {
        json object;
        object["sceneName"] = scene->sceneName;
        object["sceneGlobalLogo"] = {{"isVisible", scene->sceneGlobalLogo.isVisible != 0},
                                     {"position", scene->sceneGlobalLogo.position}};
        // Makes the key exist even for a scene without layers; the first push_back turns the null
        // into an array. The loader takes a remaining null as no layers.
        object["layersVector"] = nullptr;
        for (const SLayer& layer : scene->layers) {
            json l;
            saveVideoPortDisplayLayer(l, layer);
            object["layersVector"].push_back(l);
        }
        port["sceneVector"].push_back(object);
    }
    out = std::move(port);
    return true;
}

// Applies the entry with this port's index to the live display. Single values missing from the
// entry keep what the display holds, while lists missing from it end up empty. Should several
// entries carry the same index, they are applied in turn and the lists of the last one remain.
bool CPreviewVideoOutputPortSimulator::loadParamFromJson(const json& in)
{
    CPortDisplay& d = *m_display;
    // A backup restore loads on its worker thread while host commands may change the display.
    d.lock();
    // Unlocks even when reading the JSON throws. The exclusive lock covers the whole load, so that
    // readers using the shared lock do not see lists that are cleared but not yet refilled.
    struct Unlock {
        CPortDisplay& d;
        ~Unlock() { d.unlock(); }
    } unlock{d};
    forEachElement(in, [&](const json& entry) {
        const json* idx = child(entry, "portIdx");
        // This check must come before the clearing below: an entry for another port, or one
        // without a numeric index, must leave the display untouched.
        if (idx == nullptr || !idx->is_number() || static_cast<uint8_t>(idx->get<int64_t>()) != GetPortIdxToBoard()) {
            return;
        }
        // The entry is the whole saved display: its lists replace what the display holds (a list
        // saved empty has no key). Appended, a restore over a live display would double the guides
        // and drop the restored sets and scenes once the containers are full.
        d.currGuides().guides.clear();
        d.customGuides().clear();
        d.customLayers().clear();
        d.scenes().clear();
        if (const json* mode = child(entry, "displayModeInfo")) {
            take(*mode, "displayMode", d.displayModeInfo().displayMode);
            take(*mode, "cycleDisplayInterval", d.displayModeInfo().cycleDisplayInterval);
        }
        if (const json* pages = child(entry, "multiPageModeInfo")) {
            SMultiPageModeInfo& p = d.multiPageModeInfo();
            take(*pages, "currPageNum", p.currPageNum);
            take(*pages, "echoSourceId", p.echoSourceId);
            take(*pages, "pageCnt", p.pageCnt);
            take(*pages, "isCarouselEnabled", p.isCarouselEnabled);
            take(*pages, "carouselInterval", p.carouselInterval);
        }
        if (const json* logo = child(entry, "globalLogo")) {
            take(*logo, "isVisible", d.globalLogo().isVisible);
            take(*logo, "position", d.globalLogo().position);
        }
        if (const json* guides = child(entry, "currGuides")) {
            take(*guides, "isVisible", d.currGuides().isVisible);
            if (const json* list = child(*guides, "guidesVector"); list != nullptr && list->is_array()) {
                for (const json& guide : *list) {
                    d.currGuides().guides.push_back(guideFromJson(guide));
                }
            }
        }
        if (const json* sets = child(entry, "customGuidesVector"); sets != nullptr && sets->is_array()) {
            for (const json& set : *sets) {
                SMultiGuides guides;
                // An empty or unreadable set is still added, as a set without guides, so it takes
                // up a place in the container.
                forEachElement(set, [&](const json& guide) { guides.guides.push_back(guideFromJson(guide)); });
                // A full container (five sets) drops the rest.
                d.customGuides().addData(std::move(guides));
            }
        }
        if (const json* exclusive = child(entry, "exclusiveDisplay")) {
            SLayerExclusiveDisplay& e = d.exclusiveDisplay();
            take(*exclusive, "isEnabled", e.isEnabled);
            if (const json* source = child(*exclusive, "source")) {
                sourceFromJson(*source, e.source);
            }
            take(*exclusive, "isSceneIdValid", e.isSceneIdValid);
            take(*exclusive, "sceneId", e.sceneId);
        }
        // Cleared whether or not the entry has the two keys, because an empty layout is saved
        // without them.
        d.previewLayoutLayers().clear();
        d.echoLayoutLayers().clear();
        loadLayers(entry, "previewLayersVector", d.previewLayoutLayers());
        loadLayers(entry, "echoLayersVector", d.echoLayoutLayers());
        loadLayers(entry, "customLayersVector", d.customLayers());
        if (const json* scenes = child(entry, "sceneVector"); scenes != nullptr && scenes->is_array()) {
            for (const json& object : *scenes) {
                // A fresh scene for every element, so a missing name, logo or layer list gives the
                // defaults and not the values of the scene before.
                SScene scene;
                if (const json* name = child(object, "sceneName"); name != nullptr && name->is_string()) {
                    scene.sceneName = name->get<std::string>();
                }
                if (const json* logo = child(object, "sceneGlobalLogo")) {
                    take(*logo, "isVisible", scene.sceneGlobalLogo.isVisible);
                    take(*logo, "position", scene.sceneGlobalLogo.position);
                }
                if (const json* layers = child(object, "layersVector"); layers != nullptr && layers->is_array()) {
                    for (const json& element : *layers) {
                        // Starts from the default border for each layer, as loadLayers does;
                        // scenes keep their layers in a plain vector, so that helper does not fit
                        // here.
                        SLayer layer = defaultLayer();
                        loadVideoPortDisplayLayer(element, layer);
                        scene.layers.push_back(layer);
                    }
                }
                // A full container (one hundred scenes) drops the rest.
                d.scenes().addData(std::move(scene));
            }
        }
    });
    // True even when no entry matched, so the result does not tell whether the display changed.
    return true;
}

// ---- Network port.

CPreviewNetportSimulator::CPreviewNetportSimulator(EVideoPortType portType, SAllChipIdx chipIdx, SFpgaChipPort chipPort,
                                                   CSubBoardSimulator* card)
    : CNetportSimulator(portType, chipIdx, chipPort, card, nullptr)
{
}

bool CPreviewNetportSimulator::paramToJson(json& out)
{
    // Address, mask and gateway are not part of the saved entry; after a load they stay as they
    // are.
    out = {{"portIdx", GetPortIdxToBoard()}, {"dhcp", GetDhcp()}};
    return true;
}

// Returns whether the DHCP flag changed, unlike the video port's loader, which returns true in any
// case. No matching entry, or one with the value already held, gives false.
bool CPreviewNetportSimulator::loadParamFromJson(const json& in)
{
    bool changed = false;
    forEachElement(in, [&](const json& entry) {
        const json* idx = child(entry, "portIdx");
        const json* dhcp = child(entry, "dhcp");
        // The flag must be a real boolean here; a number such as 1, which take would accept, makes
        // the entry be skipped.
        if (idx == nullptr || !idx->is_number() || static_cast<uint8_t>(idx->get<int64_t>()) != GetPortIdxToBoard() ||
            dhcp == nullptr || !dhcp->is_boolean()) {
            return;
        }
        // The setter stands first so that it runs for every matching entry; with changed in front,
        // the short circuit would skip it after the first change.
        changed = SetDhcp(dhcp->get<bool>()) || changed;
    });
    return changed;
}

namespace {
// Compares and writes under one lock, so two threads storing the same new value cannot both be
// told that they changed it. The argument is a copy, and both parameters must have exactly the
// same type for T to be deduced.
template <class T>
bool store(std::mutex& mutex, T& field, T value)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}
}  // namespace

bool CPreviewNetportSimulator::SetIp(uint32_t ip)
{
    return store(m_netMutex, m_ip, ip);
}

bool CPreviewNetportSimulator::SetMask(uint32_t mask)
{
    return store(m_netMutex, m_mask, mask);
}

bool CPreviewNetportSimulator::SetGateWay(uint32_t gateway)
{
    return store(m_netMutex, m_gateway, gateway);
}

// Changes the flag alone; the stored address, mask and gateway stay.
bool CPreviewNetportSimulator::SetDhcp(bool dhcp)
{
    return store(m_netMutex, m_dhcp, dhcp);
}

// Each getter locks for its own read only. Address, mask and gateway read one after the other may
// therefore come from before and after a change made in between.
uint32_t CPreviewNetportSimulator::GetIp() const
{
    std::lock_guard<std::mutex> lock(m_netMutex);
    return m_ip;
}

uint32_t CPreviewNetportSimulator::GetMask() const
{
    std::lock_guard<std::mutex> lock(m_netMutex);
    return m_mask;
}

uint32_t CPreviewNetportSimulator::GetGateWay() const
{
    std::lock_guard<std::mutex> lock(m_netMutex);
    return m_gateway;
}

bool CPreviewNetportSimulator::GetDhcp() const
{
    // Locking in a const method requires m_netMutex to be mutable. The mutex is not held between
    // calls, so paramToJson can call this getter and loadParamFromJson the setter without locking
    // twice.
    std::lock_guard<std::mutex> lock(m_netMutex);
    return m_dhcp;
}
