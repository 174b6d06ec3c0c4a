#include "commands/handlers.h"
#include "commands/lookups.h"
#include "mail/mail_queue.h"
#include "wire/document.h"
#include "wire/text.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace nolt::handlers {
namespace {

std::optional<std::int64_t> templateIdByName(Context& context, std::string_view name)
{
    auto st = context.db.statement("SELECT id FROM templates WHERE account_id = ?1 AND name = ?2");
    return st.bindAll(context.accountId, name).firstInteger();
}

bool sameAddress(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The mail's From (and Reply-To) under the operator's policy; false when the sender named is not
// the author's to use. An empty sender means the account's own address.
bool applySenderPolicy(const Context& context, const std::string& given, Mail& mail)
{
    const ServerConfig& config = context.service.config();
    if (config.mailFromPolicy == MailFromPolicy::Any) {
        mail.from = given;
        return !given.empty();
    }
    MailAddress named = splitAddress(given);
    if (named.addr.empty() || sameAddress(named.addr, context.username)) {
        mail.from = named.name.empty() ? context.username : named.name + " <" + context.username + ">";
        return true;
    }
    if (config.mailFromPolicy == MailFromPolicy::Account)
        return false;
    // Replies still reach the address the author named; the mail itself comes from the server, so
    // no receiving system takes it for the named domain's own.
    mail.replyTo = named.addr;
    mail.from = named.name.empty() ? systemSender(config) : named.name + " <" + systemSender(config) + ">";
    return true;
}

enum class Quota
{
    Open,
    Unconfirmed,
    Used
};

// Counts the mail against the account's hourly and daily quotas, in the database, so that every
// instance on it counts the same mails. Within the mail's own transaction, the account locked.
Quota takeMailQuota(Context& context)
{
    const ServerConfig& config = context.service.config();
    auto account = context.db.statement("SELECT confirmed, created FROM accounts WHERE id = ?1");
    account.bind(1, context.accountId);
    if (!account.step() || account.integer(0) == 0)
        return Quota::Unconfirmed;
    const std::int64_t now = config.now();
    const bool young = now - account.integer(1) < 24 * 3600;
    const int perHour = young ? config.newAccountMailsPerHour : config.mailsPerHour;
    const int perDay = young ? config.newAccountMailsPerDay : config.mailsPerDay;
    if (perHour > 0 || perDay > 0) {
        auto forget = context.db.statement("DELETE FROM mails_sent WHERE account_id = ?1 AND sent <= ?2");
        forget.bindAll(context.accountId, now - 24 * 3600).execute();
        auto count = context.db.statement(
            "SELECT COUNT(*), COALESCE(SUM(CASE WHEN sent > ?2 THEN 1 ELSE 0 END), 0) FROM mails_sent "
            "WHERE account_id = ?1");
        count.bindAll(context.accountId, now - 3600);
        count.step();
        if ((perDay > 0 && count.integer(0) >= perDay) || (perHour > 0 && count.integer(1) >= perHour))
            return Quota::Used;
        auto add = context.db.statement("INSERT INTO mails_sent (account_id, sent) VALUES (?1, ?2)");
        add.bindAll(context.accountId, now).execute();
    }
    return Quota::Open;
}

} // namespace

Reply getTemplates(Context& context)
{
    DocumentWriter doc("yes");
    doc.group("TEMPLATES");
    auto st = context.db.statement("SELECT id, name FROM templates WHERE account_id = ?1 ORDER BY id");
    st.bind(1, context.accountId);
    while (st.step())
        doc.value("templateID", st.integer(0)).value("name", st.text(1));
    return Reply{doc.take()};
}

Reply getTemplateData(Context& context)
{
    auto id = context.number("templateID");
    if (!id)
        return no();
    auto st = context.db.statement("SELECT body FROM templates WHERE account_id = ?1 AND id = ?2");
    st.bindAll(context.accountId, *id);
    if (!st.step())
        return no();
    // An empty template answers an empty body: the console then offers its own hint text.
    return Reply{st.text(0)};
}

Reply saveTemplate(Context& context)
{
    const std::string* text = context.param("newTemplate");
    auto id = context.number("templateID");
    if (!text || !id)
        return no();
    auto st = context.db.statement("UPDATE templates SET body = ?3 WHERE account_id = ?1 AND id = ?2");
    st.bindAll(context.accountId, *id, normaliseLineBreaks(*text));
    st.execute();
    return context.db.changes() == 1 ? yes() : no();
}

Reply addTemplate(Context& context)
{
    const std::string* name = context.param("newTemplateName");
    if (!name || !validName(*name))
        return no();
    if (templateIdByName(context, *name))
        return exists();
    auto st = context.db.statement("INSERT INTO templates (account_id, id, name) VALUES (?1, ?2, ?3)");
    st.bindAll(context.accountId, context.db.nextId("templates", context.accountId), *name);
    return st.execute() ? yes() : exists();
}

Reply renameTemplate(Context& context)
{
    auto id = context.number("templateID");
    const std::string* name = context.param("newTemplateName");
    if (!id || !name || !validName(*name))
        return no();
    auto holder = templateIdByName(context, *name);
    if (holder && *holder != *id)
        return exists();
    auto st = context.db.statement("UPDATE templates SET name = ?3 WHERE account_id = ?1 AND id = ?2");
    st.bindAll(context.accountId, *id, *name);
    st.execute();
    return context.db.changes() == 1 ? yes() : no();
}

Reply deleteTemplate(Context& context)
{
    auto id = context.number("templateID");
    if (!id)
        return no();
    auto st = context.db.statement("DELETE FROM templates WHERE account_id = ?1 AND id = ?2");
    st.bindAll(context.accountId, *id);
    st.execute();
    return context.db.changes() == 1 ? yes() : no();
}

// Runs with the database lock held, in the transaction that keeps its answer: the mail, its quota count
// and the answer to its request identifier commit together, so a mail asked for again is never queued
// twice. Its answers are those that longestSendMailAnswer weighs.
Reply sendMail(Context& context)
{
    const std::string* from = context.param("mailFrom");
    const std::string* to = context.param("mailTo");
    const std::string* subject = context.param("mailSubject");
    const std::string* message = context.param("mailMessage");
    // Addresses stay within what a header line may hold.
    if (!from || !to || !subject || !message || to->empty() || from->size() > 320 || to->size() > 320 ||
        !validMailHeaderValue(*from) || !validMailHeaderValue(*to) || !validMailHeaderValue(*subject))
        return no();
    // The server sends only to the author's own users: the recipient must be the stored address of the
    // user named by the request, so the command cannot be used to mail strangers.
    auto ref = clientByIds(context);
    if (!ref)
        return no();
    auto st = context.db.statement("SELECT email FROM clients WHERE account_id = ?1 AND id = ?2");
    st.bindAll(context.accountId, ref->clientId);
    if (!st.step() || st.text(0) != *to)
        return no();
    Mail mail{{}, *to, *subject, {}};
    if (!applySenderPolicy(context, *from, mail))
        return from->empty() ? no() : refusal(context.info, "sender");
    switch (takeMailQuota(context)) {
    case Quota::Open:
        break;
    case Quota::Unconfirmed:
        return refusal(context.info, "unconfirmed");
    case Quota::Used:
        return refusal(context.info, "quota", "mail");
    }
    mail.body = replaceAll(*message, "<br />", "\n");
    mail.body = replaceAll(mail.body, "\r\n", "\n");
    mail.body = replaceAll(mail.body, "\r", "\n");
    const std::int64_t now = context.service.config().now();
    if (context.service.mailSender().queues()) {
        // The sender relays it once this transaction has committed.
        mail_queue::add(context.db, context.accountId, mail, now, false);
        context.mailQueued = true;
        return yes();
    }
    // The outbox takes it while the request waits; it is listed with the account's queue as sent.
    if (!context.service.mailer().send(mail))
        return no();
    mail_queue::add(context.db, context.accountId, mail, now, true);
    return yes();
}

std::size_t longestSendMailAnswer(const RequestInfo& info)
{
    std::size_t longest = 0;
    for (const Reply& answer :
         {yes(), no(), refusal(info, "sender"), refusal(info, "unconfirmed"), refusal(info, "quota", "mail")})
        longest = std::max(longest, answer.body.size());
    return longest;
}

Reply getMailQueue(Context& context)
{
    auto days = context.number("days");
    if (!context.info.post || !days || *days < 1 || *days > mail_queue::kKeptSeconds / 86400)
        return no();
    DocumentWriter doc("yes");
    doc.group("MAILQUEUE");
    const std::int64_t since = context.service.config().now() - *days * 86400;
    for (const mail_queue::Listed& mail : mail_queue::list(context.db, context.accountId, since))
        doc.value("recipient", mail.recipient)
            .value("subject", mail.subject)
            .value("state", mail.state)
            .value("tries", mail.tries)
            .value("lastError", mail.lastError)
            .value("queued", mail.queued);
    return Reply{doc.take()};
}

} // namespace nolt::handlers
