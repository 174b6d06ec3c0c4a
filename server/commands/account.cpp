#include "commands/handlers.h"
#include "storage/client_fields.h"
#include "wire/document.h"
#include "wire/text.h"

#include <mutex>

namespace nolt::handlers {
namespace {

// A link to this server that runs command with these parameters ("name=value&...").
std::string serverLink(const Context& context, std::string_view command)
{
    const ServerConfig& config = context.service.config();
    std::string url = config.publicUrl;
    if (url.empty()) {
        std::string host = context.info.host.empty() ? std::string("localhost") : context.info.host;
        url = "http://" + host + "/NoltSystem/index.php?access=yes";
    }
    // A public URL written without its query still takes the parameters.
    return url + (url.find('?') == std::string::npos ? "?" : "&") + std::string(command);
}

std::string page(std::string_view title, std::string_view text)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + std::string(title) +
           "</title></head>\n<body><h1>" + std::string(title) + "</h1><p>" + std::string(text) +
           "</p></body></html>\n";
}

// The names of the commands a batch may carry, comma-separated, in the table's order.
std::string batchCommands()
{
    std::string names;
    for (const CommandRule& rule : commandTable()) {
        if (!rule.batchable)
            continue;
        if (!names.empty())
            names += ',';
        names += rule.name;
    }
    return names;
}

} // namespace

std::string systemSender(const ServerConfig& config)
{
    return config.mailSender.empty() ? std::string("nolt-server@localhost") : config.mailSender;
}

Reply getServerDetails(Context& context)
{
    const ServerConfig& config = context.service.config();
    DocumentWriter doc("yes");
    doc.group("SERVER")
        .value("serverName", config.serverName)
        .value("allowRegistrations", config.registrationsOpen ? "yes" : "no")
        .value("connectPassword",
               config.connectPassword.empty() ? std::string() : md5Hex(config.connectPassword))
        // Consoles that read this send their commands as form POSTs and may batch them (see
        // "Protocol 2" in docs/protocol.md); others go on with the published GET form.
        .value("protocol", "2")
        // Which commands a batch may carry, so that a console batches only what this server takes.
        .value("batchCommands", batchCommands())
        // Programs verify signed key checks with this key (see "Signed checks" in docs/protocol.md).
        .value("publicKey", context.service.signingKey().publicKeyBase64())
        .value("keyID", context.service.signingKey().keyId());
    // A queueing server answers a mail once it is queued; the console then says "queued", not "sent".
    if (context.service.mailSender().queues())
        doc.value("mailQueue", "yes");
    if (const SigningKey* next = context.service.nextSigningKey())
        doc.value("nextPublicKey", next->publicKeyBase64()).value("nextKeyID", next->keyId());
    // The user fields this server keeps beyond the protocol's own: a console shows and sends only these.
    if (!extraClientFields().empty())
        doc.value("userFields", extraClientFields());
    return Reply{doc.take()};
}

Reply userExists(Context& context)
{
    const std::string* username = context.param("username");
    if (!username || username->empty())
        return no();
    return context.service.accounts().exists(*username) ? yes() : no();
}

Reply registerAccount(Context& context)
{
    if (!context.service.config().registrationsOpen)
        return no();
    const std::string* username = context.param("username");
    const std::string* digest = context.param("password");
    if (!username || !digest)
        return no();
    Accounts& accounts = context.service.accounts();
    switch (accounts.registerAccount(*username, *digest)) {
    case Accounts::Outcome::Done:
        break;
    case Accounts::Outcome::Exists:
        return exists();
    case Accounts::Outcome::Refused:
        return no();
    }
    // Anyone may register any address: until its owner follows the mailed link, the account may
    // not mail, so it cannot be used to send in another's name.
    const ServerConfig& config = context.service.config();
    const std::string token = accounts.startConfirmation(*username);
    Mail mail{systemSender(config), *username, config.serverName + ": confirm your address",
              "An account for " + *username + " was made on " + config.serverName +
                  ".\n\nBefore it may send mail, please confirm that this address is yours: open this link "
                  "within 48 hours.\n\n" +
                  serverLink(context, "confirmAccount=yes&token=" + token) +
                  "\n\nIf you did not make this account, ignore this mail: the account stays unable to "
                  "send mail.\n"};
    // An account whose owner can never confirm it would only hold the name.
    if (token.empty() || !validMailHeaderValue(*username) || !context.service.mailer().send(mail)) {
        accounts.removeByName(*username);
        return no();
    }
    return yes();
}

Reply confirmAccount(Context& context)
{
    const std::string* token = context.param("token");
    Reply reply;
    reply.contentType = "text/html; charset=utf-8";
    if (token && context.service.accounts().confirm(*token)) {
        reply.body = page("Address confirmed", "Thank you: the account may send mail now.");
    } else {
        reply.body = page("Link not valid",
                          "This link was used already, has expired (after 48 hours) or is incomplete.");
        reply.note = "unknown token";
    }
    return reply;
}

Reply forgotPassword(Context& context)
{
    const std::string* email = context.param("email");
    Accounts& accounts = context.service.accounts();
    if (!email || email->empty() || !validMailHeaderValue(*email) || !accounts.exists(*email) ||
        !accounts.mayReset(*email))
        return no();
    const ServerConfig& config = context.service.config();
    std::string password = Accounts::randomPassword();
    Mail mail{systemSender(config), *email, config.serverName + ": your new password",
              "A new password was made for the account " + *email + " on " + config.serverName +
                  ".\n\nPassword: " + password +
                  "\n\nPlease log in with this password, then change it under account options.\n"};
    // The old password stays valid unless the mail with the new one went out.
    if (!context.service.mailer().send(mail))
        return no();
    return accounts.resetPassword(*email, password) ? yes() : no();
}

Reply checkLogin(Context& context)
{
    const ServerConfig& config = context.service.config();
    DocumentWriter doc("yes");
    doc.group("SERVER").value("serverMessage", config.serverMessage).value("version", config.version);
    doc.group("PROGRAMS");
    auto st = context.db.statement("SELECT name FROM programs WHERE account_id = ?1 ORDER BY id");
    st.bind(1, context.accountId);
    while (st.step())
        doc.value("program", st.text(0));
    // A console of protocol 2 keeps this and shows it with its credentials: the lock-out after
    // many guesses from elsewhere then spares it.
    if (context.info.post)
        doc.group("DEVICE").value("deviceToken", context.service.accounts().issueDevice(
                                                     context.accountId, context.param("deviceToken")));
    return Reply{doc.take()};
}

Reply changePassword(Context& context)
{
    const std::string* digest = context.param("newPassword");
    if (!digest)
        return no();
    return context.service.accounts().changePassword(context.accountId, context.username, *digest) ? yes()
                                                                                                   : no();
}

Reply deleteAccount(Context& context)
{
    return context.service.accounts().remove(context.accountId, context.username) ? yes() : no();
}

} // namespace nolt::handlers
