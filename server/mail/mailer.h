#pragma once

#include "wire/config.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace nolt {

struct Mail
{
    std::string from;
    std::string to;
    std::string subject;
    std::string body; // lines separated by LF
};

class Mailer
{
public:
    virtual ~Mailer() = default;
    virtual bool send(const Mail& mail) = 0;
};

// Appends each mail to an mbox file: nothing leaves the machine until the operator
// sets up a relay, and every mail can still be read.
class OutboxMailer final : public Mailer
{
public:
    explicit OutboxMailer(std::string path);
    bool send(const Mail& mail) override;

private:
    std::string m_path;
    std::mutex m_mutex;
};

class SmtpMailer final : public Mailer
{
public:
    explicit SmtpMailer(const ServerConfig& config);
    bool send(const Mail& mail) override;

private:
    std::string m_url;
    std::string m_user;
    std::string m_password;
    std::string m_sender;
    std::string m_caFile;
};

std::unique_ptr<Mailer> makeMailer(const ServerConfig& config);

// RFC 5322 message text, CRLF line ends: Date, From, To, Subject, Message-ID and MIME headers,
// folded; display names and subjects that are not ASCII as RFC 2047 encoded words of at
// most 75 characters; the UTF-8 body quoted-printable, lines of at most 76 characters.
// 7-bit throughout, so every relay takes it as it is.
std::string formatMessage(const Mail& mail, const std::string& date);

// The "From " line that starts a message in an mbox file.
std::string mboxSeparator(const Mail& mail, std::time_t when);

// A header value may not carry a line break, or a mail could add its own headers.
bool validMailHeaderValue(const std::string& value);

} // namespace nolt
