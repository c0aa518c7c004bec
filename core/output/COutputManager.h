#pragma once

// Owns the output threads and routes every output frame to the thread of its channel.
class COutputManager {
public:
    COutputManager();
    virtual ~COutputManager();
};
