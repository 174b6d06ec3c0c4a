/*
 * Imports users into a program through ServiceClient, either one request at a time (addOne) or,
 * when the service batches every command involved, in batches across users (addBatched,
 * sendWrites, takeBack). Each user goes through addClient, then getClientData for its identifiers,
 * then the writes built by stepsOf. A user stopped part-way, or one whose addClient answer was
 * lost, is deleted again, and its outcome records how that deletion went. The outcomes vector is
 * indexed like the users, and stopped() (Refused or Cancelled) is the shared mark that tells later
 * stages to skip a user's remaining writes and to take it back.
 */
#include "service/user_import.h"

#include "service/document.h"
#include "service/user_record.h"

#include <algorithm>

namespace nolt {

namespace {

using Result = ImportOutcome::Result;
using TakeBack = ImportOutcome::TakeBack;

// Users whose addClient goes in one step; their writes follow before the next step's users are added.
constexpr int kUsersPerStep = int(ServiceClient::kBatchItems);

// Only the transport's Cancelled failure counts; a refusal from the server is judged elsewhere.
bool cancelled(const Answer& answer)
{
    return answer.failure == TransportFailure::Cancelled;
}

// Stands in for an answer that never came because the run was cancelled, so stop() records the
// user as Cancelled.
Answer cancelledAnswer()
{
    Answer answer;
    answer.failure = TransportFailure::Cancelled;
    return answer;
}

bool isExists(const Answer& answer)
{
    return answer.statusLine() == QLatin1String("exists");
}

struct Ids
{
    qint64 client = -1;
    qint64 program = -1;
};

// The user's identifiers from its getClientData answer; false when the answer holds no record.
bool readIds(const Answer& record, Ids& ids)
{
    if (cancelled(record))
        return false;
    // Only the two numbers: decoding the user's fields and keys would be wasted on them.
    Document document = record.document();
    if (!document.selectGroup(QStringLiteral("CLIENTINFO")))
        return false;
    // A record whose group lacks the numbers still counts as read, with -1 for whichever number is
    // missing.
    ids.client = document.readNumber(QStringLiteral("clientID"), -1);
    ids.program = document.readNumber(QStringLiteral("programID"), -1);
    return true;
}

// One write of a user after its addClient, in the order they go.
struct Step
{
    CommandView command;
    QList<Value> values;
    bool existsIsFine = false; // a key that an earlier, incomplete import of the user added
};

std::vector<Step> stepsOf(const ImportUser& user, const QString& program, const Ids& ids, bool completing)
{
    // Example: a user with a record to save, no notes, and two keys where only the second has
    // notes gives saveClient, addKey, addKey, saveKeyNotes.
    std::vector<Step> steps;
    if (user.saveRecord)
        steps.push_back({cmd::saveClient, saveClientValues(program, ids.client, user.record)});
    if (!user.notes.isEmpty())
        steps.push_back({cmd::saveClientNotes, {user.notes, ids.program, ids.client}});
    for (const ImportUser::Key& key : user.keys) {
        // An "exists" to addKey is accepted only when the user is being completed, since the key
        // may be left over from the earlier import.
        steps.push_back({cmd::addKey, {key.key, program, user.name}, completing});
        if (key.saveSettings)
            steps.push_back({cmd::saveKey,
                             {key.expiration, key.useAmount, key.banned, ids.program, ids.client, key.key}});
        if (!key.notes.isEmpty())
            steps.push_back({cmd::saveKeyNotes, {key.notes, ids.program, ids.client, key.key}});
    }
    return steps;
}

bool stepDone(const Answer& answer, bool existsIsFine)
{
    return answer.isYes() || (existsIsFine && isExists(answer));
}

bool stopped(const ImportOutcome& outcome)
{
    return outcome.result == Result::Refused || outcome.result == Result::Cancelled;
}

void stop(ImportOutcome& outcome, const char* command, const Answer& answer)
{
    // A cancelled answer makes the user Cancelled; any other failing answer makes it Refused.
    outcome.result = cancelled(answer) ? Result::Cancelled : Result::Refused;
    outcome.command = QString::fromLatin1(command);
    outcome.answer = answer;
}

void markAddLost(ImportOutcome& outcome, const Answer& answer)
{
    stop(outcome, cmd::addClient.name, answer);
    outcome.addLost = true;
}

// After a lost addClient, any answer to deleteClient tells that the user is not there now; after a later
// write, only "yes" does. None: it was never sent.
void judgeTakeBack(ImportOutcome& outcome, const Answer* removed)
{
    // A deleteClient that was never sent (null) is Failed. After a lost addClient, any answer that
    // was not itself lost counts as Done.
    const bool done = removed && (outcome.addLost ? !removed->lost() : removed->isYes());
    outcome.takeBack = done ? TakeBack::Done : TakeBack::Failed;
}

} // namespace

UserImport::UserImport(ServiceClient& service, QString program)
    : m_service(service), m_program(std::move(program))
{
}

bool UserImport::batched(const ServiceClient& service)
{
    const CommandView needed[] = {cmd::addClient, cmd::getClientData, cmd::saveClient,   cmd::saveClientNotes,
                                  cmd::addKey,    cmd::saveKey,       cmd::saveKeyNotes, cmd::deleteClient};
    // A single command that does not batch sends the whole import down the per-user path.
    return std::all_of(std::begin(needed), std::end(needed),
                       [&](const CommandView& command) { return service.batches(command); });
}

std::vector<ImportOutcome> UserImport::add(const std::vector<ImportUser>& users, const Progress& progress)
{
    std::vector<ImportOutcome> outcomes(users.size());
    const int total = int(users.size());
    const bool inBatches = batched(m_service);
    // In batches, each loop pass covers kUsersPerStep users; otherwise it covers one user, so
    // progress is reported per user.
    const int step = inBatches ? kUsersPerStep : 1;
    for (int first = 0; first < total; first += step) {
        // Cancel in the progress window stops before the next step; in the wait window it ends the request
        // in flight, and the author meant the run as well.
        if (progress && !progress(first, total))
            return outcomes;
        if (!inBatches) {
            outcomes[std::size_t(first)] = addOne(users[std::size_t(first)]);
            // A Refused user does not end the run; only a cancel does.
            if (outcomes[std::size_t(first)].result == Result::Cancelled)
                return outcomes;
        } else if (!addBatched(users, first, std::min(total, first + step), outcomes)) {
            return outcomes;
        }
    }
    if (progress)
        progress(total, total);
    return outcomes;
}

ImportOutcome UserImport::addOne(const ImportUser& user)
{
    ImportOutcome outcome;
    const auto takeBack = [&] {
        const Answer removed = m_service.send(cmd::deleteClient, {user.name, m_program});
        judgeTakeBack(outcome, &removed);
        return outcome;
    };
    const Answer added = m_service.send(cmd::addClient, {m_program, user.name});
    // The server may have added the user: it is taken back, as a user refused part-way is.
    if (added.lost()) {
        markAddLost(outcome, added);
        // A lost addClient is taken back, because the server may have added the user after all.
        return takeBack();
    }
    const bool exists = isExists(added);
    if (exists && !user.completing) {
        outcome.result = Result::Exists;
        // An existing user that is not being completed is left untouched, so nothing is taken
        // back.
        return outcome;
    }
    if (!exists && !added.isYes()) {
        stop(outcome, cmd::addClient.name, added);
        // A plain refusal to addClient added nothing, so the user is not taken back.
        return outcome;
    }
    const Answer record = m_service.send(cmd::getClientData, {user.name, m_program});
    Ids ids;
    if (!readIds(record, ids)) {
        stop(outcome, cmd::getClientData.name, record);
        return takeBack();
    }
    // The writes stop at the first one that fails, so later writes of that user are never sent.
    for (const Step& step : stepsOf(user, m_program, ids, exists)) {
        const Answer answer = m_service.send(step.command, step.values);
        if (!stepDone(answer, step.existsIsFine)) {
            stop(outcome, step.command.name, answer);
            return takeBack();
        }
    }
    outcome.result = Result::Added;
    return outcome;
}

bool UserImport::addBatched(const std::vector<ImportUser>& users, int first, int end,
                            std::vector<ImportOutcome>& outcomes)
{
    std::vector<int> toTakeBack;
    // The users added (or to be completed) in this step, by whether addClient found them there.
    std::vector<int> adding;
    std::vector<bool> existed;

    QList<QByteArray> forms;
    for (int i = first; i < end; ++i)
        forms.append(m_service.batchItem(cmd::addClient, {m_program, users[std::size_t(i)].name}));
    std::vector<std::optional<Answer>> answers;
    bool goOn = m_service.sendBatches(forms, answers);
    for (int i = first; i < end; ++i) {
        // answers is indexed from the step's first user, so i - first picks this user's answer.
        const std::optional<Answer>& added = answers[std::size_t(i - first)];
        ImportOutcome& outcome = outcomes[std::size_t(i)];
        if (!added)
            continue; // not sent
        if (added->lost()) {
            markAddLost(outcome, *added);
            toTakeBack.push_back(i);
            continue;
        }
        const bool exists = isExists(*added);
        if (exists && !users[std::size_t(i)].completing)
            outcome.result = Result::Exists;
        else if (!exists && !added->isYes())
            stop(outcome, cmd::addClient.name, *added);
        else {
            // adding and existed grow together, so existed[k] belongs to adding[k].
            adding.push_back(i);
            existed.push_back(exists);
        }
    }

    // The users' identifiers, which their writes name.
    std::vector<Write> writes;
    if (goOn) {
        forms.clear();
        for (const int i : adding)
            forms.append(m_service.batchItem(cmd::getClientData, {users[std::size_t(i)].name, m_program}));
        // This batch's answers follow the order of adding, so answers[k] belongs to adding[k].
        goOn = m_service.sendBatches(forms, answers);
        for (std::size_t k = 0; k < adding.size(); ++k) {
            const int i = adding[k];
            Ids ids;
            if (!answers[k] || !readIds(*answers[k], ids)) {
                stop(outcomes[std::size_t(i)], cmd::getClientData.name,
                     answers[k].value_or(cancelledAnswer()));
                continue;
            }
            // Writes are appended user by user, each user's in step order, so sendWrites keeps
            // every user's writes in sequence.
            for (const Step& step : stepsOf(users[std::size_t(i)], m_program, ids, existed[k]))
                writes.push_back({i, step.command.name, m_service.batchItem(step.command, step.values),
                                  step.existsIsFine});
        }
    }
    const bool writing = goOn;
    if (writing)
        goOn = sendWrites(writes, outcomes);

    for (const int i : adding) {
        ImportOutcome& outcome = outcomes[std::size_t(i)];
        // A cancel before the writes went stops every user of the step.
        if (!writing && !stopped(outcome))
            stop(outcome, cmd::addClient.name, cancelledAnswer());
        if (stopped(outcome))
            toTakeBack.push_back(i);
        else
            outcome.result = Result::Added;
    }
    // Lost-add users were queued before the adding users; sorting sends the deleteClient requests
    // in user order.
    std::sort(toTakeBack.begin(), toTakeBack.end());
    takeBack(users, toTakeBack, outcomes);
    return goOn;
}

bool UserImport::sendWrites(const std::vector<Write>& writes, std::vector<ImportOutcome>& outcomes)
{
    std::size_t next = 0;
    while (true) {
        // A user stopped by an earlier batch is taken back: its writes left are not sent.
        QList<QByteArray> forms;
        std::vector<std::size_t> which;
        for (std::size_t k = next; k < writes.size(); ++k) {
            // Rebuilt on each pass from next, so writes of a user stopped by an earlier batch are
            // left out.
            if (!stopped(outcomes[std::size_t(writes[k].user)])) {
                forms.append(writes[k].form);
                which.push_back(k);
            }
        }
        if (forms.isEmpty())
            return true;
        // batchEnds(...).front() is the number of leading forms that go in the first batch.
        // Example: a user A with three writes and a user B with two, with four forms to a batch,
        // send A's three and B's first; the next pass sends B's second.
        const qsizetype end = ServiceClient::batchEnds(forms).front();
        const ServiceClient::BatchAnswer batch = m_service.sendBatch(forms.first(end));
        for (qsizetype j = 0; j < end; ++j) {
            const Write& write = writes[which[std::size_t(j)]];
            ImportOutcome& outcome = outcomes[std::size_t(write.user)];
            // A user stopped earlier in this same batch has its later answers ignored, so the
            // first failure is the one recorded.
            if (stopped(outcome))
                continue;
            const Answer answer = ServiceClient::itemAnswer(batch, j);
            if (!stepDone(answer, write.existsIsFine))
                stop(outcome, write.command, answer);
        }
        // next moves past the last write sent; writes skipped for stopped users before it are not
        // revisited.
        next = which[std::size_t(end - 1)] + 1;
        if (batch.answer.failure == TransportFailure::Cancelled) {
            // On a cancel, every write still unsent marks its user Cancelled, which also sends
            // that user to takeBack.
            for (std::size_t k = next; k < writes.size(); ++k)
                if (!stopped(outcomes[std::size_t(writes[k].user)]))
                    stop(outcomes[std::size_t(writes[k].user)], writes[k].command, cancelledAnswer());
            return false;
        }
    }
}

void UserImport::takeBack(const std::vector<ImportUser>& users, const std::vector<int>& who,
                          std::vector<ImportOutcome>& outcomes)
{
    if (who.empty())
        return;
    QList<QByteArray> forms;
    for (const int i : who)
        forms.append(m_service.batchItem(cmd::deleteClient, {users[std::size_t(i)].name, m_program}));
    std::vector<std::optional<Answer>> answers;
    // Deletions go in batches; a user whose deleteClient was not sent gets a null answer, and
    // judgeTakeBack then records Failed.
    m_service.sendBatches(forms, answers);
    for (std::size_t k = 0; k < who.size(); ++k)
        judgeTakeBack(outcomes[std::size_t(who[k])], answers[k] ? &*answers[k] : nullptr);
}

} // namespace nolt
