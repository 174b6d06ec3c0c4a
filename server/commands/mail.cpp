#include "commands/handlers.h"
#include "commands/lookups.h"
#include "wire/document.h"
#include "wire/text.h"

#include <mutex>

namespace nolt::handlers {
namespace {

std::optional<std::int64_t> templateIdByName(Context& context, std::string_view name)
{
    auto st = context.db.statement("SELECT id FROM templates WHERE account_id = ?1 AND name = ?2");
    return st.bindAll(context.accountId, name).firstInteger();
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

Reply sendMail(Context& context)
{
    const std::string* from = context.param("mailFrom");
    const std::string* to = context.param("mailTo");
    const std::string* subject = context.param("mailSubject");
    const std::string* message = context.param("mailMessage");
    // Addresses stay within what a header line may hold.
    if (!from || !to || !subject || !message || from->empty() || to->empty() || from->size() > 320 ||
        to->size() > 320 || !validMailHeaderValue(*from) || !validMailHeaderValue(*to) ||
        !validMailHeaderValue(*subject))
        return no();
    {
        // The server sends only to the author's own users: the recipient must be the
        // stored address of the user named by the request, so the command cannot be
        // used to mail strangers.
        std::lock_guard lock(context.db.mutex());
        auto ref = clientByIds(context);
        if (!ref)
            return no();
        auto st = context.db.statement("SELECT email FROM clients WHERE account_id = ?1 AND id = ?2");
        st.bindAll(context.accountId, ref->clientId);
        if (!st.step() || st.text(0) != *to)
            return no();
    }
    std::string body = replaceAll(*message, "<br />", "\n");
    body = replaceAll(body, "\r\n", "\n");
    body = replaceAll(body, "\r", "\n");
    // The lock is released: a slow relay must not hold up other requests.
    return context.service.mailer().send(Mail{*from, *to, *subject, body}) ? yes() : no();
}

} // namespace nolt::handlers
