#include "server_harness.h"

#include "http/http_server.h"
#include "wire/backup_file.h"
#include "wire/text.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace nolt::test {
namespace {

const std::string kUrl = "/NoltSystem/index.php?access=yes";
const char* const kForm = "application/x-www-form-urlencoded";

// A service behind its real HTTP front on loopback, port chosen by the system.
class Front
{
public:
    explicit Front(ServerConfig config = Harness::testConfig())
        : h(std::move(config)), m_http(h.service().config(), handlerOf(h.service()))
    {
        port = m_http.bind("127.0.0.1", 0);
        m_thread = std::thread([this] { m_http.run(); });
        while (!m_http.running())
            std::this_thread::yield();
        m_client = std::make_unique<httplib::Client>("127.0.0.1", port);
        m_client->set_keep_alive(true);
        m_client->set_url_encode(false); // targets here are already encoded, as the console sends them
        m_client->set_read_timeout(120, 0);
    }
    ~Front()
    {
        m_client.reset();
        m_http.stop();
        m_thread.join();
    }

    // query: "&command=yes&name=value..." as the GET form appends it to the server URL
    httplib::Result get(const std::string& query) { return m_client->Get((kUrl + query).c_str()); }
    // The same parameters as the console's POST form: the server URL unchanged, the body without
    // the leading "&".
    httplib::Result post(const std::string& query) { return m_client->Post(kUrl, query.substr(1), kForm); }
    httplib::Result raw(const std::string& target, const std::string& body, const char* type = kForm)
    {
        return m_client->Post(target, body, type);
    }
    std::string creds() const { return "&username=" + enc(h.user()) + "&password=" + md5Hex(h.password()); }
    // The form of a batch: items percent-encoded as every value is, credentials last.
    httplib::Result batch(const std::vector<std::string>& items, const std::string& credentials)
    {
        return m_client->Post(kUrl, batchForm(items, credentials), kForm);
    }
    static std::string batchForm(const std::vector<std::string>& items, const std::string& credentials)
    {
        std::string body = "batch=yes&items=" + std::to_string(items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            body += "&item" + std::to_string(i + 1) + "=" + enc(items[i]);
        return body + credentials;
    }

    Harness h;
    int port = 0;

private:
    HttpServer m_http;
    std::thread m_thread;
    std::unique_ptr<httplib::Client> m_client;
};

// The framing of a batch answer: "yes", then each item's length and bytes.
std::string framed(const std::vector<std::string>& answers)
{
    std::string out = "yes\n";
    for (const std::string& answer : answers)
        out += std::to_string(answer.size()) + "\n" + answer + "\n";
    return out;
}

const std::string kRestoreClient9 =
    "backup=upload&restoreClient=yes&clientID=9&programID=7&name=Nia&email=nia%40x.org"
    "&homephone=&cellphone=&address=&city=&state=&zip=&country=&notes=n%0Ab&banned=No";

TEST(Protocol2, EveryCommandAnswersTheSameAsGetAndAsPost)
{
    // Both servers sign with one key, so that their server details agree to the byte.
    ServerConfig config = Harness::testConfig();
    config.signingKeyFile =
        (std::filesystem::temp_directory_path() / ("nolt-p2-" + std::to_string(::getpid()) + ".key"))
            .string();
    struct Gone
    {
        std::string path;
        ~Gone() { std::filesystem::remove(path); }
    } gone{config.signingKeyFile};
    Front viaGet(config), viaPost(config);
    viaGet.h.seed();
    viaPost.h.seed();
    const std::string newDigest = md5Hex("changed");
    const std::string newCreds = "&username=author%40example.com&password=" + newDigest;
    enum Who
    {
        Open,
        Author
    };
    struct Step
    {
        std::string query;
        Who who;
        std::string answer; // what the answer starts with
    } steps[] = {
        {"&getServerDetails=yes", Open, "yes\n[SERVER]\n"},
        {"&userExists=yes&username=author%40example.com", Open, "yes"},
        {"&checkLogin=yes", Author, "yes\n[SERVER]\n"},
        {"&getClients=yes&program=Alpha", Author, "yes\n[PROGRAM]\n"},
        {"&addProgram=yes&program=Beta", Author, "yes"},
        {"&addProgram=yes&program=Alpha", Author, "exists"},
        {"&addProgram=yes&program=X&program=Y", Author, "no"},
        {"&renameProgram=yes&oldName=Beta&newName=Gamma", Author, "yes"},
        {"&saveProgramSettings=yes&ban=No&programID=2", Author, "yes"},
        {"&getClientData=yes&client=Ann&program=Alpha", Author, "yes\n[CLIENTINFO]\n"},
        {"&getClientData=yes&client=Nobody&program=Alpha", Author, "no"},
        {"&addClient=yes&program=Alpha&newName=Cid", Author, "yes"},
        {"&saveClient=yes&program=Alpha&clientID=3&newName=Cid&newEmail=cid%40example.com&newHomePhone=1"
         "&newCellPhone=&newAddress=&newCity=&newState=&newZip=&newCountry=&newBanned=No",
         Author, "yes"},
        {"&getClientNotes=yes&programID=1&clientID=1", Author, "note~|~two"},
        {"&saveClientNotes=yes&newNotes=a%26b%3Dc+d%2B&programID=1&clientID=1", Author, "yes"},
        {"&getClientNotes=yes&programID=1&clientID=1", Author, "a&b=c d+"},
        {"&addKey=yes&key=K-CID&program=Alpha&client=Cid", Author, "yes"},
        {"&saveKeyNotes=yes&newNotes=k&programID=1&clientID=3&key=K-CID", Author, "yes"},
        {"&getKeyNotes=yes&programID=1&clientID=3&key=K-CID", Author, "k"},
        {"&saveKey=yes&newExpirationDate=0&newUseAmount=3&newBanned=No&programID=1&clientID=3&key=K-CID",
         Author, "yes"},
        {"&getKeyExpiration=yes&key=K-CID&client=Cid&program=Alpha", Author, "0"},
        {"&checkKey=yes&account=author%40example.com&program=Alpha&key=K-CID&winUsername=w", Open,
         "yes\n[CHECK]\nresult=ok"},
        {"&getIPList=yes&key=K-CID&client=Cid&program=Alpha", Author, "yes\n[IPS]\n"},
        {"&addBan=yes&key=K-CID&newIP=10.9.9.9&newWinUsername=&clientID=3&programID=1", Author, "yes"},
        {"&saveBan=yes&newBannedIP=No&newBannedWinUsername=No&newOverrideAll=Yes&ipID=3&clientID=3&programID="
         "1",
         Author, "yes"},
        {"&deleteBan=yes&key=K-CID&ipID=3&clientID=3&programID=1", Author, "yes"},
        {"&searchKeyOveruse=yes&program=Alpha&leastAmount=1", Author, "yes\n[OVERUSE]\n"},
        {"&getTemplates=yes", Author, "yes\n[TEMPLATES]\n"},
        {"&addTemplate=yes&newTemplateName=Second", Author, "yes"},
        {"&saveTemplate=yes&newTemplate=Hi+%5BName%5D~|~bye&templateID=2", Author, "yes"},
        {"&getTemplateData=yes&templateID=2", Author, "Hi [Name]~|~bye"},
        {"&renameTemplate=yes&templateID=2&newTemplateName=Third", Author, "yes"},
        {"&deleteTemplate=yes&templateID=2", Author, "yes"},
        {"&sendMail=yes&mailFrom=author%40example.com&mailTo=ann%40example.com&mailSubject=Hi"
         "&mailMessage=Hello%3Cbr+%2F%3Ebye&clientID=1&programID=1",
         Author, "yes"},
        {"&deleteKey=yes&key=K-CID&client=Cid&program=Alpha", Author, "yes"},
        {"&deleteClient=yes&client=Cid&program=Alpha", Author, "yes"},
        {"&deleteProgram=yes&program=Gamma", Author, "yes"},
        {"&backup=upload&deleteAllData=deleteyes", Author, "yes"},
        {"&backup=upload&restoreTemplate=yes&templateID=5&templateName=T&template=x~|~y", Author, "yes"},
        {"&backup=upload&restoreProgram=yes&programID=7&program=P7&ban=No", Author, "yes"},
        {"&" + kRestoreClient9, Author, "yes"},
        {"&backup=upload&restoreKey=yes&keyID=4&clientID=9&programID=7&regKey=R-1&used=No&useAmount=Unlimited"
         "&countAmount=0&banned=No&firstIP=&notes=&expirationDate=0",
         Author, "yes"},
        {"&backup=upload&restoreIP=yes&ipID=3&keyID=4&programID=7&clientID=9&ipAddress=1.2.3.4&winUsername="
         "&bannedIP=No&bannedWinUsername=No&overrideAll=No",
         Author, "yes"},
        {"&changePassword=yes&newPassword=" + newDigest, Author, "yes"},
        {"&checkLogin=yes", Author, "no"},
        {"&register=yes&username=new%40example.com&password=" + md5Hex("x"), Open, "yes"},
        {"&forgotPassword=yes&email=new%40example.com", Open, "yes"},
    };
    for (const Step& step : steps) {
        std::string query = step.query + (step.who == Author ? viaGet.creds() : "");
        auto got = viaGet.get(query);
        auto posted = viaPost.post(query);
        ASSERT_TRUE(got && posted) << step.query;
        EXPECT_EQ(posted->status, 200) << step.query;
        // Only a console of protocol 2 can keep a device token.
        if (step.query == "&checkLogin=yes" && step.answer != "no")
            EXPECT_EQ(posted->body.substr(0, got->body.size()), got->body);
        else
            EXPECT_EQ(posted->body, got->body) << step.query;
        EXPECT_EQ(posted->body.substr(0, step.answer.size()), step.answer) << step.query;
        EXPECT_EQ(posted->get_header_value("Cache-Control"), "no-store");
    }
    EXPECT_EQ(viaPost.h.snapshot("author@example.com", "changed"),
              viaGet.h.snapshot("author@example.com", "changed"));
    ASSERT_EQ(viaPost.h.mailer().sent.size(), 3u); // the author's, the new account's link, its password
    EXPECT_EQ(viaPost.h.mailer().sent[0].body, "Hello\nbye");

    // A backup asked for by POST names the server URL the POST went to.
    auto backup = viaPost.post("&backup=download&version=3.5&backuppassword=" + newCreds);
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_NE(decodeBackup(backup->body)
                  .find("\nserverURL=http://127.0.0.1:" + std::to_string(viaPost.port) + kUrl + "\n"),
              std::string::npos);
    EXPECT_EQ(viaPost.post("&deleteAccount=yes" + newCreds)->body, "yes");
}

TEST(Protocol2, APostTakesItsParametersFromQueryAndBodyEachNameOnce)
{
    Front front;
    front.h.seed();
    const std::string creds = front.creds().substr(1);
    struct Case
    {
        std::string target;
        std::string body;
        const char* answer;
    } cases[] = {
        {kUrl + "&addProgram=yes", "program=Q&" + creds, "yes"},
        {"/NoltSystem/index.php", "addProgram=yes&program=R&" + creds, "yes"},
        {kUrl + "&program=S", "addProgram=yes&program=S&" + creds, "no"},
        {kUrl, "addProgram=yes&program=T&program=T&" + creds, "no"},
        {kUrl, "access=yes&addProgram=yes&program=U&" + creds, "no"},
        {kUrl, "addProgram=yes&program=V", "no"},
    };
    for (const Case& c : cases) {
        auto answer = front.raw(c.target, c.body);
        ASSERT_TRUE(answer) << c.body;
        EXPECT_EQ(answer->body, c.answer) << c.target << " " << c.body;
    }
    EXPECT_EQ(front.raw(kUrl, "getServerDetails=yes", "text/plain")->status, 415);
    EXPECT_EQ(
        front.raw(kUrl, "getServerDetails=yes", "application/x-www-form-urlencoded; charset=UTF-8")->status,
        200);
    std::string login = front.h.call("&checkLogin=yes");
    EXPECT_NE(login.find("\nprogram=Q\nprogram=R\n"), std::string::npos) << login;
}

TEST(Protocol2, BodiesPastTheLimitAre413AndRequestTargetsMayHoldAMebibyte)
{
    ServerConfig config = Harness::testConfig();
    config.bodyLimit = 256 * 1024;
    Front front(config);
    front.h.seed();
    const std::string head = "&saveClientNotes=yes&programID=1&clientID=1&newNotes=";
    const std::string tail = front.creds();

    // A body of exactly the limit passes; one byte more is refused, and the next request is served.
    std::string note(config.bodyLimit - (head.size() - 1) - tail.size(), 'p');
    auto atLimit = front.post(head + note + tail);
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->body, "yes");
    EXPECT_EQ(front.h.call("&getClientNotes=yes&programID=1&clientID=1"), note);
    auto over = front.post(head + note + "q" + tail);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 413);
    EXPECT_EQ(front.h.call("&getClientNotes=yes&programID=1&clientID=1"), note);

    // The GET form of a protocol-1 console: a note that fills a 1 MiB request target.
    const std::size_t target = 1024 * 1024;
    std::string longNote(target - kUrl.size() - head.size() - tail.size(), 'g');
    auto longGet = front.get(head + longNote + tail);
    ASSERT_TRUE(longGet);
    EXPECT_EQ(longGet->status, 200);
    EXPECT_EQ(longGet->body, "yes");
    EXPECT_EQ(front.h.call("&getClientNotes=yes&programID=1&clientID=1"), longNote);
    auto tooLong = front.get(head + longNote + "g" + tail);
    ASSERT_TRUE(tooLong);
    EXPECT_EQ(tooLong->status, 414);
    EXPECT_EQ(front.h.call("&getClientNotes=yes&programID=1&clientID=1"), longNote);
}

TEST(Protocol2, ABatchAnswersEveryItemAsItsCommandWouldAndKeepsAllButTheRefused)
{
    Front front;
    front.h.seed();
    const std::string before = front.h.snapshot();
    const std::string ann = front.h.call("&getClientData=yes&client=Ann&program=Alpha");
    const std::string mail =
        "sendMail=yes&mailFrom=author%40example.com&mailTo=ann%40example.com&mailSubject=Hi"
        "&mailMessage=Hello&clientID=1&programID=1";
    std::vector<std::string> items = {
        "backup=upload&restoreProgram=yes&programID=7&program=P7&ban=No",
        kRestoreClient9,
        // its user is not there: refused, and only this record is missing afterwards
        "backup=upload&restoreKey=yes&keyID=4&clientID=99&programID=7&regKey=R-1&used=No&useAmount=Unlimited"
        "&countAmount=0&banned=No&firstIP=&notes=&expirationDate=0",
        "backup=upload&restoreKey=yes&keyID=5&clientID=9&programID=7&regKey=R-2&used=No&useAmount=Unlimited"
        "&countAmount=0&banned=No&firstIP=&notes=&expirationDate=0",
        "backup=upload&restoreProgram=yes&programID=8&program=P7&ban=No",
        "getClientData=yes&client=Ann&program=Alpha",
        "getClientData=yes&client=Nia&program=P7",
        mail,
    };
    auto answer = front.batch(items, front.creds());
    ASSERT_TRUE(answer);
    const std::string nia = front.h.call("&getClientData=yes&client=Nia&program=P7");
    EXPECT_EQ(nia.substr(0, 17), "yes\n[CLIENTINFO]\n");
    EXPECT_NE(nia.find("\nregKey=R-2\n"), std::string::npos);
    EXPECT_EQ(nia.find("R-1"), std::string::npos);
    EXPECT_EQ(answer->body, framed({"yes", "yes", "no", "yes", "exists", ann, nia, "yes"}));
    ASSERT_EQ(front.h.mailer().sent.size(), 1u);
    EXPECT_EQ(front.h.mailer().sent[0].to, "ann@example.com");
    EXPECT_NE(front.h.snapshot(), before);
    EXPECT_EQ(front.h.call("&getClients=yes&program=P7"), "yes\n[PROGRAM]\nban=No\nprogramID=7\n[CLIENTS]\n"
                                                          "name=Nia\nemail=nia@x.org\n");
}

TEST(Protocol2, ABatchRefusesItemsItMayNotRunAndWholeBatchesWithoutCredentialsOrItems)
{
    Front front;
    front.h.seed();
    const std::string before = front.h.snapshot();
    const std::string ann = front.h.call("&getClientData=yes&client=Ann&program=Alpha");
    const std::string getAnn = "getClientData=yes&client=Ann&program=Alpha";
    std::vector<std::string> items = {
        getAnn,
        "batch=yes&items=1&item1=" + enc(getAnn),
        "addProgram=yes&program=Z",
        "backup=upload&deleteAllData=deleteyes",
        "checkKey=yes&account=author%40example.com&program=Alpha&key=K-ANN&winUsername=w",
        getAnn + "&username=author%40example.com",
        getAnn + "&password=" + md5Hex("secret"),
        getAnn + "&client=Bob",
        "getClientData=yes&client=%FF&program=Alpha",
        "",
        getAnn,
    };
    auto answer = front.batch(items, front.creds());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, framed({ann, "no", "no", "no", "no", "no", "no", "no", "no", "no", ann}));
    EXPECT_EQ(front.h.snapshot(), before);

    const std::string creds = front.creds();
    const std::string one = "&item1=" + enc(getAnn);
    struct Case
    {
        std::string body;
        const char* why;
    } cases[] = {
        {"batch=yes&items=1" + one + "&username=author%40example.com&password=" + md5Hex("wrong"),
         "credentials"},
        {"batch=yes&items=1" + one, "no credentials"},
        {"batch=yes" + one + creds, "no items"},
        {"batch=yes&items=0" + creds, "zero items"},
        {"batch=yes&items=one" + one + creds, "not a number"},
        {"batch=yes&items=10001" + one + creds, "too many"},
        {"batch=yes&items=2" + one + creds, "item2 missing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(front.raw(kUrl, c.body)->body, "no") << c.why;
    // The GET form has no batches.
    EXPECT_EQ(front.get("&batch=yes&items=1" + one + creds)->body, "no");
}

TEST(Protocol2, FormsPastTheirParameterLimitAnswerNoAndABadItemRefusesOnlyItself)
{
    Front f;
    f.h.seed();
    auto padded = [](std::size_t pairs) {
        std::string query = "&getServerDetails=yes";
        for (std::size_t i = 1; i < pairs; ++i)
            query += "&p" + std::to_string(i) + "=";
        return query;
    };
    // "access" in the URL is one of the thousand.
    EXPECT_EQ(f.post(padded(kParamLimit - 1))->body.substr(0, 12), "yes\n[SERVER]");
    EXPECT_EQ(f.post(padded(kParamLimit))->body, "no");
    EXPECT_EQ(f.post(padded(kBatchParamLimit + 1))->body, "no");

    std::string crowded = "getClientData=yes&client=Ann&program=Alpha";
    for (std::size_t i = 0; i < kParamLimit; ++i)
        crowded += "&p" + std::to_string(i) + "=";
    const std::string ann = f.post("&getClientData=yes&client=Ann&program=Alpha" + f.creds())->body;
    auto answer = f.batch({"getClientData=yes&client=Ann&program=Alpha", crowded,
                           std::string("getClientData=yes&client=A\0nn&program=Alpha", 43),
                           "getClientData=yes&client=Ann&program=Alpha"},
                          f.creds());
    EXPECT_EQ(answer->body, framed({ann, "no", "no", ann}));
}

// An import's writes: each answers in a batch as it does alone and leaves the same records, a refused one
// (part-way through the batch) taking back its own changes only, while the items after it still run.
TEST(Protocol2, ImportWritesInABatchAnswerAndActAsTheyDoAlone)
{
    struct Case
    {
        std::string item;
        std::string answer;
    };
    const Case cases[] = {
        {"addClient=yes&program=Alpha&newName=Cy", "yes"},
        {"addClient=yes&program=Alpha&newName=Ann", "exists"},
        {"addClient=yes&program=Nowhere&newName=Dee", "no"},
        {"saveClient=yes&program=Alpha&clientID=3&newName=Cy&newEmail=cy%40example.com&newHomePhone=1"
         "&newCellPhone=&newAddress=&newCity=&newState=&newZip=&newCountry=&newBanned=Yes",
         "yes"},
        {"saveClient=yes&program=Alpha&clientID=3&newName=Ann&newEmail=&newHomePhone=&newCellPhone="
         "&newAddress=&newCity=&newState=&newZip=&newCountry=&newBanned=No",
         "exists"},
        {"saveClientNotes=yes&newNotes=two~%7C~lines&programID=1&clientID=3", "yes"},
        {"addKey=yes&key=K-CY&program=Alpha&client=Cy", "yes"},
        // the key is Ann's
        {"addKey=yes&key=K-ANN&program=Alpha&client=Cy", "exists"},
        {"saveKey=yes&newExpirationDate=1767225600&newUseAmount=3&newBanned=Yes&programID=1&clientID=3"
         "&key=K-CY",
         "yes"},
        {"saveKey=yes&newExpirationDate=0&newUseAmount=3&newBanned=No&programID=1&clientID=3&key=K-NONE",
         "no"},
        {"saveKeyNotes=yes&newNotes=key%20note&programID=1&clientID=3&key=K-CY", "yes"},
        {"saveKeyNotes=yes&newNotes=x&programID=1&clientID=99&key=K-CY", "no"},
        {"deleteClient=yes&client=Bob&program=Alpha", "yes"},
        {"deleteClient=yes&client=Bob&program=Alpha", "no"},
    };
    Front alone;
    alone.h.seed();
    Front batched;
    batched.h.seed();
    ASSERT_EQ(alone.h.snapshot(), batched.h.snapshot());
    std::vector<std::string> items;
    std::vector<std::string> answers;
    for (const Case& c : cases) {
        EXPECT_EQ(alone.post("&" + c.item + alone.creds())->body, c.answer) << c.item;
        items.push_back(c.item);
        answers.push_back(c.answer);
    }
    auto answer = batched.batch(items, batched.creds());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, framed(answers));
    EXPECT_EQ(batched.h.snapshot(), alone.h.snapshot());
    EXPECT_NE(batched.h.call("&getClientData=yes&client=Cy&program=Alpha").find("\nregKey=K-CY\n"),
              std::string::npos);
}

// An item's own request identifier counts as a write's alone does: an identifier answered before, in an
// earlier batch or earlier in the same one, gets that answer and runs nothing; with other parameters it is
// refused; one that no console makes refuses its item only.
TEST(Protocol2, ABatchItemsRequestIdentifierIsAnsweredAsItWouldBeAlone)
{
    Front f;
    f.h.seed();
    const std::string addEve = "addClient=yes&program=Alpha&newName=Eve&requestID=eve-1";
    ASSERT_EQ(f.batch({addEve}, f.creds())->body, framed({"yes"}));
    ASSERT_EQ(f.post("&deleteClient=yes&client=Eve&program=Alpha" + f.creds())->body, "yes");
    const std::string addCy = "addClient=yes&program=Alpha&newName=Cy&requestID=cy-1";
    auto answer = f.batch(
        {
            addEve, // answered before: not run again
            addCy,
            addCy, // the same write again: the answer it had
            "addClient=yes&program=Alpha&newName=Dee&requestID=cy-1",
            "addClient=yes&program=Alpha&newName=Fay&requestID=",
            "addClient=yes&program=Alpha&newName=Gil&requestID=" + std::string(65, 'g'),
            "addClient=yes&program=Alpha&newName=Hal&requestID=hal-1",
        },
        f.creds());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, framed({"yes", "yes", "yes", "no", "no", "no", "yes"}));
    EXPECT_EQ(f.h.call("&getClients=yes&program=Alpha"),
              "yes\n[PROGRAM]\nban=No\nprogramID=1\n[CLIENTS]\nname=Ann\nemail=ann@example.com\n"
              "name=Bob\nemail=\nname=Cy\nemail=\nname=Hal\nemail=\n");
    EXPECT_EQ(f.batch({"addClient=yes&program=Alpha&newName=Hal&requestID=hal-2"}, f.creds())->body,
              framed({"exists"}));
}

TEST(Protocol2, ABatchStopsBeforeTheItemThatWouldPassTheAnswerLimit)
{
    ServerConfig config = Harness::testConfig();
    config.answerLimit = 64 * 1024;
    Front f(config);
    f.h.seed();
    ASSERT_EQ(
        f.post("&saveClientNotes=yes&programID=1&clientID=1&newNotes=" + std::string(1000, 'n') + f.creds())
            ->body,
        "yes");
    const std::string ann = f.post("&getClientData=yes&client=Ann&program=Alpha" + f.creds())->body;
    const std::size_t framedSize = framed({ann}).size() - 4;
    const std::size_t fit = (config.answerLimit - 4 - 4) / framedSize;
    std::vector<std::string> items(kBatchItemLimit, "getClientData=yes&client=Ann&program=Alpha");
    items[fit + 1] = "backup=upload&restoreProgram=yes&programID=9&program=Late&ban=No"; // never runs
    auto answer = f.batch(items, f.creds());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, framed(std::vector<std::string>(fit, ann)) + "cut\n");
    EXPECT_EQ(f.post("&addProgram=yes&program=Late" + f.creds())->body, "yes");
    // One answer alone past the limit is refused as a whole.
    ServerConfig tight = Harness::testConfig();
    tight.answerLimit = 1024;
    Front g(tight);
    g.h.seed();
    ASSERT_EQ(
        g.post("&saveClientNotes=yes&programID=1&clientID=1&newNotes=" + std::string(2000, 'n') + g.creds())
            ->body,
        "yes");
    EXPECT_EQ(g.post("&getClientNotes=yes&programID=1&clientID=1" + g.creds())->body, "no");
}

// The batch gives the database back between slices, so another account's request never waits for
// the whole batch. The batch is held where it meets other requests until the other request has
// asked, so the order of their log lines cannot depend on how fast either runs. With SQLite every
// request takes the one database lock: both wait there, and whichever goes first, the batch lets the
// waiting request in before its next slice. With PostgreSQL each request has a connection of its
// own and writes meet at their account's lock: the batch waits at its author's, the other account's
// request at none.
TEST(Protocol2, AnotherAccountIsAnsweredWhileALongBatchRuns)
{
    ServerConfig config = Harness::testConfig();
    config.credentialTtl = std::chrono::hours(1);
    Front f(config);
    f.h.seed();
    const std::string other = "&username=other%40example.com&password=" + md5Hex("other");
    ASSERT_EQ(f.post("&register=yes" + other)->body, "yes");
    // Proved a moment ago, its credentials are then checked in the same hold of the database as its
    // command: once it waits for the database, it waits there until it has had it.
    ASSERT_EQ(f.post("&addProgram=yes&program=First" + other)->body, "yes");
    std::vector<std::string> items;
    for (std::int64_t k = 1; k <= kBatchItemLimit; ++k)
        items.push_back("backup=upload&restoreTemplate=yes&templateID=" + std::to_string(k + 10) +
                        "&templateName=T" + std::to_string(k) + "&template=x");
    clearCapturedLog();
    auto postOnItsOwn = [&f](std::string form, std::string& answer) {
        return std::thread([&f, &answer, form = std::move(form)] {
            httplib::Client client("127.0.0.1", f.port);
            client.set_read_timeout(300, 0);
            auto result = client.Post(kUrl, form, kForm);
            answer = result ? result->body : std::string();
        });
    };
    auto eventually = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return done();
    };
    const std::string mineForm = "addProgram=yes&program=Mine" + other;
    std::string batchAnswer;
    std::string mine;
    std::thread batch;
    bool held = false; // the batch waited where the other request could pass it
    if (!f.h.service().database().isPostgres()) {
        TurnLock& database = f.h.service().database().mutex();
        std::unique_lock hold(database);
        batch = postOnItsOwn(Front::batchForm(items, f.creds()), batchAnswer);
        const bool batchWaits = eventually([&] { return database.waiting() >= 1; });
        std::thread request = postOnItsOwn(mineForm, mine);
        held = batchWaits && eventually([&] { return database.waiting() >= 2; });
        hold.unlock();
        request.join();
    } else {
        Database holder(f.h.database());
        std::lock_guard lock(holder.mutex());
        {
            Database::Transaction transaction(holder);
            auto author = holder.statement("SELECT id FROM accounts WHERE username = 'author@example.com'");
            ASSERT_TRUE(author.step());
            holder.lockAccount(author.integer(0));
            batch = postOnItsOwn(Front::batchForm(items, f.creds()), batchAnswer);
            Database watcher(f.h.database());
            const bool batchWaits = eventually([&] {
                std::lock_guard watching(watcher.mutex());
                auto st = watcher.statement(
                    "SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted");
                return st.step() && st.integer(0) > 0;
            });
            std::thread request = postOnItsOwn(mineForm, mine);
            request.join();
            held = batchWaits;
        }
    }
    batch.join();
    ASSERT_TRUE(held) << "the batch never waited where the other request meets it";
    EXPECT_EQ(mine, "yes");
    EXPECT_EQ(batchAnswer.substr(0, 9), "yes\n3\nyes");
    auto lines = capturedLog();
    auto at = [&lines](std::string_view text) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(text) != std::string::npos; }) -
               lines.begin();
    };
    EXPECT_LT(at(" addProgram yes"), at(" batch yes (10000 items"));
}

TEST(Protocol2, LogLinesOfPostsNameTheCommandAndHoldNoBodyValue)
{
    Front front;
    front.h.seed();
    clearCapturedLog();
    ASSERT_EQ(
        front.post("&saveClientNotes=yes&newNotes=Private+words&programID=1&clientID=1" + front.creds())
            ->body,
        "yes");
    ASSERT_EQ(front.post("&backup=download&version=3.5&backuppassword=Backup-secret" + front.creds())->status,
              200);
    ASSERT_EQ(
        front
            .batch({"getClientData=yes&client=Ann&program=Alpha", "addProgram=yes&program=Z"}, front.creds())
            ->body.substr(0, 4),
        "yes\n");
    std::vector<std::string> lines = capturedLog();
    auto logged = [&lines](const std::string& text) {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(logged("127.0.0.1 saveClientNotes yes "));
    EXPECT_TRUE(logged("127.0.0.1 backup file "));
    EXPECT_TRUE(logged("127.0.0.1 batch yes (2 items, 1 not yes) "));
    for (const char* secret : {"Private", "Backup-secret", "author%40", "getClientData=", "program=Z"})
        EXPECT_FALSE(logged(secret)) << secret;
}

} // namespace
} // namespace nolt::test
