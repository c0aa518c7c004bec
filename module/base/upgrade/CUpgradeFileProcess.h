#pragma once

// The upgrade-file process: takes an upgrade package apart and selects what it upgrades. A member
// of the hub that the upgrade code works on directly.
//
// STAND-IN until the firmware upgrade lands. Replaced in place by the class of this name.
class CUpgradeFileProcess {};
