// The restore events of the power-on work: station logos, per screen its picture then its text
// display, background images, chained in that order and made without creator.
#include "module/boot/CParamInitWorker.h"
#include "module/og/backgroundImage/CBackgroundImageProcess.h"
#include "module/og/osd/COsdEvent.h"
#include "module/og/osd/COsdImageEvent.h"
#include "module/og/osd/COutputGroupOsd.h"
#include "module/og/osd/osdPicture/COutputGroupOsdPicture.h"
#include "module/og/outputGroup/COutputGroup.h"
#include "module/subBoard/IO/input/stationLogo/CStationLogoEvent.h"
#include "support/ScreenTestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// Flattens an event chain into readable labels such as "picture 11/3" (screen group, then display
// id), so a test can compare order and content as one vector. The link checks are expectations
// rather than assertions, so a broken link is reported with its index and the remaining events are
// still labelled.
std::vector<std::string> kinds(const CParamInitWorker::Events& events)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const CBaseEvent& event = *events[i];
        EXPECT_EQ(event.getCreator(), nullptr) << i;
        // Each event leads to the next; the last to none.
        EXPECT_EQ(event.getNext(), i + 1 < events.size() ? events[i + 1] : nullptr) << i;
        if (dynamic_cast<const CStationLogoEvent*>(&event) != nullptr) {
            names.push_back("logos");
        } else if (const auto* picture = dynamic_cast<const COsdImageEvent*>(&event)) {
            names.push_back("picture " + std::to_string(picture->getGroupIdx().getValue()) + "/" +
                            std::to_string(picture->getOsdId().getValue()));
        } else if (const auto* text = dynamic_cast<const COsdEvent*>(&event)) {
            names.push_back("text " + std::to_string(text->getGroupIdx().getValue()) + "/" +
                            std::to_string(text->getOsdId().getValue()));
        } else if (const auto* background = dynamic_cast<const CBackgroundImageProcess*>(&event)) {
            EXPECT_EQ(background->getOperate(), ImageOperate_Apply);
            names.push_back("backgrounds");
        } else {
            // An event of none of the four expected classes puts its type name into the list, so
            // the comparison in the test fails and shows which class turned up.
            names.push_back(typeid(event).name());
        }
    }
    return names;
}

}  // namespace

TEST(ParamInitEvents, RestoreEventsInOrderForTheScreensThatShowSomething)
{
    // With no screens at all the chain still has its two fixed ends.
    EXPECT_EQ(kinds(CParamInitWorker::initEvents({}, nullptr)), (std::vector<std::string>{"logos", "backgrounds"}));

    const auto shows = screenkit::listedScreen(SScreenGroupId(11));
    const auto dark = screenkit::listedScreen(SScreenGroupId(12));
    // Pictures 5 and 3 are enabled and 4 is not, and they are created out of order. Only 3 may
    // appear in the result, so neither the first nor the last one created is what decides.
    for (const uint8_t id : {5, 3, 4}) {
        tagSOGOsdPicInfo picture;
        picture.osdAttr.id = SOsdId(id);
        picture.osdAttr.type = EOsdType_Picture;
        picture.osdAttr.enable = id != 4 ? 1 : 0;
        ASSERT_TRUE(shows->getOsdPic()->createOsdPicParamm(SOsdId(id), picture));
    }
    std::vector<tagSOGOsdSubtitleInfo> texts(2);
    texts[0].osdAttr.id = SOsdId(2);
    texts[0].osdAttr.enable = 1;
    // Texts 2 and 7 are both enabled, yet the expected list has only "text 11/2": one text display
    // per screen.
    texts[1].osdAttr.id = SOsdId(7);
    texts[1].osdAttr.enable = 1;
    shows->getOsd()->setOsds(texts);

    // The null entry must be skipped without breaking the chain, and screen 12, which has no
    // pictures or texts, adds no event.
    EXPECT_EQ(kinds(CParamInitWorker::initEvents({shows, nullptr, dark}, nullptr)),
              (std::vector<std::string>{"logos", "picture 11/3", "text 11/2", "backgrounds"}));
    shows->getOsdPic()->clearOsdPicAllParam();
    shows->getOsd()->clearOsd();
}
