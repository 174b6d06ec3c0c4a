#include "mail/mail_sender.h"

#include "mail/mail_queue.h"
#include "wire/log.h"

#include <algorithm>
#include <chrono>

namespace nolt {
namespace {

// Mails claimed at once: few enough that a sender that stops leaves few waiting for the claim to
// lapse, many enough that claiming costs little beside relaying.
constexpr int kClaimAtOnce = 20;
// The thread looks at the queue at least this often: another server's lapsed claims, a clock set by hand.
constexpr std::int64_t kLongestWait = 60;

} // namespace

MailSender::MailSender(Database& db, Mailer& mailer, const ServerConfig& config)
    : m_db(db), m_mailer(mailer), m_config(config)
{
}

MailSender::~MailSender()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wakeUp.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void MailSender::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
}

void MailSender::wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wakeUp.notify_all();
}

bool MailSender::stopping()
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

void MailSender::run()
{
    for (;;) {
        try {
            pass();
        } catch (const std::exception& error) {
            log::error(std::string("mail queue: ") + error.what());
        }
        std::int64_t wait = kLongestWait;
        try {
            std::lock_guard dbLock(m_db.mutex());
            if (auto due = mail_queue::nextDue(m_db))
                wait = std::clamp<std::int64_t>(*due - m_config.now(), 1, kLongestWait);
        } catch (const std::exception& error) {
            log::error(std::string("mail queue: ") + error.what());
        }
        std::unique_lock lock(m_mutex);
        m_wakeUp.wait_for(lock, std::chrono::seconds(wait), [this] { return m_woken || m_stopping; });
        if (m_stopping)
            return;
        m_woken = false;
    }
}

int MailSender::pass()
{
    std::lock_guard passLock(m_passMutex);
    int sent = 0;
    bool goOn = true;
    while (goOn) {
        const std::string claim = randomHex128();
        std::vector<mail_queue::Queued> mails;
        {
            std::lock_guard lock(m_db.mutex());
            mails = mail_queue::claim(m_db, claim, m_config.now(), kClaimAtOnce);
        }
        if (mails.empty())
            break;
        for (const mail_queue::Queued& queued : mails) {
            if (stopping()) {
                std::lock_guard lock(m_db.mutex());
                mail_queue::release(m_db, claim);
                goOn = false;
                break;
            }
            // The database is free while the relay works: requests go on meanwhile.
            Delivery delivery = m_mailer.deliver(queued.mail);
            std::lock_guard lock(m_db.mutex());
            if (delivery.sent) {
                mail_queue::markSent(m_db, queued.id, claim, m_config.now());
                ++sent;
            } else if (delivery.relayReached) {
                mail_queue::markFailed(m_db, queued.id, claim, m_config.now(), delivery.error);
            } else {
                mail_queue::markAllDueFailed(m_db, claim, m_config.now(), delivery.error);
                goOn = false;
                break;
            }
        }
    }
    m_mailer.idle();
    // Old mails go once an hour, not after every pass.
    if (const std::int64_t now = m_config.now(); now - m_pruned >= 3600) {
        std::lock_guard lock(m_db.mutex());
        mail_queue::prune(m_db, now);
        m_pruned = now;
    }
    return sent;
}

} // namespace nolt
