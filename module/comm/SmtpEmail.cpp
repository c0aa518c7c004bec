/*
 * Turns an e-mail job into SMTP transfers through libcurl's easy interface. sendEmail first puts
 * the server, login and sender on the shared handle, then runs one blocking transfer per receiver,
 * during which libcurl pulls the message text through payload_source. Options stay on the handle
 * between transfers, so the login is set once per job while the loop replaces the recipient and
 * the upload state.
 */
#include "module/comm/SmtpEmail.h"

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

SmtpEmail::SmtpEmail()
{
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
        spdlog::error("curl_global_init failed.");
    }
    m_curl = curl_easy_init();
    // The global setup is undone at once here; the null m_curl then makes the destructor skip both
    // cleanups and initEmailConnect return false.
    if (m_curl == nullptr) {
        curl_global_cleanup();
        spdlog::error("curl_easy_init failed.");
    }
}

SmtpEmail::~SmtpEmail()
{
    if (m_curl != nullptr) {
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
        curl_global_cleanup();
    }
}

std::string SmtpEmail::emailUrl(const __KvoEmailInfo& info)
{
    // sendPort counts only with SSL: a sendPort of 465 gives ":465" when isSsl is set and ":25"
    // when it is not.
    if (info.isSsl) {
        return "smtps://" + info.smtpServer + ":" + std::to_string(info.sendPort);
    }
    return "smtp://" + info.smtpServer + ":" + std::to_string(25);
}

std::string SmtpEmail::messageText(const __KvoEmailInfo& info, const std::string& address, const std::string& name)
{
    // The empty line after Subject ends the headers; without it the content would be read as
    // header lines.
    return "From: " + info.userName + " " + info.senderAddress + "\r\n" + "To: " + name + " " + address + "\r\n" +
           "Subject: " + info.subject + "\r\n" + "\r\n" + info.content + "\r\n";
}

std::size_t SmtpEmail::payload_source(char* buffer, std::size_t size, std::size_t count, void* context)
{
    if (size == 0 || count == 0 || context == nullptr) {
        return 0;
    }
    auto* upload = static_cast<UploadContext*>(context);
    const std::size_t left = upload->text.size() - upload->position;
    // A 100-byte text asked for with size 1 and count 64 yields 64, then 36, then 0, which ends
    // the upload.
    const std::size_t taken = std::min(size * count, left);
    std::memcpy(buffer, upload->text.data() + upload->position, taken);
    upload->position += taken;
    return taken;
}

bool SmtpEmail::sendEmail(const __KvoEmailInfo& info)
{
    if (!initEmailConnect(info)) {
        spdlog::error("initEmailConnect failed!");
        return false;
    }
    if (!sendEmailMessage(info)) {
        spdlog::error("sendEmail failed!");
        return false;
    }
    return true;
}

bool SmtpEmail::initEmailConnect(const __KvoEmailInfo& info)
{
    CURL* curl = static_cast<CURL*>(m_curl);
    if (curl == nullptr) {
        return false;
    }
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    // libcurl copies string options, so the temporary URL may end with this statement.
    curl_easy_setopt(curl, CURLOPT_URL, emailUrl(info).c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, info.userName.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, info.password.c_str());
    curl_easy_setopt(curl, CURLOPT_SASL_AUTHZID, "zarnu");
    curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, info.senderAddress.c_str());
    return true;
}

bool SmtpEmail::sendEmailMessage(const __KvoEmailInfo& info)
{
    CURL* curl = static_cast<CURL*>(m_curl);
    if (curl == nullptr) {
        return false;
    }
    for (const auto& [address, name] : info.receivers) {
        // libcurl keeps only a pointer to this list, so it must outlive the transfer and is freed
        // here afterwards.
        curl_slist* recipients = curl_slist_append(nullptr, address.c_str());
        UploadContext upload{messageText(info, address, name), 0};
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &SmtpEmail::payload_source);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        const CURLcode result = curl_easy_perform(curl);
        // The handle must not keep pointers to what goes out of scope here.
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
        curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
        curl_slist_free_all(recipients);
        if (result != CURLE_OK) {
            spdlog::error("sendEmailMessage {} failed: {}", upload.text, curl_easy_strerror(result));
            // Receivers earlier in the loop have their message already, so running the job again
            // sends it to them twice.
            return false;
        }
        spdlog::info("sendEmailMessage to:{} success: {}", address, curl_easy_strerror(result));
    }
    return true;
}
