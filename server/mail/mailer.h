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
    std::string body;         // lines separated by LF
    std::string replyTo = {}; // empty: no Reply-To header
};

// "Name <addr>", "\"Name\" <addr>" or a bare address.
struct MailAddress
{
    std::string name; // display name, may be empty
    std::string addr;
};
MailAddress splitAddress(std::string_view text);

// What became of one mail handed to a relay.
struct Delivery
{
    bool sent = false;
    // false: the relay as a whole could not be reached (no connection, refused login, TLS): every
    // mail after this one would fail the same way. true with !sent: the relay refused this mail.
    bool relayReached = true;
    std::string error; // why not, for the author's queue list and the log; never a secret
};

class Mailer
{
public:
    virtual ~Mailer() = default;
    virtual bool send(const Mail& mail) = 0;
    virtual Delivery deliver(const Mail& mail)
    {
        const bool sent = send(mail);
        return Delivery{sent, true, sent ? std::string() : std::string("not taken")};
    }
    // A relay elsewhere, slow or away at times: the server queues mails for it and answers at once.
    // An outbox takes each mail while the request waits.
    virtual bool relays() const { return false; }
    // The queue is empty for now: a kept relay connection may go.
    virtual void idle() {}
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

// One relay connection (one libcurl handle) serves the queue's consecutive mails until it is empty; a
// request's own mail goes on a connection of its own.
class SmtpMailer final : public Mailer
{
public:
    explicit SmtpMailer(const ServerConfig& config);
    ~SmtpMailer() override;
    bool send(const Mail& mail) override;
    Delivery deliver(const Mail& mail) override;
    bool relays() const override { return true; }
    void idle() override;

private:
    Delivery deliverOn(void* curl, const Mail& mail);

    std::mutex m_mutex;
    void* m_curl = nullptr; // CURL*, kept between mails so that its connection is reused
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

// 128 random bits as 32 hex digits: a message's identifier, a sender's claim on queued mails.
std::string randomHex128();

// A header value may not carry a line break, or a mail could add its own headers.
bool validMailHeaderValue(const std::string& value);

} // namespace nolt
