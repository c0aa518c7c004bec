// The fixed sets of parameter kinds that power-on, a plugged-in input card, a
// loaded preset and a factory reset send again as a whole. Each call returns a
// new set: callers adjust theirs, and the dispatcher empties the set it gets.
#include "module/toFpgaFrame/CArmToFpgaFrame.h"

// Four independent sets of parameter kinds are built here, and this one, for an input card, is the
// base of the larger power-on set: a kind added here also goes out at power-on. The preset and
// factory-reset sets are listed on their own and do not follow such a change. As each result is a
// std::set, the order of the names in a list has no effect; walking the set follows the enumerator
// values.
std::set<EFpgaParam> CArmToFpgaFrame::getInputBoardPowerOnParamFlag()
{
    return {ogLayer,         netportBackup,        inputClip,       inputReserved45, inputReserved46, inputReserved47,
            ogPictureAdjust, inputGrayRangeExtend, inputBrightness, inputReserved51, inputReserved52, inputReserved53,
            inputBalance,    inputReserved55,      inputReserved56, ipBoardNetwork,  inputReserved69, ipcCamera,
            ipcLayerLayout};
}

// Starts from the input-card set and adds the kinds of the output side, so a kind named in both
// would still be held once. It leaves out ogOsd, which the power-on sequence inserts into its own
// copy, and ogEnable, since that sequence switches the screens on in a separate last step.
std::set<EFpgaParam> CArmToFpgaFrame::getPowerOnParamFlag()
{
    std::set<EFpgaParam> params = getInputBoardPowerOnParamFlag();
    params.insert({ogOutputPortPos,
                   reserved1,
                   ogLayoutConnectionEnable,
                   ogLayoutConnectionData,
                   ogFreqMult,
                   ogOutputBitWidth,
                   ogFreqMultParam,
                   reserved7,
                   reserved8,
                   reserved9,
                   ogVideoOutputArea,
                   ogNetPortArea,
                   ogOutputArea,
                   ogOutputEdid,
                   ogCanvas,
                   ogFreqMultFrame,
                   ogBrightness,
                   ogColorGamut,
                   ogOutputHdr,
                   ogFreeze,
                   ogTestMode,
                   og3DEnable,
                   og3DParam,
                   og3DRightEyePos,
                   ogZeroDelay,
                   ogTrimming,
                   ogVirtualPixel,
                   reserved40,
                   ogFade,
                   outputVideoTiming,
                   pllConfig,
                   previewEchoParam,
                   previewLayout,
                   previewEchoLayout,
                   previewDisplayMode,
                   previewEchoName,
                   previewEchoMode,
                   ogBackgroundImageData,
                   reserved74,
                   reserved75,
                   reserved76,
                   reserved77});
    return params;
}

// All eight kinds are also in the power-on set. Output timing, port areas and the PLL
// configuration are absent, so loading a preset does not send them again through this set.
std::set<EFpgaParam> CArmToFpgaFrame::getParamFlagToFpgaWhenLoadPresetScene()
{
    return {ogCanvas,   ogLayer,         ogBrightness,    ogColorGamut,
            og3DEnable, ogPictureAdjust, inputBrightness, ipcLayerLayout};
}

// Written out in full instead of built from the power-on set, so a new kind must be added here as
// well if a reset is to send it. It holds ogEnable, ogOsd, outputPortDisable and inputEdid, which
// getPowerOnParamFlag lacks, and omits pllConfig and outputVideoTiming, which that set has.
std::set<EFpgaParam> CArmToFpgaFrame::getParamFlagToFpgaWhenResetFactory()
{
    return {ogOutputPortPos,
            reserved1,
            ogLayoutConnectionEnable,
            ogLayoutConnectionData,
            ogFreqMult,
            ogOutputBitWidth,
            ogFreqMultParam,
            reserved7,
            reserved8,
            reserved9,
            outputPortDisable,
            ogVideoOutputArea,
            ogNetPortArea,
            ogOutputArea,
            ogOutputEdid,
            ogCanvas,
            ogLayer,
            ogFreqMultFrame,
            netportBackup,
            ogBrightness,
            ogColorGamut,
            ogEnable,
            ogFreeze,
            ogTestMode,
            og3DEnable,
            reserved33,
            ogOsd,
            ogZeroDelay,
            ogTrimming,
            ogVirtualPixel,
            reserved40,
            inputClip,
            inputEdid,
            inputReserved45,
            inputReserved46,
            inputReserved47,
            ogPictureAdjust,
            inputGrayRangeExtend,
            inputBrightness,
            inputReserved51,
            inputReserved52,
            inputReserved53,
            inputBalance,
            inputReserved55,
            inputReserved56,
            previewEchoParam,
            previewLayout,
            previewEchoLayout,
            previewDisplayMode,
            previewEchoName,
            previewEchoMode,
            reserved74,
            reserved75,
            reserved76,
            reserved77};
}
