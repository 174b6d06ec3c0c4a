/*
 * Builds a plain-text UTF-8 message from a Mail and delivers it: OutboxMailer appends it to an
 * mbox file, SmtpMailer uploads it to a relay through libcurl, and makeMailer picks the relay when
 * a relay URL is set. Both use formatMessage, which ends every line with CRLF. The outbox turns
 * those ends back into LF and quotes body lines that start with "From ", while SMTP streams the
 * CRLF text through readPayload.
 */
#include "mailer.h"

#include "backup_file.h"
#include "log.h"
#include "text.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace nolt {
namespace {

// True when every byte is below 0x80, so an empty text counts as ASCII.
bool isAscii(const std::string& text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// A non-ASCII subject becomes one RFC 2047 encoded word, base64 over its UTF-8 bytes; an ASCII
// subject goes unchanged.
std::string encodeHeader(const std::string& text)
{
    if (isAscii(text))
        return text;
    return "=?UTF-8?B?" + base64Encode(text) + "?=";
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

// libcurl read callback: copies as much of the remaining text as fits in size*count bytes and
// advances offset. Once offset reaches the end it returns 0, which libcurl takes as the end of the
// upload.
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

// False for a value that has a line break or a NUL byte. formatMessage writes From and To exactly
// as given, so a value with a line break would add header lines of its own.
bool validMailHeaderValue(const std::string& value)
{
    return !hasLineBreak(value) && value.find('\0') == std::string::npos;
}

std::string formatMessage(const Mail& mail, const std::string& date)
{
    std::string out;
    out += "Date: " + date + "\r\n";
    out += "From: " + mail.from + "\r\n";
    out += "To: " + mail.to + "\r\n";
    out += "Subject: " + encodeHeader(mail.subject) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: 8bit\r\n\r\n";
    // Each body line gets a CRLF end, whether it came with LF or CRLF. Looping while start <= size
    // always writes the text after the last LF: "a\nb" gives "a\r\nb\r\n", "a\n" gives
    // "a\r\n\r\n", and an empty body gives one empty line.
    std::size_t start = 0;
    while (start <= mail.body.size()) {
        std::size_t end = mail.body.find('\n', start);
        if (end == std::string::npos)
            end = mail.body.size();
        std::string line = mail.body.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out += line + "\r\n";
        start = end + 1;
    }
    return out;
}

OutboxMailer::OutboxMailer(std::string path) : m_path(std::move(path)) {}

bool OutboxMailer::send(const Mail& mail)
{
    const std::string stamp = formatUtc(std::time(nullptr), "%a %b %e %H:%M:%S %Y");

    // mboxo quoting: a body line that starts with "From " would begin a new mail.
    std::string text =
        "From " + (mail.from.empty() ? std::string("nolt-server") : mail.from) + " " + stamp + "\n";
    std::string message = formatMessage(mail, rfc5322Date());
    message = replaceAll(message, "\r\n", "\n");
    // formatMessage always writes a blank line after the headers, so this finds the header end.
    // Only lines that start past it are quoted, which leaves every header line unchanged.
    std::size_t headerEnd = message.find("\n\n");
    std::size_t pos = 0;
    while (pos < message.size()) {
        std::size_t end = message.find('\n', pos);
        if (end == std::string::npos)
            end = message.size();
        std::string_view line(message.data() + pos, end - pos);
        if (pos > headerEnd && line.substr(0, 5) == "From ")
            text.push_back('>');
        text.append(line);
        text.push_back('\n');
        pos = end + 1;
    }
    // The blank line closes this mail, so the next separator appended to the file starts on a line
    // of its own.
    text.push_back('\n');

    std::lock_guard lock(m_mutex);
    std::FILE* file = std::fopen(m_path.c_str(), "ab");
    if (!file) {
        log::error("outbox: cannot open " + m_path + ": " + std::strerror(errno));
        return false;
    }
    ::chmod(m_path.c_str(), 0600); // mails hold new passwords
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose runs before ok is tested, so the file is closed even after a short write, and a
    // failed flush on close also counts as failure.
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

bool SmtpMailer::send(const Mail& mail)
{
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    // libcurl dot-stuffs the body itself, so the text goes as it is.
    std::string payload = formatMessage(mail, rfc5322Date());
    UploadState state{&payload, 0};
    // The configured sender is the envelope sender when it is set, otherwise the mail's From. Both
    // addresses are wrapped in angle brackets as SMTP expects.
    std::string sender = "<" + (m_sender.empty() ? mail.from : m_sender) + ">";
    std::string recipient = "<" + mail.to + ">";
    curl_slist* recipients = curl_slist_append(nullptr, recipient.c_str());

    curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // TRY upgrades with STARTTLS when the relay offers it and otherwise sends in clear. When a
    // login is set, this is raised to ALL below.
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
    // libcurl fills reason with a detailed message on failure. When reason stays empty, the log
    // falls back to the generic text for the result code.
    char reason[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason);
    CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK)
        log::error("smtp: mail to " + mail.to +
                   " not sent: " + (*reason ? reason : curl_easy_strerror(result)));
    return result == CURLE_OK;
}

std::unique_ptr<Mailer> makeMailer(const ServerConfig& config)
{
    if (!config.smtpUrl.empty())
        return std::make_unique<SmtpMailer>(config);
    return std::make_unique<OutboxMailer>(config.outboxPath);
}

} // namespace nolt
