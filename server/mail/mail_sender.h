#pragma once

#include "mail/mailer.h"
#include "storage/database.h"
#include "wire/config.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace nolt {

// Relays the mail queue (mail/mail_queue.h) through the server's mailer: due mails in order, over one
// relay connection while mails follow each other, each outcome recorded as it comes. Times are the
// server's clock (ServerConfig::now), so tests move through the retry waits without waiting.
class MailSender final
{
public:
    MailSender(Database& db, Mailer& mailer, const ServerConfig& config);
    ~MailSender();
    MailSender(const MailSender&) = delete;
    MailSender& operator=(const MailSender&) = delete;

    // Relays in the background from now on: after each wake(), and whenever a mail falls due.
    void start();
    // A mail was queued and committed.
    void wake();
    // Relays every mail due now and answers how many went. One pass at a time; the background
    // thread runs them, and tests call it to drive the queue one step at a time.
    int pass();
    // Whether sendMail queues (a relay) rather than delivering while the request waits (the outbox).
    bool queues() const { return m_mailer.relays(); }

private:
    void run();
    bool stopping();

    Database& m_db;
    Mailer& m_mailer;
    const ServerConfig& m_config;
    std::mutex m_passMutex;
    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    bool m_woken = false;
    bool m_stopping = false;
    std::int64_t m_pruned = 0; // guarded by m_passMutex
    std::thread m_thread;
};

} // namespace nolt
