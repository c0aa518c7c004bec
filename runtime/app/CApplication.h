#pragma once

// The application shell: opens the named log files at start-up.
class CApplication {
public:
    virtual ~CApplication() = default;
    virtual int init(int& argc, char** argv);
    virtual void unInit();
    virtual int run();
};

extern CApplication theApp;
