#pragma once

// The command line of the service: the UDP host port (positional) and -v/--version.
class CConsoleParam {
public:
    // True when the command line had an error; the port then stays 9099.
    bool process(int argc, char** argv);
    int getPort() const { return m_port; }

private:
    int m_port = 9099;
};
