#include "commands/handlers.h"
#include "service/request_answers.h"
#include "wire/log.h"

#include <chrono>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace nolt::handlers {
namespace {

struct Item
{
    Params params;
    Handler handler = nullptr; // none: the item answers "no"
    bool writes = false;
    // A mail that the outbox takes while the batch runs: once written it cannot be taken back, so it runs
    // only where nothing after it can take back its savepoint or its slice.
    bool toOutbox = false;
    Reply reply;
};

// One item's form string, as its command would read it on its own. Credentials belong to the
// batch alone, and a batch does not nest.
Item readItem(std::string_view form, bool mailToOutbox)
{
    Item item;
    if (countParams(form) > kParamLimit)
        return item;
    auto params = parseQuery(form);
    // An identifier that no console makes is refused, as it is for a command alone.
    if (!params || !cleanParams(*params) || params->contains("username") || params->contains("password") ||
        params->contains("batch") || !requestIdOf(*params))
        return item;
    // What a batch may carry: the records of a restore, the users' data and the mails of a send run, and
    // the users, keys and notes of an import.
    const CommandRule* command = findCommand(*params);
    if (!command || !command->batchable)
        return item;
    item.params = std::move(*params);
    item.handler = command->handler;
    item.writes = command->access == Access::Records;
    item.toOutbox = mailToOutbox && command->handler == &sendMail;
    return item;
}

bool answeredYes(const Reply& reply)
{
    return reply.body == "yes" || reply.body.starts_with("yes\n");
}

// Bytes an item's answer of so many bytes takes in the batch's: its length's digits, two LFs and the answer.
std::size_t framedSize(std::size_t bytes)
{
    return std::to_string(bytes).size() + 2 + bytes;
}
std::size_t framedSize(const Reply& reply)
{
    return framedSize(reply.body.size());
}

// The database goes back to other requests after so many items or so much time, whichever
// comes first, so that no account waits for the whole of another's batch.
constexpr std::size_t kSliceItems = 200;
constexpr auto kSliceTime = std::chrono::milliseconds(20);
constexpr std::string_view kCut = "cut\n";

// One item, in its savepoint; true when it queued a mail. A write that carries its own request identifier is
// run once: asked again in any batch (its answer lost, the batch sent anew), it gets the answer it had, kept
// in the same transaction as its changes. One refused ran, and keeps its answer too.
bool runItem(Item& item, Context& batchContext, bool& answersDropped)
{
    Context inner{item.params,     batchContext.info,      batchContext.service,
                  batchContext.db, batchContext.accountId, batchContext.username};
    const std::string* id = inner.param("requestID");
    const bool kept = id && item.writes;
    std::string fingerprint;
    if (kept) {
        fingerprint = request_answers::fingerprintOf(item.params);
        if (auto answer =
                request_answers::stored(batchContext.db, batchContext.accountId, *id, fingerprint)) {
            item.reply = std::move(*answer);
            return false;
        }
    }
    item.reply = item.handler(inner);
    if (!answeredYes(item.reply))
        batchContext.db.exec("ROLLBACK TO item");
    if (kept) {
        // Old kept answers go once per batch, not once per item.
        request_answers::store(batchContext.db, batchContext.accountId, *id, fingerprint, item.reply,
                               !answersDropped);
        answersDropped = true;
    }
    return inner.mailQueued;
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
    const bool mailToOutbox = !context.service.mailSender().queues();
    for (std::int64_t k = 1; k <= *count; ++k) {
        const std::string* form = context.param("item" + std::to_string(k));
        if (!form)
            return no();
        items.push_back(readItem(*form, mailToOutbox));
    }

    // The answer stops before the item that would take it past the limit; that item's changes
    // are taken back and the items after it do not run.
    const std::size_t answerLimit = context.service.config().answerLimit;
    std::size_t answerSize = 4 + kCut.size();
    const std::size_t mailRoom = framedSize(longestSendMailAnswer(context.info));
    std::size_t ran = 0;
    bool cut = false;
    bool answersDropped = false;
    StorageQuota& storage = context.service.storage();
    for (bool first = true; ran < items.size() && !cut; first = false) {
        if (!first)
            context.db.mutex().letWaitersIn();
        // Each slice is a transaction of its own; each item in its own savepoint, so one that fails
        // takes back only its own changes.
        std::lock_guard lock(context.db.mutex());
        Database::Transaction transaction(context.db);
        context.db.lockAccount(context.accountId); // several servers may share the database
        // The whole batch's size stands in for each slice's: a slice can take no more than that.
        auto before = storage.before(context.db, context.accountId, paramBytes(context.params));
        const std::size_t sliceFirst = ran;
        bool mailQueued = false;
        bool overQuota = false;
        bool mailWritten = false;
        const auto sliceStart = std::chrono::steady_clock::now();
        for (std::size_t inSlice = 0; ran < items.size() && inSlice < kSliceItems; ++inSlice) {
            if (inSlice > 0 && std::chrono::steady_clock::now() - sliceStart >= kSliceTime)
                break;
            Item& item = items[ran];
            if (item.toOutbox) {
                // A mail in the outbox stays there, so nothing may take it back once written: the answer
                // keeps room for its longest reply, and the slice's writes before it meet the storage quota
                // now. After it the slice takes only more such mails, which store nothing the quota counts.
                if (answerSize + mailRoom > answerLimit) {
                    cut = true;
                    break;
                }
                if (before && !storage.allowed(context.db, context.accountId, *before)) {
                    overQuota = true;
                    break;
                }
                before.reset();
                mailWritten = true;
            } else if (mailWritten) {
                break;
            }
            bool queuedMail = false;
            if (!item.handler) {
                item.reply = no();
            } else {
                context.db.exec("SAVEPOINT item");
                try {
                    queuedMail = runItem(item, context, answersDropped);
                } catch (const std::bad_alloc&) {
                    // Every further item would fail the same way: one line, and the batch stops here.
                    log::error("batch stopped for want of memory at item " + std::to_string(ran + 1));
                    item.reply = Reply{};
                    cut = true;
                } catch (const std::exception& error) {
                    context.db.exec("ROLLBACK TO item");
                    log::error(std::string("batch item failed: ") + error.what());
                    item.reply = no();
                }
            }
            const std::size_t framed = framedSize(item.reply);
            cut = cut || answerSize + framed > answerLimit;
            if (item.handler) {
                // An item cut off did not run: its changes go, with the answer kept for its identifier.
                if (cut)
                    context.db.exec("ROLLBACK TO item");
                context.db.exec("RELEASE item");
            }
            if (cut)
                break;
            mailQueued = mailQueued || queuedMail;
            answerSize += framed;
            ++ran;
        }
        // A slice that took the account past its storage quota is taken back whole. When it was the
        // first, nothing of the batch was kept and the batch is refused; otherwise the answer stops
        // where the slice began, as it does at the answer limit.
        if (overQuota || (before && !storage.allowed(context.db, context.accountId, *before))) {
            if (sliceFirst == 0)
                return refusal(context.info, "quota", "storage");
            ran = sliceFirst;
            cut = true;
            break;
        }
        transaction.commit();
        if (mailQueued)
            context.service.mailSender().wake();
    }

    Reply answer{"yes\n"};
    answer.body.reserve(answerSize);
    std::size_t refused = 0;
    for (std::size_t k = 0; k < ran; ++k) {
        const Item& item = items[k];
        answer.body += std::to_string(item.reply.body.size());
        answer.body += '\n';
        answer.body += item.reply.body;
        answer.body += '\n';
        if (!answeredYes(item.reply))
            ++refused;
    }
    answer.note = std::to_string(ran) + " items, " + std::to_string(refused) + " not yes";
    if (cut) {
        answer.body += kCut;
        answer.note += ", cut before item " + std::to_string(ran + 1);
    }
    return answer;
}

} // namespace nolt::handlers
