#pragma once

#include <cstdint>

// The stored status of one chip in the upgrade status table: whole percent 0 to 100 and the
// translated status (255 running, 0 success, 1 to 3 failure).
struct tagSUpgradeProcess {
    uint16_t percent = 0;
    uint16_t status = 0;

    friend bool operator==(const tagSUpgradeProcess&, const tagSUpgradeProcess&) = default;
};
