// The simulated IP card's firmware: it keeps what the card messages give it and answers the three
// requests with reports, and the chassis simulator runs one per IP card.
#include "sim/CChassis.h"
#include "sim/CChassisSimulator.h"
#include "sim/CIpCardFirmware.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;
constexpr uint16_t kSlot = 4104;

void put16(Bytes& b, std::size_t at, uint16_t v)
{
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
uint16_t get16(const Bytes& b, std::size_t at)
{
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// One packet of a card message as the service builds it.
Bytes message(uint8_t type, const Bytes& data, uint16_t slot = kSlot, uint16_t packets = 1, uint16_t index = 0)
{
    Bytes frame(49, 0);
    frame.insert(frame.end(), data.begin(), data.end());
    frame[0] = 1;
    put16(frame, 1, slot);
    frame[6] = 0x24;
    frame[7] = 3;
    put16(frame, 14, static_cast<uint16_t>(frame.size() - 16));
    frame[16] = 0x07;
    frame[17] = 0x01;
    put16(frame, 34, packets);
    put16(frame, 36, index);
    frame[38] = type;
    put16(frame, 47, static_cast<uint16_t>(data.size()));
    return frame;
}

Bytes listHead(uint16_t total)
{
    Bytes head(8, 0);
    put16(head, 0, total);
    return head;
}

Bytes addEntry(uint16_t id, const std::string& url)
{
    Bytes entry(134, 0);
    put16(entry, 0, id);
    entry[2] = 2;
    std::copy(url.begin(), url.end(), entry.begin() + 6);
    return entry;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}
}  // namespace

TEST(IpCardFirmwareTest, KeepsAddedCamerasAcrossPacketsAndDeletesThem)
{
    CIpCardFirmware card(kSlot);
    // Twelve cameras in two packets: ten, then two.
    Bytes first = listHead(12);
    Bytes second;
    for (uint16_t id = 1; id <= 12; ++id) {
        const Bytes entry = addEntry(id, "rtsp://127.0.0.1/c" + std::to_string(id));
        Bytes& into = id <= 10 ? first : second;
        into.insert(into.end(), entry.begin(), entry.end());
    }
    EXPECT_TRUE(card.receive(message(3, first, CIpCardFirmware::kAllSlots, 2, 0)).empty());
    card.receive(message(3, second, kSlot, 2, 1));
    ASSERT_EQ(card.cameras().size(), 12u);
    EXPECT_EQ(card.cameras().at(12).url, "rtsp://127.0.0.1/c12");
    EXPECT_EQ(card.statusFlags(), 0x04);

    Bytes remove = listHead(2);
    remove.insert(remove.end(), {3, 0, 12, 0});
    card.receive(message(4, remove));
    EXPECT_EQ(card.cameras().size(), 10u);
    EXPECT_EQ(card.cameras().count(12), 0u);
    Bytes all = listHead(0xFFFF);
    card.receive(message(4, all));
    EXPECT_TRUE(card.cameras().empty());
    // Another card's slot is not this card's business.
    card.receive(message(3, concat({listHead(1), addEntry(1, "rtsp://127.0.0.1/x")}), 4105));
    EXPECT_TRUE(card.cameras().empty());
    EXPECT_EQ(card.messages().size(), 4u);
}

TEST(IpCardFirmwareTest, AnswersTheThreeRequestsWithReports)
{
    CIpCardFirmware card(kSlot);
    card.receive(
        message(3, concat({listHead(2), addEntry(5, "rtsp://127.0.0.1/a"), addEntry(7, "rtsp://127.0.0.1/b")})));
    card.setSearchResults({0x0A, 0x0B, 0x0C});
    Bytes verify(10, 0);
    put16(verify, 0, 1);
    put16(verify, 8, 136);
    Bytes entry(136, 0);
    put16(entry, 0, 7);
    card.receive(message(2, concat({verify, entry})));

    struct Case {
        uint8_t request;
        uint8_t kind;
        uint16_t items;
        std::size_t itemBytes;
    };
    for (const Case& c : std::vector<Case>{{9, 3, 2, 14}, {7, 2, 3, 4}, {5, 1, 1, 14}}) {
        const auto reports = card.receive(message(c.request, {}));
        ASSERT_EQ(reports.size(), 1u) << int(c.request);
        const Bytes& r = reports[0];
        EXPECT_EQ(r[16], 0x08);
        EXPECT_EQ(r[17], 0x01);
        EXPECT_EQ(get16(r, 1), kSlot);
        EXPECT_EQ(r[6], 0x24);
        EXPECT_EQ(r[24], 2);
        EXPECT_EQ(get16(r, 32), 1);
        EXPECT_EQ(r[36], c.kind);
        EXPECT_EQ(get16(r, 22), r.size() - 24);
        EXPECT_EQ(get16(r, 40), 8 + c.items * c.itemBytes);
        EXPECT_EQ(get16(r, 42), c.items);
    }
    const Bytes status = card.receive(message(9, {}))[0];
    EXPECT_EQ(get16(status, 50), 5);
    EXPECT_EQ(status[50 + 5], 1) << "it decodes the camera";
    EXPECT_EQ(get16(status, 50 + 6), 1920);
    EXPECT_EQ(card.statusFlags(), 0) << "reported";
}

TEST(IpCardFirmwareTest, WindowsAndNetworkAreKeptAndALongReportIsSplit)
{
    CIpCardFirmware card(kSlot);
    Bytes window(12, 0);
    put16(window, 0, 9);
    put16(window, 4, 100);
    put16(window, 6, 640);
    put16(window, 8, 200);
    put16(window, 10, 360);
    card.receive(message(8, concat({listHead(1), window})));
    ASSERT_EQ(card.windows().size(), 1u);
    EXPECT_EQ(card.windows()[0].width, 640);
    EXPECT_EQ(card.windows()[0].y, 200);
    Bytes network(54, 0);
    network[5] = 127;
    card.receive(message(1, network));
    EXPECT_EQ(card.network(), network);

    // A report larger than one frame goes out in numbered frames.
    std::vector<uint32_t> many(1000);
    card.setSearchResults(many);
    const auto reports = card.receive(message(7, {}));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(get16(reports[1], 32), 2);
    EXPECT_EQ(get16(reports[1], 34), 1);
    EXPECT_EQ(get16(reports[0], 40) + get16(reports[1], 40), 8 + 4000);
}

TEST(IpCardFirmwareTest, TheChassisRunsOneForEachIpCardAndShowsItsStatus)
{
    const auto chassis = CChassis::fromJson(R"({"deviceId": 35, "slots": [
        {"slot": 4104, "boardType": "0x24", "chips": [
            {"chipIdx": 3, "chipType": 2, "ipCard": {"ports": [
                {"chipPort": 0, "ip": "127.0.0.2", "mask": "255.0.0.0", "gateway": "127.0.0.1",
                 "mac": "02:00:00:00:24:01"}]}}]},
        {"slot": 4096, "boardType": "0x11", "chips": [{"chipIdx": 0, "chipType": 1}]}]})");
    ASSERT_TRUE(chassis);
    const auto& record = chassis->slots.at(4104).chips.at(0).extension;
    ASSERT_EQ(record.size(), 164u);
    EXPECT_EQ(record[1], 1);
    EXPECT_EQ(Bytes(record.begin() + 12, record.begin() + 16), (Bytes{127, 0, 0, 2}));
    EXPECT_EQ(record[8 + 16 + 5], 0x01);

    CChassisSimulator sim(*chassis);
    ASSERT_NE(sim.ipCard(4104), nullptr);
    EXPECT_EQ(sim.ipCard(4096), nullptr);
    sim.ipCard(4104)->receive(message(3, concat({listHead(1), addEntry(1, "rtsp://127.0.0.1/a")})));
    bool flagged = false;
    for (const auto& packet : sim.answer()) {
        // packet header 24, then the record: its chip index at 9, its card data from 32
        if (packet.size() > 24 + 32 && get16(packet, 24 + 2) == 4104 && packet[24 + 9] == 3) {
            flagged = (packet[24 + 32] & 0x04) != 0;
        }
    }
    EXPECT_TRUE(flagged) << "the firmware's status change shows in the board information";
    EXPECT_FALSE(CChassis::fromJson(R"({"deviceId": 35, "slots": [{"slot": 4104, "boardType": "0x24", "chips": [
        {"chipIdx": 3, "ipCard": {"ports": [{"ip": "127.0.0"}]}}]}]})"));
}

TEST(IpCardFirmwareTest, TheFrameDumpHidesCameraPasswordsOnly)
{
    const std::string secret = "rtsp://viewer:hunter2@127.0.0.1/gate";
    const Bytes frame = message(3, concat({listHead(2), addEntry(1, secret), addEntry(2, "rtsp://127.0.0.1/yard")}));
    Bytes linked(32, 0xEE);
    linked.insert(linked.end(), frame.begin(), frame.end());
    const Bytes dumped = CIpCardFirmware::maskedForRecord(linked, 32);
    const std::string text(dumped.begin(), dumped.end());
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_NE(text.find("rtsp://viewer:***@127.0.0.1/gate"), std::string::npos);
    EXPECT_NE(text.find("rtsp://127.0.0.1/yard"), std::string::npos);
    EXPECT_EQ(dumped.size(), linked.size());
    // What the card keeps is the URL as sent.
    CIpCardFirmware card(kSlot);
    card.receive(frame);
    EXPECT_EQ(card.cameras().at(1).url, secret);
    const Bytes other = message(9, {});
    EXPECT_EQ(CIpCardFirmware::maskedForRecord(other, 0), other);
}

TEST(IpCardFirmwareTest, OnlyThePasswordOfAUrlIsMasked)
{
    struct Case {
        std::string url;
        std::string shown;
    };
    for (const Case& c : std::vector<Case>{
             {"rtsp://admin:secret@127.0.0.1/live", "rtsp://admin:***@127.0.0.1/live"},
             {"rtsp://admin@127.0.0.1/live", "rtsp://admin@127.0.0.1/live"},
             {"rtsp://127.0.0.1:554/live@x", "rtsp://127.0.0.1:554/live@x"},
             {"rtsp://u:p:q@127.0.0.1/a@b", "rtsp://u:***@127.0.0.1/a@b"},
         }) {
        EXPECT_EQ(CIpCardFirmware::maskUrl(c.url), c.shown);
    }
}

// The results of a verify list and of a search wait, flagged, until the card is asked for them.
TEST(IpCardFirmwareTest, FlagsResultsUntilTheyAreAskedFor)
{
    CIpCardFirmware card(kSlot);
    Bytes verify(10, 0);
    put16(verify, 0, 1);
    put16(verify, 8, 136);
    Bytes entry(136, 0);
    put16(entry, 0, 7);
    card.receive(message(2, concat({verify, entry})));
    EXPECT_EQ(card.statusFlags(), 0x01);
    card.receive(message(6, {}));
    EXPECT_EQ(card.statusFlags(), 0x03);
    card.receive(message(5, {}));
    EXPECT_EQ(card.statusFlags(), 0x02);
    card.receive(message(7, {}));
    EXPECT_EQ(card.statusFlags(), 0x00);
}
