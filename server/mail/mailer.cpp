#include "mail/mailer.h"

#include "wire/backup_file.h"
#include "wire/log.h"
#include "wire/text.h"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <vector>

namespace nolt {
namespace {

bool isAscii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

constexpr std::size_t kHeaderWidth = 78;

// Header lines stay short: a piece goes on a folded line of its own once the line would pass
// 78 characters.
class HeaderLine
{
public:
    explicit HeaderLine(const std::string& name) : m_text(name + ":"), m_width(m_text.size()) {}
    // Room for the first piece, which shares its line with the field's name.
    std::size_t firstRoom() const { return kHeaderWidth - m_width - 1; }
    void add(std::string_view piece)
    {
        if (m_pieces > 0 && m_width + 1 + piece.size() > kHeaderWidth) {
            m_text += "\r\n";
            m_width = 0;
        }
        m_text += ' ';
        m_text += piece;
        m_width += 1 + piece.size();
        ++m_pieces;
    }
    std::string take() { return m_text + "\r\n"; }

private:
    std::string m_text;
    std::size_t m_width;
    int m_pieces = 0;
};

// RFC 2047 encoded words of at most 75 characters: 45 bytes of text give 60 of Base64,
// cut only between characters. The first word is shorter where the field's name leaves less room
// (firstRoom characters) on its line.
std::vector<std::string> encodedWords(std::string_view text, std::size_t firstRoom = 75)
{
    constexpr std::size_t kFrame = 12; // "=?UTF-8?B?" and "?="
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t room = words.empty() ? std::min<std::size_t>(firstRoom, 75) : 75;
        const std::size_t bytes = std::max<std::size_t>(3, (room - kFrame) / 4 * 3);
        std::size_t end = std::min(text.size(), pos + bytes);
        while (end < text.size() && end > pos && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
            --end;
        if (end == pos) // not UTF-8 after all: cut anywhere rather than never
            end = std::min(text.size(), pos + bytes);
        words.push_back("=?UTF-8?B?" + base64Encode(text.substr(pos, end - pos)) + "?=");
        pos = end;
    }
    return words;
}

// Unstructured text (the subject): plain words when it is ASCII and every word fits, else
// encoded words.
void addText(HeaderLine& line, std::string_view text)
{
    bool plain = isAscii(text);
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (plain && pos < text.size()) {
        std::size_t space = text.find(' ', pos);
        std::size_t end = space == std::string_view::npos ? text.size() : space;
        std::string_view word = text.substr(pos, end - pos);
        // A word too long for its line, blanks that folding would lose, or what a reader would
        // take for an encoded word.
        const std::size_t room = words.empty() ? line.firstRoom() : kHeaderWidth - 1;
        if (word.size() > room || word.empty() || word.substr(0, 2) == "=?")
            plain = false;
        else
            words.push_back(word);
        pos = end + 1;
    }
    if (!plain || (!text.empty() && text.back() == ' ')) {
        for (const std::string& word : encodedWords(text, line.firstRoom()))
            line.add(word);
        return;
    }
    for (std::string_view word : words)
        line.add(word);
}

using Address = MailAddress;

} // namespace

// As the console's sender field holds it.
Address splitAddress(std::string_view text)
{
    std::size_t open = text.rfind('<');
    if (open != std::string_view::npos && !text.empty() && text.back() == '>') {
        std::string_view name = stripBlanks(text.substr(0, open));
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        return Address{std::string(name), std::string(text.substr(open + 1, text.size() - open - 2))};
    }
    return Address{{}, std::string(stripBlanks(text))};
}

namespace {

void addAddress(HeaderLine& line, const Address& address)
{
    if (!address.name.empty()) {
        if (!isAscii(address.name) || address.name.size() > 60) {
            for (const std::string& word : encodedWords(address.name, line.firstRoom()))
                line.add(word);
        } else {
            std::string quoted = "\"";
            for (char c : address.name) {
                if (c == '"' || c == '\\')
                    quoted += '\\';
                quoted += c;
            }
            line.add(quoted + "\"");
        }
        line.add("<" + address.addr + ">");
        return;
    }
    line.add(address.addr);
}

// Quoted-printable (RFC 2045): lines of at most 76 characters, only printable ASCII; a
// line starting "From " is written "=46rom " so no mailbox reader takes it for a new mail.
std::string quotedPrintable(std::string_view body)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos)
            end = body.size();
        std::string_view line = body.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::size_t width = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(line[i]);
            bool last = i + 1 == line.size();
            bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
            if (i == 0 && line.substr(0, 5) == "From ")
                literal = false;
            std::string piece =
                literal ? std::string(1, static_cast<char>(c)) : std::string{'=', hex[c >> 4], hex[c & 15]};
            // Room for the soft break "=" unless this piece ends the line.
            std::size_t limit = last ? 76 : 75;
            if (width + piece.size() > limit) {
                out += "=\r\n";
                width = 0;
            }
            out += piece;
            width += piece.size();
        }
        out += "\r\n";
        start = end + 1;
    }
    return out;
}

std::string messageId(const Address& sender)
{
    const std::string id = randomHex128();
    std::string domain;
    std::size_t at = sender.addr.rfind('@');
    if (at != std::string::npos)
        domain = sender.addr.substr(at + 1);
    bool usable = !domain.empty() && domain.size() < 200;
    for (char c : domain)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
            usable = false;
    return "<" + id + "@" + (usable ? domain : std::string("nolt-server.invalid")) + ">";
}

std::string rfc5322Date()
{
    return formatUtc(std::time(nullptr), "%a, %d %b %Y %H:%M:%S +0000");
}

struct UploadState
{
    const std::string* data;
    std::size_t offset;
};

std::size_t readPayload(char* buffer, std::size_t size, std::size_t count, void* user)
{
    auto* state = static_cast<UploadState*>(user);
    std::size_t room = size * count;
    std::size_t left = state->data->size() - state->offset;
    std::size_t n = left < room ? left : room;
    std::memcpy(buffer, state->data->data() + state->offset, n);
    state->offset += n;
    return n;
}

} // namespace

std::string randomHex128()
{
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

bool validMailHeaderValue(const std::string& value)
{
    return !hasLineBreak(value) && value.find('\0') == std::string::npos;
}

std::string formatMessage(const Mail& mail, const std::string& date)
{
    Address from = splitAddress(mail.from);
    std::string out = "Date: " + date + "\r\n";
    HeaderLine fromLine("From");
    addAddress(fromLine, from);
    out += fromLine.take();
    HeaderLine toLine("To");
    addAddress(toLine, splitAddress(mail.to));
    out += toLine.take();
    if (!mail.replyTo.empty()) {
        HeaderLine replyTo("Reply-To");
        addAddress(replyTo, splitAddress(mail.replyTo));
        out += replyTo.take();
    }
    HeaderLine subject("Subject");
    addText(subject, mail.subject);
    out += subject.take();
    out += "Message-ID: " + messageId(from) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=utf-8\r\n";
    out += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    out += quotedPrintable(mail.body);
    return out;
}

std::string mboxSeparator(const Mail& mail, std::time_t when)
{
    // The envelope address alone: a display name would hold blanks, which end the field.
    std::string addr = splitAddress(mail.from).addr;
    bool usable = !addr.empty() && isAscii(addr);
    for (char c : addr)
        if (c <= ' ')
            usable = false;
    return "From " + (usable ? addr : std::string("MAILER-DAEMON")) + " " +
           formatUtc(when, "%a %b %e %H:%M:%S %Y") + "\n";
}

OutboxMailer::OutboxMailer(std::string path) : m_path(std::move(path)) {}

bool OutboxMailer::send(const Mail& mail)
{
    // The message a relay would get, with the LF line ends of mbox files: quoted-printable
    // leaves no line that starts "From ", so nothing else changes; a blank line ends it.
    std::string text = mboxSeparator(mail, std::time(nullptr)) +
                       replaceAll(formatMessage(mail, rfc5322Date()), "\r\n", "\n") + "\n";

    std::lock_guard lock(m_mutex);
    std::FILE* file = std::fopen(m_path.c_str(), "ab");
    if (!file) {
        log::error("outbox: cannot open " + m_path + ": " + std::strerror(errno));
        return false;
    }
    ::chmod(m_path.c_str(), 0600); // mails hold new passwords
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        log::error("outbox: cannot write " + m_path + ": " + std::strerror(errno));
    return ok;
}

SmtpMailer::SmtpMailer(const ServerConfig& config)
    : m_url(config.smtpUrl), m_user(config.smtpUser), m_password(config.smtpPassword),
      m_sender(config.mailSender), m_caFile(config.smtpCaFile)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

SmtpMailer::~SmtpMailer()
{
    idle();
}

void SmtpMailer::idle()
{
    std::lock_guard lock(m_mutex);
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL*>(m_curl));
    m_curl = nullptr;
}

namespace {

// Failures that concern the relay, not the mail: the next mail would meet them too.
bool relayUnreachable(CURLcode result)
{
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_LOGIN_DENIED:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
        return true;
    default:
        return false;
    }
}

} // namespace

bool SmtpMailer::send(const Mail& mail)
{
    // A handle of its own: a request's mail (a confirmation, a new password) does not wait for the queue's
    // mail in flight on the kept connection, nor for its time-outs when the relay is away.
    CURL* curl = curl_easy_init();
    const Delivery delivery = curl ? deliverOn(curl, mail) : Delivery{false, false, "out of memory"};
    if (curl)
        curl_easy_cleanup(curl);
    return delivery.sent;
}

Delivery SmtpMailer::deliver(const Mail& mail)
{
    std::lock_guard lock(m_mutex);
    if (!m_curl)
        m_curl = curl_easy_init();
    CURL* curl = static_cast<CURL*>(m_curl);
    if (!curl)
        return Delivery{false, false, "out of memory"};
    // A reset keeps the handle's live connection: the next mail goes over it without a new greeting.
    curl_easy_reset(curl);
    return deliverOn(curl, mail);
}

Delivery SmtpMailer::deliverOn(void* handle, const Mail& mail)
{
    CURL* curl = static_cast<CURL*>(handle);
    // libcurl dot-stuffs the body itself, so the text goes as it is.
    std::string payload = formatMessage(mail, rfc5322Date());
    UploadState state{&payload, 0};
    std::string sender = "<" + (m_sender.empty() ? mail.from : m_sender) + ">";
    std::string recipient = "<" + mail.to + ">";
    curl_slist* recipients = curl_slist_append(nullptr, recipient.c_str());

    curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    if (!m_user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, m_user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, m_password.c_str());
        // Credentials must not cross the network in clear.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    }
    if (!m_caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readPayload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &state);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    char reason[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason);
    CURLcode result = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(recipients);
    if (result == CURLE_OK)
        return Delivery{true, true, {}};
    std::string error = *reason ? reason : curl_easy_strerror(result);
    log::error("smtp: mail to " + mail.to + " not sent: " + error);
    return Delivery{false, !relayUnreachable(result), error};
}

std::unique_ptr<Mailer> makeMailer(const ServerConfig& config)
{
    if (!config.smtpUrl.empty())
        return std::make_unique<SmtpMailer>(config);
    return std::make_unique<OutboxMailer>(config.outboxPath);
}

} // namespace nolt
