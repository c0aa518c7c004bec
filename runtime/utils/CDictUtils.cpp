/*
 * Maps the low byte of a board type number to a fixed text through a single switch, with a
 * placeholder text for the values that have no case.
 */
#include "runtime/utils/CDictUtils.h"

std::string CDictUtils::boardType(unsigned int type)
{
    // The mask makes numbers that differ only in their higher bits share a name: 0x0110 & 0xFF is
    // 0x10, which gives "Board_DVIx4In". A new case label must therefore lie between 0x00 and
    // 0xFF, or it can never match.
    switch (type & 0xFFu) {
        case 0x00: return "Board_Invalid";
        case 0x10: return "Board_DVIx4In";
        case 0x11: return "Board_HDMIx4In";
        case 0x12: return "Board_3IN1In";
        case 0x13: return "Board_12GSDIx4In";
        case 0x14: return "Board_HDMI2p1";
        case 0x15: return "Board_DP1p4x4In";
        case 0x16: return "Board_3GSDIx4In";
        case 0x17: return "Board_DP1p4x2In";
        case 0x1B: return "Board_HDMIx2In";
        case 0x1E: return "Board_12GSDIx2In";
        case 0x1F: return "EBoard_DP1p2In";
        case 0x20: return "EBoard_VGAx4In";
        case 0x21: return "EBoard_VGAx2_CVBSx2In";
        case 0x22: return "EBoard_CVBSx4In";
        case 0x23: return "EBoard_2IN1_AIn";
        case 0x24: return "EBoard_IPx2In";
        case 0x25: return "EBoard_HDMI2.0_AIn";
        case 0x26: return "EBoard_DP1.2_AIn";
        case 0x27: return "EBoard_12GSDIx2In";
        case 0x32: return "Board_DP1.2HDMI2.0_IN";
        case 0x80: return "Board_10GFiber";
        case 0x82: return "Board_RJ45x8Netport";
        case 0x83: return "Board_5GNetport";
        case 0x84: return "Board_RJ45x20Netport";
        case 0x85: return "Board_5GFiberx4";
        case 0x86: return "Board_10GFiberToNetx8Orx4";
        case 0x8F: return "Board_10GFiberx4";
        case 0xA0: return "Board_DVIx4Out";
        case 0xA1: return "Board_HDMIx4Out";
        case 0xB0: return "Board_HDMI2p0Out";
        case 0xC1: return "Board_PreViewOut";
        case 0xF0: return "Board_Main";
        case 0xF1: return "Board_Back";
        case 0xF8: return "Board_FrontPanel";
        case 0xFF: return "Board_broadcast";
        // Values without a case, such as 0x18, end here, so the caller gets a printable text for
        // any input and needs no check of its own.
        default: return "boardType_XXXXXXXXXXXXXXXX";
    }
}
