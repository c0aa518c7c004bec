#pragma once

// Pushes written bytes to storage. Every save of the program flushes through here, so that a
// process that needs the files' contents but never their survival of a power cut can turn the
// flushes off for the whole process: a fuzz target saves the parameters thousands of times a
// minute, and a flush costs milliseconds. Nothing in the service turns them off.
class CStorageSync {
public:
    // fsync of one open file or folder; true when flushed (or when flushes are off).
    static bool file(int fd);
    // syncfs of the file system that holds the open file `fd`.
    static void fileSystemOf(int fd);
    // sync of every file system.
    static void all();

    // For fuzz targets only: false skips every flush above, reporting success.
    static void setEnabled(bool enabled);
    static bool enabled();
};
