#pragma once

// What the device model does when the FPGA answer parser's board time-out fires (the raw link
// has been silent): the back board and the cards behind it are taken as gone, and the hosts are
// told. The composition root hands it to the parser at start-up.
class CBoardTimeOut {
public:
    // Nothing happens while no back board is in service.
    static void onBoardTimeOut();
};
