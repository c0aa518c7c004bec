#pragma once

// The per-IP-card results (camera search, verification, decode status), a member of the hub that
// the IP-camera code reads and writes directly.
//
// STAND-IN until the IP-camera subsystem lands: no card has reported anything yet. Replaced in
// place by the class of this name.
class CIpcBoardData {};
