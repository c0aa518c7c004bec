#pragma once

#include "module/comm/ICommManager.h"

#include <cstddef>
#include <string>

// Sends one e-mail job over SMTP: one message per receiver, in ascending
// address order, with a LOGIN by user name and password. One transfer handle
// is reused for every job; jobs must not overlap.
class SmtpEmail {
public:
    SmtpEmail();
    ~SmtpEmail();
    SmtpEmail(const SmtpEmail&) = delete;
    SmtpEmail& operator=(const SmtpEmail&) = delete;

    // True when every message was sent; the first refused message ends the job.
    bool sendEmail(const __KvoEmailInfo& info);
    bool initEmailConnect(const __KvoEmailInfo& info);
    bool sendEmailMessage(const __KvoEmailInfo& info);

    // "smtps://server:sendPort" with SSL, else "smtp://server:25".
    static std::string emailUrl(const __KvoEmailInfo& info);
    // The whole text of the message to one receiver.
    static std::string messageText(const __KvoEmailInfo& info, const std::string& address, const std::string& name);

    // The message of one receiver and how much of it the library has taken.
    struct UploadContext {
        std::string text;
        std::size_t position = 0;
    };

    // The library's read callback: the next piece of the message, 0 once it is complete.
    static std::size_t payload_source(char* buffer, std::size_t size, std::size_t count, void* context);

private:
    void* m_curl = nullptr;
};
