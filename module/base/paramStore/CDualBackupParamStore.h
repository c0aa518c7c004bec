#pragma once

#include "module/base/paramStore/CDecoratorStoreParam.h"

// Saves an object's file together with one of two alternating backup copies in a mirror tree, and
// restores a missing or damaged file from the newer valid copy. Cheap: made around a single call,
// so it keeps no lock of its own (one call's lock would keep no other call out).
//
// Backup path: the store path with "Backup" inserted right after the device save root
// (.../saveParam/x/basicParam -> .../saveParamBackup/x/basicParam); a path outside the root keeps
// its copies beside itself. The copies are that path + "_backup" and + "_backup1"; each save
// overwrites the older one ("_backup1" when neither exists, then "_backup").
class CDualBackupParamStore : public CDecoratorStoreParam {
public:
    explicit CDualBackupParamStore(IBaseStoreParam* wrapped);

    // The wrapped object's save, then the refresh of its older backup copy from the file written.
    // A failed save leaves both copies as they were. The path written, or empty text.
    std::string saveParam() override;
    // Loads the primary file when it is valid; otherwise moves a damaged primary aside, puts the
    // newer valid backup copy in its place and loads that. False when no copy could be loaded;
    // lastLoadResult() then tells a file never saved (no primary and no copy) from a failure.
    bool loadParam() override;
    // The backup path of the wrapped object (a file path, despite the name).
    std::string getBackupDir() const;
};
