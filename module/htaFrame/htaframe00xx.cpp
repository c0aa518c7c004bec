/*
 * Registers the host command handlers before main runs: building each static object below enters
 * one class under a name through CObjectFactory, after the preview card's class has gone to
 * CSubBoardFactory. No function here is called from elsewhere, so linking the file in is what
 * makes the commands known. The objects have internal linkage, so a static library holding them
 * must be linked whole, or the linker may leave the registrations out. Order holds only within
 * this file: static objects of other files may be built earlier or later. An exception thrown by a
 * registration ends the program, because nothing can catch it before main.
 */
#include "core/interface/CObjectFactory.h"
#include "core/vprotocal/hta_frame/CEmptyHostToArmFrame00.h"
#include "module/base/network/CHostToArmFrame001000.h"
#include "module/base/simulator/CBasicDataCommands.h"
#include "module/base/simulator/CHostToArmFrame001500.h"
#include "module/base/simulator/CInputGroupCommands.h"
#include "module/dualMachine/CDetect01b2.h"
#include "module/htaFrame/CChipNoticeCommands.h"
#include "module/htaFrame/CCustomProductTypeCommands.h"
#include "module/htaFrame/CDeviceIdentityCommands.h"
#include "module/htaFrame/CFactoryResetCommand.h"
#include "module/htaFrame/CFileNoticeCommands.h"
#include "module/htaFrame/CLinkCommands.h"
#include "module/htaFrame/CNetportGroupCommands.h"
#include "module/htaFrame/CQuickFileCommands.h"
#include "module/htaFrame/CUDiskCommands.h"
#include "module/og/outPort/CHostToArmFrame006500.h"
#include "module/powerModule/CPowerOnCommands.h"
#include "module/subBoard/CSubBoardFactory.h"
#include "module/subBoard/IO/output/previewBoard/CPreviewBoardSimulator.h"
#include "module/subBoard/preview/CHostToArmFrame008200.h"

#include <spdlog/spdlog.h>

// Every handler of command group 0x00 (and the echo 0x9999) is registered here and nowhere else,
// in one list, so that each name has exactly one class and the start-up log shows them in the
// order hosts know them. Static objects of one file are built in the order written.
namespace {
// The RK3588 preview card is the one class of its board type, registered once for the whole
// program, before the handlers.
struct SPreviewBoardRegistration {
    // The registrar is a member and is built before this body runs, so the line is logged only
    // after the registration has returned. The value is passed as a plain int, so {} prints it in
    // decimal: 0xC1 appears as 193. spdlog makes its default logger on first use, which lets it
    // log before main; a logger that main installs later does not receive this line.
    SPreviewBoardRegistration() { spdlog::info("tarvik Register SubBoardID {}", 0xC1); }
    // This default member initializer does the registering, once for each
    // SPreviewBoardRegistration built, so there must be a single object of that type. The board
    // number is written a second time in the log call above, and the two have to change together.
    CSubBoardFactory::Register<CPreviewBoardRK3588Simulator> registrar{static_cast<ESubBoardID>(0xC1),
                                                                       BoardSet_Preview};
};
// Nothing reads this object; it exists for what its constructor does, and the compiler must keep
// it because that constructor has side effects. Its place ahead of the list is what registers the
// card before the handlers.
const SPreviewBoardRegistration registerCPreviewBoardRK3588Simulator0;

// clang-format off
CObjectFactory::Register1<CHostToArmFrame000301> s_register000301("CHostToArmFrame000301");
// The digits after CHostToArmFrame are the command in four hex digits and its sub-number in two,
// 00 where there is none: 0x0003 with sub-number 2 gives 000302, and 0x0058 gives 005800. The
// compiler checks the class in the angle brackets but not the string, so a line copied with its
// old string still compiles and registers the class under the wrong name.
CObjectFactory::Register1<CHostToArmFrame000302> s_register000302("CHostToArmFrame000302");
CObjectFactory::Register1<CHostToArmFrame000600> s_register000600("CHostToArmFrame000600");
CObjectFactory::Register1<CHostToArmFrame000700> s_register000700("CHostToArmFrame000700");
// The four quick-file names are aliases of one template, and their differing arguments make them
// four separate classes. Its localProcess is defined in CQuickFileCommands.cpp and instantiated
// there by hand, so a further operation needs an instantiation there as well as a line here, or
// the link fails.
CObjectFactory::Register1<CHostToArmFrame000801> s_register000801("CHostToArmFrame000801");
// The second template argument must cover the highest offset the handler logs. Here the last field
// is four bytes read at 32, so 32 + 4 = 36 bytes are copied at least; 000804 stops at the field at
// 28 and needs 28 + 4 = 32.
CObjectFactory::Register1<CHostToArmFrame000802> s_register000802("CHostToArmFrame000802");
CObjectFactory::Register1<CHostToArmFrame000803> s_register000803("CHostToArmFrame000803");
CObjectFactory::Register1<CHostToArmFrame000804> s_register000804("CHostToArmFrame000804");
CObjectFactory::Register1<CHostToArmFrame001000> s_register001000("CHostToArmFrame001000");
// This class lives in namespace Obsolete, but the string leaves the namespace out, so the command
// is registered under a plain name like the others.
CObjectFactory::Register1<Obsolete::CHostToArmFrame001100> s_register001100("CHostToArmFrame001100");
// Stands ahead of 001200 although its number is higher. The list is not sorted by number, and
// sorting it would change the order of registration and of the start-up log.
CObjectFactory::Register1<CHostToArmFrame001500> s_register001500("CHostToArmFrame001500");
CObjectFactory::Register1<CHostToArmFrame001200> s_register001200("CHostToArmFrame001200");
CObjectFactory::Register1<CHostToArmFrame001300> s_register001300("CHostToArmFrame001300");
CObjectFactory::Register1<CHostToArmFrame001400> s_register001400("CHostToArmFrame001400");
CObjectFactory::Register1<CHostToArmFrame001501> s_register001501("CHostToArmFrame001501");
CObjectFactory::Register1<CHostToArmFrame001502> s_register001502("CHostToArmFrame001502");
CObjectFactory::Register1<CHostToArmFrame001503> s_register001503("CHostToArmFrame001503");
CObjectFactory::Register1<CHostToArmFrame001504> s_register001504("CHostToArmFrame001504");
CObjectFactory::Register1<CHostToArmFrame001505> s_register001505("CHostToArmFrame001505");
CObjectFactory::Register1<CHostToArmFrame001506> s_register001506("CHostToArmFrame001506");
CObjectFactory::Register1<CHostToArmFrame001507> s_register001507("CHostToArmFrame001507");
CObjectFactory::Register1<CHostToArmFrame001508> s_register001508("CHostToArmFrame001508");
CObjectFactory::Register1<CHostToArmFrame001509> s_register001509("CHostToArmFrame001509");
// Sub-numbers count in hex, so 00150a follows 001509 and is sub-number 10. The letters are lower
// case in the strings throughout, and a new name should keep to that.
CObjectFactory::Register1<CHostToArmFrame00150a> s_register00150a("CHostToArmFrame00150a");
CObjectFactory::Register1<CHostToArmFrame001600> s_register001600("CHostToArmFrame001600");
CObjectFactory::Register1<CHostToArmFrame001900> s_register001900("CHostToArmFrame001900");
CObjectFactory::Register1<CHostToArmFrame001a00> s_register001a00("CHostToArmFrame001a00");
// The line depends only on the name and on a constructor that takes a string, so the class behind
// the name can be replaced without an edit here, provided an included header declares it.
CObjectFactory::Register1<CHostToArmFrame001c01> s_register001c01("CHostToArmFrame001c01");
CObjectFactory::Register1<CHostToArmFrame001c02> s_register001c02("CHostToArmFrame001c02");
CObjectFactory::Register1<CHostToArmFrame001c03> s_register001c03("CHostToArmFrame001c03");
CObjectFactory::Register1<CHostToArmFrame001e01> s_register001e01("CHostToArmFrame001e01");
CObjectFactory::Register1<CHostToArmFrame001e02> s_register001e02("CHostToArmFrame001e02");
CObjectFactory::Register1<CHostToArmFrame001e03> s_register001e03("CHostToArmFrame001e03");
CObjectFactory::Register1<CHostToArmFrame001f00> s_register001f00("CHostToArmFrame001f00");
CObjectFactory::Register1<CHostToArmFrame002101> s_register002101("CHostToArmFrame002101");
CObjectFactory::Register1<CHostToArmFrame002102> s_register002102("CHostToArmFrame002102");
CObjectFactory::Register1<CHostToArmFrame004000> s_register004000("CHostToArmFrame004000");
// The notice is the 32 bytes laid out in tagSSetFrontPanelVersionInfo. Its revision is
// little-endian: 0x34 at byte 9 and 0x12 at byte 10 give 0x1234.
CObjectFactory::Register1<CHostToArmFrame004100> s_register004100("CHostToArmFrame004100");
CObjectFactory::Register1<CHostToArmFrame004101> s_register004101("CHostToArmFrame004101");
CObjectFactory::Register1<CHostToArmFrame004200> s_register004200("CHostToArmFrame004200");
CObjectFactory::Register1<CHostToArmFrame004300> s_register004300("CHostToArmFrame004300");
CObjectFactory::Register1<CHostToArmFrame004c01> s_register004c01("CHostToArmFrame004c01");
CObjectFactory::Register1<CHostToArmFrame004c02> s_register004c02("CHostToArmFrame004c02");
CObjectFactory::Register1<CHostToArmFrame004d00> s_register004d00("CHostToArmFrame004d00");
CObjectFactory::Register1<CHostToArmFrame005000> s_register005000("CHostToArmFrame005000");
CObjectFactory::Register1<CHostToArmFrame005100> s_register005100("CHostToArmFrame005100");
CObjectFactory::Register1<CHostToArmFrame005200> s_register005200("CHostToArmFrame005200");
CObjectFactory::Register1<CHostToArmFrame005300> s_register005300("CHostToArmFrame005300");
CObjectFactory::Register1<CHostToArmFrame005400> s_register005400("CHostToArmFrame005400");
CObjectFactory::Register1<CHostToArmFrame005500> s_register005500("CHostToArmFrame005500");
CObjectFactory::Register1<CHostToArmFrame005600> s_register005600("CHostToArmFrame005600");
CObjectFactory::Register1<CHostToArmFrame005700> s_register005700("CHostToArmFrame005700");
// The payload is a fixed 2 + 16 * 34 = 546 bytes, whatever the count says. Record i starts at 2 +
// 34 * i, so the sixteenth starts at 512 and ends exactly at 546.
CObjectFactory::Register1<CHostToArmFrame005800> s_register005800("CHostToArmFrame005800");
// Carries group names like 005800, but with lengths that vary, so an entry can be found only by
// walking through those before it. It is registered next to 005800 and ahead of 005900.
CObjectFactory::Register1<CHostToArmFrame005b00> s_register005b00("CHostToArmFrame005b00");
CObjectFactory::Register1<CHostToArmFrame005900> s_register005900("CHostToArmFrame005900");
// Records are 4 bytes here and not 34, so the payload is 2 + 16 * 4 = 66 bytes.
CObjectFactory::Register1<CHostToArmFrame005a00> s_register005a00("CHostToArmFrame005a00");
CObjectFactory::Register1<CHostToArmFrame005c00> s_register005c00("CHostToArmFrame005c00");
CObjectFactory::Register1<CHostToArmFrame005d00> s_register005d00("CHostToArmFrame005d00");
CObjectFactory::Register1<CHostToArmFrame005e00> s_register005e00("CHostToArmFrame005e00");
// The entry for i = 2 has its slot at 8 + 16 = 24 and its board type at 10 + 16 = 26. A count of
// 0xFFFF is a marker for all output cards and must not be used as a length: it would claim 8 +
// 65535 * 8 = 524288 bytes.
CObjectFactory::Register1<CHostToArmFrame005e01> s_register005e01("CHostToArmFrame005e01");
CObjectFactory::Register1<CHostToArmFrame005f01> s_register005f01("CHostToArmFrame005f01");
// Sub-number 05 comes before 02 here, and again in the 0066 block below.
CObjectFactory::Register1<CHostToArmFrame005f05> s_register005f05("CHostToArmFrame005f05");
CObjectFactory::Register1<CHostToArmFrame005f02> s_register005f02("CHostToArmFrame005f02");
CObjectFactory::Register1<CHostToArmFrame005f03> s_register005f03("CHostToArmFrame005f03");
CObjectFactory::Register1<CHostToArmFrame005f04> s_register005f04("CHostToArmFrame005f04");
CObjectFactory::Register1<CHostToArmFrame005f06> s_register005f06("CHostToArmFrame005f06");
CObjectFactory::Register1<CHostToArmFrame006000> s_register006000("CHostToArmFrame006000");
CObjectFactory::Register1<CHostToArmFrame006100> s_register006100("CHostToArmFrame006100");
CObjectFactory::Register1<CHostToArmFrame006200> s_register006200("CHostToArmFrame006200");
CObjectFactory::Register1<CHostToArmFrame006500> s_register006500("CHostToArmFrame006500");
CObjectFactory::Register1<CHostToArmFrame006601> s_register006601("CHostToArmFrame006601");
CObjectFactory::Register1<CHostToArmFrame006605> s_register006605("CHostToArmFrame006605");
CObjectFactory::Register1<CHostToArmFrame006602> s_register006602("CHostToArmFrame006602");
CObjectFactory::Register1<CHostToArmFrame006603> s_register006603("CHostToArmFrame006603");
CObjectFactory::Register1<CHostToArmFrame006604> s_register006604("CHostToArmFrame006604");
CObjectFactory::Register1<CHostToArmFrame006606> s_register006606("CHostToArmFrame006606");
CObjectFactory::Register1<CHostToArmFrame006b01> s_register006b01("CHostToArmFrame006b01");
CObjectFactory::Register1<CHostToArmFrame006b02> s_register006b02("CHostToArmFrame006b02");
CObjectFactory::Register1<CHostToArmFrame008000> s_register008000("CHostToArmFrame008000");
CObjectFactory::Register1<CHostToArmFrame008101> s_register008101("CHostToArmFrame008101");
CObjectFactory::Register1<CHostToArmFrame008102> s_register008102("CHostToArmFrame008102");
CObjectFactory::Register1<CHostToArmFrame008103> s_register008103("CHostToArmFrame008103");
CObjectFactory::Register1<CHostToArmFrame008104> s_register008104("CHostToArmFrame008104");
CObjectFactory::Register1<CHostToArmFrame008105> s_register008105("CHostToArmFrame008105");
CObjectFactory::Register1<CHostToArmFrame008106> s_register008106("CHostToArmFrame008106");
CObjectFactory::Register1<CHostToArmFrame008107> s_register008107("CHostToArmFrame008107");
CObjectFactory::Register1<CHostToArmFrame008108> s_register008108("CHostToArmFrame008108");
CObjectFactory::Register1<CHostToArmFrame008109> s_register008109("CHostToArmFrame008109");
CObjectFactory::Register1<CHostToArmFrame00810a> s_register00810a("CHostToArmFrame00810a");
CObjectFactory::Register1<CHostToArmFrame00810b> s_register00810b("CHostToArmFrame00810b");
CObjectFactory::Register1<CHostToArmFrame00810c> s_register00810c("CHostToArmFrame00810c");
CObjectFactory::Register1<CHostToArmFrame008140> s_register008140("CHostToArmFrame008140");
CObjectFactory::Register1<CHostToArmFrame008200> s_register008200("CHostToArmFrame008200");
CObjectFactory::Register1<CHostToArmFrame008201> s_register008201("CHostToArmFrame008201");
CObjectFactory::Register1<CHostToArmFrame008405> s_register008405("CHostToArmFrame008405");
CObjectFactory::Register1<CHostToArmFrame008406> s_register008406("CHostToArmFrame008406");
CObjectFactory::Register1<CHostToArmFrame008407> s_register008407("CHostToArmFrame008407");
// The echo command 0x9999 is the one entry whose number does not begin with 00.
CObjectFactory::Register1<CHostToArmFrame999900> s_register999900("CHostToArmFrame999900");
CObjectFactory::Register1<CHostToArmFrame009e01> s_register009e01("CHostToArmFrame009e01");
CObjectFactory::Register1<CHostToArmFrame009e02> s_register009e02("CHostToArmFrame009e02");
CObjectFactory::Register1<CHostToArmFrame009e03> s_register009e03("CHostToArmFrame009e03");
CObjectFactory::Register1<CHostToArmFrame009e04> s_register009e04("CHostToArmFrame009e04");
CObjectFactory::Register1<CHostToArmFrame009e05> s_register009e05("CHostToArmFrame009e05");
CObjectFactory::Register1<CHostToArmFrame009e06> s_register009e06("CHostToArmFrame009e06");
CObjectFactory::Register1<CHostToArmFrame009e07> s_register009e07("CHostToArmFrame009e07");
CObjectFactory::Register1<CHostToArmFrame009f00> s_register009f00("CHostToArmFrame009f00");
CObjectFactory::Register1<CHostToArmFrame00a000> s_register00a000("CHostToArmFrame00a000");
CObjectFactory::Register1<CHostToArmFrame00a101> s_register00a101("CHostToArmFrame00a101");
// Sub-numbers need not be consecutive: this block goes from 00a101 to 00a103, and each name stands
// on its own.
CObjectFactory::Register1<CHostToArmFrame00a103> s_register00a103("CHostToArmFrame00a103");
CObjectFactory::Register1<CHostToArmFrame00a104> s_register00a104("CHostToArmFrame00a104");
CObjectFactory::Register1<CHostToArmFrame00a201> s_register00a201("CHostToArmFrame00a201");
CObjectFactory::Register1<CHostToArmFrame00a202> s_register00a202("CHostToArmFrame00a202");
CObjectFactory::Register1<CHostToArmFrame00a203> s_register00a203("CHostToArmFrame00a203");
CObjectFactory::Register1<CHostToArmFrame00a204> s_register00a204("CHostToArmFrame00a204");
CObjectFactory::Register1<CHostToArmFrame00a300> s_register00a300("CHostToArmFrame00a300");
CObjectFactory::Register1<CHostToArmFrame00a401> s_register00a401("CHostToArmFrame00a401");
CObjectFactory::Register1<CHostToArmFrame00a402> s_register00a402("CHostToArmFrame00a402");
CObjectFactory::Register1<CHostToArmFrame00a403> s_register00a403("CHostToArmFrame00a403");
CObjectFactory::Register1<CHostToArmFrame00a901> s_register00a901("CHostToArmFrame00a901");
CObjectFactory::Register1<CHostToArmFrame00a902> s_register00a902("CHostToArmFrame00a902");
CObjectFactory::Register1<CHostToArmFrame00ab00> s_register00ab00("CHostToArmFrame00ab00");
CObjectFactory::Register1<CHostToArmFrame00cb00> s_register00cb00("CHostToArmFrame00cb00");
CObjectFactory::Register1<CHostToArmFrame00cd00> s_register00cd00("CHostToArmFrame00cd00");
CObjectFactory::Register1<CHostToArmFrame00ee00> s_register00ee00("CHostToArmFrame00ee00");
CObjectFactory::Register1<CHostToArmFrame00eb00> s_register00eb00("CHostToArmFrame00eb00");
// The last object built in this file, and so the first destroyed at exit; the preview card's
// registration, built first, goes last.
CObjectFactory::Register1<CHostToArmFrame00ca01> s_register00ca01("CHostToArmFrame00ca01");
// clang-format on
}  // namespace
