#include "commands/handlers.h"
#include "wire/document.h"
#include "wire/text.h"

#include <mutex>

namespace nolt::handlers {
namespace {

std::string systemSender(const ServerConfig& config)
{
    return config.mailSender.empty() ? std::string("nolt-server@localhost") : config.mailSender;
}

} // namespace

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
        // Programs verify signed key checks with this key (see "Signed checks" in docs/protocol.md).
        .value("publicKey", context.service.signingKey().publicKeyBase64())
        .value("keyID", context.service.signingKey().keyId());
    if (const SigningKey* next = context.service.nextSigningKey())
        doc.value("nextPublicKey", next->publicKeyBase64()).value("nextKeyID", next->keyId());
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
    switch (context.service.accounts().registerAccount(*username, *digest)) {
    case Accounts::Outcome::Done:
        return yes();
    case Accounts::Outcome::Exists:
        return exists();
    case Accounts::Outcome::Refused:
        break;
    }
    return no();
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
