#pragma once

#include "runtime/paramStore/IBaseStoreParam.h"

#include <mutex>
#include <string>

class COutputGroup;

// Base of the screen features whose own subsystems have not landed yet (on-screen display,
// picture, output mapping): each
// keeps one file in the screen folder, and until its subsystem replaces it the file is kept as it
// was read and written back unchanged, so that a device's settings of that feature survive every
// save. `init` forgets them, as a reset screen must come back with defaults; a new screen writes
// an empty object.
class COutputGroupStoredFeature : public IBaseStoreParam {
public:
    // `fileName` in the folder of `screen`; a screen without a folder gives a feature that is
    // never written.
    COutputGroupStoredFeature(COutputGroup* screen, const std::string& fileName);

    virtual void init();
    bool paramToJson(nlohmann::json& json) override;
    // Takes any JSON object; false for anything else.
    bool loadParamFromJson(const nlohmann::json& json) override;

    COutputGroup* getOutputGroup() const { return m_screen; }

private:
    COutputGroup* m_screen;
    mutable std::mutex m_mutex;
    // The file's value as compact text; empty: the defaults.
    std::string m_kept;
};
