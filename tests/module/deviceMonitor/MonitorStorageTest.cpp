// The monitoring stores: the device record and the receiver snapshot with its queries by mode.
#include "module/deviceMonitor/MonitorManager.h"
#include "module/deviceMonitor/monitoring/DeviceDataStorage.h"
#include "module/deviceMonitor/monitoring/MonitorDataHandingManager.h"
#include "module/deviceMonitor/monitoring/MonitorDataStorageManager.h"
#include "module/deviceMonitor/monitoring/RecvDataStorage.h"
#include "runtime/message/SelfMessager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

using MonitorModel::__RecvMonitorData;
using MonitorModel::__RecvQueryInfo;

namespace {

__RecvMonitorData card(int32_t board, int32_t type, int32_t interface, int32_t receiver, int32_t model = 0)
{
    __RecvMonitorData record;
    // 99 and 98 fill the two fields that the queries here do not select by. They differ from every
    // real value used, so a mix-up of fields would show.
    record.portMark = {board, type, 99, interface, 98};
    // The receiver index sits at byte 12 of the card bytes and the model at byte 16, both in the
    // machine's byte order. memcpy writes them without any demand on alignment.
    std::memcpy(record.cardInfo.bytes.data() + 12, &receiver, sizeof(receiver));
    std::memcpy(record.cardInfo.bytes.data() + 16, &model, sizeof(model));
    return record;
}

// (board, interface, receiver) of each record, in order.
std::vector<std::tuple<int, int, int>> keys(const std::vector<__RecvMonitorData>& records)
{
    // The board type is left out because every stored record has type 5. Comparing lists rather
    // than sets also pins the order.
    std::vector<std::tuple<int, int, int>> out;
    for (const auto& r : records) {
        out.emplace_back(r.boardId(), r.interfaceId(), r.receiverIndex());
    }
    return out;
}

class MonitorStorageTest : public ::testing::Test {
protected:
    std::unique_ptr<MonitorManager, void (*)(MonitorManager*)> monitor{createMonitorManager(), deleteMonitorManager};
    MonitorDataStorageManager& storage() { return *monitor->getMonitorDataStorageManager(); }
    RecvDataStorage& recv() { return *storage().getRecvStorageObj(); }

    // Two boards of type 5; board 1 has interfaces 0 and 1.
    void storeSnapshot()
    {
        // Only the three receivers of board 1, interface 0 get a model, 70 plus their index. The
        // other two records keep 0.
        monitor->getMonitorDataHandingManager()->traferRecvData(
            {card(1, 5, 0, 0, 70), card(1, 5, 0, 1, 71), card(1, 5, 0, 2, 72), card(1, 5, 1, 0), card(2, 5, 0, 0)});
    }
    std::vector<__RecvMonitorData> infoAll(__RecvQueryInfo query)
    {
        std::vector<__RecvMonitorData> out;
        recv().getRecvInfoAll(query, out);
        return out;
    }
};

}  // namespace

TEST_F(MonitorStorageTest, EmptyBeforeTheFirstCapture)
{
    MonitorModel::__DeviceMonitorData record;
    // Filled in beforehand so that the checks prove overwriting: an empty store must reset the
    // figures and empty the maps, not leave the caller's values alone.
    record.temperature = 5;
    record.diskUsage["/"] = 1;
    storage().getDeviceDataStorageObj()->getStorageData(record);
    EXPECT_EQ(record.temperature, 0);
    EXPECT_EQ(record.cpuUsage, 0.0F);
    EXPECT_TRUE(record.diskUsage.empty());
    EXPECT_TRUE(record.diskCapacity.empty());
    EXPECT_TRUE(infoAll({0, 0, 0, 0, 0, 0}).empty());
    std::vector<MonitorModel::__RecvModel> models;
    recv().getRecvModel({3, 1, 5, 0, 0, 10}, models);
    EXPECT_TRUE(models.empty());
}

TEST_F(MonitorStorageTest, ReceiverQueriesByMode)
{
    storeSnapshot();
    using K = std::tuple<int, int, int>;
    struct Case {
        __RecvQueryInfo query;
        std::vector<K> expected;
    };
    // A query is mode, board, type, interface, first and last receiver. Mode 0 takes everything, 1
    // matches board and type, 2 adds the interface, and 3 adds the receiver range with both ends
    // included, so 1 to 2 gives two records. The 7s and 9s sit in fields the mode must ignore. A
    // reversed range and the unknown mode 5 give nothing.
    const std::vector<Case> cases = {
        {{0, 0, 0, 0, 0, 0}, {K{1, 0, 0}, K{1, 0, 1}, K{1, 0, 2}, K{1, 1, 0}, K{2, 0, 0}}},
        {{1, 1, 5, 7, 7, 7}, {K{1, 0, 0}, K{1, 0, 1}, K{1, 0, 2}, K{1, 1, 0}}},
        {{1, 1, 6, 0, 0, 0}, {}},
        {{2, 1, 5, 0, 9, 9}, {K{1, 0, 0}, K{1, 0, 1}, K{1, 0, 2}}},
        {{3, 1, 5, 0, 1, 2}, {K{1, 0, 1}, K{1, 0, 2}}},
        {{3, 1, 5, 0, 2, 1}, {}},
        {{5, 1, 5, 0, 0, 9}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys(infoAll(c.query)), c.expected) << "mode " << c.query.mode;
    }
}

TEST_F(MonitorStorageTest, ModelQueryIgnoresTheModeAndKeepsSnapshotOrder)
{
    storeSnapshot();
    // The stale entry shows that the query replaces the caller's list instead of appending to it.
    std::vector<MonitorModel::__RecvModel> models{{9, 9, 9, 9, 9}};
    // Mode 5 finds nothing in getRecvInfoAll but does not matter here. Board 1, type 5, interface
    // 0 and the range -100 to 100 select three of the five records.
    recv().getRecvModel({5, 1, 5, 0, -100, 100}, models);
    // Fatal on a wrong size, because the loop below indexes the list.
    ASSERT_EQ(models.size(), 3U);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(models[i].boardId, 1);
        EXPECT_EQ(models[i].boardType, 5);
        EXPECT_EQ(models[i].interfaceId, 0);
        EXPECT_EQ(models[i].receiverIndex, i);
        EXPECT_EQ(models[i].model, 70 + i);
    }
    // A reversed range matches nothing, and the three models from the call before must be gone as
    // well.
    recv().getRecvModel({0, 1, 5, 0, 2, 1}, models);
    EXPECT_TRUE(models.empty());

    // A smaller snapshot replaces the whole one.
    monitor->getMonitorDataHandingManager()->traferRecvData({card(1, 5, 0, 1, 71)});
    recv().getRecvModel({0, 1, 5, 0, 0, 10}, models);
    // Receivers 0 and 2 are still within the range asked for, so a merge with the old snapshot
    // would give three.
    ASSERT_EQ(models.size(), 1U);
    EXPECT_EQ(models[0].receiverIndex, 1);
}

TEST_F(MonitorStorageTest, DeviceInfoRequestGetsTheLatestFigures)
{
    MonitorModel::__DeviceMonitorData record;
    record.temperature = 4567;
    record.memoryUsage = 75;
    record.memoryTotal = 2000000;
    record.memoryAvailable = 500000;
    record.cpuUsage = 12.5F;
    record.diskCapacity = {{"/", 1}, {"/data", 2}};
    monitor->getMonitorDataHandingManager()->traferDeviceMonitorData(record);

    MonitorMessage::tagMonitorDeviceInfo info;
    // The message is both question and answer: the subscriber fills in the caller's object. The
    // publish has to be synchronous, or the figures would be read before they were written.
    SelfMessager::publish_sync(MonitorMessage::getMonitorMap().at(MonitorMessage::MonitorOP_InfoDevice), info);
    EXPECT_EQ(info.temperature, 4567);
    // 75 and 12.5 have exact binary forms, so comparing the floats for equality is sound.
    EXPECT_EQ(info.memoryUsage, 75.0F);
    EXPECT_EQ(info.memoryTotal, 2000000);
    EXPECT_EQ(info.memoryAvailable, 500000);
    EXPECT_EQ(info.cpuUsage, 12.5F);

    MonitorModel::__DeviceMonitorData copy;
    // The disk figures are read from the store itself, since the reply checked above is compared
    // only for temperature, memory and CPU.
    storage().getDeviceDataStorageObj()->getStorageData(copy);
    EXPECT_EQ(copy.diskCapacity, record.diskCapacity);
}
