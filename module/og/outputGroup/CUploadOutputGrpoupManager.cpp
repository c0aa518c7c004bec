#include "module/og/outputGroup/CUploadOutputGrpoupManager.h"

#include "core/interface/CObjectFactory.h"
#include "module/og/layer/CDetect0036.h"
#include "module/og/layer/CDetect003a.h"
#include "module/og/layer/CDetect0044.h"
#include "module/og/layer/CDetect0049.h"
#include "module/og/outPort/CDetect0034.h"
#include "module/og/outputGroup/CDetect0033.h"
#include "module/og/outputGroup/CDetect0038.h"
#include "module/og/outputGroup/CDetect004a.h"
#include "module/og/outputGroup/CDetect0057.h"
#include "module/og/outputGroup/CDetect01b9.h"
#include "module/og/outputGroup/COutputGroup.h"

#include <spdlog/spdlog.h>

#include <iterator>
#include <utility>

namespace {
CObjectFactory::Register1<CUploadOutputGrpoupManager> s_register("CUploadOutputGrpoupManager");

void append(CBaseFrame::FrameList& all, CBaseFrame::FrameList part)
{
    all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
}

void fillFor(IDataToHost* part, SScreenGroupId id, CBaseFrame::FrameList& all)
{
    if (auto* screens = dynamic_cast<CUploadOutputGrpoup*>(part)) {
        screens->setOutputGroups({id});
    }
    append(all, part->fillFrame(false));
}
}  // namespace

CUploadOutputGrpoupManager::CUploadOutputGrpoupManager(std::string className) : IDataToHost(std::move(className))
{
    const auto add = [this](std::unique_ptr<IDataToHost> part) {
        IDataToHost* raw = part.get();
        addPushObj(raw);
        m_parts.push_back(std::move(part));
        return raw;
    };
    add(std::make_unique<Obsolete::CUpload003a>("CUpload003a"));
    m_paramIds = static_cast<CUpload0033*>(add(std::make_unique<CUpload0033>("CUpload0033")));
    IDataToHost* size = add(std::make_unique<CUpload0034>("CUpload0034"));
    IDataToHost* layers = add(std::make_unique<CUpload0036>("CUpload0036"));
    IDataToHost* oldSize = add(std::make_unique<Obsolete::CUpload0037>("CUpload0037"));
    IDataToHost* oldNames = add(std::make_unique<Obsolete::CUpload0038>("CUpload0038"));
    IDataToHost* names = add(std::make_unique<CUpload01b9>("CUpload01b9"));
    IDataToHost* splitLines = add(std::make_unique<CUpload0044>("CUpload0044"));
    IDataToHost* splitInfo = add(std::make_unique<CUpload0049>("CUpload0049"));
    m_screenList = static_cast<CUpload004a*>(add(std::make_unique<CUpload004a>("CUpload004a")));
    IDataToHost* misc = add(std::make_unique<CUpload0057>("CUpload0057"));
    m_beforeIds = {oldSize, size, oldNames, names};
    m_afterLayerIds = {layers, m_parts.front().get(), splitLines, splitInfo, misc};
}

CUploadOutputGrpoupManager::~CUploadOutputGrpoupManager()
{
    spdlog::info("CUploadOutputGrpoupManager::~CUploadOutputGrpoupManager");
}

CBaseFrame::FrameList CUploadOutputGrpoupManager::fillFrame(bool /*last*/)
{
    FrameList all;
    append(all, m_screenList->fillFrame(false));
    for (const std::shared_ptr<COutputGroup>& screen : m_outputGroups) {
        if (screen == nullptr) {
            continue;
        }
        const SScreenGroupId id = screen->getOutputGroupIdx();
        for (IDataToHost* part : m_beforeIds) {
            fillFor(part, id, all);
        }
        m_paramIds->setParamID(outputPort, id);
        append(all, m_paramIds->fillFrame(false));
        m_paramIds->setParamID(layer, id);
        append(all, m_paramIds->fillFrame(false));
        for (IDataToHost* part : m_afterLayerIds) {
            fillFor(part, id, all);
        }
        for (const EOGParamCntType kind : {EBackgroundImage, osd, EOsdPictureImage}) {
            m_paramIds->setParamID(kind, id);
            append(all, m_paramIds->fillFrame(false));
        }
    }
    return all;
}
