/*
 * Fills a binary answer with one fixed-length record per live screen, in the 0x0034 layout or the
 * older, tighter 0x0037 one. Each doDetect hands its own object to detectRecords, which has the
 * head written, calls writeRecord at each record's offset and then completes the head with count
 * and total length. The two forms differ in answer id, record length and the field offsets inside
 * writeRecord. Nothing is kept between calls: screens come from targetScreens() and their values
 * are read anew.
 */
#include "module/og/outPort/CDetect0034.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>

namespace {
CObjectFactory::Register1<CDetect0034> s_registerDetect0034("CDetect0034");
CObjectFactory::Register1<CUpload0034> s_registerUpload0034("CUpload0034");
CObjectFactory::Register1<Obsolete::CDetect0037> s_registerDetect0037("CDetect0037");
CObjectFactory::Register1<Obsolete::CUpload0037> s_registerUpload0037("CUpload0037");

// The head, then one record per live named screen (as many as the buffer holds); the answer length.
template <class Answer, class WriteHead>
uint32_t detectRecords(Answer& answer, uint32_t recordLength, const WriteHead& writeHead,
                       const std::vector<std::shared_ptr<COutputGroup>>& screens)
{
    // Without a head there is no answer: length 0 is returned before any record, count or length
    // is written.
    if (!writeHead()) {
        return 0;
    }
    std::size_t o = CDetectOutputGroup::kHeadLength;
    uint8_t count = 0;
    // A null entry takes no slot, so records stay contiguous. With room for 200 bytes after the
    // head and 76-byte records, two are written (152 bytes) and the third, which would need 228,
    // ends the loop.
    for (const std::shared_ptr<COutputGroup>& screen : screens) {
        if (screen == nullptr) {
            continue;
        }
        // The count byte is full at 255: the answer ends there, so that count and length agree.
        if (answer.getCapacity() < o + recordLength || count == 0xFF) {
            break;
        }
        answer.writeRecord(o, *screen);
        o += recordLength;
        ++count;
    }
    // Count and length are known only now, since null screens and a full buffer both shorten the
    // list. At most 255 * 76 = 19380 record bytes follow the head.
    answer.putU8(12, count);
    answer.putU16(6, static_cast<uint16_t>(o));
    return static_cast<uint32_t>(o);
}

// Bit 0: the joint flag's bit 0; bit 1: the canvas calculation flag's bit 0.
uint8_t jointFlags(const tagSOGOutputPortJoint& joint, const SOGCanvas& canvas)
{
    // Only the lowest bit of each source counts: flag 1 with calculation 1 gives 3, flag 0 with
    // calculation 1 gives 2, and calculation 2 adds nothing.
    return static_cast<uint8_t>((joint.flag & 0x01) | ((canvas.calculation.value & 0x01) << 1));
}
}  // namespace

CDetect0034::CDetect0034(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0034::doDetect()
{
    spdlog::info("{}::doDetect start", getClassName());
    const uint32_t length = detectRecords(
        *this, kRecordLength, [this] { return writeHead(kAnswerId, kRecordLength); }, targetScreens());
    spdlog::info("{}::doDetect end", getClassName());
    return length;
}

// The caller must have checked that kRecordLength bytes fit at o. Bytes between the fields, such
// as o + 1 to o + 3, are not touched here.
void CDetect0034::writeRecord(std::size_t o, COutputGroup& screen)
{
    const tagSOGOutputPortJoint joint = screen.getOutputPort()->GetOGOutputPortJoint();
    const SOGCanvas canvas = screen.getLayer()->getCanvas();
    putU8(o, screen.getOutputGroupIdx().getValue());
    putU32(o + 4, joint.portCnt);
    putU32(o + 12, joint.lineCnt);
    putU32(o + 16, joint.columnCnt);
    putU32(o + 24, canvas.size.width);
    putU32(o + 28, canvas.size.height);
    putU8(o + 36, jointFlags(joint, canvas));
    putU8(o + 44, screen.GetOGScreenType());
    putU8(o + 49, screen.getBasePara()->GetLayoutMode() != 0 ? 1 : 0);
    putU32(o + 56, canvas.box.rowCnt);
    putU32(o + 60, canvas.box.columnCnt);
    putU32(o + 64, canvas.box.boxWidth);
    putU32(o + 68, canvas.box.boxHeight);
    spdlog::info("{}::doDetect getCanvas w{} h{}", getClassName(), canvas.size.width, canvas.size.height);
    spdlog::info("CDetect0034::doDetect layoutMode{}", screen.getBasePara()->GetLayoutMode() != 0 ? 1 : 0);
}

namespace Obsolete {
CDetect0037::CDetect0037(std::string className) : CDetectOutputGroup(std::move(className))
{
    m_answerId = kAnswerId;
}

uint32_t CDetect0037::doDetect()
{
    return detectRecords(
        *this, kRecordLength, [this] { return writeHead(kAnswerId, kRecordLength); }, targetScreens());
}

// Fields are packed without alignment, for example a 32-bit width at o + 1. Port, line and column
// counts have one byte each here, against four in 0x0034, so changing one layout must not be
// copied blindly to the other.
void CDetect0037::writeRecord(std::size_t o, COutputGroup& screen)
{
    const tagSOGOutputPortJoint joint = screen.getOutputPort()->GetOGOutputPortJoint();
    const SOGCanvas canvas = screen.getLayer()->getCanvas();
    putU8(o, screen.getOutputGroupIdx().getValue());
    putU32(o + 1, canvas.size.width);
    putU32(o + 5, canvas.size.height);
    putU8(o + 9, static_cast<uint8_t>(joint.portCnt));
    putU8(o + 10, jointFlags(joint, canvas));
    putU8(o + 11, static_cast<uint8_t>(joint.lineCnt));
    putU8(o + 12, static_cast<uint8_t>(joint.columnCnt));
    putU8(o + 13, screen.GetOGScreenType());
    putU8(o + 18, screen.getBasePara()->GetLayoutMode() != 0 ? 1 : 0);
    putU16(o + 20, canvas.box.rowCnt);
    putU16(o + 22, canvas.box.columnCnt);
    putU32(o + 24, canvas.box.boxWidth);
    putU32(o + 28, canvas.box.boxHeight);
}
}  // namespace Obsolete
