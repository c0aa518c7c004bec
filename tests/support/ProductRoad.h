#pragma once

// A whole-program test of one product: the strapping pins that select it (a fake GPIO driver), its
// demo chassis played by the simulator on the FPGA link, and the service, started until its
// parameters are ready.
#include "sim/CChassisSimulator.h"
#include "support/DemoChassis.h"
#include "support/FakeGpio.h"
#include "support/ScopedEnv.h"
#include "support/ServiceProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class ProductRoad : public ::testing::Test {
protected:
    ProductRoad(int deviceId, uint8_t hardwareId) : m_sim{demoChassis(deviceId)}, m_hardwareId(hardwareId) {}

    void SetUp() override
    {
        m_gpio = std::make_unique<FakeGpio>(FakeGpio::strappingPins(m_hardwareId));
        ASSERT_TRUE(m_sim.valid());
        m_link = std::make_unique<ScopedEnv>("VORA_FPGA_LINK", "udp:127.0.0.1:" + std::to_string(m_sim.port()));
    }

    // The service's host port once its parameters are ready; 0 when it did not get there.
    uint16_t startService() { return m_service.startUntilReady(std::chrono::seconds(60)); }

    CChassisSimulator m_sim;
    uint8_t m_hardwareId;
    std::unique_ptr<FakeGpio> m_gpio;
    std::unique_ptr<ScopedEnv> m_link;
    ServiceProcess m_service;
};
