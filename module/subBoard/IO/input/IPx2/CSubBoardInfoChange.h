#pragma once

// Follows the IP cards' camera decode status and sends the layers of the affected screens again
// when it changes (dealIpcStatusChange). A member of the hub.
//
// STAND-IN until the IP-camera subsystem lands: the comparison needs the camera list and the
// screens' layers, which do not exist yet. Replaced in place by the class of this name.
class CSubBoardInfoChange {};
