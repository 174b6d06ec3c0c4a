/*
 * Runs the console's account flow over the shared Session that Console holds. The constructor
 * fills in the built-in server and website addresses and connects the login window's buttons.
 * showLoginWindow resets the main window, fetches server details for the last chosen server, loads
 * the server list and fills any remembered login. Login and Register first pass serverAllowsEntry
 * (fresh details, then the server password if one is set). logIn sends only the password's MD5
 * digest, fills the session, checks versions and enables the main window; reloadAccount repeats
 * logIn with the credentials kept in the session.
 */
#include "account/account_controller.h"

#include "account/account_operations.h"
#include "account/login_window.h"
#include "account/server_list_controller.h"
#include "common/codec.h"
#include "common/session.h"
#include "common/text.h"
#include "service/answers.h"
#include "service/service_client.h"
#include "service/transport.h"
#include "ui/console.h"
#include "ui/main_frame.h"
#include "ui/prompts.h"
#include "ui/secret_store.h"
#include "ui/window_rules.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace nolt {

namespace {

// The built-in addresses ship encoded, as they always have.
constexpr auto kServerUrlBase64 = "aHR0cDovL2xvY2FsaG9zdDo4NzUwL05vbHRTeXN0ZW0vaW5kZXgucGhwP2FjY2Vzcz15ZXM=";
constexpr auto kWebsiteUrlBase64 = "aHR0cDovL2xvY2FsaG9zdDo4NzUwL05vbHRTeXN0ZW0vaW5kZXgucGhw";
// Checked against QString::size, so the limit counts UTF-16 code units.
constexpr int kLongestPassword = 25;

// The author can only choose another server, or wait, knowing what went wrong.
QString whyNothingArrived(const Answer& answer)
{
    // A reason that the answer already carries wins over the generic texts below.
    if (const QString reason = answer.failureReason(); !reason.isEmpty())
        return reason;
    // When the server was reached but sent no answer, its HTTP status is what gets reported.
    if (answer.reached && !answer.answered())
        return QStringLiteral("The server answered with HTTP status %1.").arg(answer.httpStatus);
    if (answer.answered())
        return QStringLiteral("The server's answer was empty.");
    if (answer.transportError.isEmpty())
        return QStringLiteral("No answer came from the server.");
    return QStringLiteral("No answer came from the server (%1).").arg(answer.transportError);
}

} // namespace

QString AccountController::builtInServerUrl()
{
    // Decoded on each call and read as Latin-1.
    return QString::fromLatin1(QByteArray::fromBase64(kServerUrlBase64));
}

QString AccountController::builtInWebsiteUrl()
{
    return QString::fromLatin1(QByteArray::fromBase64(kWebsiteUrlBase64));
}

AccountController::AccountController(Console& console, const AccountFrame& frame, QObject* parent)
    : QObject(parent), m_console(console), m_frame(frame), m_remembered(console.settings(), console.secrets())
{
    Session& session = m_console.session();
    // The default and website addresses are always the built-in ones; only the current URL may
    // already be set.
    session.defaultServerUrl = builtInServerUrl();
    session.websiteUrl = builtInWebsiteUrl();
    // A server URL set before us (tests, a later start-up option) stays.
    if (session.serverUrl.isEmpty())
        session.serverUrl = session.defaultServerUrl;

    m_serverList = std::make_unique<ServerListController>(console, frame, *this);
    m_operations = std::make_unique<AccountOperations>(console, frame, *this);

    const LoginWindow::Controls& ui = m_frame.login.ui();
    connect(ui.login, &QPushButton::clicked, this, &AccountController::onLogin);
    connect(ui.registerButton, &QPushButton::clicked, this, &AccountController::onRegister);
    connect(ui.forgotPassword, &QLabel::linkActivated, this, &AccountController::onForgotPassword);
    connect(ui.quit, &QPushButton::clicked, this, &AccountController::endProgram);
    // Any edit means the field now holds typed text, so fillRememberedLogin must not clear it as a
    // remembered password.
    connect(ui.password, &QLineEdit::textEdited, this, [this] { m_passwordRemembered = false; });
    connect(m_frame.loginItem, &QAction::triggered, this, &AccountController::showLoginWindow);
    connect(&m_console, &Console::reloadAccountRequested, this, &AccountController::reloadAccount);
}

AccountController::~AccountController() = default;

void AccountController::showLoginWindow()
{
    // Listeners of loggedOut run before the login window appears.
    m_frame.resetToLoggedOut();
    emit m_console.loggedOut();
    m_frame.rules.show(m_frame.login);

    // The server the author chose last comes first, reachable or not: asking the built-in one before it put
    // an error in front of everyone who runs a server of their own, at every start.
    Session& session = m_console.session();
    // A remembered choice with an empty URL leaves the session's current server in place.
    if (const auto chosen = m_remembered.chosenServer(); chosen && !chosen->url.isEmpty())
        session.serverUrl = chosen->url;
    // The result is ignored: on failure the author has already been told, and the login window
    // still opens.
    getServerDetails(session.serverUrl);
    m_serverList->load();
    fillRememberedLogin();
    m_frame.login.ui().email->setFocus();
}

bool AccountController::getServerDetails(const QString& url)
{
    const Answer answer = m_console.service().serverDetails(url);
    if (!answer.arrived()) {
        // Only the part after "://" of the server address is shown, so the scheme is left out.
        m_console.prompts().message(
            joinLines(
                {QStringLiteral("Error getting server details from %1. Please try changing the server or "
                                "check later.")
                     .arg(Transport::serverOf(url.toUtf8()).section(QLatin1String("://"), 1)),
                 whyNothingArrived(answer)}),
            Icon::Error);
        return false;
    }
    const Session& session = m_console.session();
    // session refers to the same Session, so the server name read next is the one just applied.
    ServerDetails::read(answer).applyTo(m_console.session(), url);
    m_frame.login.ui().serverName->setText(session.serverName);
    return true;
}

void AccountController::fillRememberedLogin()
{
    const LoginWindow::Controls& ui = m_frame.login.ui();
    // Keyed by the server name on screen, which getServerDetails has just set.
    const auto login = m_remembered.login(ui.serverName->text());
    if (!login) {
        // A password remembered for another server must never be sent to this one.
        if (m_passwordRemembered)
            ui.password->clear();
        m_passwordRemembered = false;
        return;
    }
    ui.email->setText(login->email);
    // Never carry another server's password over: without a keychain entry the field starts empty.
    ui.password->setText(login->password.value_or(QString()));
    // True only when the keychain supplied a password; an entry with only an email leaves the
    // field empty.
    m_passwordRemembered = login->password.has_value();
    ui.rememberMe->setChecked(true);
}

bool AccountController::serverAllowsEntry(const QString& question)
{
    Session& session = m_console.session();
    // A failed fetch makes goAhead false, yet the password is still asked for when the session
    // holds a digest from an earlier fetch.
    bool goAhead = getServerDetails(session.serverUrl);
    if (!session.connectPasswordDigest.isEmpty()) {
        const auto answer = m_console.prompts().input(question, QString(), true);
        // A cancelled prompt is compared as empty text.
        if (md5Hex(answer.value_or(QString())) != session.connectPasswordDigest) {
            m_console.prompts().message(QStringLiteral("Incorrect server password."), Icon::Information);
            goAhead = false;
        }
    }
    return goAhead;
}

void AccountController::onLogin()
{
    if (!serverAllowsEntry(QStringLiteral("Please enter the server password to login:")))
        return;
    const LoginWindow::Controls& ui = m_frame.login.ui();
    // A refused or unreadable login clears the password, so the next attempt starts from an empty
    // field.
    if (!logIn(ui.email->text(), ui.password->text())) {
        ui.password->clear();
        ui.password->setFocus();
        return;
    }
    // The login is remembered only after it succeeds, and before the login window is hidden.
    rememberLogin();
    m_frame.rules.hide(m_frame.login);
    QWidget& main = m_frame.main.widget();
    main.setEnabled(true);
    main.activateWindow();
    main.raise();
}

void AccountController::rememberLogin()
{
    const LoginWindow::Controls& ui = m_frame.login.ui();
    const QString serverName = ui.serverName->text();
    if (!ui.rememberMe->isChecked()) {
        // Unchecking "Remember me" drops what was kept for this server name.
        m_remembered.forget(serverName);
        return;
    }
    // remember returns false when the keychain could not hold the password; the author is told
    // only once per controller.
    if (!m_remembered.remember(serverName, ui.email->text(), ui.password->text()) && !m_toldKeychainMissing) {
        m_toldKeychainMissing = true;
        m_console.prompts().message(
            joinLines({QStringLiteral("The system keychain is not available, so only your email address was "
                                      "remembered."),
                       QStringLiteral("Please enter your password at each login.")}),
            Icon::Information);
    }
}

bool AccountController::logIn(const QString& email, const QString& password)
{
    Prompts& prompts = m_console.prompts();
    // reloadAccount also reaches this with the session's stored values, so an empty stored
    // password stops it here too.
    if (email.isEmpty() || password.isEmpty()) {
        prompts.message(QStringLiteral("Please enter an email and a password."));
        m_frame.login.ui().email->setFocus();
        return false;
    }
    // Only the digest goes to the server; the clear password stays in the session for
    // reloadAccount.
    const QString digest = md5Hex(password);
    // The server's token for this console and account, kept in the keychain.
    const QString deviceKey =
        QStringLiteral("deviceToken ") + m_console.session().serverUrl + QLatin1Char(' ') + email;
    const Answer answer =
        m_console.service().checkLogin(email, digest, [&] { return m_console.secrets().load(deviceKey); });
    if (answer.isNo()) {
        prompts.message(withRefusalReason(QStringLiteral("Invalid login."), answer), Icon::Error);
        return false;
    }
    // An error page or a script warning is not a login: only "yes" opens the account.
    if (!answer.isYes()) {
        prompts.message(QStringLiteral("The server's answer to the login could not be read."), Icon::Error);
        return false;
    }
    // The session is filled before the version check, so a refused version leaves these values set
    // while the program ends.
    Session& session = m_console.session();
    session.accountName = email;
    session.passwordDigest = digest;
    session.password = password;
    const ServerDetails details = ServerDetails::read(answer);
    // Without the keychain the token still serves this session.
    session.deviceToken = m_console.service().deviceTokenOf(details);
    if (!session.deviceToken.isEmpty())
        m_console.secrets().store(deviceKey, session.deviceToken);

    const QString serverMessage = fromLineMarkers(details.serverMessage.value_or(programTitle()));
    // Without a version in the answer the program's own version is used, which always passes the
    // check.
    if (!versionAccepted(details.version.value_or(programVersion()))) {
        emit endProgram();
        return false;
    }

    MainFrame& main = m_frame.main;
    main.setServerMessage(serverMessage);
    main.setStatus(QStringLiteral("Ready."));
    main.setConnected(true);
    main.setServerName(session.serverName);
    // programsListed is emitted before loggedIn.
    emit m_console.programsListed(details.programs);
    emit m_console.loggedIn();
    return true;
}

bool AccountController::versionAccepted(const QString& serverVersion)
{
    // Both versions compare by the number that leadingDecimal reads from them; only equal numbers
    // let the login go on.
    const double ours = leadingDecimal(programVersion());
    const double theirs = leadingDecimal(serverVersion);
    Prompts& prompts = m_console.prompts();
    if (ours < theirs) {
        const bool update = prompts.ask(joinLines({QStringLiteral("New version is available:"),
                                                   QStringLiteral("Your Version: ") + programVersion(),
                                                   QStringLiteral("New Version: ") + serverVersion, QString(),
                                                   QStringLiteral("Go to the ") + programTitle() +
                                                       QStringLiteral(" website to download the update?")}),
                                        Icon::Information);
        // Whether or not the author goes to the website, false is returned and logIn ends the
        // program.
        if (update) {
            prompts.openUrl(
                QUrl(m_console.session().websiteUrl + QStringLiteral("?version=") + programVersion()));
            prompts.message(joinLines({QStringLiteral("Please download the update and install it."),
                                       QStringLiteral("The program will now quit.")}),
                            Icon::Information);
        } else {
            prompts.message(
                QStringLiteral("The program will now quit. You must download the new version to use "
                               "this program."),
                Icon::Information);
        }
        return false;
    }
    if (ours > theirs) {
        prompts.message(
            joinLines({QStringLiteral("You are using a newer version of Nolt System than what the server "
                                      "you are using supports."),
                       QStringLiteral("Your Version: ") + programVersion(),
                       QStringLiteral("Server Version: ") + serverVersion,
                       QStringLiteral("The program will now quit.")}),
            Icon::Information);
        return false;
    }
    return true;
}

void AccountController::onRegister()
{
    if (!serverAllowsEntry(QStringLiteral("Please enter the server password to register:")))
        return;
    Prompts& prompts = m_console.prompts();
    // registrationsAllowed comes from the details that serverAllowsEntry has just fetched.
    if (!m_console.session().registrationsAllowed) {
        prompts.message(QStringLiteral("This server is not allowing registrations."), Icon::Information);
        return;
    }
    const LoginWindow::Controls& ui = m_frame.login.ui();
    const QString email = ui.email->text();
    // Only the email is checked here; registerAccount checks the password after the confirmation.
    if (email.isEmpty()) {
        prompts.message(QStringLiteral("Please fill in both an email and password."), Icon::Error);
        return;
    }
    if (prompts.ask(QStringLiteral("Register with this email: ") + email + QLatin1Char('?'), Icon::None))
        registerAccount(email, ui.password->text());
}

bool AccountController::registerAccount(const QString& email, const QString& password)
{
    Prompts& prompts = m_console.prompts();
    if (email.isEmpty() || password.isEmpty()) {
        prompts.message(QStringLiteral("Please fill in both an email and password."), Icon::Error);
        return false;
    }
    if (password.size() > kLongestPassword) {
        prompts.message(QStringLiteral("Please use a shorter password."), Icon::Error);
        return false;
    }
    // The email is looked up first so that a taken one gets its own message; any answer that
    // arrives and is not yes lets registration go on.
    const Answer exists = m_console.service().send(cmd::userExists, {email});
    if (!exists.arrived()) {
        prompts.message(QStringLiteral("Error sending registration data."), Icon::Error);
        return false;
    }
    if (exists.isYes()) {
        prompts.message(QStringLiteral("Sorry, the email you chose already exists."), Icon::Error);
        return false;
    }
    // As with login, only the MD5 digest of the password is sent.
    const Answer registered = m_console.service().send(cmd::registerAccount, {email, md5Hex(password)});
    if (!registered.arrived()) {
        prompts.message(QStringLiteral("Error registering."), Icon::Error);
        return false;
    }
    if (!registered.isYes()) {
        prompts.message(withRefusalReason(QStringLiteral("Error while registering."), registered),
                        Icon::Error);
        return false;
    }
    // The password is never shown back in clear text.
    prompts.message(joinLines({QStringLiteral("Thank you! You have registered:"),
                               QStringLiteral("Email: ") + email, QStringLiteral("You may now login.")}));
    return true;
}

void AccountController::onForgotPassword()
{
    // If the details cannot be fetched, nothing is asked.
    if (!getServerDetails(m_console.session().serverUrl))
        return;
    Prompts& prompts = m_console.prompts();
    const auto address = prompts.input(QStringLiteral("Enter the email address used when registering:"));
    // A cancelled or blank entry ends quietly; a non-blank address is sent exactly as typed,
    // surrounding blanks included.
    if (!address || address->trimmed().isEmpty())
        return;
    if (!prompts.ask(QStringLiteral("Send a new password to: ") + *address + QLatin1Char('?'),
                     Icon::Question))
        return;
    const Answer answer = m_console.service().send(cmd::forgotPassword, {*address});
    // Anything but yes, including no answer at all, gets the same error message.
    if (answer.isYes()) {
        prompts.message(
            QStringLiteral("Thanks, a new password was send to your email address. Please login with "
                           "this new password and then change your password under account options."),
            Icon::Information);
    } else {
        prompts.message(
            joinLines({QStringLiteral("There was an error while trying to request a new password."),
                       QStringLiteral("Please try re-entering the email address.")}),
            Icon::Error);
    }
}

void AccountController::reloadAccount(const QString& status)
{
    MainFrame& main = m_frame.main;
    // Controls are disabled and the record cleared before the new login, so nothing from the old
    // account stays usable if the login fails.
    main.setProgramControlsEnabled(false);
    // The user "Add" button goes with the program controls: no program is selected after the reload.
    main.setAddUserEnabled(false);
    main.clearUserRecord();
    emit m_console.accountReloading();
    emit m_console.userFormCleared();
    const Session& session = m_console.session();
    // The status replaces logIn's "Ready." only when the login succeeds.
    if (logIn(session.accountName, session.password) && !status.isEmpty())
        main.setStatus(status);
}

} // namespace nolt
