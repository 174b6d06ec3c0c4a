#include "commands/handlers.h"
#include "wire/log.h"

#include <mutex>
#include <string>
#include <vector>

namespace nolt::handlers {
namespace {

// What a batch may carry: the records of a restore, the users' data and the mails of a send run.
bool allowedInBatch(Handler handler)
{
    for (Handler allowed :
         {restoreTemplate, restoreProgram, restoreClient, restoreKey, restoreIP, getClientData, sendMail})
        if (handler == allowed)
            return true;
    return false;
}

struct Item
{
    Params params;
    Handler handler = nullptr; // none: the item answers "no"
    Reply reply;
};

// One item's form string, as its command would read it on its own. Credentials belong to the
// batch alone, and a batch does not nest.
Item readItem(std::string_view form)
{
    Item item;
    auto params = parseQuery(form);
    if (!params || !cleanParams(*params) || params->contains("username") || params->contains("password") ||
        params->contains("batch"))
        return item;
    auto command = findCommand(*params);
    if (!command || !allowedInBatch(command->handler))
        return item;
    item.params = std::move(*params);
    item.handler = command->handler;
    return item;
}

bool answeredYes(const Reply& reply)
{
    return reply.body == "yes" || reply.body.starts_with("yes\n");
}

} // namespace

Reply batch(Context& context)
{
    // Batches come from consoles that learned protocol 2, which sends everything as POST.
    auto count = context.number("items");
    if (!context.info.post || !count || *count < 1 || *count > kBatchItemLimit)
        return no();
    std::vector<Item> items;
    items.reserve(static_cast<std::size_t>(*count));
    for (std::int64_t k = 1; k <= *count; ++k) {
        const std::string* form = context.param("item" + std::to_string(k));
        if (!form)
            return no();
        items.push_back(readItem(*form));
    }

    auto contextFor = [&context](Item& item) {
        return Context{item.params, context.info,      context.service,
                       context.db,  context.accountId, context.username};
    };
    std::vector<Item*> mails;
    {
        // One transaction, so one sync to disk for the whole batch; each item in its own savepoint,
        // so one that fails takes back only its own changes.
        std::lock_guard lock(context.db.mutex());
        Database::Transaction transaction(context.db);
        context.db.lockAccount(context.accountId); // several servers may share the database
        for (Item& item : items) {
            if (!item.handler) {
                item.reply = no();
                continue;
            }
            // A mail changes no records; it goes out once the lock is released, so that a slow relay
            // holds up no other request (its own check takes the lock again).
            if (item.handler == sendMail) {
                mails.push_back(&item);
                continue;
            }
            context.db.exec("SAVEPOINT item");
            try {
                Context inner = contextFor(item);
                item.reply = item.handler(inner);
                if (!answeredYes(item.reply))
                    context.db.exec("ROLLBACK TO item");
            } catch (const std::exception& error) {
                context.db.exec("ROLLBACK TO item");
                log::error(std::string("batch item failed: ") + error.what());
                item.reply = no();
            }
            context.db.exec("RELEASE item");
        }
        transaction.commit();
    }
    for (Item* item : mails) {
        Context inner = contextFor(*item);
        item->reply = sendMail(inner);
    }

    std::size_t size = 4;
    for (const Item& item : items)
        size += item.reply.body.size() + 12;
    Reply answer{"yes\n"};
    answer.body.reserve(size);
    std::size_t refused = 0;
    for (const Item& item : items) {
        answer.body += std::to_string(item.reply.body.size());
        answer.body += '\n';
        answer.body += item.reply.body;
        answer.body += '\n';
        if (!answeredYes(item.reply))
            ++refused;
    }
    answer.note = std::to_string(items.size()) + " items, " + std::to_string(refused) + " not yes";
    return answer;
}

} // namespace nolt::handlers
